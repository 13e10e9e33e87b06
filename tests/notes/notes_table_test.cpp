/*
 * Checks a table of file notes: its 64-byte records, its 11-byte keys, its sorted order, the edits
 * that change it, and the text form of note files. The tests build a table in memory with table(),
 * change it through the kv functions, then compare return codes, note texts and the saved flag. A
 * real change clears that flag, so several tests set it back to true after their setup and before
 * the step they judge. Note files are passed in as strings, and names() turns the key order into
 * printable text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "notes/notes.h"
#include "platform/keys.h"

namespace {

using kv::noteKeyOf;

// The capacity is the most notes the table takes, and 0 turns notes off. A new table counts as
// saved until something changes it.
kv::Notes table(size_t capacity, int type = kv::kNotesKv) {
    kv::Notes n;
    n.capacity = capacity;
    n.type = type;
    n.dir = "C:\\";
    n.path = "C:\\KARNOVA.NTE";
    return n;
}

// Gives one string of 11 characters per note, in table order. Zero bytes become '_', so the
// padding of short names shows up in a failed comparison: A.B reads "A_______B__".
std::vector<std::string> names(const kv::Notes& n) {
    std::vector<std::string> out;
    for (const kv::Note& note : n.table) {
        std::string s;
        for (int i = 0; i < 11; ++i) s += note.key[size_t(i)] ? char(note.key[size_t(i)]) : '_';
        out.push_back(s);
    }
    return out;
}

TEST(NoteRecord, FieldsSitAtTheirOffsets) {
    kv::Note note;
    note.key = noteKeyOf("README.TXT");
    note.text = std::string(60, 'x');   // longer than a record holds
    // Left uninitialised on purpose of the check on rec[63] below: the zero there has to be
    // written by encode.
    uint8_t rec[64];
    note.encode(rec);
    // The explicit length keeps the zero padding in the expected string; without it the literal
    // would end after README.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 8), std::string("README\0\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8), 3), "TXT");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 11), 52), std::string(52, 'x'));
    EXPECT_EQ(rec[63], 0);   // the text is always ended

    // A record whose text has no 0x00 gives its first 52 bytes.
    std::memset(rec + 11, 'y', 53);
    // The fill ran over bytes 11 to 63 and so wiped out the ending zero. Decode has to stop at the
    // field width by itself and not read past the record.
    kv::Note back = kv::Note::decode(rec);
    EXPECT_EQ(back.key, note.key);
    EXPECT_EQ(back.text, std::string(52, 'y'));
    // Byte 16 is now zero, so the text is bytes 11 to 15. The y bytes still standing after the
    // zero must not come back.
    rec[11 + 5] = 0;
    EXPECT_EQ(kv::Note::decode(rec).text, "yyyyy");
}

TEST(NoteKeys, ComeFromDottedNamesAsTheFileListKeepsThem) {
    // The key is 8 bytes of name and 3 of extension, each padded with zeros, without the dot.
    // Longer parts are cut: LONGERNAME.TEXT gives LONGERNA and TEX. The name ".." is not split at
    // a dot but stored as it is.
    struct Case { const char* dotted; std::string key; };
    const Case cases[] = {
        {"README.TXT", std::string("README\0\0TXT", 11)},
        {"MAKEFILE", std::string("MAKEFILE\0\0\0", 11)},
        {"LONGERNAME.TEXT", std::string("LONGERNATEX", 11)},
        {"..", std::string("..\0\0\0\0\0\0\0\0\0", 11)},
    };
    for (const Case& c : cases) {
        kv::NoteKey k = noteKeyOf(c.dotted);
        EXPECT_EQ(std::string(k.begin(), k.end()), c.key) << c.dotted;
    }
}

TEST(NotesTable, KeptSortedByUnsignedKeyBytesAndFoundByBinarySearch) {
    kv::Notes n = table(10);
    // Added out of order, so the sorted result comes from setNote. A.B comes before AB because its
    // second byte is padding, 0 against 'B'. The byte 0x82 is 130 when unsigned and follows 'Z' at
    // 90; compared as signed char it would be negative and come first.
    const char* order[] = {"\x82T.TXT", "AB", "A.B", "Z", "A"};
    for (const char* name : order) ASSERT_EQ(kv::setNote(n, noteKeyOf(name), name), 0);
    // A before A.B before AB; a code page 437 letter after Z.
    EXPECT_EQ(names(n), (std::vector<std::string>{"A__________", "A_______B__", "AB_________",
                                                   "Z__________", "\x82T______TXT"}));
    // Each note holds its own name as text, so a lookup that lands on a neighbour is noticed.
    for (const char* name : order) EXPECT_EQ(kv::noteText(n, noteKeyOf(name)), name);
    // noteTextOf tells a missing note from an empty one by returning null, while noteText gives an
    // empty string for both.
    EXPECT_EQ(kv::noteTextOf(n, noteKeyOf("B")), nullptr);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("B")), "");
    EXPECT_FALSE(n.saved);
}

TEST(NotesTable, GrowsUpToTheCapacityAndNoFurther) {
    kv::Notes n = table(5);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(kv::setNote(n, noteKeyOf("F" + std::to_string(i)), "t"), 0);
    // The table is full with F0 to F4, and a sixth key is refused without pushing out an existing
    // note.
    EXPECT_EQ(kv::setNote(n, noteKeyOf("G"), "t"), kv::kNoRoomForNotes);
    EXPECT_EQ(kv::setNote(n, noteKeyOf("F1"), "changed"), 0);   // a change needs no room
    EXPECT_EQ(n.count(), 5u);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("F1")), "changed");
}

TEST(NotesTable, CapacityZeroSwitchesEveryCommandOff) {
    kv::Notes n = table(0);
    std::string text = "x";
    // Capacity 0 has its own code, kNotesOff, and is not reported as a full table.
    EXPECT_EQ(kv::setNote(n, noteKeyOf("A"), "t"), kv::kNotesOff);
    EXPECT_EQ(kv::noteToEdit(n, noteKeyOf("A"), text), kv::kNotesOff);
    // The caller's text is emptied even though the edit is refused, so the old "x" cannot be taken
    // for a note.
    EXPECT_EQ(text, "");
    EXPECT_EQ(kv::finishNoteEdit(n, noteKeyOf("A"), "t", kv::kKeyEnter), kv::kNotesOff);
    EXPECT_EQ(n.count(), 0u);
    EXPECT_TRUE(n.saved);
}

TEST(NotesTable, DeleteAndEraseMarkTheTableChanged) {
    kv::Notes n = table(10);
    for (const char* name : {"A", "B", "C", "D"}) kv::setNote(n, noteKeyOf(name), name);
    // The four setNote calls cleared the flag. It is set again so that the failed delete can be
    // seen to leave it alone.
    n.saved = true;
    EXPECT_FALSE(kv::deleteNote(n, noteKeyOf("X")));
    EXPECT_TRUE(n.saved);
    EXPECT_TRUE(kv::deleteNote(n, noteKeyOf("B")));
    EXPECT_FALSE(n.saved);
    // The result counts notes really removed: A and D make 2, and X, which has no note, is passed
    // over.
    EXPECT_EQ(kv::eraseNotes(n, {noteKeyOf("A"), noteKeyOf("X"), noteKeyOf("D")}), 2u);
    EXPECT_EQ(names(n), std::vector<std::string>{"C__________"});
}

TEST(NotesTable, RekeyMovesTheNoteAndDropsAStaleNoteOfTheNewName) {
    kv::Notes n = table(10);
    kv::setNote(n, noteKeyOf("OLD.TXT"), "mine");
    kv::setNote(n, noteKeyOf("NEW.TXT"), "stale");
    kv::setNote(n, noteKeyOf("ZZ"), "other");
    n.saved = true;
    // With no note under the old key nothing moves, and the table stays saved.
    EXPECT_FALSE(kv::rekeyNote(n, noteKeyOf("NONE"), noteKeyOf("X")));
    EXPECT_TRUE(n.saved);
    EXPECT_TRUE(kv::rekeyNote(n, noteKeyOf("OLD.TXT"), noteKeyOf("NEW.TXT")));
    EXPECT_FALSE(n.saved);
    // Three notes become two: the moved note takes the place of the one already under NEW.TXT.
    // Keeping both would leave two entries with the same key, and a binary search could find
    // either.
    EXPECT_EQ(n.count(), 2u);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("NEW.TXT")), "mine");
    EXPECT_FALSE(kv::hasNote(n, noteKeyOf("OLD.TXT")));
    // ZZ was last and A must be first, so changing the key in place would break the order that
    // lookups need. The note already there, NEW.TXT, moves behind it.
    EXPECT_TRUE(kv::rekeyNote(n, noteKeyOf("ZZ"), noteKeyOf("A")));   // sorted again
    EXPECT_EQ(names(n), (std::vector<std::string>{"A__________", "NEW_____TXT"}));
}

TEST(NotesTable, NotedFilesForTagByNotesAndFind) {
    kv::Notes n = table(10);
    kv::setNote(n, noteKeyOf("A"), "Budget 1994");
    kv::setNote(n, noteKeyOf("B"), "budget draft");
    kv::setNote(n, noteKeyOf("C"), "");   // an empty note is still a note
    // The results are positions in this list, not in the table, and follow its order. X at 0 has
    // no note, which leaves 1, 2 and 3.
    std::vector<kv::NoteKey> keys = {noteKeyOf("X"), noteKeyOf("B"), noteKeyOf("A"), noteKeyOf("C")};
    EXPECT_EQ(kv::notedFiles(n, keys), (std::vector<size_t>{1, 2, 3}));
    const std::string budget = "Budget", none = "nothing", empty;
    // Position 2 is A with "Budget 1994"; B at 1 holds "budget draft" in lower case and does not
    // match.
    EXPECT_EQ(kv::notedFiles(n, keys, &budget), std::vector<size_t>{2});   // case matters
    EXPECT_EQ(kv::notedFiles(n, keys, &none), std::vector<size_t>{});
    EXPECT_EQ(kv::notedFiles(n, keys, &empty), (std::vector<size_t>{1, 2, 3}));
}

// The editor of one file's note: the key that ends it decides.
TEST(NoteEditing, EndKeysDecideTextAndClipboard) {
    // Each row gives the state before the edit, the text left in the editor and the end key, then
    // the expected note, clipboard and change mark. Alt+D depends on hadNote: an old note is
    // deleted, but a new one is added empty. Enter on an emptied text follows the same rule.
    struct Case {
        const char* name;
        bool hadNote;
        std::string edited;
        uint16_t endKey;
        bool wantNote;
        std::string wantText, wantClip;
        bool wantChanged;
    };
    const Case cases[] = {
        {"Esc keeps the old note", true, "new", kv::kKeyEsc, true, "old", "clip", false},
        {"Esc adds nothing", false, "new", kv::kKeyEsc, false, "", "clip", false},
        {"Enter keeps the text", true, "new", kv::kKeyEnter, true, "new", "clip", true},
        {"Alt+P pastes", true, "new", kv::kNoteKeyPaste, true, "clip", "clip", true},
        {"Alt+C copies", true, "new", kv::kNoteKeyCopy, true, "new", "new", true},
        {"Alt+D cuts and erases", true, "new", kv::kNoteKeyCut, false, "", "new", true},
        {"emptied note goes", true, "", kv::kKeyEnter, false, "", "clip", true},
        {"new empty note stays", false, "", kv::kKeyEnter, true, "", "clip", true},
        {"new note by Alt+D stays empty", false, "new", kv::kNoteKeyCut, true, "", "new", true},
        {"unchanged is no change", true, "old", kv::kKeyEnter, true, "old", "clip", false},
        {"cut to 52", false, std::string(70, 'q'), kv::kKeyF10, true, std::string(52, 'q'), "clip", true},
    };
    for (const Case& c : cases) {
        kv::Notes n = table(10);
        n.clipboard = "clip";
        const kv::NoteKey key = noteKeyOf("FILE.TXT");
        if (c.hadNote) kv::setNote(n, key, "old");
        // The setup may have cleared the flag through setNote, so it is set here to make the last
        // check speak for the edit alone.
        n.saved = true;
        std::string text;
        ASSERT_EQ(kv::noteToEdit(n, key, text), 0) << c.name;
        EXPECT_EQ(text, c.hadNote ? "old" : "") << c.name;
        EXPECT_EQ(kv::finishNoteEdit(n, key, c.edited, c.endKey), 0) << c.name;
        // noteText gives "" for a missing note too, so presence is checked separately from the
        // text.
        EXPECT_EQ(kv::hasNote(n, key), c.wantNote) << c.name;
        EXPECT_EQ(kv::noteText(n, key), c.wantText) << c.name;
        EXPECT_EQ(n.clipboard, c.wantClip) << c.name;
        EXPECT_EQ(!n.saved, c.wantChanged) << c.name;
    }
}

TEST(NoteEditing, AFullTableHasNoRoomForANewNote) {
    kv::Notes n = table(5);
    for (int i = 0; i < 5; ++i) kv::setNote(n, noteKeyOf("F" + std::to_string(i)), "t");
    std::string text;
    // The refusal comes before the user types anything. finishNoteEdit checks for room again
    // below, since it can be called without this step.
    EXPECT_EQ(kv::noteToEdit(n, noteKeyOf("NEW"), text), kv::kNoRoomForNotes);
    EXPECT_STREQ(kv::kNoRoomMessage, "No more room for notes.");
    EXPECT_EQ(kv::finishNoteEdit(n, noteKeyOf("NEW"), "x", kv::kKeyEnter), kv::kNoRoomForNotes);
    EXPECT_EQ(n.count(), 5u);
    // An existing note is still edited.
    EXPECT_EQ(kv::noteToEdit(n, noteKeyOf("F3"), text), 0);
    EXPECT_EQ(kv::finishNoteEdit(n, noteKeyOf("F3"), "y", kv::kKeyEnter), 0);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("F3")), "y");
}

TEST(NoteEditing, TheEditorWidthFollowsTheType) {
    // 52 is the full text field of a record. The other two types get a narrower editor, though
    // their notes can hold more than it shows.
    EXPECT_EQ(kv::noteEditWidth(kv::kNotesKv), 52u);
    EXPECT_EQ(kv::noteEditWidth(kv::kNotes4Dos), 40u);
    EXPECT_EQ(kv::noteEditWidth(kv::kNotesProF), 40u);
    EXPECT_STREQ(kv::notesFileName(kv::kNotesKv), "KARNOVA.NTE");
    EXPECT_STREQ(kv::notesFileName(kv::kNotes4Dos), "DESCRIPT.ION");
    EXPECT_STREQ(kv::notesFileName(kv::kNotesProF), "TITLES.PF");
}

// The Note Type setting steps KV, ProF, 4DOS and round; a damaged setting
// goes back to KV.
TEST(NoteTypes, StepKvProF4DosAndShowTheirLabels) {
    EXPECT_EQ(kv::nextNoteType(kv::kNotesKv), kv::kNotesProF);
    EXPECT_EQ(kv::nextNoteType(kv::kNotesProF), kv::kNotes4Dos);
    EXPECT_EQ(kv::nextNoteType(kv::kNotes4Dos), kv::kNotesKv);
    EXPECT_EQ(kv::nextNoteType(7), kv::kNotesKv);
    // Labels are four characters wide, KV being padded with blanks.
    EXPECT_STREQ(kv::noteTypeLabel(kv::kNotesKv), "KV  ");
    EXPECT_STREQ(kv::noteTypeLabel(kv::kNotes4Dos), "4DOS");
    EXPECT_STREQ(kv::noteTypeLabel(kv::kNotesProF), "ProF");
}

// A DESCRIPT.ION note longer than the 40-wide editor shows comes back as
// its first 40 characters when the user only presses Enter: the line stays
// as another program wrote it.
TEST(NoteEditing, EnterOnALongTextNoteKeepsItsLine) {
    kv::Notes n = table(10, kv::kNotes4Dos);
    // The text is 145 characters long. The table shows the first 52 of them, 45 a and 7 b, and the
    // editor the first 40, which are all a.
    const std::string line = "REPORT.TXT " + std::string(45, 'a') + std::string(100, 'b');
    kv::parseNotes(n, line + "\r\n", kv::kNotes4Dos);
    const kv::NoteKey key = noteKeyOf("REPORT.TXT");
    EXPECT_EQ(kv::noteText(n, key).size(), 52u);
    EXPECT_EQ(kv::finishNoteEdit(n, key, std::string(40, 'a'), kv::kKeyEnter), 0);
    EXPECT_TRUE(n.saved);
    // The whole line is written back, including the part beyond the 52 characters that noteText
    // gives.
    EXPECT_EQ(kv::formatNotes(n, kv::kNotes4Dos), line + "\r\n");
    // A text that differs from the first 40 characters is a real change and replaces the long line
    // completely, tail included.
    EXPECT_EQ(kv::finishNoteEdit(n, key, "short", kv::kKeyEnter), 0);
    EXPECT_EQ(kv::formatNotes(n, kv::kNotes4Dos), "REPORT.TXT short\r\n");
}

TEST(NotesText, ReadmeLineGivesItsKeyAndText) {
    // One separator after the name is dropped and further blanks belong to the text. ProF takes a
    // comma or a blank as separator, so later commas stay in the text. A carriage return ends the
    // text, and the closing 0x1A makes neither a note nor a kept line.
    struct Case { int type; std::string file; const char* name; std::string text; };
    const Case cases[] = {
        {kv::kNotes4Dos, "README.TXT Read me first\r\n", "README.TXT", "Read me first"},
        {kv::kNotes4Dos, "readme.txt lower case\n", "README.TXT", "lower case"},
        {kv::kNotes4Dos, "  README.TXT  two blanks\r\n", "README.TXT", " two blanks"},
        {kv::kNotes4Dos, "\"README.TXT\" quoted\r\n", "README.TXT", "quoted"},
        {kv::kNotes4Dos, "MAKEFILE\r\n", "MAKEFILE", ""},
        {kv::kNotes4Dos, "A.B text\rmore\r\n", "A.B", "text"},
        {kv::kNotesProF, "README.TXT,Read me, first\r\n\x1A", "README.TXT", "Read me, first"},
        {kv::kNotesProF, "README.TXT Read me\r\n", "README.TXT", "Read me"},
        {kv::kNotes4Dos, "README.TXT " + std::string(60, 'l') + "\r\n", "README.TXT", std::string(52, 'l')},
    };
    for (const Case& c : cases) {
        kv::Notes n = table(10, c.type);
        kv::parseNotes(n, c.file, c.type);
        // This has to stop the test on failure, because table[0] is read next.
        ASSERT_EQ(n.count(), 1u) << c.file;
        EXPECT_EQ(n.table[0].key, noteKeyOf(c.name)) << c.file;
        EXPECT_EQ(n.table[0].text, c.text) << c.file;
        EXPECT_TRUE(n.kept.empty()) << c.file;
    }
}

// Lines of names that no DOS file can have are kept for the save.
TEST(NotesText, LinesOfOtherNamesAreKeptAsTheyStood) {
    const std::string lines[] = {
        "\"my letter.doc\" A letter with blanks in its name\n",
        "CMakeLists.txt The build of another program\n",
        "a,b.txt comma\n",
        "\"unclosed name\n",
        "TOOLONGNAME.TXT nine characters\r\n",
        ".profile dot name\n",
        "\n",
    };
    std::string file;
    for (const std::string& l : lines) file += l;
    // The good line comes last, which shows that parsing goes on after lines it cannot turn into
    // notes.
    file += "GOOD.TXT good\n";
    kv::Notes n = table(10, kv::kNotes4Dos);
    kv::parseNotes(n, file, kv::kNotes4Dos);
    ASSERT_EQ(n.count(), 1u);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("GOOD.TXT")), "good");
    std::string all;
    for (const std::string& l : lines) all += l;
    // Kept lines are joined in file order with their own line ends, so the one CRLF line and the
    // blank line come through unchanged.
    EXPECT_EQ(n.kept, all);
}

}  // namespace
