/*
 * Draws the printer block as a form and runs an edit loop over its fields. Edits go into a working
 * copy, through pfgGet and pfgSet, and reach the caller's block only after the form is accepted.
 * One field table drives both the first drawing and the loop, so editing order, position and
 * editor flags are set in a single place.
 */
#include "print/printer_form.h"

#include "platform/keys.h"

namespace kv {

namespace {

constexpr int kYesNo = kFieldUpper;
constexpr int kDigits = kFieldBlankDeletes;

// The array order is the editing order. NoFormatting must stay first, since the Immediate mode
// shortcut tests for index 0.
const FormField kFields[19] = {
    {PfgField::NoFormatting, 35, 7, kYesNo},  {PfgField::HexPrint, 50, 7, kYesNo},
    {PfgField::InitialSetup, 24, 8, 0},       {PfgField::FinalSetup, 24, 9, 0},
    {PfgField::PageHeader, 24, 10, 0},        {PfgField::Left, 24, 12, kDigits},
    {PfgField::Right, 31, 12, kDigits},       {PfgField::Top, 38, 12, kDigits},
    {PfgField::Bottom, 45, 12, kDigits},      {PfgField::PageLength, 58, 12, kDigits},
    {PfgField::TabStop, 25, 13, kDigits},     {PfgField::PrintFilename, 44, 13, kYesNo},
    {PfgField::LineNumbers, 62, 13, kYesNo},  {PfgField::Port, 25, 14, kFieldUpper},
    {PfgField::Destination, 48, 14, kFieldUpper}, {PfgField::FileName, 23, 15, kFieldPath | kFieldUpper},
    {PfgField::PageStart, 23, 16, kDigits},   {PfgField::PageStop, 39, 16, kDigits},
    {PfgField::PageStep, 55, 16, kDigits},
};

// Entry i is drawn on row 7 + i, so the order must match the rows in kFields: Filename is entry 8
// and its field stands on row 15.
const char* const kLabels[] = {
    " Print Without Formatting      Hex Print",
    "Initial Setup",
    "  Final Setup",
    "  Page Header",
    "    Margins:  Left   Right   Top   Bottom   Page Length",
    "",   // the margins' fields stand under their names
    "Change Tabstop     Print Filename      Line Numbers",
    "  Printer Port      Destination (P/F)",
    "    Filename",
    "  Page Start       Page Stop       Page Step",
};

}  // namespace

const FormField (&printerFormFields())[19] { return kFields; }

int configurePrinterForm(Screen& scr, Dialogs& dlg, Settings& s, PrinterBlock& block, bool& changed) {
    changed = false;
    pfgFillDefaults(block, s[kTabStop], s[kLastPrinterPort]);
    // Copied once the defaults are in, so filling them does not count as a change, and Esc leaves
    // them in block.
    PrinterBlock work = block;
    if (scr.openPopup("Configure Printer", 8, 5, 75, 19) != 0) return kKeyEsc;
    const uint8_t a = scr.totalsTextColor();
    for (int i = 0; i < 10; ++i) scr.writeText(9, 7 + i, kLabels[i], a);
    scr.writeText(17, 18, "[F10]: Proceed  [Esc]: Quit  [Alt+Z]: Escape char", a);
    for (const FormField& f : kFields) scr.writeField(f.column, f.row, pfgGet(work, f.field), pfgSlot(f.field).width, a);
    int k = 0;
    int result = kKeyEsc;
    for (;;) {
        const FormField& f = kFields[k];
        std::string text = pfgGet(work, f.field);
        const int key = dlg.editField(f.column, f.row, text, pfgSlot(f.field).width, f.flags, -1);
        if (key == kKeyEsc) break;
        if (f.field == PfgField::Port && (text.empty() || !validPortChar(text[0])))
            text = std::string(1, portCharOf(s[kLastPrinterPort]));
        // Stored before the F10 test, so the text of the field being edited when F10 is pressed is
        // kept too.
        pfgSet(work, f.field, text);
        scr.writeField(f.column, f.row, pfgGet(work, f.field), pfgSlot(f.field).width, a);
        if (key == kKeyF10) {
            result = 0;
            break;
        }
        // Immediate mode: a print without formatting needs nothing more.
        if (k == 0 && s[kMode] && pfgGet(work, PfgField::NoFormatting) == "Y" &&
            (key == kKeyEnter || key == kKeyDown || key == kKeyUp)) {
            result = 0;
            break;
        }
        // Adding 18 steps back by one without going negative: 0 gives 18, the last field.
        if (key == kKeyUp) k = (k + 18) % 19;
        else if (key == kKeyPgUp || key == kKeyPgDn) k = 0;
        else if (key == kKeyEnter || key == kKeyDown) k = (k + 1) % 19;
    }
    scr.closePopup();
    if (result != 0) return kKeyEsc;
    // Compared before the copy, after which the two would be equal.
    changed = work != block;
    block = work;
    return 0;
}

}  // namespace kv
