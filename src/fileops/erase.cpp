// Erase: the question, then every selected entry removed from the disk
// (files deleted, optionally wiped first; directories removed; the label
// deleted) and its record and note dropped.
#include <algorithm>
#include <vector>

#include "fileops/commands_common.h"
#include "platform/keys.h"

namespace kv {

namespace {

// The wipe buffer: 60 KB of zero bytes, or half the free memory when that
// is less.
constexpr uint32_t kWipeBuffer = 61440;

// Overwrites the whole file with zero bytes, makes sure they reached the
// disk, and cuts it to nothing. On a host drive whose file system writes
// changed data to new places (copy-on-write file systems such as Btrfs or
// ZFS, snapshots, log-structured flash file systems) and on a flash disk
// whose controller remaps blocks, the old blocks may stay readable below
// the file system: wiping overwrites what the file system gives it, no
// more. 0, or kOpSkipped / kOpStop (said in a box).
int wipe(FileOpsView& v, const std::string& path, const std::string& name) {
    const uint32_t size = std::min(kWipeBuffer, v.machine.freeMemory() / 2);
    if (size == 0) {
        v.dialogs.errorBox("\r Insufficient memory");
        return kOpSkipped;
    }
    FileAccess access = accessOf(v);
    kvp::DosHandle file(v.machine);
    const int opened = openForWritingWithRetry(access, file, path, name);
    if (opened != 0) return opened == kKeyEsc ? kOpStop : kOpSkipped;
    const std::vector<std::byte> zeros(size);
    int64_t length = 0, at = 0;
    int rc = file.seek(0, 2, length);
    if (rc == 0) rc = file.seek(0, 0, at);
    for (int64_t left = length; rc == 0 && left > 0;) {
        const uint32_t piece = uint32_t(std::min<int64_t>(left, size));
        uint32_t done = 0;
        rc = file.write(std::span(zeros.data(), piece), done);
        // A short count in place of the old bytes: the disk had no room for
        // the new copy of a block (a copy-on-write file system).
        if (rc == 0 && done < piece) rc = kvp::kErrDiskFull;
        left -= done;
    }
    if (rc == 0) rc = file.commit();
    if (rc == 0) rc = file.setLength(0);
    const int closed = file.close();
    if (rc == 0) rc = closed;
    if (rc == 0 && !v.critical.pending()) return kOpDone;
    if (v.critical.pending()) return kOpAgain;   // the driver's DOS Error box asks
    return sayFailure(v, "Can't wipe", name, rc);
}

// Looks the entry up on the disk: its attributes now, whether it is a
// symbolic link, and whether it is there at all.
struct OnDisk {
    bool found = false;
    bool link = false;
    uint8_t attr = 0;
};
OnDisk lookUp(FileOpsView& v, const std::string& path) {
    OnDisk d;
    kvp::FindData fd;
    const int rc = v.machine.findFirst(path, kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrDirectory, fd);
    if (fd.search >= 0) v.machine.findClose(fd);
    if (rc != 0) return d;
    d.found = true;
    d.link = fd.link;
    d.attr = fd.attr;
    return d;
}

// Whether the tree shows the directory: one the tree hides (or one below a
// hidden directory) is not erased from the file window.
bool hiddenInTree(FileOpsView& v, const std::string& path) {
    if (v.tree.drive() != path[0]) return false;
    const int i = v.tree.indexOfPath(path);
    if (i <= 0 || i >= v.tree.count()) return false;
    // The record and each of its parents (the nearest record before it of a
    // smaller level, hidden or not).
    const DirTree& t = v.tree;
    int level = t.level(i);
    if (t[i].hidden()) return true;
    for (int j = i - 1; j > 0 && level > 1; --j) {
        if (t.level(j) >= level) continue;
        level = t.level(j);
        if (t[j].hidden()) return true;
    }
    return false;
}

// An empty directory is removed and its tree record dropped.
int removeEmptyDirectory(FileOpsView& v, const std::string& path) {
    const int rc = v.machine.removeDir(path);
    if (rc != 0) return rc;
    if (v.tree.drive() == path[0]) {
        const int i = v.tree.indexOfPath(path);
        if (i > 0 && i < v.tree.count()) {
            v.tree.removeSubtree(i);
            v.tree.changed = true;
        }
    }
    return 0;
}

int eraseOne(FileOpsView& v, bool wiping) {
    const int index = v.files.highlight;
    const FileRecord r = v.files.at(index);
    if (r.isParent()) return kOpSkipped;
    const std::string name = r.dotted();
    if (r.isLabel()) {
        const int al = v.services.volumeLabel(v.currentPath[0], "*.*", 0x13) & 0xFF;
        if (v.critical.pending()) return kOpAgain;
        return al == 0 ? kOpDone : sayFailure(v, "Can't erase the label", name, kvp::kErrAccessDenied);
    }
    const std::string path = entryPath(v, index);
    const OnDisk disk = lookUp(v, path);
    if (v.critical.pending()) return kOpAgain;
    // Gone since the list was read: nothing is left to erase, and the
    // record goes.
    if (!disk.found) return kOpDone;
    FileAccess access = accessOf(v);
    const int permission = readOnlyPermission(access, name, path, disk.attr, true);
    if (permission == kKeyEsc) return kOpStop;
    if (permission < 0) return kOpSkipped;
    if (disk.attr & kvp::kAttrDirectory) {
        if (hiddenInTree(v, path)) {
            v.dialogs.errorBox("\r Can't erase a hidden directory.");
            return kOpSkipped;
        }
        const int rc = v.removeDirectory ? v.removeDirectory(path) : removeEmptyDirectory(v, path);
        if (rc == 0) return kOpDone;
        if (v.critical.pending()) return kOpAgain;
        if (rc == kOpStop || rc == kOpSkipped) return rc;
        return sayFailure(v, "Can't erase the directory", name, rc);
    }
    // A link goes, the file it leads to is never wiped.
    if (wiping && !disk.link) {
        const int w = wipe(v, path, name);
        if (w != kOpDone) return w;
    }
    const int rc = v.machine.removeFile(path);
    if (v.critical.pending()) return kOpAgain;
    if (rc == 0 || rc == kvp::kErrFileNotFound) return kOpDone;
    return sayFailure(v, "Can't erase", name, rc);
}

// The file's note goes with it: from the table of the directory shown, or
// from the notes file of its own directory in a list of several.
void dropNote(FileOpsView& v, const FileRecord& r, const std::string& dir) {
    const NoteKey key = noteKey(r.name);
    if (!v.files.multi) {
        deleteNote(v.notes, key);
        return;
    }
    std::string text;
    if (noteInDirectory(v.machine, v.notes, v.settings[kNoteType], dir, key, text))
        (void)setNoteInDirectory(v.machine, v.notes, v.settings[kNoteType], dir, key, "");
    v.critical.clear();
}

}  // namespace

CommandResult eraseCommand(FileOpsView& v, const CommandCall& call) {
    FileList& list = v.files;
    if (list.count() == 0) return CommandResult::done();
    list.highlight = std::clamp(list.highlight, 0, list.count() - 1);
    bool single = call.key == kKeyCtrlDel || list.taggedCount() == 0;
    const FileRecord& h = list.at(list.highlight);
    if (single && h.isParent()) return CommandResult::done();
    const bool quiet = !v.settings[kPromptForErase] && v.settings[kProfessionalMode];
    const bool ask = !quiet && !(single && !h.isPlain());
    bool wiping = false;
    if (ask) {
        const std::string what = single ? h.dotted() : "Files";
        const int a = v.dialogs.question("", std::string("NYW") + kEscChar, "\r\r    Erase " + what + "?");
        if (a != 'Y' && a != 'W') return a == kKeyEsc ? CommandResult::cancelled() : CommandResult::done();
        wiping = a == 'W';
        if (v.settings[kMode] == 0 && !single) {
            const int which = v.dialogs.question("", std::string("TH") + kEscChar, "\r\r   Erase Which Files?");
            if (which == kKeyEsc) return CommandResult::cancelled();
            single = which == 'H';
        }
    }
    if (v.invalidateLayout) v.invalidateLayout();
    SelectionScope scope = scopeOf(v);
    SelectionRun run;
    run.operation = [&v, wiping] { return eraseOne(v, wiping); };
    run.after = AfterDone::Remove;
    run.needs = Needs::AnyEntry;
    run.singleItem = single;
    run.removed = [&v](int i) { dropNote(v, v.files.at(i), v.files.directoryOf(i, v.currentPath)); };
    const int r = applyToSelection(scope, run);
    list.redrawAll = true;
    return r == kOpStop ? CommandResult::cancelled() : CommandResult::done();
}

}  // namespace kv
