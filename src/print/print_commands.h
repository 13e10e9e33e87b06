// The print commands: the contents of the highlighted or the tagged files,
// the listing of the file window, and the directory tree; each shows the
// Configure Printer form first and saves the form's block when it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "filelist/filelist.h"
#include "platform/machine.h"
#include "print/printer.h"
#include "print/printer_config.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "tree/dir_tree.h"
#include "tree/tree_window.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

struct PrintHooks {
    // The file window's line of a record.
    std::function<std::string(int index)> listingLine;
    // The note of a record, or null.
    std::function<const std::string*(int index)> noteOf;
    // The files and bytes of a directory as the file list would count them.
    std::function<void(const std::string& path, int& files, uint64_t& bytes)> countFiles;
    // The thousands separator of the number formats.
    std::function<char()> separator;
};

class PrintCommands {
public:
    PrintCommands(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings,
                  CriticalState& critical, PrinterBlock& block, std::string& blockFile);

    Printer printer;
    PrintHooks hooks;
    // The configuration directory is on a floppy: the form's block is not
    // written.
    std::function<bool()> configOnFloppy;

    // The form, the save of a changed block, and the start of the job.
    // 0 when the job has begun, 011Bh when left or the output failed.
    int configure();

    // Hilighted (single) or Tagged.
    CommandResult printFiles(FileList& list, const std::string& currentPath, bool single);
    CommandResult printListing(FileList& list, const std::string& currentPath);
    void printTree(DirTree& tree, TreeWindow& window);

    // One file of a job begun by configure: 0, 011Bh when the job is to
    // stop, -1 when the file could not be read (the job goes on).
    // morePages: the estimate of the files after it.
    int printOneFile(const std::string& path, uint64_t size, int morePages);

    // A whole job of the given bytes (a block of the viewer), with the form
    // first: true when every byte was printed.
    bool printBytes(std::string_view bytes, const std::string& name);

    // The last failure to write KARNOVA.PFG (0 none).
    int saveError = 0;

private:

    kvp::Machine& m_;
    Screen& scr_;
    Dialogs& dlg_;
    Settings& s_;
    CriticalState& crit_;
    PrinterBlock& block_;
    std::string& blockFile_;
};

}  // namespace kv
