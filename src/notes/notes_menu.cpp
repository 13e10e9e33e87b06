#include "notes/notes_menu.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "system/dos_file.h"
#include "system/names.h"
#include "platform/keys.h"

namespace kv {

namespace {

// The help topic of the note editor and of the Note String prompt.
constexpr int kNotesHelpTopic = 0;
constexpr int kNoteStringPrompt = 19;   // "Note String" of the input line table
// The highlight lands this many lines below the top when the window has to
// scroll to a file.
constexpr int kFollowOffset = 4;

NoteKey keyOfEntry(const FileList& list, int index) { return noteKey(list.at(index).name); }

std::vector<NoteKey> keysOfList(const FileList& list) {
    std::vector<NoteKey> keys;
    keys.reserve(size_t(list.count()));
    for (const FileRecord& r : list.rec) keys.push_back(noteKey(r.name));
    return keys;
}

// An entry a note can belong to: a file or a directory, not the parent
// entry or the volume label.
bool notable(const FileRecord& r) { return !r.isLabel() && !r.isParent(); }

// Moves the highlight to index; the window follows it (it scrolls when the
// entry is off the screen).
void follow(NotesView& v, int index) {
    FileList& list = v.files;
    const int old = list.highlight;
    list.highlight = index;
    const int shown = v.window.layout.filesPerScreen;
    if (index >= list.top && index < list.top + shown) {
        v.window.drawLine(old, index);
        v.window.drawLine(index, index);
        return;
    }
    list.top = std::max(0, std::min(index - kFollowOffset, list.count() - shown));
    v.window.paintFileArea();
}

// Runs op on the selected files: every tagged file in turn as the
// highlighted one (each done one gets the retag mark), or the highlighted
// entry when none is tagged. Stops at the first result other than 0.
int forEachSelected(NotesView& v, const std::function<int(int index)>& op) {
    FileList& list = v.files;
    if (list.count() == 0) return 0;
    if (list.taggedCount() == 0) {
        if (!notable(list.at(list.highlight))) return 0;
        const int r = op(list.highlight);
        v.window.drawLine(list.highlight, list.highlight);
        return r;
    }
    int r = 0;
    for (int i = 0; i < list.count() && list.taggedCount() > 0 && r == 0; ++i) {
        if (!list.at(i).tagged()) continue;
        follow(v, i);
        r = op(i);
        if (r == 0) list.setTag(i, kRetagged);
        v.window.drawLine(i, list.highlight);
        v.window.drawTotals();
    }
    return r;
}

// Tags the plain files among the given entries.
void tagEntries(FileList& list, const std::vector<size_t>& indexes) {
    for (size_t i : indexes)
        if (list.at(int(i)).isPlain()) list.setTag(int(i), kTagged);
    list.redrawAll = true;
}

// Edits the note of one entry on its row; 0, Esc, or -1 when there is no
// room for a new note.
int editNoteOf(NotesView& v, int index) {
    const NoteKey key = keyOfEntry(v.files, index);
    std::string text;
    const int rc = noteToEdit(v.notes, key, text);
    if (rc == kNotesOff) return kKeyEsc;
    if (rc == kNoRoomForNotes) {
        v.dialogs.errorBox(std::string("\r ") + kNoRoomMessage);
        return -1;
    }
    int x = 0, y = 0;
    v.window.position(index, x, y);
    std::vector<uint16_t> under;
    v.screen.saveRect(kNoteEditColumn, y, kNoteEditLastColumn, y, under);
    std::string edited = text;
    const int width = int(noteEditWidth(v.notes.type));
    const int endKey = v.dialogs.editField(kNoteEditColumn, y, edited, width, 0, kNotesHelpTopic);
    v.screen.restoreRect(kNoteEditColumn, y, kNoteEditLastColumn, y, under);
    if (endKey == kKeyEsc) return kKeyEsc;
    finishNoteEdit(v.notes, key, edited, uint16_t(endKey));
    return 0;
}

}  // namespace

// A table that belongs to no directory has nowhere to be saved: its
// commands would lose what they changed.
bool notesActive(const NotesView& v) { return v.notes.capacity > 0 && !v.files.multi && !v.notes.dir.empty(); }

const std::string* noteOfEntry(const NotesView& v, int index) {
    if (v.files.multi || index < 0 || index >= v.files.count() || v.notes.table.empty()) return nullptr;
    return noteTextOf(v.notes, keyOfEntry(v.files, index));
}

namespace {

// The "Saving notes" box while a notes file is written.
NotesPopup savingBox(NotesView& v) {
    return [&v](bool show) {
        if (show) {
            const int r = v.screen.rows();
            v.screen.openPopup("", 64, r - 5, 80, r - 1);
            v.screen.writeText(66, r - 3, kSavingNotesMessage, v.screen.totalsTextColor());
        } else if (v.screen.popupUp()) {
            v.screen.closePopup();
        }
    };
}

// A notes file could not be written: the DOS Error box after a critical
// error, else the error box naming the file.
void showSaveError(NotesView& v, int rc, const std::string& path) {
    if (v.critical.pending()) {
        v.dialogs.dosErrorBox(false);
        return;
    }
    const char* what = rc == kDiskFull ? kNotesDiskFull : kNotesNotSaved;
    v.dialogs.messageBox("File Error", std::string("\r ") + what + "\r " + path);
}

}  // namespace

int saveNotesShown(NotesView& v, bool showErrors) {
    v.critical.clear();
    const int rc = saveNotes(v.machine, v.notes, savingBox(v));
    if (rc == 0) return 0;
    if (showErrors) showSaveError(v, rc, v.notes.path);
    v.critical.clear();
    return rc;
}

int stepNoteType(NotesView& v) {
    const int to = nextNoteType(v.settings[kNoteType]);
    v.critical.clear();
    const bool hadChanges = !v.notes.saved;
    const std::string dir = v.notes.dir;
    const int rc = changeNoteType(v.machine, v.notes, to, savingBox(v));
    if (rc == 0) {
        v.settings[kNoteType] = int16_t(to);
    } else {
        // The old file when its own changes were not saved, else the new one.
        const bool oldFailed = hadChanges && !v.notes.saved;
        showSaveError(v, rc, oldFailed ? v.notes.path : joinPath(dir, notesFileName(to)));
    }
    v.critical.clear();
    v.files.redrawAll = true;
    return rc;
}

void notesForLoadedList(NotesView& v, const std::string& dir) {
    if (v.files.multi) {
        clearNotes(v.notes);
        return;
    }
    // Changes that could not be saved stay while the same directory is
    // shown again (a reload after a command).
    if (!v.notes.saved && v.notes.dir == dir) return;
    loadNotes(v.machine, v.notes, dir, v.settings[kNoteType]);
    v.critical.clear();
}

CommandResult addNotes(NotesView& v) {
    if (!notesActive(v)) return CommandResult::done();
    const int r = forEachSelected(v, [&v](int index) { return editNoteOf(v, index); });
    v.files.redrawAll = true;
    return r == kKeyEsc ? CommandResult::cancelled() : CommandResult::done();
}

CommandResult eraseSelectedNotes(NotesView& v) {
    if (!notesActive(v)) return CommandResult::done();
    forEachSelected(v, [&v](int index) {
        deleteNote(v.notes, keyOfEntry(v.files, index));
        return 0;
    });
    v.files.redrawAll = true;
    return CommandResult::done();
}

CommandResult findNotes(NotesView& v) {
    if (!notesActive(v)) return CommandResult::done();
    std::string needle;
    if (v.dialogs.inputLine(needle, kNotesHelpTopic, kNoteStringPrompt) == kKeyEsc) return CommandResult::cancelled();
    tagEntries(v.files, notedFiles(v.notes, keysOfList(v.files), &needle));
    return CommandResult::done();
}

CommandResult tagNotedFiles(NotesView& v) {
    if (!notesActive(v)) return CommandResult::done();
    tagEntries(v.files, notedFiles(v.notes, keysOfList(v.files)));
    return CommandResult::done();
}

}  // namespace kv
