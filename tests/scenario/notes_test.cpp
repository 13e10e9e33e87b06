// The notes of the file window on the whole program: shown in the display
// modes, edited, erased and searched through the Notes menu, tagged by the
// Tag menu, and saved when the directory is left and on every way out.
#include <filesystem>

#include "notes/notes.h"
#include "scenario/scenario.h"
#include "settings/config_file.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct NotesScenario : Scenario {
    // A KARNOVA.NTE (or another type's file) holding the given notes.
    void notesFile(const std::string& dirRel, const std::vector<std::pair<std::string, std::string>>& list,
                   int type = kNotesKv) {
        Notes n;
        n.capacity = 999;
        for (const auto& [name, text] : list) setNote(n, noteKeyOf(name), text);
        file(dirRel + "/" + notesFileName(type), formatNotes(n, type));
    }
    // The notes the directory's file holds, read back as the program reads them.
    Notes onDisk(const std::string& dirRel, int type = kNotesKv) {
        Notes n;
        n.capacity = 999;
        parseNotes(n, dir.read(dirRel + "/" + notesFileName(type)), type);
        return n;
    }
    void someFiles() {
        for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/C.TXT", "WORK/D.TXT"}) file(f);
        notesFile("WORK", {{"A.TXT", "the first file"}, {"B.TXT", "alpha and beta"}});
    }
    void begin(std::vector<std::string> args = {}) {
        m.pushKey(kKeyDown);   // past the title box
        start("C:\\WORK", std::move(args));
        ASSERT_FALSE(exited);
    }
    std::string note(const std::string& name) { return noteText(app->notes, noteKeyOf(name)); }
    // Leaves the program by one of its ways out (which never return);
    // whether it ended as aborted.
    bool leaveBy(void (App::*way)()) {
        try {
            (app.get()->*way)();
        } catch (const ProgramExit& e) {
            return e.aborted;
        }
        ADD_FAILURE() << "the way out returned";
        return false;
    }
    // Switches the display mode with Tab until it is mode.
    void mode(int want) {
        for (int i = 0; i < 4 && app->settings[kDisplayMode] != want; ++i) keys({kKeyTab});
        ASSERT_EQ(app->settings[kDisplayMode], want);
    }
};

}  // namespace

TEST_F(NotesScenario, ModeZeroMarksNotedFilesAndShowsTheHighlightedNoteModeThreeShowsEveryNote) {
    someFiles();
    begin();
    mode(0);
    highlight("A.TXT");
    keys({kKeyDown, kKeyUp});   // the highlight redraws the bottom row
    const int a = rowOf("A       .TXT"), c = rowOf("C       .TXT");
    ASSERT_GT(a, 0) << m.screenText();
    EXPECT_NE(m.line(a).find('\x14'), std::string::npos) << m.line(a);
    EXPECT_EQ(m.line(c).find('\x14'), std::string::npos) << m.line(c);
    EXPECT_EQ(m.line(m.rows()).substr(1, 14), "the first file") << m.line(m.rows());
    mode(3);
    EXPECT_EQ(m.line(rowOf("A       .TXT")).substr(17, 14), "the first file");
    EXPECT_EQ(m.line(rowOf("B       .TXT")).substr(17, 14), "alpha and beta");
    EXPECT_EQ(m.line(rowOf("C       .TXT")).substr(17, 20), std::string(20, ' '));
}

TEST_F(NotesScenario, AddedNoteIsThereAfterLeavingAndComingBackAndOnDisk) {
    someFiles();
    subdir("WORK");
    begin();
    mode(3);
    highlight("C.TXT");
    session({'n', 'a'}, "a new note", {kKeyEnter});
    EXPECT_EQ(note("C.TXT"), "a new note");
    EXPECT_FALSE(app->notes.saved);
    // Up to the root and back into WORK.
    keys({kKeyCtrlLeft});
    ASSERT_EQ(app->start.currentPath, "C:\\") << m.screenText();
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("C.TXT")), "a new note");
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("A.TXT")), "the first file");
    highlight("WORK");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(note("C.TXT"), "a new note");
    EXPECT_NE(m.line(rowOf("C       .TXT")).find("a new note"), std::string::npos) << m.screenText();
}

TEST_F(NotesScenario, EditorEndingKeys) {
    struct Case {
        const char* name;
        std::string typed;
        uint16_t end;
        std::string noteA;       // A.TXT's note afterwards
        std::string clipboard;
    };
    const Case cases[] = {
        {"Esc leaves the note as it was", " changed", kKeyEsc, "the first file", ""},
        {"Enter keeps the edited text", " changed", kKeyEnter, "the first file changed", ""},
        {"Alt+C copies and keeps", "", 0x2E00, "the first file", "the first file"},
        {"Alt+D moves the text to the clipboard", "", 0x2000, "", "the first file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        exited = false;
        std::filesystem::remove_all(dir.path() + "/WORK");
        someFiles();
        begin();
        highlight("A.TXT");
        session({'n', 'a', kKeyEnd}, c.typed, {c.end});
        EXPECT_EQ(note("A.TXT"), c.noteA);
        EXPECT_EQ(app->notes.clipboard, c.clipboard);
        EXPECT_EQ(app->notes.saved, c.noteA == "the first file");
        EXPECT_EQ(app->loop.menuLevel(), 1);
    }
    // Alt+P puts the clipboard's text in.
    highlight("D.TXT");
    keys({'n', 'a', 0x1900});
    EXPECT_EQ(note("D.TXT"), "the first file");
}

TEST_F(NotesScenario, AddRunsOverTheTaggedFilesInTurnAndEscEndsTheRound) {
    someFiles();
    begin();
    mode(3);
    tag("B.TXT");
    tag("C.TXT");
    tag("D.TXT");
    // The script ends in the third editor: the highlight is on that file,
    // the editor on its row at column 18.
    m.pushKeys({'n', 'a'});
    m.pushText("!");
    m.pushKeys({kKeyEnter});
    m.pushText("for c");
    m.pushKeys({kKeyEnter});
    m.pushText("not kept");
    resume();
    EXPECT_EQ(highlighted(), "D.TXT");
    EXPECT_EQ(m.line(rowOf("D       .TXT")).substr(17, 9), "not kept ") << m.screenText();
    app.reset();
    exited = false;
    begin();
    mode(3);
    tag("B.TXT");
    tag("C.TXT");
    tag("D.TXT");
    m.pushKeys({'n', 'a', kKeyEnd});
    m.pushText("!");
    m.pushKeys({kKeyEnter});
    m.pushText("for c");
    m.pushKeys({kKeyEnter});
    m.pushText("not kept");
    m.pushKeys({kKeyEsc});
    resume();
    EXPECT_EQ(note("B.TXT"), "alpha and beta!");
    EXPECT_EQ(note("C.TXT"), "for c");
    EXPECT_EQ(note("D.TXT"), "");
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("D.TXT")));
    // The files done carry the retag mark; the one left is still tagged.
    EXPECT_EQ(tagged(), (std::vector<std::string>{"D.TXT"}));
    EXPECT_EQ(app->loop.menuLevel(), 1);
}

TEST_F(NotesScenario, EraseTakesTheNotesOfTheTaggedFilesOnly) {
    someFiles();
    notesFile("WORK", {{"A.TXT", "one"}, {"B.TXT", "two"}, {"C.TXT", "three"}});
    begin();
    tag("A.TXT");
    tag("C.TXT");
    highlight("B.TXT");
    keys({'n', 'e'});
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("A.TXT")));
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("C.TXT")));
    EXPECT_EQ(note("B.TXT"), "two");
    // Without tags, the highlighted file's note goes.
    highlight("B.TXT");
    keys({'n', 'e'});
    EXPECT_EQ(app->notes.count(), 0u);
    // An emptied table deletes the notes file when the directory is left.
    keys({kKeyCtrlLeft});
    ASSERT_EQ(app->start.currentPath, "C:\\");
    EXPECT_FALSE(dir.exists("WORK/KARNOVA.NTE"));
}

TEST_F(NotesScenario, FindTagsTheFilesWhoseNoteHoldsTheString) {
    someFiles();
    notesFile("WORK", {{"A.TXT", "alpha one"}, {"B.TXT", "Alpha two"}, {"C.TXT", "the alphabet"}});
    begin();
    keys({'n', 'f'});
    EXPECT_TRUE(onScreen("Note String")) << m.screenText();
    EXPECT_TRUE(onScreen("What string should be looked for?"));
    keys({kKeyEsc, kKeyEsc});
    session({'n', 'f'}, "alpha", {kKeyEnter});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    // Esc at the prompt tags nothing.
    keys({'t', 'u'});
    session({'n', 'f'}, "Alpha", {kKeyEsc});
    EXPECT_TRUE(tagged().empty());
    // Tag Notes tags every noted file.
    keys({'t', 'n'});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_F(NotesScenario, AFullTableSaysSoAndChangesNothing) {
    for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/C.TXT", "WORK/D.TXT", "WORK/E.TXT", "WORK/F.TXT"})
        file(f);
    notesFile("WORK", {{"A.TXT", "1"}, {"B.TXT", "2"}, {"C.TXT", "3"}, {"D.TXT", "4"}, {"E.TXT", "5"}});
    begin({"/N=5"});
    ASSERT_EQ(app->notes.capacity, 5u);
    ASSERT_EQ(app->notes.count(), 5u);
    highlight("F.TXT");
    keys({'n', 'a'});
    EXPECT_TRUE(onScreen("No more room for notes.")) << m.screenText();
    keys({kKeyEsc, kKeyEsc});   // (the script ended inside the box)
    keys({'n', 'a', kKeyEnter});
    EXPECT_FALSE(onScreen("No more room for notes."));
    EXPECT_EQ(app->loop.menuLevel(), 1);
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("F.TXT")));
    EXPECT_TRUE(app->notes.saved);
    // A file that has a note can still be edited.
    highlight("E.TXT");
    session({'n', 'a', kKeyEnd}, "5", {kKeyEnter});
    EXPECT_EQ(note("E.TXT"), "55");
}

TEST_F(NotesScenario, TheExitPathSavesTheNotes) {
    someFiles();
    begin();
    highlight("C.TXT");
    session({'n', 'a'}, "kept at exit", {kKeyEnter, 'q', 'y'});
    ASSERT_TRUE(exited) << m.screenText();
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("C.TXT")), "kept at exit");
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("B.TXT")), "alpha and beta");
}

TEST_F(NotesScenario, CtrlBreakSavesTheNotes) {
    someFiles();
    begin();
    highlight("D.TXT");
    session({'n', 'a'}, "kept on break", {kKeyEnter});
    EXPECT_TRUE(leaveBy(&App::breakPath));
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("D.TXT")), "kept on break");
}

TEST_F(NotesScenario, ANotesFileThatCannotBeReadIsNeverWrittenOverAndTheExitSaysSo) {
    for (const char* f : {"WORK/A.TXT", "WORK/B.TXT"}) file(f);
    // A directory where the notes file should be: it cannot be read.
    subdir("WORK/KARNOVA.NTE");
    begin();
    highlight("A.TXT");
    session({'n', 'a'}, "nowhere to go", {kKeyEnter});
    // Reading the directory again says the notes were not saved and keeps
    // them.
    keys({'\\', kKeyEnter});
    EXPECT_EQ(note("A.TXT"), "nowhere to go");
    EXPECT_FALSE(app->notes.saved);
    // The script ends inside the error box of the exit path.
    keys({'q', 'y'});
    EXPECT_FALSE(exited);
    EXPECT_TRUE(onScreen("Notes not saved:")) << m.screenText();
    EXPECT_TRUE(onScreen("C:\\WORK\\KARNOVA.NTE"));
    // A key closes it and the program ends.
    m.pushKeys({'q', 'y', kKeyEnter});
    resume();
    EXPECT_TRUE(exited);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/WORK/KARNOVA.NTE"));
}

TEST_F(NotesScenario, CtrlBreakEndsWithoutWaitingWhenTheNotesCannotBeSaved) {
    for (const char* f : {"WORK/A.TXT", "WORK/B.TXT"}) file(f);
    subdir("WORK/KARNOVA.NTE");
    begin();
    highlight("A.TXT");
    session({'n', 'a'}, "lost on break", {kKeyEnter});
    // No key is left in the script: a box waiting for one would end it.
    EXPECT_TRUE(leaveBy(&App::breakPath));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/WORK/KARNOVA.NTE"));
}

TEST_F(NotesScenario, ADescriptIonDirectoryAfterTheNoteTypeSetting) {
    Settings s;
    s.setDefaults();
    s[kNoteType] = kNotes4Dos;
    s[kDisplayMode] = 3;
    saveSettings(m, s, "C:\\KARNOVA\\KARNOVA.CFG", {});
    for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/READ ME.TXT"}) file(f);
    // As another program writes it: LF line ends, a quoted long name.
    file("WORK/DESCRIPT.ION", "a.txt first note\n\"read me.txt\" a host name\n");
    begin();
    ASSERT_EQ(app->settings[kNoteType], kNotes4Dos);
    EXPECT_EQ(m.line(rowOf("A       .TXT")).substr(17, 10), "first note") << m.screenText();
    highlight("B.TXT");
    // The editor of this type is 40 wide.
    session({'n', 'a'}, std::string(45, 'b'), {kKeyEnter});
    EXPECT_EQ(note("B.TXT"), std::string(40, 'b'));
    keys({'q', 'y'});
    ASSERT_TRUE(exited);
    const std::string saved = dir.read("WORK/DESCRIPT.ION");
    EXPECT_NE(saved.find("a.txt first note\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("B.TXT " + std::string(40, 'b') + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"read me.txt\" a host name\n"), std::string::npos) << saved;
    EXPECT_FALSE(dir.exists("WORK/KARNOVA.NTE"));
}

TEST_F(NotesScenario, ImmediateModeEditsTheHighlightedNoteAtOnceButAsksWhenFilesAreTagged) {
    someFiles();
    begin();
    app->settings[kMode] = 1;
    highlight("C.TXT");
    session({'n'}, "at once", {kKeyEnter});
    EXPECT_EQ(note("C.TXT"), "at once");
    EXPECT_EQ(app->loop.menuLevel(), 1);
    // With a tagged file the menu waits for a choice.
    tag("D.TXT");
    keys({'n'});
    EXPECT_EQ(app->loop.menuLevel(), 2);
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("D.TXT")));
}

TEST_F(NotesScenario, ADirectoryThatCannotBeListedLeavesTheNotesShownAndEditable) {
    someFiles();
    subdir("WORK/LOCKED");
    begin();
    auto real = app->files.hooks.enumerate;
    app->files.hooks.enumerate = [real](const std::string& path, uint16_t mask,
                                        const std::function<int(const DirEntryBuffer&, int&)>& add, int& error) {
        if (path.ends_with("LOCKED")) {
            error = kvp::kErrAccessDenied;
            return -1;
        }
        return real(path, mask, add, error);
    };
    mode(3);
    highlight("LOCKED");
    keys({kKeyCtrlRight, kKeyEnter, kKeyEnter});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_NE(m.line(rowOf("A       .TXT")).find("the first file"), std::string::npos) << m.screenText();
    highlight("C.TXT");
    session({'n', 'a'}, "still saved", {kKeyEnter});
    keys({kKeyCtrlLeft});
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("C.TXT")), "still saved");
}

// The Note Type setting steps KV, ProF, 4DOS: the directory's notes, the
// unsaved one among them, go into each type's file and are shown from it.
TEST_F(NotesScenario, SteppingTheNoteTypeCarriesTheNotesIntoEachFormat) {
    someFiles();
    begin();
    mode(3);
    highlight("C.TXT");
    session({'n', 'a'}, "not saved yet", {kKeyEnter});
    const struct {
        int type;
        const char* file;
        const char* cLine;
    } steps[] = {{kNotesProF, "WORK/titles.pf", "C.TXT,not saved yet\r\n"},
                 {kNotes4Dos, "WORK/descript.ion", "C.TXT not saved yet\r\n"},
                 {kNotesKv, "WORK/KARNOVA.NTE", nullptr}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.type);
        ASSERT_EQ(stepNoteType(app->notesView), 0);
        EXPECT_EQ(app->settings[kNoteType], st.type);
        EXPECT_EQ(app->notes.type, st.type);
        EXPECT_TRUE(app->notes.saved);
        if (st.cLine) {
            EXPECT_NE(dir.read(st.file).find(st.cLine), std::string::npos) << dir.read(st.file);
        }
        EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("C.TXT")), "not saved yet");
        keys({kKeyHome});   // a pass of the loop repaints the window
        EXPECT_EQ(m.line(rowOf("A       .TXT")).substr(17, 14), "the first file") << m.screenText();
        EXPECT_EQ(m.line(rowOf("C       .TXT")).substr(17, 13), "not saved yet");
    }
}

// A type whose file cannot be written: the error names it, and the setting
// and the notes stay as they were.
TEST_F(NotesScenario, ANoteTypeThatCannotBeWrittenKeepsTheSetting) {
    someFiles();
    subdir("WORK/TITLES.PF");   // a directory where the notes file would go
    begin();
    m.pushKey(kKeyEnter);       // closes the error box
    EXPECT_NE(stepNoteType(app->notesView), 0);
    EXPECT_EQ(app->settings[kNoteType], kNotesKv);
    EXPECT_EQ(app->notes.type, kNotesKv);
    EXPECT_EQ(note("A.TXT"), "the first file");
    // Without a key to close it the box stays on the screen.
    EXPECT_THROW(stepNoteType(app->notesView), kvp::ScriptEnded);
    EXPECT_TRUE(onScreen("Notes not saved:")) << m.screenText();
    EXPECT_TRUE(onScreen("C:\\WORK\\TITLES.PF")) << m.screenText();
}

// A program handed to the launcher leaves through the exit path: the notes
// are saved and the hand-off stays in the launcher block.
TEST_F(NotesScenario, AHandOffSavesTheNotesAndKeepsTheCommand) {
    someFiles();
    begin();
    highlight("C.TXT");
    session({'n', 'a'}, "before the program", {kKeyEnter});
    uint8_t* p = m.launcherBlock();
    const std::string command = "EDIT C.TXT";
    p[kvp::block::kHandOff] = uint8_t(command.size());
    std::copy(command.begin(), command.end(), p + kvp::block::kHandOff + 1);
    p[kvp::block::kHandOff + 1 + command.size()] = 0x0D;
    EXPECT_FALSE(leaveBy(&App::exitProgram));
    EXPECT_EQ(noteText(onDisk("WORK"), noteKeyOf("C.TXT")), "before the program");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + kvp::block::kHandOff + 1), command.size()), command);
}
