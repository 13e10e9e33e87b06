// Tagging and saved selections on the whole program: the Tag menu's edges,
// Group, the range and seek keys, Save, Load and Enter on a selection file,
// a list too big to fit, and the AUTOKV hand-over through start-up.
#include <algorithm>
#include <filesystem>

#include "filelist/selection.h"
#include "notes/notes.h"
#include "scenario/scenario.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct Selections : Scenario {
    void someFiles() {
        for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/C.TXT", "WORK/OLD.BAK", "WORK/D.BAK"}) file(f);
        subdir("WORK/SRC");
        file("WORK/SRC/INNER.C");
        subdir("WORK");
    }
    // Starts past the title box, with the program path in the block as the
    // launcher puts it there for every run.
    void begin(std::vector<std::string> args = {}) {
        kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, "C:\\KARNOVA\\KV.EXE");
        m.pushKey(kKeyDown);
        start("C:\\WORK", std::move(args));
        ASSERT_FALSE(exited);
    }
    // A .KVG file of two directories (C:\WORK and C:\WORK\SRC) with
    // INNER.C tagged, or of n directories.
    void globalFile(const std::string& rel, int directories = 2) {
        FileList l;
        l.multi = true;
        l.paths.push_back({1, "C:\\WORK"});
        for (int i = 1; i < directories; ++i) l.paths.push_back({1, i == 1 ? "C:\\WORK\\SRC" : "C:\\D" + std::to_string(i)});
        for (int i = 0; i < directories; ++i) {
            FileRecord r;
            toName11(i == 0 ? "A.TXT" : i == 1 ? "INNER.C" : "X.TXT", r.name);
            r.attr = 0x20;
            r.order = uint32_t(i);
            r.tag = i == 1 ? kTagged : kUntagged;
            l.rec.push_back(r);
        }
        l.recount();
        std::string bytes;
        ASSERT_EQ(encodeSelection(l, {}, bytes), SelectionFit::Fits);
        dir.write(rel, bytes);
    }
};

}  // namespace

TEST_F(Selections, TagMenuAtTheEdgesOfTheList) {
    someFiles();
    begin();
    int last = files().count() - 1;
    while (last > 0 && !files().at(last).isPlain()) --last;
    struct Case {
        const char* what;
        int highlight;
        std::vector<uint16_t> keys;
        std::vector<std::string> before, retagged, after;
    } cases[] = {
        {"High on the first entry tags nothing", 0, {'t', 'h'}, {}, {}, {}},
        {"Low on the last file tags only it", last, {'t', 'l'}, {}, {}, {files().at(last).dotted()}},
        {"Invert turns a retag mark into untagged", 0, {'t', 'i'}, {"A.TXT"}, {"B.TXT"},
         {"C.TXT", "D.BAK", "OLD.BAK"}},
        {"a first Untag keeps the retag mark", 0, {'t', 'u', 't', 'r'}, {"A.TXT"}, {"B.TXT"}, {"B.TXT"}},
        {"a second Untag clears it too", 0, {'t', 'u', 't', 'u', 't', 'r'}, {"A.TXT"}, {"B.TXT"}, {}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < files().count(); ++i) files().setTag(i, kUntagged);
        for (const std::string& n : c.before) tag(n);
        for (const std::string& n : c.retagged) tag(n, kRetagged);
        files().highlight = c.highlight;
        for (uint16_t k : c.keys) keys({k});
        EXPECT_EQ(tagged(), c.after) << c.what;
        EXPECT_EQ(app->loop.menuLevel(), 1) << c.what;
    }
}

TEST_F(Selections, SpaceOnADirectoryMovesOnWithoutTagging) {
    someFiles();
    begin();
    highlight("SRC");
    const int at = files().highlight;
    keys({' '});
    EXPECT_TRUE(tagged().empty());
    EXPECT_NE(files().highlight, at);
    // On a retag mark Space takes the mark away.
    highlight("A.TXT");
    tag("A.TXT", kRetagged);
    keys({' '});
    EXPECT_EQ(files().at(indexOf("A.TXT")).tag, kUntagged);
    keys({kKeyUp, ' '});
    EXPECT_EQ(tagged(), std::vector<std::string>{"A.TXT"});
}

TEST_F(Selections, GroupTagsBakFilesForAnEmptyAnswerAndKeepsTheAnswer) {
    someFiles();
    begin();
    keys({'t', 'g'});
    EXPECT_TRUE(onScreen("Tag Spec")) << m.screenText();
    EXPECT_TRUE(onScreen("Enter specification(s) to tag:"));
    keys({kKeyEsc, kKeyEsc});
    session({'t', 'g'}, "", {kKeyEnter});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"D.BAK", "OLD.BAK"}));
    keys({'t', 'u'});
    session({'t', 'g'}, "*.*", {kKeyEnter});   // (the field held the empty answer)
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.BAK", "OLD.BAK"}));
    keys({'t', 'u'});
    // The field starts on the last answer with the cursor after it.
    session({'t', 'g', kKeyCtrlBackspace}, "a*.*;c*.*", {kKeyEnter});   // a typed ";" separates too
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    // Enter alone repeats it.
    keys({'t', 'u'});
    keys({'t', 'g', kKeyEnter});
    EXPECT_EQ(app->tagGroupAnswer, "A*.*:C*.*");
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
}

TEST_F(Selections, StarTagsARangeAndTheSeekKeysCentreTaggedFiles) {
    for (int i = 0; i < 60; ++i) file("WORK/F" + std::to_string(100 + i) + ".TXT");
    begin();
    highlight("F103.TXT");
    keys({'*'});
    highlight("F100.TXT");
    keys({'*'});   // backwards works too, both ends included
    EXPECT_EQ(tagged(), (std::vector<std::string>{"F100.TXT", "F101.TXT", "F102.TXT", "F103.TXT"}));
    for (int i = 0; i < files().count(); ++i) files().setTag(i, kUntagged);
    const int far = files().count() - 5;
    files().setTag(far, kTagged);
    files().setTag(2, kTagged);
    keys({kKeyHome, '>'});   // on the screen: the window stays
    EXPECT_EQ(files().highlight, 2);
    EXPECT_EQ(files().top, 0);
    keys({'>'});   // off the screen: centred
    const int fps = app->window.layout.filesPerScreen;
    EXPECT_EQ(files().highlight, far);
    EXPECT_EQ(files().top, far - fps / 2);
    keys({'>'});   // no tagged file further down: the highlight stays
    EXPECT_EQ(files().highlight, far);
    keys({'<'});
    EXPECT_EQ(files().highlight, 2);
    EXPECT_EQ(files().top, 0);
}

TEST_F(Selections, SaveThenLoadAndEnterOnTheSavedFile) {
    someFiles();
    begin();
    tag("B.TXT");
    tag("OLD.BAK");
    keys({'f', 's'});
    EXPECT_TRUE(onScreen("Save Files")) << m.screenText();
    EXPECT_TRUE(onScreen("Save these files under"));
    keys({kKeyEsc, kKeyEsc});
    // The field holds eight characters: it ends by itself when full.
    session({'f', 's'}, "REPORT.T", {});
    EXPECT_TRUE(dir.exists("WORK/report.kvl"));   // beside the files it names
    EXPECT_FALSE(dir.exists("KARNOVA/report.kvl"));
    keys({'t', 'u'});
    keys({'f', 'l'});
    EXPECT_TRUE(onScreen("Enter filename to use:")) << m.screenText();
    keys({kKeyEsc, kKeyEsc});
    session({'f', 'l'}, "report", {kKeyEnter});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"B.TXT", "OLD.BAK"}));
    EXPECT_TRUE(files().loadedSelection);

    // Enter on the highlighted selection file loads it; elsewhere Enter
    // runs the highlighted menu item.
    keys({'t', 'u', '\\'});
    EXPECT_FALSE(files().loadedSelection);
    highlight("REPORT.KVL");
    keys({kKeyEnter});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"B.TXT", "OLD.BAK"}));
    EXPECT_EQ(indexOf("REPORT.KVL"), -1);   // the list as it was saved
    EXPECT_EQ(app->loop.menuLevel(), 1);
}

TEST_F(Selections, AListOfSeveralDirectoriesIsSavedInTheConfigurationDirectory) {
    someFiles();
    globalFile("KARNOVA/MULTI.KVG");
    begin();
    session({'f', 'l'}, "MULTI", {kKeyEnter});
    ASSERT_TRUE(files().multi) << m.screenText();
    EXPECT_EQ(files().count(), 2);
    EXPECT_EQ(tagged(), std::vector<std::string>{"INNER.C"});
    EXPECT_EQ(files().fullName(1, app->start.currentPath), "C:\\WORK\\SRC\\INNER.C");
    session({'f', 's'}, "REPORT.T", {});
    EXPECT_TRUE(dir.exists("KARNOVA/report.kvg"));
    EXPECT_FALSE(dir.exists("WORK/report.kvg"));
    // Merge adds a saved selection to the list.
    session({'f', 'm'}, "MULTI", {kKeyEnter});
    EXPECT_EQ(files().count(), 4);
    EXPECT_EQ(files().paths.size(), 4u);
    EXPECT_EQ(files().taggedCount(), 2);
}

TEST_F(Selections, AGlobalSelectionWithMoreDirectoriesThanFindDirsIsTooBigToFit) {
    someFiles();
    globalFile("KARNOVA/BIG.KVG", 6);
    begin({"/N=5"});
    ASSERT_EQ(app->settings.capacity.findDirs, 5);
    const int before = files().count();
    session({'f', 'l'}, "BIG", {kKeyEnter});
    EXPECT_TRUE(onScreen("Sorry - too big to fit")) << m.screenText();
    keys({kKeyEsc});
    EXPECT_FALSE(files().multi);
    EXPECT_EQ(files().count(), before);
    // Five directories fit.
    globalFile("KARNOVA/FIVE.KVG", 5);
    session({'f', 'l'}, "FIVE", {kKeyEnter});
    EXPECT_TRUE(files().multi);
    EXPECT_EQ(files().count(), 5);
}

TEST_F(Selections, TagsSurviveADosCommandThroughStartUp) {
    someFiles();
    begin();
    app->settings[kSaveFileTags] = 1;
    tag("A.TXT");
    tag("B.TXT");
    tag("OLD.BAK");
    ASSERT_EQ(saveForHandOver(app->selectionView), 0);
    ASSERT_TRUE(dir.exists("KARNOVA/autokv.kvl"));
    // The command deletes one of them and makes a new file.
    std::filesystem::remove(dir.path() + "/WORK/B.TXT");
    file("WORK/NEW.TXT");
    begin();
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT", "OLD.BAK"}));
    EXPECT_EQ(indexOf("B.TXT"), -1);
    EXPECT_GE(indexOf("NEW.TXT"), 0);
    EXPECT_GE(indexOf("C.TXT"), 0);
    EXPECT_FALSE(files().loadedSelection);
    // The file is emptied: the next start takes nothing over.
    EXPECT_EQ(dir.read("KARNOVA/autokv.kvl"), "");
    begin();
    EXPECT_TRUE(tagged().empty());

    // A list of several directories comes back as it was.
    globalFile("KARNOVA/AUTOKV.KVG");
    begin();
    EXPECT_TRUE(files().multi);
    EXPECT_EQ(tagged(), std::vector<std::string>{"INNER.C"});
    EXPECT_EQ(dir.read("KARNOVA/AUTOKV.KVG"), "");
}

TEST_F(Selections, DamagedHandOverFilesNeverStopTheStart) {
    someFiles();
    const std::string cases[] = {std::string(40, '\x7F'), std::string(92, '\xFF'), std::string(300, 'A')};
    for (const std::string& bytes : cases) {
        dir.write("KARNOVA/AUTOKV.KVG", bytes);
        dir.write("KARNOVA/AUTOKV.KVL", bytes);
        m.pushKeys({kKeyDown, kKeyDown});   // for the boxes that say so
        begin();
        EXPECT_FALSE(files().multi);
        EXPECT_GE(indexOf("A.TXT"), 0);
        EXPECT_EQ(dir.read("KARNOVA/AUTOKV.KVG"), "");
        EXPECT_EQ(dir.read("KARNOVA/AUTOKV.KVL"), "");
    }
}

TEST_F(Selections, NotesNotYetSavedOutliveAGlobalSelection) {
    someFiles();
    subdir("WORK/KARNOVA.NTE");   // the notes file cannot be written
    globalFile("KARNOVA/MULTI.KVG");
    begin();
    highlight("A.TXT");
    session({'n', 'a'}, "not saved yet", {kKeyEnter});
    // Loading the selection tries to save them first and says it could not.
    session({'f', 'l'}, "MULTI", {kKeyEnter, kKeyEsc});
    ASSERT_TRUE(files().multi);
    EXPECT_EQ(noteText(app->notes, noteKeyOf("A.TXT")), "not saved yet");
    EXPECT_FALSE(app->notes.saved);
}
