// The directory commands of the tree window through the whole program:
// make, rename, remove (with each answer to what is to be done with files),
// prune, hide and expose, read from the screen and checked on the disk, on
// host drives and on FAT images; and the faults: a read-only parent, a
// read-only image, a directory gone since the scan, a name clash, a link to
// a directory outside the tree being removed.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "notes/notes.h"
#include "platform/keys.h"
#include "scenario/scenario.h"
#include "support/fat_images.h"

using namespace kv;
using kvtest::Scenario;
namespace fs = std::filesystem;

namespace {

// C:\ ALPHA\BETA\GAMMA, KARNOVA, WORK\DOCS, WORK\SRC\INNER.
struct Dirs : Scenario {
    Dirs() {
        subdir("ALPHA/BETA/GAMMA");
        subdir("WORK/DOCS");
        subdir("WORK/SRC/INNER");
        file("WORK/A.TXT", "abc");
        file("WORK/SRC/MAIN.C", "int main;");
    }
    // Starts in where past the title box of a first run (again: as the
    // launcher starts it, with the program path in the block).
    void begin(const std::string& where = "C:\\WORK") {
        if (app) {
            app.reset();
            exited = false;
            kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize,
                               "C:\\KARNOVA\\KV.EXE");
        }
        m.pushKey(kKeyDown);
        (void)m.selectDrive(where[0] - 'A');
        start(where);
        ASSERT_FALSE(exited);
    }
    // In the tree window: the highlight moves to the directory of that name.
    void find(const std::string& name) {
        m.pushKey('F');
        m.pushText(name);
        m.pushKeys({kKeyEnter, kKeyEsc});
    }
    void text(const std::string& t) { m.pushText(t); }
    // In the tree window: R, the old name cleared, the new one typed.
    void renameTo(const std::string& name) {
        m.pushKeys({'R', kKeyCtrlEnd});
        m.pushText(name);
        m.pushKey(kKeyEnter);
    }
    // The next start scans afresh (the stored tree of the run before is gone).
    void forgetStoredTree() { fs::remove(dir / "KARNOVA/kvmap.c"); }
    bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(dir / rel)); }
    bool inTree(const std::string& path) const { return app->tree.indexOfPath(path) < app->tree.count(); }
    std::string hlPath() const { return app->tree.pathOf(app->treeWindow.highlight()); }
    // The stored tree of drive C: as the bytes of the file.
    std::string stored() const { return dir.read("KARNOVA/kvmap.c"); }
    void professional() { app->settings[kProfessionalMode] = 1; }
    // The rows of the tree window (below the path line).
    std::string treeRows() const {
        std::string out;
        for (int r = app->window.layout.H; r <= m.rows(); ++r) out += m.line(r) + "\n";
        return out;
    }
    bool treeShows(const std::string& name) const { return treeRows().find(name) != std::string::npos; }
};

// Makes a host directory read-only while it lives: its entries can be
// neither added nor removed. The superuser writes past permissions, so for
// it the directory is made immutable instead.
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const fs::path& p) : path_(p) {
        if (geteuid() == 0) ok_ = fattest::run("chattr +i " + fattest::q(path_)).status == 0;
        else ok_ = ::chmod(path_.c_str(), 0555) == 0;
    }
    ~ReadOnlyDir() {
        if (!ok_) return;
        if (geteuid() == 0) fattest::run("chattr -i " + fattest::q(path_));
        else ::chmod(path_.c_str(), 0755);
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    bool ok_ = false;
};

}  // namespace

// ---- make ----

TEST_F(Dirs, MakeCreatesTheDirectoryInTheTreeTheFileWindowAndTheStoredTree) {
    begin();
    m.pushKeys({'D', 'N'});
    text("newdir");
    m.pushKeys({kKeyEnter});
    resume();
    EXPECT_TRUE(exists("WORK/newdir"));
    EXPECT_TRUE(inTree("C:\\WORK\\NEWDIR"));
    EXPECT_TRUE(treeShows("NEWDIR")) << m.screenText();
    EXPECT_EQ(hlPath(), "C:\\WORK");   // the highlight stays on the parent
    EXPECT_NE(stored().find("NEWDIR"), std::string::npos);
    EXPECT_FALSE(app->tree.changed);
    // The file window lists it at once.
    EXPECT_GE(indexOf("NEWDIR"), 0);
}

// The name is cut to 8.3 (the field puts the dot after eight characters
// itself); the characters DOS allows work as themselves ($, quotes, code
// page 437 letters).
TEST_F(Dirs, MakeTakesNamesAsDosDoes) {
    struct Case {
        std::string typed, path, host;
    } cases[] = {
        {"n.text", "C:\\WORK\\N.TEX", "WORK/n.tex"},
        {"a$'b", "C:\\WORK\\A$'B", "WORK/a$'b"},
        {"caf\x90", "C:\\WORK\\CAF\x90", ""},
    };
    begin();
    for (const Case& c : cases) {
        m.pushKeys({'D', 'N'});
        text(c.typed);
        m.pushKeys({kKeyEnter, kKeyEsc});
    }
    resume();
    for (const Case& c : cases) {
        EXPECT_TRUE(inTree(c.path)) << c.typed;
        if (!c.host.empty()) {
            EXPECT_TRUE(exists(c.host)) << c.typed;
        }
        EXPECT_EQ(m.changeDir(c.path), 0) << c.typed;
    }
}

TEST_F(Dirs, MakeOfANameTakenOrWithWildcardsChangesNothing) {
    for (const std::string name : {"docs", "a*", "x?y"}) {
        begin();
        const int n = app->tree.count();
        m.pushKeys({'D', 'N'});
        text(name);
        m.pushKeys({kKeyEnter});
        resume();
        EXPECT_TRUE(onScreen("Directory Error")) << name << "\n" << m.screenText();
        EXPECT_TRUE(onScreen("Problem - error encountered trying")) << m.screenText();
        EXPECT_EQ(app->tree.count(), n);
    }
    EXPECT_TRUE(fs::is_empty(dir / "WORK/DOCS"));
}

TEST_F(Dirs, F10PutsTheCurrentDirectorysNameInTheField) {
    begin("C:\\WORK\\SRC");
    m.pushKeys({'D', kKeyHome, 'N', kKeyF10, kKeyEnter});
    resume();
    EXPECT_TRUE(inTree("C:\\SRC"));
    EXPECT_TRUE(exists("src"));
}

// ---- rename ----

// DOCS renamed TEXT moves after SRC with nothing below it; SRC renamed
// ASRC moves before DOCS with INNER below it.
TEST_F(Dirs, RenameMovesTheSubtreeToItsSortedPlace) {
    begin();
    m.pushKey('D');
    find("DOCS");
    renameTo("text");
    find("SRC");
    renameTo("asrc");
    resume();
    EXPECT_TRUE(exists("WORK/text"));
    EXPECT_TRUE(exists("WORK/asrc/INNER"));
    EXPECT_TRUE(exists("WORK/asrc/MAIN.C"));
    const int work = app->tree.indexOfPath("C:\\WORK");
    ASSERT_LT(work + 3, app->tree.count());
    EXPECT_EQ(app->tree.pathOf(work + 1), "C:\\WORK\\ASRC");
    EXPECT_EQ(app->tree.pathOf(work + 2), "C:\\WORK\\ASRC\\INNER");
    EXPECT_EQ(app->tree.pathOf(work + 3), "C:\\WORK\\TEXT");
    EXPECT_EQ(hlPath(), "C:\\WORK\\ASRC");
    EXPECT_TRUE(onScreen(" Path >> C:\\WORK\\ASRC")) << m.screenText();
    EXPECT_NE(stored().find("ASRC"), std::string::npos);
    EXPECT_GE(indexOf("ASRC"), 0);
    EXPECT_GE(indexOf("TEXT"), 0);
    EXPECT_LT(indexOf("DOCS"), 0);
}

TEST_F(Dirs, RenameAppliesAPatternAndTakesTheNoteAlong) {
    begin();
    ASSERT_EQ(setNote(app->notes, noteKeyOf("SRC"), "the sources"), 0);
    m.pushKey('D');
    find("SRC");
    renameTo("*.old");
    m.pushKey(kKeyEsc);
    resume();
    EXPECT_TRUE(exists("WORK/src.old/MAIN.C"));
    EXPECT_TRUE(inTree("C:\\WORK\\SRC.OLD\\INNER"));
    EXPECT_EQ(noteText(app->notes, noteKeyOf("SRC.OLD")), "the sources");
    EXPECT_EQ(noteText(app->notes, noteKeyOf("SRC")), "");
    EXPECT_NE(dir.read("WORK/karnova.nte").find("the sources"), std::string::npos);
}

TEST_F(Dirs, RenamingTheCurrentDirectoryTakesTheFileWindowAlong) {
    begin("C:\\WORK\\SRC");
    m.pushKey('D');
    renameTo("code");
    m.pushKey(kKeyEsc);
    resume();
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\CODE");
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK\\CODE")) << m.screenText();
    EXPECT_GE(indexOf("MAIN.C"), 0);
}

TEST_F(Dirs, RenameOntoANameTakenIsRefusedAndChangesNothing) {
    begin();
    const std::string before = stored();
    m.pushKey('D');
    find("DOCS");
    renameTo("src");
    resume();
    EXPECT_TRUE(onScreen("You chose a name that the")) << m.screenText();
    EXPECT_TRUE(exists("WORK/DOCS"));
    EXPECT_TRUE(exists("WORK/SRC/MAIN.C"));
    EXPECT_TRUE(inTree("C:\\WORK\\DOCS"));
    EXPECT_EQ(stored(), before);
}

// Host directories whose names DOS cannot show keep their host names
// through a rename (as the aliases are shown) and go whole with S.
TEST_F(Dirs, HostNamesWithBlanksQuotesAndOtherBytesWorkAsThemselves) {
    file("my dir/in it.txt", "1");
    file("semi;colon $'q'/x", "2");
    file("semi;colon $'q'/caf\xc3\xa9 d/y", "3");
    file("keep me/z", "4");
    begin();
    professional();
    m.pushKey('D');
    find("mydi*");
    renameTo("ours");
    find("semi*");
    m.pushKeys({kKeyF7, 'S'});
    resume();
    EXPECT_EQ(dir.read("ours/in it.txt"), "1");
    EXPECT_FALSE(exists("my dir"));
    EXPECT_TRUE(inTree("C:\\OURS"));
    EXPECT_FALSE(exists("semi;colon $'q'"));
    EXPECT_EQ(dir.read("keep me/z"), "4");
    EXPECT_FALSE(onScreen("Some files could not be erased.")) << m.screenText();
}

// ---- remove ----

TEST_F(Dirs, RemoveTakesEmptyDirectoriesWithoutAQuestion) {
    begin();
    m.pushKey('D');
    find("ALPHA");
    m.pushKey(kKeyF7);
    resume();
    EXPECT_FALSE(exists("ALPHA"));
    EXPECT_FALSE(inTree("C:\\ALPHA"));
    EXPECT_FALSE(inTree("C:\\ALPHA\\BETA\\GAMMA"));
    EXPECT_FALSE(treeShows("GAMMA")) << m.screenText();
    EXPECT_EQ(hlPath(), "C:\\KARNOVA");   // the next sibling
    EXPECT_EQ(stored().find("GAMMA"), std::string::npos);
}

TEST_F(Dirs, RemoveOfTheRootChangesNothing) {
    begin();
    m.pushKeys({'D', kKeyHome, kKeyDel});
    resume();
    EXPECT_TRUE(onScreen("The root directory is not removable.")) << m.screenText();
    EXPECT_TRUE(exists("WORK/A.TXT"));
}

// Without Professional Mode a directory that holds files stays; the empty
// directory below it goes.
TEST_F(Dirs, RemoveOfADirectoryWithFilesOnlyTakesItsEmptyChildren) {
    begin();
    m.pushKey('D');
    find("SRC");
    m.pushKey(kKeyCtrlK);
    resume();
    EXPECT_TRUE(onScreen("You can only remove a directory after")) << m.screenText();
    EXPECT_TRUE(exists("WORK/SRC/MAIN.C"));
    EXPECT_FALSE(exists("WORK/SRC/INNER"));
    EXPECT_FALSE(inTree("C:\\WORK\\SRC\\INNER"));
    EXPECT_TRUE(inTree("C:\\WORK\\SRC"));
}

// With Professional Mode every answer to the caution question, over
// X (a file, a hidden one, a read-only one), X\SUB (a file), X\EMPTY.
TEST_F(Dirs, EachAnswerToTheCautionQuestionDoesItsPart) {
    struct Case {
        uint16_t key;
        bool x, xFiles, sub, subFile;
    } cases[] = {
        {'N', true, true, true, true},  {kKeyEsc, true, true, true, true}, {'F', true, false, true, false},
        {'O', true, false, true, true}, {'S', false, false, false, false}, {'Y', true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fs::remove_all(dir / "X");
        file("X/PLAIN.TXT");
        file("X/.hidden");
        file("X/RO.TXT");
        fs::permissions(dir / "X/RO.TXT", fs::perms::owner_write, fs::perm_options::remove);
        file("X/SUB/S.TXT");
        subdir("X/EMPTY");
        forgetStoredTree();
        begin();
        professional();
        m.pushKey('D');
        find("X");
        m.pushKey(kKeyF7);
        m.pushKey(c.key);
        resume();
        // The try pass stopped at SUB, the first directory with files
        // counted from the end, before it came to EMPTY.
        EXPECT_EQ(exists("X/EMPTY"), c.sub);
        EXPECT_EQ(exists("X"), c.x);
        EXPECT_EQ(exists("X/PLAIN.TXT"), c.xFiles);
        EXPECT_EQ(exists("X/.hidden"), c.xFiles);
        EXPECT_EQ(exists("X/RO.TXT"), c.xFiles);
        EXPECT_EQ(exists("X/SUB"), c.sub);
        EXPECT_EQ(exists("X/SUB/S.TXT"), c.subFile);
        EXPECT_EQ(inTree("C:\\X"), c.x);
        EXPECT_EQ(inTree("C:\\X\\SUB"), c.sub);
        EXPECT_FALSE(onScreen("Some files could not be erased.")) << m.screenText();
    }
}

TEST_F(Dirs, TheCautionQuestionIsShown) {
    begin();
    professional();
    m.pushKey('D');
    find("SRC");
    m.pushKey(kKeyF7);
    resume();
    EXPECT_TRUE(onScreen("!!! CAUTION !!!")) << m.screenText();
    EXPECT_TRUE(onScreen("[S] - SAW off subtree.")) << m.screenText();
}

TEST_F(Dirs, RemovingTheCurrentDirectoryLeavesTheFileWindowInTheParent) {
    begin("C:\\WORK\\DOCS");
    m.pushKeys({'D', kKeyF7, kKeyEsc});
    resume();
    EXPECT_FALSE(exists("WORK/DOCS"));
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
    EXPECT_LT(indexOf("DOCS"), 0);
    EXPECT_GE(indexOf("A.TXT"), 0);
}

// After removing the last child of WORK, whose sibling before has
// children, the highlight goes to WORK.
TEST_F(Dirs, AfterTheLastChildTheHighlightGoesToTheParent) {
    fs::remove(dir / "WORK/SRC/MAIN.C");
    begin();
    ASSERT_EQ(setNote(app->notes, noteKeyOf("DOCS"), "old papers"), 0);
    m.pushKey('D');
    find("DOCS");
    m.pushKey(kKeyF7);
    find("SRC");
    m.pushKey(kKeyF7);
    resume();
    EXPECT_FALSE(exists("WORK/SRC"));
    EXPECT_EQ(hlPath(), "C:\\WORK");
    // The note of a removed directory goes with it.
    EXPECT_FALSE(hasNote(app->notes, noteKeyOf("DOCS")));
}

// A link to a directory outside is removed as a link: neither the files
// it leads to nor a directory reached through it are touched; a link to a
// file outside goes as a link.
TEST_F(Dirs, SawingOffATreeWithALinkOutsideLeavesTheOutsideAlone) {
    kvtest::TempDir outside;
    outside.write("KEEP.TXT", "keep");
    outside.mkdir("DEEP");
    outside.write("DEEP/ALSO.TXT", "also");
    for (const uint16_t answer : {uint16_t('F'), uint16_t('S')}) {
        SCOPED_TRACE(answer);
        file("X/F.TXT");
        if (!exists("X/LINK")) fs::create_directory_symlink(outside.path(), dir / "X/LINK");
        if (!exists("X/FLINK.TXT")) fs::create_symlink(outside / "KEEP.TXT", dir / "X/FLINK.TXT");
        forgetStoredTree();
        begin();
        professional();
        // The tree holds a directory reached through the link (as when the
        // user went there).
        const int link = app->tree.indexOfPath("C:\\X\\LINK");
        ASSERT_LT(link, app->tree.count());
        ASSERT_GT(app->tree.insertChild(link, recordNameFromDotted("DEEP"), 0), link);
        app->tree.layout();
        m.pushKey('D');
        find("X");
        m.pushKey(kKeyF7);
        m.pushKey(answer);
        resume();
        EXPECT_EQ(outside.read("KEEP.TXT"), "keep");
        EXPECT_EQ(outside.read("DEEP/ALSO.TXT"), "also");
        EXPECT_FALSE(exists("X/F.TXT"));
        EXPECT_FALSE(exists("X/FLINK.TXT"));   // the link went, its file stays
    }
    EXPECT_FALSE(exists("X"));
    EXPECT_FALSE(inTree("C:\\X\\LINK\\DEEP"));
}

// ---- prune ----

TEST_F(Dirs, ADirectoryGoneSinceTheScanIsPrunedFromTreeAndFileWindow) {
    begin();
    ASSERT_GE(indexOf("DOCS"), 0);
    // Gone while the tree window is open: no validation on entry finds it.
    app->settings[kValidateTree] = 0;
    fs::remove(dir / "WORK/DOCS");
    m.pushKey('D');
    find("DOCS");
    m.pushKey(kKeyF7);
    resume();
    EXPECT_TRUE(onScreen("Directory does not exist.")) << m.screenText();
    EXPECT_TRUE(onScreen("Tree has been pruned.")) << m.screenText();
    EXPECT_FALSE(inTree("C:\\WORK\\DOCS"));
    EXPECT_EQ(stored().find("DOCS"), std::string::npos);
    EXPECT_LT(indexOf("DOCS"), 0);
}

TEST_F(Dirs, RenameAndMakeOnAGoneDirectoryPruneIt) {
    for (const uint16_t key : {uint16_t('R'), uint16_t('N')}) {
        subdir("WORK/DOCS");
        forgetStoredTree();
        begin();
        app->settings[kValidateTree] = 0;
        fs::remove(dir / "WORK/DOCS");
        m.pushKey('D');
        find("DOCS");
        m.pushKey(key);
        text("fresh");
        m.pushKey(kKeyEnter);
        resume();
        EXPECT_TRUE(onScreen("Directory does not exist.")) << m.screenText();
        EXPECT_FALSE(inTree("C:\\WORK\\DOCS"));
        EXPECT_FALSE(exists("WORK/fresh"));
        EXPECT_FALSE(exists("WORK/DOCS"));
    }
}

// ---- hide and expose ----

TEST_F(Dirs, HiddenDirectoriesStayHiddenInTheNextRunAndExposeShowsThem) {
    begin();
    m.pushKey('D');
    find("ALPHA");
    m.pushKeys({'T', 'H'});
    resume();
    EXPECT_FALSE(treeShows("ALPHA")) << m.screenText();
    EXPECT_FALSE(treeShows("GAMMA")) << m.screenText();
    EXPECT_EQ(app->tree.taggedCount, 0);
    EXPECT_EQ(hlPath(), "C:\\");
    // The next run loads the stored tree with the Hide bits.
    begin();
    m.pushKeys({'D', kKeyHome, '#'});
    resume();
    EXPECT_TRUE(onScreen("Hidden")) << m.screenText();
    EXPECT_FALSE(treeShows("ALPHA")) << m.screenText();
    begin();
    m.pushKeys({'D', kKeyHome, 'E'});
    resume();
    EXPECT_TRUE(treeShows("GAMMA")) << m.screenText();
    EXPECT_TRUE(app->tree[app->tree.indexOfPath("C:\\ALPHA")].visible());
}

// Column hiding at WORK's level hides every deeper directory; O shows the
// next level again under the visible ones.
TEST_F(Dirs, ColumnHidingAndShowingOneMoreColumn) {
    begin();
    m.pushKeys({'D', 'H'});
    resume();
    EXPECT_TRUE(onScreen("Hide all directory columns to the")) << m.screenText();
    begin();
    m.pushKeys({'D', 'H', 'Y'});
    resume();
    EXPECT_FALSE(treeShows("DOCS")) << m.screenText();
    EXPECT_FALSE(treeShows("BETA")) << m.screenText();
    EXPECT_TRUE(treeShows("ALPHA")) << m.screenText();
    // The next run shows them hidden too; O shows one more level.
    begin();
    m.pushKeys({'D', 'O'});
    resume();
    EXPECT_TRUE(treeShows("DOCS")) << m.screenText();
    EXPECT_TRUE(treeShows("BETA")) << m.screenText();
    EXPECT_FALSE(treeShows("GAMMA")) << m.screenText();
    EXPECT_FALSE(treeShows("INNER")) << m.screenText();
}

// ---- faults ----

TEST_F(Dirs, AReadOnlyParentRefusesWithAMessageAndKeepsEverything) {
    begin();
    const std::string before = stored();
    ReadOnlyDir lock(dir / "WORK");
    if (!lock.ok()) GTEST_SKIP() << "no read-only directory on this file system";
    m.pushKeys({'D', 'N'});
    text("new");
    m.pushKey(kKeyEnter);
    resume();
    EXPECT_TRUE(onScreen("Problem - error encountered trying")) << m.screenText();
    begin();
    m.pushKey('D');
    find("DOCS");
    m.pushKey(kKeyF7);
    resume();
    EXPECT_TRUE(onScreen("to remove directory.")) << m.screenText();
    begin();
    m.pushKey('D');
    find("SRC");
    renameTo("code");
    resume();
    EXPECT_TRUE(onScreen("You chose a name that the")) << m.screenText();
    EXPECT_TRUE(exists("WORK/DOCS"));
    EXPECT_TRUE(exists("WORK/SRC/MAIN.C"));
    EXPECT_FALSE(exists("WORK/new"));
    EXPECT_TRUE(inTree("C:\\WORK\\DOCS"));
    EXPECT_TRUE(inTree("C:\\WORK\\SRC"));
    EXPECT_EQ(stored(), before);
}

TEST_F(Dirs, FilesThatCannotBeErasedAreReported) {
    file("X/IN/F.TXT");
    begin();
    professional();
    ReadOnlyDir lock(dir / "X/IN");
    if (!lock.ok()) GTEST_SKIP() << "no read-only directory on this file system";
    m.pushKey('D');
    find("X");
    m.pushKeys({kKeyF7, 'S'});
    resume();
    EXPECT_TRUE(onScreen("Some files could not be erased.")) << m.screenText();
    EXPECT_TRUE(exists("X/IN/F.TXT"));
    EXPECT_TRUE(inTree("C:\\X\\IN"));
    EXPECT_TRUE(inTree("C:\\X"));
}

// ---- FAT images ----

namespace {

struct OnImage : Dirs, ::testing::WithParamInterface<fattest::Kind> {
    kvtest::TempDir tmp;
    fattest::Image img{};
    void SetUp() override {
        img = fattest::makeImage(tmp, GetParam());
        fattest::mustRun("mmd -i " + img.m() + " ::/OLD ::/OLD/SUB ::/KEEP");
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(dir / "WORK/A.TXT") + " ::/OLD/A.TXT");
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(dir / "WORK/A.TXT") +
                         " ::/OLD/SUB/B.TXT");
        fattest::mustRun("mattrib -i " + img.m() + " +r +h ::/OLD/A.TXT");
    }
    void mountImage(const std::string& options = "") {
        kvtest::mountHost(m, dir.path(), 2, "", "D: " + img.file + " " + options);
    }
    std::string mdir(const std::string& path) { return fattest::run("mdir -i " + img.m() + " " + path).output; }
    void clean() {
        const fattest::RunResult r = img.fsck();
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

}  // namespace

TEST_P(OnImage, MakeRenameAndRemoveKeepTheImageSound) {
    mountImage();
    begin("D:\\");
    m.pushKeys({'D', 'N'});
    text("new.text");
    m.pushKeys({kKeyEnter});
    resume();
    EXPECT_TRUE(inTree("D:\\NEW.TEX"));
    EXPECT_NE(mdir("::/").find("NEW      TEX"), std::string::npos) << mdir("::/");
    clean();

    m.pushKey('D');
    find("KEEP");
    renameTo("kept\x90");
    resume();
    EXPECT_TRUE(inTree("D:\\KEPT\x90"));
    EXPECT_FALSE(inTree("D:\\KEEP"));
    EXPECT_NE(fattest::run("mdir -i " + img.m() + " ::/KEEP").status, 0);
    clean();

    professional();
    m.pushKey('D');
    find("OLD");
    m.pushKeys({kKeyF7, 'S'});
    resume();
    EXPECT_FALSE(inTree("D:\\OLD"));
    EXPECT_EQ(mdir("::/").find("OLD"), std::string::npos) << mdir("::/");
    EXPECT_NE(fattest::run("mdir -i " + img.m() + " ::/OLD").status, 0);
    clean();
}

// Each refusal shows its box, and the write-protected disk the DOS Error
// box after it.
TEST_P(OnImage, AReadOnlyImageRefusesEveryChangeWithAMessage) {
    mountImage("ro");
    const std::string bytes = fattest::readHostFile(img.file);
    begin("D:\\");
    m.pushKeys({'D', 'N'});
    text("new");
    m.pushKeys({kKeyEnter});
    resume();
    EXPECT_TRUE(onScreen("Problem - error encountered trying")) << m.screenText();
    begin("D:\\");
    m.pushKeys({'D', 'N'});
    text("new");
    m.pushKeys({kKeyEnter, kKeyEsc});
    resume();
    EXPECT_TRUE(onScreen("DOS Error")) << m.screenText();
    begin("D:\\");
    professional();
    m.pushKeys({'D'});
    find("OLD");
    m.pushKeys({kKeyF7, 'S'});
    resume();
    EXPECT_TRUE(onScreen("DOS Error")) << m.screenText();
    EXPECT_FALSE(onScreen("Some files could not be erased.")) << m.screenText();
    begin("D:\\");
    m.pushKeys({'D'});
    find("KEEP");
    renameTo("other");
    resume();
    EXPECT_TRUE(onScreen("You chose a name that the")) << m.screenText();
    EXPECT_TRUE(inTree("D:\\OLD\\SUB"));
    EXPECT_TRUE(inTree("D:\\KEEP"));
    EXPECT_EQ(fattest::readHostFile(img.file), bytes);
    clean();
}

INSTANTIATE_TEST_SUITE_P(Fat, OnImage, ::testing::Values(fattest::Kind::Floppy12, fattest::Kind::Disk16),
                         [](const auto& kind) { return std::string(fattest::kindName(kind.param)); });
