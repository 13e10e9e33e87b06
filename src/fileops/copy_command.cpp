// Copy and Move: the destination picked with the drive chooser and the
// destination tree, the overwrite question for several files, then each
// selected file copied or moved by the copy engine. What the engine hands
// back (an existing file, a read-only one, no room, an interruption) is
// asked here and the engine is called again with the answer.
#include <cstdio>

#include "fileops/commands_common.h"
#include "fileops/compare.h"
#include "fileops/copy_engine.h"
#include "platform/keys.h"
#include "platform/names83.h"

namespace kv {

namespace {

constexpr const char* kPickTip = "\r You must first pick one or more files\r to use.";
constexpr const char* kNoRoom =
    "\r There is not enough room on the disk\r to copy this file.\r\r (S)kip (C)ontinue (Q)uit";
// The input lines "Rename Item" and "Duplicate Item".
constexpr int kRenamePrompt = 7, kDuplicatePrompt = 24;

// What one Copy or Move command carries from file to file.
struct CopyRound {
    FileOpsView& v;
    bool move = false;
    CopyEngine engine;
    std::string destDir;
    std::string newName;      // the name asked for a copy into the list's own directory
    bool overwriteAll = false;
    bool newerOnly = false;
    // Combine: 0 off, 1 the first file makes the new one, 2 the later ones
    // are appended to it.
    int combine = 0;
    std::string combined;   // the file a combination makes

    CopyRound(FileOpsView& view, bool moving) : v(view), move(moving), engine(view.machine) {}
};

using kvp::names83::upper;

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The destination's find data; false when nothing of that name is there.
bool lookUp(FileOpsView& v, const std::string& path, kvp::FindData& fd) {
    const int rc = v.machine.findFirst(path, kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrDirectory, fd);
    if (fd.search >= 0) v.machine.findClose(fd);
    v.critical.clear();
    return rc == 0;
}

// Whether the source's date, then time, is later than the destination's.
bool newer(const FileRecord& r, const kvp::FindData& fd) {
    return r.date != fd.date ? r.date > fd.date : r.time > fd.time;
}

// Asks a new name for the copy ("Rename Item", the old name to start
// with) until no file of that name is there. The new name, or "" on Esc.
std::string askNewName(CopyRound& c, const std::string& destPath, const char* again) {
    std::string name = nameOf(destPath);
    for (;;) {
        const int row = highlightedRow(c.v);
        if (c.v.dialogs.inputLine(name, 0, kRenamePrompt, row + 3) == kKeyEsc || name.empty()) return "";
        name = upper(name);
        if (!isValidEntryName(name)) {
            c.v.dialogs.errorBox("\r You chose a name that the\r\r system considered illegal.");
            continue;
        }
        kvp::FindData fd;
        if (!lookUp(c.v, c.destDir + "\\" + name, fd)) return name;
        c.v.dialogs.errorBox(again);
    }
}

// "C" in the conflict question: the two files compared byte by byte.
void compareWithExisting(CopyRound& c, const std::string& source, const std::string& dest, const FileRecord& r,
                         const kvp::FindData& fd) {
    FileAccess access = accessOf(c.v);
    CompareHooks hooks;
    hooks.open = [&access](const std::string& path, bool report, kvp::DosHandle& file) {
        return openWithRetry(access, file, path, report);
    };
    hooks.quit = [&c] { return c.v.dialogs.resumeCheck() != 0; };
    c.v.screen.openPopup("Comparing Files", 30, 10, 50, 15);
    c.v.screen.writeText(33, 12, "Just a sec...", c.v.screen.totalsTextColor());
    const int rc = compareFiles(c.v.machine, source, dest, hooks);
    c.v.screen.closePopup();
    c.v.critical.clear();
    if (rc == kCompareQuit) return;
    std::string text;
    if (rc == kCompareSame)
        text = std::string("\r Files are identical\r\r ") +
               (r.date == fd.date && r.time == fd.time ? "(Date/time match)" : "(Date/time different)");
    else if (rc == kCompareDifferent)
        text = "\r Files are different\r\r ";
    else
        text = "\r Error comparing files\r\r ";
    c.v.dialogs.messageBox("Compare Result", text);
}

// The question for an existing destination file. Sets the request's
// replace, append or new name; kOpAgain to call the engine again,
// kOpSkipped or kOpStop.
int askConflict(CopyRound& c, CopyRequest& q, const std::string& dest, const FileRecord& r) {
    kvp::FindData fd;
    for (;;) {
        if (!lookUp(c.v, dest, fd)) return kOpAgain;   // gone meanwhile
        if (c.newerOnly) {
            if (!newer(r, fd)) return kOpSkipped;
            q.replace = true;
            return kOpAgain;
        }
        const Settings& s = c.v.settings;
        char size[16];
        std::snprintf(size, sizeof size, "%u", unsigned(fd.size));
        const std::string text = "\r " + nameOf(dest) + " exists already. Replace it?\r (" + size + "  " +
                                 formatDate(fd.date, s[kDateFormat], s) + "  " +
                                 formatTime(fd.time, s[kTimeFormat], s) + ")";
        const int a = c.v.dialogs.question("Permission Requested", std::string("NACLORY") + kEscChar, text);
        switch (a) {
        case 'Y':
            q.replace = true;
            return kOpAgain;
        case 'N':
            return kOpSkipped;
        case 'O':
            c.overwriteAll = true;
            q.replace = true;
            return kOpAgain;
        case 'L':
            c.newerOnly = true;
            continue;
        case 'A':
            q.append = true;
            return kOpAgain;
        case 'R': {
            const std::string name = askNewName(c, dest, "\r A file by that name already exists.\r Please choose another name.");
            if (name.empty()) return kOpStop;
            q.newName = name;
            return kOpAgain;
        }
        case 'C':
            compareWithExisting(c, q.source, dest, r, fd);
            continue;
        default:
            return kOpStop;
        }
    }
}

// "Problem While Copying": C tries again, S skips, Q or Esc stops.
int askNoRoom(CopyRound& c) {
    const int a = c.v.dialogs.question("Problem While Copying", std::string("CSQ") + kEscChar, kNoRoom);
    if (a == 'S') return kOpSkipped;
    if (a == 'C') return kOpAgain;
    return kOpStop;
}

// Copies or moves the highlighted file to the destination directory.
int copyOrMoveOne(CopyRound& c) {
    FileOpsView& v = c.v;
    const int index = v.files.highlight;
    const FileRecord r = v.files.at(index);
    if (!r.isPlain()) return kOpSkipped;
    CopyRequest q;
    q.source = entryPath(v, index);
    q.destDir = c.destDir;
    q.newName = c.newName;
    q.replace = c.overwriteAll;
    q.append = c.combine == 2;
    q.checkFree = true;
    q.setArchive = v.settings[kSetArchive] != 0;
    CopyHooks hooks;
    hooks.interrupted = [&v] {
        const int a = v.dialogs.continueCheck();
        return a == 0 ? Interrupt::Continue : a == kOpSkipped ? Interrupt::Skip : Interrupt::Quit;
    };
    for (;;) {
        const std::string dest = c.engine.destinationOf(q);
        // The file's note goes along; nothing happens when a file of that
        // name is there already.
        if (!q.append && !v.files.multi) {
            (void)carryNote(v.machine, v.notes, v.settings[kNoteType], dest, c.destDir, noteKey(r.name));
            v.critical.clear();
        }
        const CopyOutcome o = c.move ? c.engine.move(q, hooks) : c.engine.copy(q, hooks);
        int next = kOpAgain;
        switch (o.status) {
        case CopyStatus::Done:
            if (c.combine == 1) {
                c.combine = 2;
                c.combined = o.dest;
            }
            return kOpDone;
        case CopyStatus::Skipped:
            return kOpSkipped;
        case CopyStatus::Cancelled:
            return kOpStop;
        case CopyStatus::Exists:
            next = askConflict(c, q, o.dest, r);
            break;
        case CopyStatus::DirectoryInWay: {
            v.dialogs.errorBox("\r A directory or label already has this\r name.  Please supply a new one.");
            const std::string name = askNewName(c, o.dest, "\r A directory or label already has this\r name.  Please supply a new one.");
            if (name.empty()) return kOpStop;
            q.newName = name;
            break;
        }
        case CopyStatus::ReadOnlyTarget: {
            FileAccess access = accessOf(v);
            kvp::FindData fd;
            const uint8_t attr = lookUp(v, o.dest, fd) ? fd.attr : uint8_t(kvp::kAttrReadOnly);
            const int p = readOnlyPermission(access, nameOf(o.dest), o.dest, attr, true);
            if (p == kKeyEsc) return kOpStop;
            if (p < 0) return kOpSkipped;
            break;
        }
        case CopyStatus::NoRoom:
        case CopyStatus::DiskFull:
            next = askNoRoom(c);
            break;
        case CopyStatus::Same:
            v.dialogs.errorBox("\r A file can't be copied onto itself.");
            return kOpSkipped;
        case CopyStatus::NotErased:
            if (v.critical.pending()) v.dialogs.dosErrorBox(false);
            (void)sayFailure(v, "Copied, but can't erase", r.dotted(), o.dosError);
            return kOpSkipped;
        case CopyStatus::SourceChanged:
            v.dialogs.messageBox("Problem While Copying", "\r " + r.dotted() + "\r changed while it was copied.");
            return kOpSkipped;
        case CopyStatus::Failed:
            if (v.critical.pending()) return kOpAgain;   // the driver's DOS Error box asks
            return sayFailure(v, c.move ? "Can't move" : "Can't copy", r.dotted(), o.dosError);
        }
        if (next != kOpAgain) return next;
    }
}

// A combination is a new file: it gets the date and time of now.
void stampNow(FileOpsView& v, const std::string& path) {
    const kvp::DateTime t = v.machine.now();
    const uint16_t time = uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
    const uint16_t date = uint16_t((t.year - 1980) << 9 | t.month << 5 | t.day);
    kvp::DosHandle file(v.machine);
    if (file.open(path, 1) == 0) {
        (void)file.setTime(time, date);
        (void)file.close();
    }
    v.critical.clear();
}

// A label and a path on the totals line, inside its frame.
void showOnStatusLine(FileOpsView& v, const std::string& label, const std::string& path) {
    std::string text = label + path;
    text.resize(78, ' ');
    v.screen.writeText(2, v.window.layout.totalsRow, text, v.screen.totalsTextColor());
}

// Asks the drive and the directory; "" when the user left with Esc.
std::string chooseDestination(FileOpsView& v, bool move) {
    if (!v.chooseDestination) return "";
    return v.chooseDestination(move ? "\r Move to what disk?" : "\r Copy to what disk?");
}

CommandResult copyOrMove(FileOpsView& v, const CommandCall& call, bool move) {
    FileList& list = v.files;
    if (list.count() == 0) return CommandResult::done();
    list.highlight = std::clamp(list.highlight, 0, list.count() - 1);
    const bool single = call.duplicate || call.singleItem || list.taggedCount() == 0;
    if (single && !list.at(list.highlight).isPlain()) {
        v.dialogs.messageBox("Tip", kPickTip);
        return CommandResult::done();
    }
    CopyRound c(v, move);
    // A duplicate goes beside its source, under a name asked for below.
    c.destDir = call.duplicate ? list.directoryOf(list.highlight, v.currentPath) : chooseDestination(v, move);
    // The tree has been over the window: whatever happens next, it is
    // drawn again.
    list.redrawAll = true;
    if (c.destDir.empty()) return CommandResult::redraw();
    if (c.destDir.size() > 3 && c.destDir.back() == '\\') c.destDir.pop_back();
    const bool intoOwn = call.duplicate || (!list.multi && upper(c.destDir) == upper(v.currentPath));
    if (call.combine) c.combine = 1;
    if (intoOwn || call.combine) {
        // A file cannot go onto itself: the copy needs a name of its own,
        // and so does a combination.
        if (move || (!single && !call.combine)) {
            v.dialogs.errorBox(move ? "\r A file can't be moved onto itself."
                                    : "\r Pick one file to copy into its own\r directory.");
            return CommandResult::redraw();
        }
        std::string name = list.at(list.highlight).dotted();
        const int row = highlightedRow(v);
        if (v.dialogs.inputLine(name, 0, kDuplicatePrompt, row + 3) == kKeyEsc || name.empty())
            return CommandResult::redraw();
        c.newName = upper(name);
        if (!isValidEntryName(c.newName)) {
            v.dialogs.errorBox("\r You chose a name that the\r\r system considered illegal.");
            return CommandResult::redraw();
        }
    }
    c.overwriteAll = !list.multi && v.settings[kCopyOverwrite] != 0;
    if (!c.overwriteAll && !c.combine && !single && list.taggedCount() > 1) {
        showOnStatusLine(v, " Destination>", c.destDir);
        const int a = v.dialogs.question(
            "Request Permission", std::string("NYL") + kEscChar,
            "\r Overwrite files of the same name without\r first asking permission?\r (Later) = Newer files only");
        if (a == kKeyEsc) return CommandResult::redraw();
        c.overwriteAll = a == 'Y';
        c.newerOnly = a == 'L';
    }
    if (v.invalidateLayout) v.invalidateLayout();
    SelectionScope scope = scopeOf(v);
    SelectionRun run;
    run.operation = [&c] { return copyOrMoveOne(c); };
    run.after = move ? AfterDone::Remove : AfterDone::Retag;
    run.singleItem = single;
    run.before = [&v, &c](int) {
        showOnStatusLine(v, c.move ? "   Moving to>" : "  Copying to>", c.destDir);
        return 0;
    };
    // A moved file's note has gone with it.
    if (move)
        run.removed = [&v](int i) {
            if (!v.files.multi) deleteNote(v.notes, noteKey(v.files.at(i).name));
        };
    (void)applyToSelection(scope, run);
    if (c.combine == 2) stampNow(v, c.combined);
    if (v.invalidateLayout) v.invalidateLayout();
    if (intoOwn && !list.multi) {
        // The new file joins the list; it and its source get the retag
        // mark, and the new one is highlighted.
        const bool copied = list.at(list.highlight).tag == kRetagged;
        const std::string source = list.at(list.highlight).dotted();
        v.window.reloadKeepingTags();
        for (int i = 0; copied && i < list.count(); ++i) {
            const std::string name = list.at(i).dotted();
            if (name == source) list.setTag(i, kRetagged);
            if (name != c.newName) continue;
            list.setTag(i, kRetagged);
            list.highlight = i;
        }
    }
    list.redrawAll = true;
    return CommandResult::redraw();
}

}  // namespace

CommandResult copyCommand(FileOpsView& v, const CommandCall& call) { return copyOrMove(v, call, false); }
CommandResult moveCommand(FileOpsView& v, const CommandCall& call) { return copyOrMove(v, call, true); }

}  // namespace kv
