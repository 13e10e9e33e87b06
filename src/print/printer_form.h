// The Configure Printer form: the nineteen fields of the printer
// configuration block in a framed window, edited one after the other.
#pragma once

#include "print/printer_config.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

struct FormField {
    PfgField field;
    int column, row;
    int flags;   // line editor flags
};
// The fields in editing order.
const FormField (&printerFormFields())[19];

// Shows the form over block (the defaults filled in first) and lets the
// user edit it. 0 when left with F10 (changed tells whether any field
// changed), 011Bh for Esc (block as it was). A port letter that names no
// port is put back to the last port used.
int configurePrinterForm(Screen& screen, Dialogs& dialogs, Settings& settings, PrinterBlock& block, bool& changed);

}  // namespace kv
