// The directory commands meet the file window and the notes: a directory
// made, removed or renamed under the directory shown is listed afresh, the
// note of a renamed directory goes with it and that of a removed one goes
// away, and the tree is stored after every change.
#include "frame/app.h"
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
    h.listChanged = [this](const std::string& path) {
        if (!files.multi && path == start.currentPath) window.reloadKeepingTags();
    };
    h.showFiles = [this](const std::string& path) {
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
}

}  // namespace kv
