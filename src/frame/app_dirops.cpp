// The directory commands meet the file window and the notes: a directory
// made, removed or renamed under the directory shown is listed afresh, the
// note of a renamed directory goes with it and that of a removed one goes
// away, and the tree is stored after every change.
#include "frame/app.h"
#include "fileops/selection_driver.h"
#include "system/names.h"

namespace kv {

namespace {

// "C:\A\B" gives "C:\A" and "B"; "C:\A" gives "C:\" and "A".
void splitPath(const std::string& path, std::string& dir, std::string& leaf) {
    const size_t slash = path.rfind('\\');
    dir = slash == std::string::npos || slash <= 2 ? path.substr(0, 2) + "\\" : path.substr(0, slash);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void App::wireDirOps() {
    treeWindow.ops = &dirOps;
    DirOpsHooks& h = dirOps.hooks;
    h.singleList = [this] { return !files.multi; };
    // While a file-window command works through the list, the list stays
    // as it is: the command updates the records it has done itself.
    h.listChanged = [this](const std::string& path) {
        if (!files.fileOperation && !files.multi && path == start.currentPath) window.reloadKeepingTags();
    };
    h.showFiles = [this](const std::string& path) {
        if (files.fileOperation) return;
        // The notes of a directory that is gone have nowhere to go.
        if (!notes.dir.empty() && machine.changeDir(notes.dir) != 0) clearNotes(notes);
        critical.clear();
        start.currentPath = path;
        if (!files.multi) window.loadDirectory(path);
        changeDrive(start.currentPath);
        (void)machine.changeDir(start.currentPath);
        critical.clear();
    };
    h.renamed = [this](const std::string& from, const std::string& to) {
        std::string dir, oldLeaf, newLeaf;
        splitPath(from, dir, oldLeaf);
        splitPath(to, dir, newLeaf);
        const NoteKey oldKey = noteKeyOf(oldLeaf), newKey = noteKeyOf(newLeaf);
        if (dir == notes.dir) {
            rekeyNote(notes, oldKey, newKey);
        } else if (std::string text; noteInDirectory(machine, notes, settings[kNoteType], dir, oldKey, text)) {
            if (setNoteInDirectory(machine, notes, settings[kNoteType], dir, newKey, text) == 0)
                (void)setNoteInDirectory(machine, notes, settings[kNoteType], dir, oldKey, "");
        }
        // The notes shown may belong to a directory inside the renamed one.
        if (pathWithin(notes.dir, from)) {
            const std::string rest = notes.dir.substr(from.size());
            if (pathWithin(notes.path, notes.dir)) notes.path = to + rest + notes.path.substr(notes.dir.size());
            notes.dir = to + rest;
        }
        critical.clear();
    };
    h.removed = [this](const std::string& path) {
        std::string dir, leaf;
        splitPath(path, dir, leaf);
        (void)setNoteInDirectory(machine, notes, settings[kNoteType], dir, noteKeyOf(leaf), "");
        critical.clear();
    };
    h.highlightedName = [this] { return files.count() ? files.at(files.highlight).dotted() : std::string(); };
    h.storeTree = [this] { return storedTrees.store(); };

    // Erase and Rename of a directory entry in the file window go through
    // the directory commands, so that a directory holding files gets its
    // question and the tree follows. A directory the tree does not hold
    // (another drive's, in a list of several directories) is left to the
    // plain DOS call.
    auto treeRecordOf = [this](const std::string& path) {
        if (path.empty() || tree.drive() != path[0]) return -1;
        const int i = tree.indexOfPath(path);
        return i < tree.count() ? i : -1;
    };
    fileOps.removeDirectory = [this, treeRecordOf](const std::string& path) {
        const int c = treeRecordOf(path);
        if (c <= 0) return machine.removeDir(path);
        int highlight = c;
        const int rc = dirOps.remove(c, highlight);
        if (rc == 0) return kOpDone;
        return rc == kKeyEsc ? kOpSkipped : kOpAgain;
    };
    fileOps.renameDirectory = [this, treeRecordOf](const std::string& from, const std::string& to) {
        const int r = treeRecordOf(from);
        if (r <= 0) return machine.rename(from, to);
        std::string dir, leaf, newPath;
        splitPath(to, dir, leaf);
        return dirOps.renameTo(r, leaf, newPath, nullptr, true) == 0 ? 0 : int(kvp::kErrAccessDenied);
    };
}

}  // namespace kv
