// The tree window on the test machine: opened with D from the file window,
// driven by keys, read from the screen and from the tree it leaves.
#include <filesystem>
#include <functional>
#include <set>

#include "support/fat_images.h"
#include "settings/config_file.h"
#include "scenario/scenario.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

// C:\ ALPHA\BETA\GAMMA, KARNOVA, WORK\DOCS, WORK\SRC\INNER; in table order
// 0 C:\, 1 ALPHA, 2 BETA, 3 GAMMA, 4 KARNOVA, 5 WORK, 6 DOCS, 7 SRC, 8 INNER.
struct Tree : Scenario {
    Tree() {
        subdir("ALPHA/BETA/GAMMA");
        subdir("WORK/DOCS");
        subdir("WORK/SRC/INNER");
        file("WORK/A.TXT", "abc");
        file("WORK/SRC/MAIN.C", "int main;");
    }
    // Starts in C:\WORK past the title box, opens the tree and types keys.
    // before runs before the tree opens, more pushes keys after the others.
    void openWith(std::initializer_list<uint16_t> keys, const std::function<void()>& before = {},
                  const std::function<void()>& more = {}) {
        m.pushKey(kKeyDown);
        start();
        ASSERT_FALSE(exited);
        if (before) before();
        m.pushKey('D');
        m.pushKeys(keys);
        if (more) more();
        resume();
    }
    // The first tree row showing text (the path line names directories too).
    int treeRow(const std::string& text) const {
        for (int r = treeTop(); r <= m.rows(); ++r)
            if (m.line(r).find(text) != std::string::npos) return r;
        return 0;
    }
    int hl() const { return app->treeWindow.highlight(); }
    std::string hlPath() const { return app->tree.pathOf(hl()); }
    uint8_t at(int x, int y) const { return app->screen.charAt(x, y); }
    int treeTop() const { return app->window.layout.H; }
};

}  // namespace

TEST_F(Tree, OpensOnTheCurrentDirectoryInTheColumnLayout) {
    openWith({});
    ASSERT_TRUE(onScreen("DirTree Options:")) << m.screenText();
    EXPECT_TRUE(onScreen("Make a New child directory")) << m.screenText();
    EXPECT_EQ(hlPath(), "C:\\WORK");
    EXPECT_TRUE(onScreen(" Path >> C:\\WORK")) << m.screenText();
    // The first children share their parent's row; the root row leads.
    const int root = treeTop();
    ASSERT_EQ(root, treeTop()) << m.screenText();
    const std::string line = m.line(root);
    EXPECT_NE(line.find("ALPHA"), std::string::npos) << line;
    EXPECT_NE(line.find("BETA"), std::string::npos) << line;
    EXPECT_NE(line.find("GAMMA"), std::string::npos) << line;
    EXPECT_EQ(treeRow("KARNOVA"), root + 1);
    EXPECT_EQ(treeRow("WORK"), root + 2);
    EXPECT_EQ(treeRow("DOCS"), root + 2);
    EXPECT_EQ(treeRow("INNER"), root + 3);
    // The caption and its arrow under the root.
    EXPECT_EQ(m.line(root + 2).substr(1, 5), "Drive");
    EXPECT_EQ(at(4, root + 1), 0x18);
    // Style 1: ALPHA is a first child with siblings (T down), BETA a first
    // child alone (horizontal), KARNOVA a middle child (T right), WORK the
    // last (corner), and the vertical of level 1 passes KARNOVA's row.
    const int w = app->tree.columnWidth();
    EXPECT_EQ(at(1 + w, root), 0xC2);
    EXPECT_EQ(at(1 + 2 * w, root), 0xC4);
    EXPECT_EQ(at(1 + w, root + 1), 0xC3);
    EXPECT_EQ(at(1 + w, root + 2), 0xC0);
    // DOCS has a sibling below: T down, and SRC's corner under it.
    EXPECT_EQ(at(1 + 2 * w, root + 2), 0xC2);
    EXPECT_EQ(at(1 + 2 * w, root + 3), 0xC0);
    // The rest of a column whose directory has a child on its row is a line.
    EXPECT_EQ(at(w, root), 0xC4);
}

TEST_F(Tree, ProfessionalModeDropsTheCaption) {
    openWith({}, [this] { app->settings[kProfessionalMode] = 1; });
    const int root = treeTop();
    EXPECT_EQ(m.line(root + 2).find("Drive"), std::string::npos) << m.screenText();
    EXPECT_NE(at(4, root + 1), 0x18);
}

TEST_F(Tree, IndentedLayoutGivesEveryDirectoryARow) {
    openWith({}, [this] { app->settings[kTreeType] = 1; });
    const int root = treeTop();
    const std::vector<std::pair<std::string, int>> rows = {
        {"ALPHA", 1}, {"BETA", 2}, {"GAMMA", 3}, {"KARNOVA", 1}, {"WORK", 1}, {"DOCS", 2}, {"SRC", 2}, {"INNER", 3}};
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = root + 1 + int(k);
        EXPECT_EQ(m.line(r).find(rows[k].first), size_t(rows[k].second * 3 + 3)) << m.screenText();
    }
    EXPECT_EQ(treeRow("Drive"), 0);
    // ALPHA's branch line passes BETA and GAMMA at level 1's column; WORK is
    // the last child (corner) and nothing passes under it.
    EXPECT_EQ(at(4, root + 2), 0xB3);
    EXPECT_EQ(at(4, root + 5), 0xC0);
    EXPECT_EQ(at(4, root + 6), ' ');
}

// Each case starts on C:\WORK (record 5).
struct MoveCase {
    const char* name;
    std::vector<uint16_t> keys;
    int highlight;
};

TEST_F(Tree, MovementKeys) {
    const std::vector<MoveCase> cases = {
        {"Up to the previous of the same level", {kKeyUp}, 4},
        {"Up with none before goes to the root", {kKeyUp, kKeyUp, kKeyUp}, 0},
        {"Down on the last of a column goes to its child", {kKeyDown}, 6},
        {"Down at the end of a branch stays", {kKeyEnd, kKeyDown}, 8},
        {"Down from the root", {kKeyHome, kKeyDown}, 1},
        {"Right to the first deeper", {kKeyRight}, 6},
        {"Left to the parent", {kKeyDown, kKeyLeft}, 5},
        {"Backspace to the parent", {kKeyBackspace}, 0},
        {"Home and End", {kKeyEnd}, 8},
        {"Plus after the last wraps to the root", {kKeyEnd, '+'}, 0},
        {"Minus before the first wraps to the last", {kKeyHome, '-'}, 8},
        {"Plus and minus in table order", {'+', '+', '-'}, 6},
        {"Alt+letter jumps to a name", {0x3000 /* Alt+B */}, 2},
        {"Alt+letter wraps past the end", {kKeyEnd, 0x2500 /* Alt+K */}, 4},
        {"Alt+C does not take the root for a name", {0x2E00 /* Alt+C */}, 5},
        {"type-ahead wraps to the top", {'=', 'g'}, 3},
        {"type-ahead narrows with each letter", {'=', 'd', 'o'}, 6},
        {"type-ahead keeps the last match", {'=', 's', 'i'}, 7},
        {"type-ahead Down stops at the last match", {'=', 'a', kKeyDown}, 1},
        {"type-ahead Down and Up", {'=', 'i', kKeyUp, kKeyHome}, 8},
        {"type-ahead Enter keeps the text for F10", {'=', 'b', kKeyEnter, kKeyHome, '=', kKeyF10}, 2},
        {"type-ahead over, the keys move again", {'=', 'b', kKeyEsc, kKeyHome}, 0},
        {"PgDn to the last shown", {kKeyPgDn}, 8},
        {"PgUp to the top row", {kKeyPgUp}, 0},
    };
    for (const MoveCase& c : cases) {
        app.reset();
        m.pushKey(kKeyDown);
        start();
        m.pushKey('D');
        for (uint16_t k : c.keys) m.pushKey(k);
        resume();
        EXPECT_EQ(hl(), c.highlight) << c.name << "\n" << m.screenText();
    }
}

TEST_F(Tree, LeftAtTheRootMovesTheMenuHighlight) {
    openWith({kKeyHome, kKeyLeft});
    EXPECT_EQ(hl(), 0);
    EXPECT_EQ(app->treeWindow.menuItem(), 5);
    EXPECT_TRUE(onScreen("Move tagged directories to another drive")) << m.screenText();
}

TEST_F(Tree, F8GivesTheArrowsToTheMenu) {
    openWith({kKeyF8, kKeyRight, kKeyRight});
    EXPECT_TRUE(app->treeWindow.menuFocus());
    EXPECT_EQ(app->treeWindow.menuItem(), 8);
    EXPECT_EQ(hl(), 5);
    EXPECT_TRUE(onScreen("F8=Menu")) << m.screenText();
}

TEST_F(Tree, SpaceTagsAndTMarksTheBranch) {
    openWith({kKeyUp, ' '});
    // KARNOVA tagged; Space moved on to WORK.
    EXPECT_TRUE(app->tree[4].tagged());
    EXPECT_EQ(hl(), 5);
    EXPECT_EQ(app->tree.taggedCount, 1);
    const int w = app->tree.columnWidth();
    EXPECT_EQ(at(2 + w, treeRow("KARNOVA")), uint8_t(app->settings[kTagChar])) << m.screenText();

    openWith({'T'});
    EXPECT_EQ(app->tree.taggedCount, 4);
    for (int i : {5, 6, 7, 8}) EXPECT_TRUE(app->tree[i].tagged()) << i;
    openWith({'T', 'U'});
    EXPECT_EQ(app->tree.taggedCount, 0);
}

TEST_F(Tree, OpeningClearsTheTagsOfTheLastVisit) {
    openWith({'T', kKeyEsc, 'D'});
    EXPECT_TRUE(onScreen("DirTree Options:"));
    EXPECT_EQ(app->tree.taggedCount, 0);
    for (int i = 0; i < app->tree.count(); ++i) EXPECT_FALSE(app->tree[i].tagged()) << i;
}

TEST_F(Tree, TaggedSizeCountsTheFilesOfTaggedDirectories) {
    openWith({kKeyDown, kKeyDown, ' ', '#'}, [this] { app->settings[kShowTaggedDirSize] = 1; });
    // SRC holds MAIN.C (9 bytes).
    EXPECT_TRUE(app->tree[7].tagged());
    EXPECT_EQ(app->treeWindow.taggedFiles(), 1);
    EXPECT_EQ(app->treeWindow.taggedBytes(), 9u);
    EXPECT_TRUE(onScreen("Drive C:")) << m.screenText();
    EXPECT_TRUE(onScreen("Directories")) << m.screenText();
    // The total stands on the status row; T and U from the root clear it.
    const int status = app->window.layout.descRow;
    openWith({kKeyDown, kKeyDown, ' '}, [this] { app->settings[kShowTaggedDirSize] = 1; });
    EXPECT_EQ(m.line(status).substr(0, 4), "Size") << m.screenText();
    EXPECT_EQ(m.line(status).back(), '9') << m.screenText();
    openWith({kKeyDown, kKeyDown, ' ', kKeyHome, 'U'}, [this] { app->settings[kShowTaggedDirSize] = 1; });
    EXPECT_EQ(app->treeWindow.taggedBytes(), 0u);
    EXPECT_EQ(app->tree.taggedCount, 0);
    EXPECT_NE(m.line(status).substr(0, 4), "Size") << m.screenText();
}

TEST_F(Tree, CustomizeEscPutsBackTypeAndStyle) {
    openWith({kKeyF4, kKeyRight, kKeyUp, kKeyEsc});
    EXPECT_EQ(app->settings[kTreeType], 0);
    EXPECT_EQ(app->settings[kBarStyle], 1);
    EXPECT_EQ(app->tree.treeType, 0);
    EXPECT_EQ(treeRow("DOCS"), treeRow("WORK")) << m.screenText();
    EXPECT_FALSE(onScreen("Change tree bars"));

    openWith({kKeyF4, kKeyRight, kKeyDown, kKeyEnter});
    EXPECT_EQ(app->settings[kTreeType], 1);
    EXPECT_EQ(app->settings[kBarStyle], 9);   // 1 wraps down to 9
    EXPECT_EQ(at(4, treeRow("WORK")), '+') << m.screenText();

    openWith({kKeyF4, kKeyUp}, [this] { app->settings[kBarStyle] = 9; });   // still customizing
    EXPECT_TRUE(onScreen("[Enter]- Keep  [Esc]- Quit")) << m.screenText();
    EXPECT_EQ(app->settings[kBarStyle], 1);
}

TEST_F(Tree, FindWithoutAMatchKeepsTheHighlight) {
    openWith({'F', 'Z', 'Z', kKeyEnter});
    EXPECT_TRUE(onScreen("Not Found")) << m.screenText();
    EXPECT_TRUE(onScreen("No directories match your request.")) << m.screenText();
    EXPECT_EQ(hl(), 5);
    EXPECT_EQ(app->treeWindow.menuItem(), 2);
}

TEST_F(Tree, FindShowsTheMatchAndEnterShowsItsFiles) {
    openWith({'W', 'G', '*', kKeyEnter});
    EXPECT_EQ(hl(), 3);
    EXPECT_TRUE(onScreen("[S] - continue search  [Esc] - Select  [Enter] - Show Files")) << m.screenText();
    openWith({'F', '*', 'A', '*', kKeyEnter, 'S'});
    // Wildcards inside the name: ALPHA after the wrap-around, then BETA.
    EXPECT_EQ(hlPath(), "C:\\ALPHA\\BETA");
    openWith({'F', 'I', 'N', '*', kKeyEnter, kKeyEnter});
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK\\SRC\\INNER")) << m.screenText();
}

TEST_F(Tree, EnterShowsTheDirectoryAndEscKeepsTheFileWindow) {
    openWith({kKeyUp, kKeyEnter});
    EXPECT_TRUE(onScreen("Current Path>C:\\KARNOVA")) << m.screenText();
    EXPECT_EQ(m.line(1).substr(0, 14), "Attrib  Copy  ");
    openWith({kKeyUp, kKeyEsc});
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
    EXPECT_NE(rowOf("A       .TXT"), 0) << m.screenText();
}

TEST_F(Tree, EnterOnAVanishedDirectoryPrunesIt) {
    openWith({kKeyHome, kKeyDown, kKeyRight, kKeyEnter}, [this] {
        app->logger.growToPath("C:\\WORK");
        std::filesystem::remove_all(dir.path() + "/ALPHA/BETA");
    });
    EXPECT_TRUE(onScreen("Directory does not exist.")) << m.screenText();
    EXPECT_TRUE(onScreen("Tree has been pruned.")) << m.screenText();
    EXPECT_EQ(app->tree.count(), 7);
    EXPECT_EQ(hlPath(), "C:\\ALPHA");
}

TEST_F(Tree, HelpTextShowsAndItsClosingKeyIsUsed) {
    openWith({'?'});
    EXPECT_TRUE(onScreen("[F4] - Customize tree")) << m.screenText();
    openWith({'/', kKeyUp});
    EXPECT_EQ(hl(), 4);
}

struct TwoDisks : Tree {
    kvtest::TempDir other;
    TwoDisks() {
        other.mkdir("GAMES/CHESS");
        other.mkdir("TOOLS");
        m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + other.path()));
        m.selectDrive(2);
    }
    // Destination mode from C:\WORK over the keys already pushed; "unset"
    // when the script ended inside it.
    std::string choose(const std::string& from, std::string& path) {
        std::string chosen = "unset";
        try {
            chosen = app->treeWindow.chooseDestination(from, path);
        } catch (const kvp::ScriptEnded&) {
        }
        return chosen;
    }
    // C:'s tree of count records, the path and the DOS directory are back.
    void expectCurrentBack(int count, const std::string& path) {
        EXPECT_EQ(app->tree.drive(), 'C');
        EXPECT_EQ(app->tree.count(), count);
        EXPECT_EQ(path, "C:\\WORK");
        std::string cwd;
        m.getCurrentDir(3, cwd);
        EXPECT_EQ(cwd, "WORK");
    }
};

// The first tree of D: stored asks for its note (Esc: none).
TEST_F(TwoDisks, ShiftLetterChangesDisk) {
    openWith({}, {}, [this] {
        m.pushKey('D', 0x02);
        m.pushWait(100);   // the scan of D: is not interrupted
        m.pushKey(kKeyEsc);
    });
    EXPECT_EQ(app->tree.drive(), 'D') << m.screenText();
    EXPECT_TRUE(onScreen("GAMES")) << m.screenText();
    EXPECT_EQ(hlPath(), "D:\\");
    openWith({}, {}, [this] {
        m.pushKey('D', 0x02);
        m.pushWait(100);   // the scan of D: is not interrupted
        m.pushKey(kKeyEsc);
    });
    EXPECT_TRUE(onScreen("Current Path>D:\\")) << m.screenText();
}

// Caps Lock reports upper-case letters as shifted: a letter that names no
// drive stays a command letter.
TEST_F(TwoDisks, ShiftedLetterOfNoDriveIsItsCommand) {
    openWith({}, {}, [this] { m.pushKey('T', 0x02); });
    EXPECT_EQ(app->tree.drive(), 'C');
    EXPECT_EQ(app->tree.taggedCount, 4);
}

TEST_F(TwoDisks, F6AsksForTheDisk) {
    openWith({kKeyF6});
    EXPECT_TRUE(onScreen("Change to what disk?")) << m.screenText();
    openWith({kKeyF6, 'D'});
    EXPECT_EQ(app->tree.drive(), 'D');
    EXPECT_EQ(app->tree.taggedCount, 0);
}

TEST_F(TwoDisks, DestinationModeLoadsTheOtherTreeAndPutsTheCurrentBack) {
    m.pushKey(kKeyDown);
    start();
    ASSERT_TRUE(app->logger.growToPath("C:\\WORK") > 0);
    const int before = app->tree.count();
    std::string path = "C:\\WORK";
    // Esc answers the note question of D's first stored tree (once the
    // scan of D: is over).
    m.pushWait(100);
    m.pushKeys({kKeyEsc, kKeyDown, kKeyEnter});
    EXPECT_EQ(choose("D:\\", path), "D:\\GAMES");
    expectCurrentBack(before, path);

    // Esc chooses nothing and still puts the tree back.
    m.pushKeys({kKeyDown, kKeyEsc});
    EXPECT_EQ(choose("D:\\", path), "");
    expectCurrentBack(before, path);
}

TEST_F(TwoDisks, DestinationModeShowsTheSource) {
    m.pushKey(kKeyDown);
    start();
    std::string path = "C:\\WORK";
    m.pushWait(100);
    m.pushKey(kKeyEsc);   // no note for D's first stored tree
    try {
        app->treeWindow.chooseDestination("D:\\", path);
    } catch (const kvp::ScriptEnded&) {
    }
    EXPECT_TRUE(onScreen("Select Destination")) << m.screenText();
    EXPECT_TRUE(onScreen("Source>> C:\\WORK")) << m.screenText();
    EXPECT_TRUE(onScreen("CHESS")) << m.screenText();
}

// Esc puts back a tree kept aside while another table was shown (as graft
// mode keeps it while another disk's tree is shown).
TEST_F(TwoDisks, EscPutsBackATreeKeptAside) {
    int before = 0;
    openWith(
        {kKeyF1, kKeyF6, 'D'},
        [this, &before] {
            app->treeWindow.hooks.help = [this, &before] {
                before = app->tree.count();
                app->tree.saveCopy();
            };
        },
        [this] {
            m.pushWait(100);   // the scan of D: is not interrupted
            m.pushKeys({kKeyEsc, kKeyEsc});   // no note for D's first stored tree; leave
        });
    EXPECT_EQ(app->tree.drive(), 'C');
    EXPECT_EQ(app->tree.count(), before);
    EXPECT_FALSE(app->tree.hasCopy());
}

// Destination mode on a drive that cannot be read: the window shows what it
// can, and the current tree and directory come back.
TEST_F(TwoDisks, DestinationOnADriveThatCannotBeReadPutsTheCurrentTreeBack) {
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + other.path() + ";E: " + dir.path() + "/missing.img"));
    m.selectDrive(2);
    m.pushKey(kKeyDown);
    start();
    ASSERT_TRUE(app->logger.growToPath("C:\\WORK") > 0);
    const int before = app->tree.count();
    std::string path = "C:\\WORK";
    m.pushKeys({kKeyEnter, kKeyEnter, kKeyEsc, kKeyEsc});
    const std::string chosen = choose("E:\\", path);
    EXPECT_NE(chosen, "unset") << m.screenText();
    EXPECT_EQ(chosen.rfind("E:", 0), std::string::npos) << chosen;
    expectCurrentBack(before, path);
}

// Enter on the root of a disk that has gone cannot prune the root: it says
// the directory does not exist and the window stays.
TEST_F(TwoDisks, EnterOnTheRootOfAVanishedDiskSaysSo) {
    openWith({}, [this] { app->treeWindow.hooks.help = [this] { std::filesystem::remove_all(other.path()); }; },
             [this] {
                 m.pushKey('D', 0x02);
                 m.pushWait(100);
                 m.pushKeys({kKeyEsc, kKeyF1, kKeyHome, kKeyEnter});   // Esc: no tree note
             });
    ASSERT_EQ(app->tree.drive(), 'D');
    EXPECT_TRUE(onScreen("Directory does not exist.")) << m.screenText();
    EXPECT_FALSE(onScreen("Tree has been pruned.")) << m.screenText();
    EXPECT_EQ(hl(), 0);
    EXPECT_EQ(app->tree.count(), 4);
}

// A FAT image made by mkfs.fat and filled by mtools: the tree lists what the
// file window lists, directory by directory.
class TreeOnImage : public Scenario, public ::testing::WithParamInterface<fattest::Kind> {};

TEST_P(TreeOnImage, TreeAndFileWindowAgree) {
    fattest::TempDir tmp;
    fattest::Image img = fattest::makeImage(tmp, GetParam(), "-n TREES");
    fattest::mustRun("mmd -i " + img.m() + " ::/DOCS ::/DOCS/OLD ::/DOCS/NEW ::/EMPTY ::/SRC ::/SRC/LIB");
    fattest::writeHostFile(tmp / "f", "data");
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(tmp / "f") + " ::/DOCS/F.TXT");
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(tmp / "f") + " ::/SRC/LIB/M.C");
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";A: " + img.file));
    m.selectDrive(0);
    m.pushKey(kKeyDown);
    start("A:\\");
    ASSERT_FALSE(exited);
    m.pushKey('D');
    resume();
    ASSERT_EQ(app->tree.drive(), 'A');
    EXPECT_EQ(app->tree.count(), 7);
    // Every directory's children in the tree are the directories its file
    // list shows, in name order.
    for (int i = 0; i < app->tree.count(); ++i) {
        std::vector<std::string> children;
        for (int k = i + 1; k < app->tree.subtreeEnd(i); ++k)
            if (app->tree.level(k) == app->tree.level(i) + 1) children.push_back(displayName(app->tree[k].name));
        const std::string path = app->tree.pathOf(i);
        ASSERT_GE(app->window.loadDirectory(path), 0) << path;
        std::vector<std::string> listed;
        for (int f = 0; f < app->files.count(); ++f)
            if (app->files.at(f).isDir() && !app->files.at(f).isParent()) listed.push_back(app->files.at(f).dotted());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(children, listed) << path;
    }
    EXPECT_TRUE(onScreen("A:\\")) << m.screenText();
    for (const char* name : {"DOCS", "NEW", "OLD", "EMPTY", "SRC", "LIB"}) EXPECT_NE(rowOf(name), 0) << name;

    // Enter on a directory of the tree shows its files in the file window.
    for (const auto& [path, file] : {std::pair{"A:\\DOCS", "F.TXT"}, std::pair{"A:\\SRC\\LIB", "M.C"}}) {
        SCOPED_TRACE(path);
        ASSERT_GE(app->window.loadDirectory("A:\\"), 0);
        const int target = app->tree.indexOfPath(path);
        ASSERT_LT(target, app->tree.count());
        m.pushKeys({'D', kKeyHome});
        for (int k = 0; k < target; ++k) m.pushKey('+');
        m.pushKey(kKeyEnter);
        resume();
        EXPECT_EQ(app->start.currentPath, path) << m.screenText();
        EXPECT_TRUE(onScreen(std::string("Current Path>") + path)) << m.screenText();
        std::vector<std::string> shown;
        for (int f = 0; f < app->files.count(); ++f) shown.push_back(app->files.at(f).dotted());
        EXPECT_NE(std::find(shown.begin(), shown.end(), file), shown.end());
        const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
        EXPECT_NE(rowOf(stem), 0) << m.screenText();
    }
    EXPECT_TRUE(img.fsck().status == 0);
}

INSTANTIATE_TEST_SUITE_P(Fat, TreeOnImage, ::testing::Values(fattest::Kind::Floppy12, fattest::Kind::Disk16),
                         [](const auto& p) { return std::string(fattest::kindName(p.param)); });

// Moving the highlight inside the window rewrites only the rows of the two
// records and the path line.
TEST_F(Tree, MovingTheHighlightRewritesOnlyTheChangedLines) {
    std::vector<std::vector<uint16_t>> shots;
    openWith({kKeyF1, kKeyUp, kKeyF1}, [this, &shots] {
        app->treeWindow.hooks.help = [this, &shots] {
            std::vector<uint16_t> cells;
            for (int y = 1; y <= app->screen.rows(); ++y)
                for (int x = 1; x <= app->screen.columns(); ++x) cells.push_back(app->screen.cell(x, y));
            shots.push_back(cells);
        };
    });
    ASSERT_EQ(shots.size(), 2u);
    std::set<int> changed;
    const int w = app->screen.columns();
    for (size_t c = 0; c < shots[0].size(); ++c)
        if (shots[0][c] != shots[1][c]) changed.insert(int(c) / w + 1);
    const std::set<int> expected = {treeRow("KARNOVA"), treeRow("WORK"), rowOf(" Path >> ")};
    EXPECT_EQ(changed, expected);
}

struct BigTree : Tree {
    BigTree() {
        for (int i = 0; i < 40; ++i) subdir("BIG/D" + std::to_string(10 + i));
    }
};

TEST_F(BigTree, PagingMovesByWindows) {
    auto rowOfHl = [this] { return app->tree[hl()].row(); };
    openWith({kKeyHome, kKeyPgDn});
    const int window = app->window.layout.L - app->window.layout.H + 1;
    EXPECT_EQ(app->treeWindow.top(), 0);
    EXPECT_EQ(rowOfHl(), window - 1);
    openWith({kKeyHome, kKeyPgDn, kKeyPgDn});
    EXPECT_EQ(app->treeWindow.top(), window);
    EXPECT_EQ(treeRow("Drive"), 0) << "no caption once the root row is far above";
    EXPECT_EQ(rowOfHl(), 2 * window - 1);
    EXPECT_NE(treeRow(displayName(app->tree[hl()].name)), 0) << m.screenText();
    openWith({kKeyHome, kKeyPgDn, kKeyPgDn, kKeyPgUp});
    EXPECT_EQ(rowOfHl(), window);
    openWith({kKeyHome, kKeyPgDn, kKeyPgDn, kKeyPgUp, kKeyPgUp});
    EXPECT_EQ(app->treeWindow.top(), 0);
    EXPECT_EQ(hl(), 0);
    // PgDn never goes past the last directory.
    openWith({kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn, kKeyPgDn});
    EXPECT_EQ(hl(), app->treeWindow.lastVisible());
    // End brings the end into view, centred.
    openWith({kKeyHome, kKeyEnd});
    EXPECT_NE(treeRow("INNER"), 0) << m.screenText();
    EXPECT_EQ(treeRow("C:\\"), 0);
}

TEST_F(Tree, ScanAsksAndRebuildsKeepingTheHighlight) {
    openWith({'S'}, [this] { app->settings[kConfirmScan] = 1; });
    EXPECT_TRUE(onScreen("Rebuild directory tree? (Y/N)")) << m.screenText();
    openWith({'S', 'Y'}, [this] {
        app->settings[kConfirmScan] = 1;
        app->logger.growToPath("C:\\WORK");
        subdir("NEWDIR");
    });
    EXPECT_EQ(hlPath(), "C:\\WORK");
    EXPECT_NE(treeRow("NEWDIR"), 0) << m.screenText();
    // F5 rescans the highlighted branch only.
    openWith({kKeyF5}, [this] {
        app->logger.growToPath("C:\\WORK");
        subdir("WORK/LATER");
        subdir("ELSEWHERE");
    });
    EXPECT_NE(treeRow("LATER"), 0) << m.screenText();
    EXPECT_EQ(treeRow("ELSEWHERE"), 0) << m.screenText();
    EXPECT_EQ(hlPath(), "C:\\WORK");
}

TEST_F(Tree, CtrlEnterRunsTheHighlightedMenuItemAndQLeaves) {
    // The menu starts on New; four times Left reach Find.
    openWith({kKeyF8, kKeyLeft, kKeyLeft, kKeyLeft, kKeyLeft, kKeyCtrlEnter});
    EXPECT_EQ(app->treeWindow.menuItem(), 2);
    EXPECT_TRUE(onScreen("Find Directory")) << m.screenText();
    openWith({kKeyF8, kKeyEnter});   // Enter with the menu's focus runs New (not built): the tree stays
    EXPECT_TRUE(onScreen("DirTree Options:")) << m.screenText();
    openWith({kKeyUp, 'Q'});
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
}

TEST_F(Tree, CtrlVWithOneModeSaysSo) {
    openWith({kKeyCtrlV});
    EXPECT_TRUE(onScreen("No EGA/VGA detected")) << m.screenText();
}

// F9 saves the settings, the bar style and tree type chosen in the window
// among them.
TEST_F(Tree, F9SavesTheTreeSettings) {
    openWith({kKeyF4, kKeyUp, kKeyUp, kKeyLeft, kKeyEnter, kKeyF9});
    Settings back;
    back.setDefaults();
    // A file KARNOVA creates on a host drive gets a lower-case name.
    const std::string saved = dir.read("KARNOVA/karnova.cfg");
    ASSERT_FALSE(saved.empty());
    parseConfiguration(saved, back);
    EXPECT_EQ(back[kBarStyle], 3);
    EXPECT_EQ(back[kTreeType], 1);
}

// A highlight deeper than the columns that fit scrolls the tree sideways:
// the highlighted level becomes the rightmost column.
TEST_F(Tree, DeepHighlightScrollsTheLevels) {
    std::string deep = "WORK";
    for (int i = 1; i <= 9; ++i) deep += "/LEVEL" + std::to_string(i);
    subdir(deep);
    openWith({'F', 'L', 'E', 'V', 'E', 'L', '9', kKeyEnter, kKeyEsc}, [this] { app->logger.growToPath("C:\\WORK"); });
    const int level = app->tree.level(hl());
    const int columns = app->tree.visibleColumns();
    ASSERT_GT(level, columns);
    EXPECT_EQ(app->treeWindow.firstLevel(), level - columns);
    EXPECT_EQ(treeRow("   C:\\"), 0) << m.screenText();
    EXPECT_NE(treeRow("LEVEL9"), 0) << m.screenText();
    EXPECT_EQ(treeRow("Drive"), 0) << "no caption while the levels are scrolled";
    // Home scrolls back.
    openWith({'F', 'L', 'E', 'V', 'E', 'L', '9', kKeyEnter, kKeyEsc, kKeyHome},
             [this] { app->logger.growToPath("C:\\WORK"); });
    EXPECT_EQ(app->treeWindow.firstLevel(), 0);
    EXPECT_EQ(treeRow("   C:\\"), treeTop()) << m.screenText();
    EXPECT_EQ(m.line(treeTop() + 2).substr(1, 5), "Drive");
}

// ` goes back to the video mode of the program's start when there are
// several; the window is laid out again and stays open.
TEST_F(Tree, BacktickGoesBackToTheStartMode) {
    openWith({'`'}, [this] {
        app->screen.setModeTable({{3, 25, 80, 0x1114, 0x1202}, {3, 25, 80, 0x1111, 0x1202}});
        app->screen.setVideoMode(1);
        app->start.dosVideoModeIndex = 0;
    });
    EXPECT_EQ(app->screen.modeIndex(), 0);
    EXPECT_TRUE(onScreen("DirTree Options:")) << m.screenText();
    EXPECT_EQ(hlPath(), "C:\\WORK");
    // With a single mode the key changes nothing.
    openWith({'`'});
    EXPECT_EQ(app->screen.modes().size(), 1u);
    EXPECT_TRUE(onScreen("DirTree Options:")) << m.screenText();
}

// The type-ahead prompt stands on the menu row while it runs; hidden
// directories never match.
TEST_F(Tree, TypeAheadPromptOnTheMenuRowAndHiddenDirectoriesNeverMatch) {
    openWith({'=', 'a', 'l'});
    const int row = app->treeWindow.geometry.menuRow;
    EXPECT_EQ(m.line(row).substr(0, 25), "Type name to look for:AL ") << m.line(row);
    EXPECT_NE(m.line(row).find("[Enter]-Keep"), std::string::npos) << m.line(row);
    EXPECT_EQ(hl(), 1);

    app.reset();
    exited = false;
    m.pushKey(kKeyDown);
    start();
    app->logger.growToPath(app->start.currentPath);
    const int beta = 2;
    ASSERT_EQ(app->tree.pathOf(beta), "C:\\ALPHA\\BETA");
    app->tree[beta].setFlag(kHideBit, true);
    m.pushKeys({'D', '=', 'b', kKeyEsc, 0x3000 /* Alt+B */});
    resume();
    EXPECT_TRUE(app->tree[beta].hidden());
    EXPECT_EQ(hl(), 5);   // still on WORK: neither found BETA
    EXPECT_FALSE(onScreen("Type name to look for:"));
}
