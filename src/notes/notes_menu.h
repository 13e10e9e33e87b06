// The Notes menu and the notes of the file window: editing the notes of the
// selected files, erasing them, tagging the files whose note holds a text,
// and saving the notes with their box and error messages.
#pragma once

#include <string>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "notes/notes.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// What the notes commands work on: the notes table and the file window it
// belongs to.
struct NotesView {
    kvp::Machine& machine;
    Notes& notes;
    Settings& settings;
    FileList& files;
    FileWindow& window;
    Screen& screen;
    Dialogs& dialogs;
    CriticalState& critical;
};

// The list shows one directory whose notes are loaded and notes are on:
// the notes commands act.
bool notesActive(const NotesView& v);

// The note text of a list entry for the file window, or null.
const std::string* noteOfEntry(const NotesView& v, int index);

// Saves the notes when they changed, with the "Saving notes" box; with
// showErrors a failure is shown in an error box (or the DOS Error box after
// a critical error). 0, or what saveNotes returned.
int saveNotesShown(NotesView& v, bool showErrors = true);
// The Note Type setting steps on (KV, ProF, 4DOS): the notes of the
// directory shown are saved in their type, carried into the next type's
// file and read from there, and the file window is repainted. On a failure
// the setting and the table stay as they were and the error is shown. 0,
// or what changeNoteType returned.
int stepNoteType(NotesView& v);
// A directory was loaded into the list: its notes are read (a list of
// several directories has none). The table of the same directory is kept
// while it holds changes not yet saved.
void notesForLoadedList(NotesView& v, const std::string& dir);

// The texts of the error boxes of a failed save.
constexpr const char* kNotesNotSaved = "Notes not saved:";
constexpr const char* kNotesDiskFull = "Disk full - notes not saved:";

// The column and the widest cell of the note editor on a file's row.
constexpr int kNoteEditColumn = 18;
constexpr int kNoteEditLastColumn = 71;

// Add: edits the note of each selected file in turn on its own row; Esc
// leaves the note as it was and ends the round.
CommandResult addNotes(NotesView& v);
// Erase: deletes the note of each selected file.
CommandResult eraseSelectedNotes(NotesView& v);
// Find: asks for a text ("Note String") and tags every file whose note
// holds it.
CommandResult findNotes(NotesView& v);
// Tag Notes: tags every file that has a note.
CommandResult tagNotedFiles(NotesView& v);

}  // namespace kv
