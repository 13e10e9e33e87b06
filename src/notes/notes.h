// The notes store: one line of text attached to a file name, kept per
// directory in the directory's notes file (KARNOVA.NTE, DESCRIPT.ION or
// TITLES.PF, after the Note Type setting) and held in memory in the notes
// table while the directory is shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace kv {

// The note types of the Note Type setting.
enum NoteType : int { kNotesKv = 0, kNotes4Dos = 1, kNotesProF = 2 };

// A file's name key: the 11-byte record name (8 + 3, NUL-padded, no dot),
// compared as unsigned bytes.
using NoteKey = std::array<uint8_t, 11>;
NoteKey noteKey(const uint8_t name11[11]);
// The key of a dotted name ("README.TXT").
NoteKey noteKeyOf(const std::string& dotted);

// The 64-byte note record, the same in KARNOVA.NTE.
namespace noterec {
constexpr size_t kSize = 64;
constexpr size_t kName = 0, kNameLength = 8;   // upper case, NUL-padded
constexpr size_t kExt = 8, kExtLength = 3;     // upper case, NUL-padded
constexpr size_t kText = 11;                   // ended by a NUL
constexpr size_t kTextMax = 52;
}  // namespace noterec

// The longest note text written to DESCRIPT.ION and TITLES.PF, and so the
// width of the editor for those types.
constexpr size_t kTextNoteMax = 40;

struct Note {
    NoteKey key{};
    std::string text;   // at most 52 bytes, no NUL
    // The line as it stood in a DESCRIPT.ION or TITLES.PF file (without its
    // line end), written back as it is while the note is unchanged, so that
    // a save keeps what another program wrote (longer texts, the spelling
    // of the name). Empty for notes from KARNOVA.NTE and for changed notes.
    std::string line;
    std::string lineEnd;   // "\r\n", "\n", or "" at the end of the file
    size_t nameEnd = 0;    // where the name ends in line

    void encode(uint8_t out[noterec::kSize]) const;
    static Note decode(const uint8_t in[noterec::kSize]);
};

// The notes of the directory shown (single-directory lists only) and the
// note clipboard.
struct Notes {
    size_t capacity = 0;         // 0: notes are off
    int type = kNotesKv;         // the type the table was loaded in
    std::string dir;             // the directory loaded ("" when none)
    std::string path;            // its notes file
    std::vector<Note> table;     // sorted by key; grows up to capacity
    // The bytes of the notes file that the table does not hold but a save
    // keeps as they stood, in the order of the file: the lines whose name
    // no DOS file can have (a long host name, a quoted name with blanks)
    // and the notes beyond the capacity (lines with their line ends, or
    // 64-byte records).
    std::string kept;
    bool saved = true;           // the table matches the notes file
    // The notes file could not be read whole (a read error, too big): a
    // save never writes over it.
    bool unreadable = false;
    std::string clipboard;       // one note text, up to 52 bytes
    size_t maxFileBytes = size_t(64) << 20;   // the largest notes file read

    size_t count() const { return table.size(); }
    bool full() const { return table.size() >= capacity; }
};

// The notes file of a type ("KARNOVA.NTE", "DESCRIPT.ION", "TITLES.PF").
const char* notesFileName(int type);
// The label the settings show for a type ("KV  ", "4DOS", "ProF").
const char* noteTypeLabel(int type);
// The type the Note Type setting steps to: KV, ProF, 4DOS, and round.
int nextNoteType(int type);
// The width of the note editor for a type (52, or 40).
size_t noteEditWidth(int type);

// Empties the table (a list of several directories is shown, or notes are
// off); nothing is left to save. The clipboard stays.
void clearNotes(Notes& n);
// Loads the notes file of dir in the given type into the table. A missing
// or unreadable file gives an empty table.
void loadNotes(kvp::Machine& m, Notes& n, const std::string& dir, int type);
// Parses notes file contents (what loadNotes does after reading the file).
void parseNotes(Notes& n, const std::string& bytes, int type);
// The bytes of the table as a notes file of the given type ("" when there
// is nothing to write). The kept bytes and the lines as read go along only
// in the type the table was read in.
std::string formatNotes(const Notes& n, int type);

using NotesPopup = std::function<void(bool show)>;
constexpr const char* kSavingNotesMessage = "Saving notes";
// Saves the table when it changed: writes the notes file it was loaded
// from (through a scratch file, so that a failure leaves the old file
// whole) or deletes it when nothing is left to write. 0, a DOS error code,
// or kDiskFull; on a failure the table stays marked changed. popup(true)
// shows kSavingNotesMessage, popup(false) takes it away.
int saveNotes(kvp::Machine& m, Notes& n, const NotesPopup& popup = {});
// The Note Type setting changed: the table is saved where it came from,
// its notes are written into the new type's file (joining the notes that
// file holds) and the table is loaded from there. On a failure the table
// stays as it was and the error is returned.
int changeNoteType(kvp::Machine& m, Notes& n, int newType, const NotesPopup& popup = {});

// ---- Lookups ----
const Note* findNote(const Notes& n, const NoteKey& key);
// The text of a file's note, or null (for the file window).
const std::string* noteTextOf(const Notes& n, const NoteKey& key);
// The text of a file's note, or "".
std::string noteText(const Notes& n, const NoteKey& key);
bool hasNote(const Notes& n, const NoteKey& key);
// Indexes into keys of the files that have a note, or, with a needle, a
// note containing it (exact, case-sensitive): whom Tag by notes and the
// Find of the Notes menu tag.
std::vector<size_t> notedFiles(const Notes& n, const std::vector<NoteKey>& keys,
                               const std::string* needle = nullptr);

// ---- Changes ----
// Deletes a file's note; false when it had none.
bool deleteNote(Notes& n, const NoteKey& key);
// Deletes the notes of several files (Erase of the Notes menu); how many.
size_t eraseNotes(Notes& n, const std::vector<NoteKey>& keys);
// A file was renamed: its note moves to the new name (a stale note of the
// new name goes). False when it had none.
bool rekeyNote(Notes& n, const NoteKey& from, const NoteKey& to);
// Sets a file's note text (cut to 52 bytes, at a NUL), adding a note when
// it has none. 0, or kNoRoomForNotes.
constexpr int kNoRoomForNotes = -1;
constexpr int kNotesOff = -2;
int setNote(Notes& n, const NoteKey& key, const std::string& text);

// ---- Editing a note (Add of the Notes menu, one file) ----
constexpr const char* kNoRoomMessage = "No more room for notes.";
// The keys that end the note editor with their own meaning.
constexpr uint16_t kNoteKeyPaste = 0x1900;   // Alt+P
constexpr uint16_t kNoteKeyCopy = 0x2E00;    // Alt+C
constexpr uint16_t kNoteKeyCut = 0x2000;     // Alt+D
// Before the editor opens: the text to edit. kNotesOff when notes are off
// (nothing happens), kNoRoomForNotes when the file has no note and the
// table is full (the error box shows kNoRoomMessage), else 0.
int noteToEdit(const Notes& n, const NoteKey& key, std::string& text);
// After the editor: endKey decides (Esc leaves the note as it was, Alt+P
// puts the clipboard in, Alt+C copies the text to the clipboard, Alt+D
// moves it there, any other key keeps the text). An emptied note is
// deleted; a new note keeps an empty text. 0, kNotesOff or kNoRoomForNotes.
int finishNoteEdit(Notes& n, const NoteKey& key, const std::string& edited, uint16_t endKey);

// ---- Other directories ----
// The note text of a file in another directory, read into a table of its
// own (the current table is untouched). False when it has none.
bool noteInDirectory(kvp::Machine& m, const Notes& current, int type, const std::string& dir,
                     const NoteKey& key, std::string& text);
// Sets the note of a file in another directory (an empty text takes it
// away) and saves that directory's notes file when it changed; in the
// directory shown the table takes the change and is saved with it. 0, a
// DOS error code, kDiskFull, kNoRoomForNotes or kNotesOff.
int setNoteInDirectory(kvp::Machine& m, Notes& current, int type, const std::string& dir, const NoteKey& key,
                       const std::string& text);
// Carries a note to another directory (copy and move; the note of a stored
// tree): appends it to destDir's notes file of the given type, created when
// missing, under destFile's name; a line the note was read from goes as it
// stood. Called before the file is written: nothing happens when a file
// named destFile already exists there. When that notes file is the one
// `shown` was read from, the table is saved first and read again after,
// so that its next save keeps the carried note. 0, a DOS error code or
// kDiskFull; a failed append leaves the file as it was.
int carryNote(kvp::Machine& m, int type, const std::string& destFile, const std::string& destDir,
              const Note& note, Notes* shown = nullptr);
// The same for the note of a file of the current table: nothing happens
// when it has none; into a notes file of another type it goes as
// KARNOVA writes it.
int carryNote(kvp::Machine& m, Notes& n, int type, const std::string& destFile, const std::string& destDir,
              const NoteKey& key);

}  // namespace kv
