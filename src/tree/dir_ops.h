// The directory commands: make, remove (with its clearing of files and
// subtrees), rename and prune directories on the disk and in the tree, and
// hide, show and expose directories in the drawing. The tree window runs
// them on its highlighted directory; the removal also serves the file
// window's erase of a directory entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// The work a removal does on each directory it visits.
enum class RemovalPass : uint8_t {
    Try,         // remove the directory (the subtree, deepest first)
    OnlyFiles,   // O: delete the directory's own files
    SubtreeFiles,// F: delete the files of the whole subtree, keep the directories
    SawOff,      // S: delete the files of the subtree and remove its directories
    ThisOnly,    // Y: delete the directory's files and remove it
};

struct DirOpsHooks {
    // The file window shows a single directory (not files gathered from
    // several): only then does it follow the changes.
    std::function<bool()> singleList;
    // The directory path's entries changed on the disk: the file window,
    // when it shows path, reads it again.
    std::function<void(const std::string& path)> listChanged;
    // The file window is to show path (its directory was removed).
    std::function<void(const std::string& path)> showFiles;
    // A directory was renamed (its note goes with it) or removed (its note
    // goes away); full DOS paths.
    std::function<void(const std::string& from, const std::string& to)> renamed;
    std::function<void(const std::string& path)> removed;
    // The highlighted file's name (Alt+F10 in the name dialog).
    std::function<std::string()> highlightedName;
    // Stores the tree after a change.
    std::function<int()> storeTree;
};

class DirOps {
public:
    static constexpr const char* kRootNotRemovable = "\r The root directory is not removable.";
    static constexpr const char* kMakeFailed = "\r Problem - error encountered trying\r\r to create directory.";
    static constexpr const char* kRemoveFailed = "\r Problem - error encountered trying\r\r to remove directory.";
    static constexpr const char* kOnlyEmpty = "\r You can only remove a directory after\r erasing ALL of its files.";
    static constexpr const char* kSomeLeft = "\r Some files could not be erased.";
    static constexpr const char* kIllegalName = "\r You chose a name that the\r\r system considered illegal.";
    static constexpr const char* kPruned = "\r Directory does not exist.\r\r Tree has been pruned.";
    static constexpr const char* kHideColumns = "\r Hide all directory columns to the\r right of this one? (N/Y)";
    static constexpr const char* kCaution =
        " Some directories have files.  What\r should be done? (N/F/O/S/Y))\r  [N] - NO, don't erase any "
        "files.\r  [F] - Clear subtree of FILES.\r  [O] - ONLY erase files in this dir.\r  [S] - SAW off "
        "subtree.\r  [Y] - YES, Remove this dir only.";

    DirOps(kvp::Machine& machine, Screen& screen, Dialogs& dialogs, Settings& settings, CriticalState& critical,
           DirTree& tree, DiskLogger& logger, std::string& currentPath);

    DirOpsHooks hooks;

    // Asks for a name and makes a child directory of parent: the new
    // record's index, or -1 after Esc, a failure or a full table. A parent
    // found gone is pruned (highlight, when given, follows).
    int make(int parent, int* highlight = nullptr);
    // Removes directory c (asking what to do with files it holds):
    // 0 when the removal ran or c was pruned, 011Bh when it was refused or
    // the user said N or Esc, -1 when a critical disk error was pending
    // before anything was done. highlight: the record to show afterwards.
    int remove(int c, int& highlight);
    // Drops a vanished directory and its subtree from the tree and the file
    // window, with the message "Directory does not exist.". Always 1.
    int prune(int a, int& highlight);
    // Asks for a new name of directory r (not the root) and renames it:
    // 0 done (newPath is its path), 011Bh Esc, -1 unchanged or refused.
    // A directory found gone is pruned (highlight, when given, follows).
    int rename(int r, std::string& newPath, int* highlight = nullptr);
    // The same with the answer given (a name, or a pattern over the old
    // name); quiet: a refusal shows no message, the caller says why.
    int renameTo(int r, const std::string& answer, std::string& newPath, int* highlight, bool quiet);

    // H or < (hide), O or > (show), E (expose) at the highlighted record.
    // True when records changed (the tree is then laid out and stored);
    // the highlight moves to its nearest visible ancestor when hidden.
    bool hide(int& highlight, bool showColumn);
    bool expose(int highlight);

    // One removal pass over c: the directories whose work failed.
    int pass(int c, RemovalPass kind);

private:
    // Deletes the files of directory path (the DOS current directory is
    // there): the number of entries left that are neither directories nor
    // the label.
    int clearFiles(const std::string& path);
    bool isLink(const std::string& path);
    bool holdsEntries(const std::string& path);
    // After a failure: true (and the record pruned) when path is gone.
    bool prunedIfGone(int i, const std::string& path, int* highlight);
    void dropRecord(int i);
    void changed();
    template <class F>
    void keepingCritical(F&& f);

    kvp::Machine& m_;
    Screen& scr_;
    Dialogs& dlg_;
    Settings& s_;
    CriticalState& crit_;
    DirTree& tree_;
    DiskLogger& log_;
    std::string& current_;
    bool emptyFailed_ = false;   // the last pass failed on an empty directory
};

// True when path is dir or lies inside it (letters compared without case).
bool pathWithin(const std::string& path, const std::string& dir);
// A rename pattern applied to an 11-byte name: '?' keeps the old name's
// byte, any other byte replaces it; the bytes left close up in each part.
RecordName applyNamePattern(const RecordName& old, const char pattern[11]);

}  // namespace kv
