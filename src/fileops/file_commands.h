// The file-window commands that change or remove entries in place: Erase
// (optionally wiping), Rename (with wildcard patterns over the tagged
// files), Attrib, the date/time command and the volume label. Each asks
// its questions once and then runs its operation on every selected entry
// through the selection driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "notes/notes.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "system/services.h"
#include "tree/dir_tree.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

struct FileOpsView {
    kvp::Machine& machine;
    Settings& settings;
    FileList& files;
    FileWindow& window;
    Screen& screen;
    Keyboard& keyboard;
    Dialogs& dialogs;
    CriticalState& critical;
    Services& services;
    Notes& notes;
    DirTree& tree;
    std::string& currentPath;

    // ---- hooks (each may be left unset) ----
    // The disks changed: the cached layout of the direct directory reading
    // is no longer to be trusted.
    std::function<void()> invalidateLayout;
    // Removes a directory and what it holds, with its own questions, and
    // brings the tree up to date: 0 when it is gone. Unset: an empty
    // directory is removed, one that holds anything is refused.
    std::function<int(const std::string& path)> removeDirectory;
    // Renames a directory and brings the tree and the remembered paths up
    // to date: 0 when renamed, else the DOS error. Unset: the directory is
    // renamed and its tree record takes the new name.
    std::function<int(const std::string& from, const std::string& to)> renameDirectory;
    // F1 in the attribute dialog.
    std::function<void(int topic)> help;
    // Copy and Move: asks the destination drive with the question given,
    // then the directory on it. The directory's full path, "" on Esc.
    std::function<std::string(const std::string& question)> chooseDestination;
};

// ---- the commands ----
// call.key Ctrl+Del: the highlighted entry only.
CommandResult eraseCommand(FileOpsView& v, const CommandCall& call);
CommandResult renameCommand(FileOpsView& v, const CommandCall& call);
// Copy and Move of the tagged files (or the highlighted one) to a directory
// the user picks.
CommandResult copyCommand(FileOpsView& v, const CommandCall& call);
CommandResult moveCommand(FileOpsView& v, const CommandCall& call);
CommandResult attribCommand(FileOpsView& v, const CommandCall& call);
CommandResult dateTimeCommand(FileOpsView& v, const CommandCall& call);
// Ctrl+L: redraw when the label was changed (the directory is then read
// again keeping its tags).
CommandResult volumeLabelCommand(FileOpsView& v);

// ---- the parts worth testing on their own ----
// The new name a rename answer gives an old name: the answer as an 8.3
// pattern, each "?" taking the old name's character ("*.BAK" renames
// REPORT.TXT to REPORT.BAK, "A?C.*" XYZ.DOC to AYC.DOC). Letters are
// upper-cased.
std::string renamedName(const std::string& oldDotted, const std::string& answer);
// A name a directory entry may take: 1 to 8 characters, an extension of
// at most 3, none of the characters DOS refuses in names.
bool isValidEntryName(const std::string& dotted);

// The date and time a typed answer gives ("1-2-03 3:04p"): month, day,
// year, hour, minute, second in that order, a trailing P or A turning the
// hour to 24-hour time.
struct DosStamp {
    uint16_t time = 0, date = 0;
};
DosStamp parseDateTime(const std::string& text);

}  // namespace kv
