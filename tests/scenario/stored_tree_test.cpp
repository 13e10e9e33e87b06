// Stored trees through the whole program: a second start loads the tree
// stored by the first instead of scanning, the note of a new stored tree is
// asked for and shown in the tree window, F9 stores with Store Tree off,
// and a change of disk from the file window loads or scans the other
// drive's tree.
#include <filesystem>

#include "platform/keys.h"
#include "scenario/scenario.h"
#include "settings/config_file.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct Stored : Scenario {
    Stored() {
        subdir("WORK/DOCS");
        subdir("OLD");
        file("WORK/A.TXT", "abc");
    }
    // Starts again as the launcher does (the program path in the block).
    void again(const std::string& where = "C:\\WORK") {
        app.reset();
        exited = false;
        kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, "C:\\KARNOVA\\KV.EXE");
        start(where);
    }
    bool inTree(const std::string& path) const { return app->tree.indexOfPath(path) < app->tree.count(); }
    void type(const std::string& text) {
        for (char c : text) m.pushKey(uint16_t(uint8_t(c)));
    }
    std::string stored() const { return dir.read("KARNOVA/kvmap.c"); }
};

}  // namespace

TEST_F(Stored, ASecondStartLoadsTheStoredTreeInsteadOfScanning) {
    m.pushKey(kKeyDown);   // the title box of a first run
    start();
    ASSERT_FALSE(exited);
    ASSERT_TRUE(inTree("C:\\OLD"));
    ASSERT_FALSE(stored().empty());
    // A directory made behind the program's back is not in the stored tree.
    subdir("LATER");
    m.pushKey(kKeyDown);
    again();
    ASSERT_FALSE(exited);
    EXPECT_TRUE(inTree("C:\\OLD"));
    EXPECT_FALSE(inTree("C:\\LATER"));
    // A scan finds it, and stores it.
    m.pushKeys({'D', 'S', 'Y'});
    resume();
    EXPECT_TRUE(inTree("C:\\LATER"));
    m.pushKey(kKeyDown);
    again();
    EXPECT_TRUE(inTree("C:\\LATER"));
}

// After a hand-off no title waits: the first store asks for the tree's
// note; it goes to the notes of the configuration directory and shows in
// the tree window, in this run and the next. (A run whose keys end inside a
// box stops there: the box is read in one run, what follows in the next.)
TEST_F(Stored, TheNoteOfANewStoredTreeIsAskedForAndShown) {
    m.launcherBlock()[kvp::block::kVideoMode] = 1;
    m.pushWait(100);   // the scan is not interrupted
    start();
    ASSERT_TRUE(onScreen("Enter a note for this directory tree:")) << m.screenText();
    std::filesystem::remove(dir / "KARNOVA/kvmap.c");
    m.launcherBlock()[kvp::block::kVideoMode] = 1;
    m.pushWait(100);
    type("Home disk");
    m.pushKeys({kKeyEnter, 'D'});
    again();
    EXPECT_EQ(app->storedTrees.note(), "Home disk");
    EXPECT_NE(dir.read("KARNOVA/karnova.nte").find("Home disk"), std::string::npos);
    EXPECT_EQ(rowOf("Home disk"), app->window.layout.descRow) << m.screenText();
    // The next start loads the tree and its note; nothing is asked.
    m.launcherBlock()[kvp::block::kVideoMode] = 1;
    m.pushKey('D');
    again();
    EXPECT_FALSE(onScreen("Enter a note")) << m.screenText();
    EXPECT_EQ(rowOf("Home disk"), app->window.layout.descRow) << m.screenText();
}

TEST_F(Stored, F9StoresTheTreeEvenWithStoreTreeOff) {
    Settings w;
    w.setDefaults();
    w[kStoreTree] = 0;
    dir.write("KARNOVA/KARNOVA.CFG", formatConfiguration(w));
    m.pushKeys({kKeyDown, 'D'});
    start();
    ASSERT_TRUE(onScreen("DirTree Options:")) << m.screenText();
    EXPECT_FALSE(dir.exists("KARNOVA/kvmap.c"));
    m.pushKeys({kKeyDown, 'D', kKeyF9});
    again();
    EXPECT_TRUE(dir.exists("KARNOVA/kvmap.c"));
    EXPECT_EQ(app->settings[kStoreTree], 0);
}

// Changing disk from the file window: F6 asks with the drive chooser, a
// Shift+letter names the drive; the file window shows that drive's
// current directory, and the drive's tree is scanned the first time and
// loaded from its stored tree afterwards.
struct TwoDrives : Stored {
    kvtest::TempDir other;
    TwoDrives() {
        other.mkdir("GAMES/CHESS");
        other.mkdir("TOOLS");
        m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + other.path()));
        m.selectDrive(2);
    }
};

TEST_F(TwoDrives, ChangeDiskFromTheFileWindow) {
    m.pushKeys({kKeyDown, kKeyF6});
    start();
    EXPECT_TRUE(onScreen("Change to what disk?")) << m.screenText();
    m.pushKeys({kKeyDown, kKeyF6, 'D'});
    m.pushWait(100);      // the scan of D: is not interrupted,
    m.pushKey(kKeyEsc);   // and its first stored tree gets no note
    again();
    EXPECT_EQ(app->start.currentPath, "D:\\");
    EXPECT_TRUE(onScreen("Current Path>D:\\")) << m.screenText();
    EXPECT_TRUE(onScreen("GAMES")) << m.screenText();
    EXPECT_EQ(app->tree.drive(), 'D');
    EXPECT_TRUE(inTree("D:\\GAMES\\CHESS"));
    EXPECT_TRUE(dir.exists("KARNOVA/kvmap.d"));

    // Shift+C: back to C's current directory, C's tree from its stored tree.
    other.mkdir("LATER");
    m.pushKey('C', 0x02);
    resume();
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_TRUE(onScreen("A       .TXT")) << m.screenText();
    EXPECT_EQ(app->tree.drive(), 'C');

    // D again: its stored tree, so the directory made since is not there.
    m.pushKeys({kKeyF6, 'D'});
    resume();
    EXPECT_EQ(app->tree.drive(), 'D');
    EXPECT_TRUE(inTree("D:\\GAMES\\CHESS"));
    EXPECT_FALSE(inTree("D:\\LATER"));
    EXPECT_TRUE(onScreen("LATER")) << m.screenText();   // the file window lists the disk itself
    // Esc at the question changes nothing.
    m.pushKeys({kKeyF6, kKeyEsc});
    resume();
    EXPECT_EQ(app->start.currentPath, "D:\\");
}

TEST_F(TwoDrives, ChangeDiskKeepsTheDirectoryOfEachDrive) {
    ASSERT_EQ(m.changeDir("D:\\GAMES\\CHESS"), 0);
    m.pushKeys({kKeyDown});
    m.pushKey('D', 0x02);
    m.pushWait(100);
    m.pushKey(kKeyEsc);
    start();
    EXPECT_EQ(app->start.currentPath, "D:\\GAMES\\CHESS");
    EXPECT_LT(app->tree.indexOfPath("D:\\GAMES\\CHESS"), app->tree.count());
    // Alt+\ logs the current disk again without a question.
    m.pushKey(kKeyAltBackslash);
    resume();
    EXPECT_FALSE(onScreen("Change to what disk?"));
    EXPECT_EQ(app->start.currentPath, "D:\\GAMES\\CHESS");
    EXPECT_EQ(app->tree.drive(), 'D');
}
