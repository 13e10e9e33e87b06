#include "scenario/scenario.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct Browse : Scenario {
    // WORK\AAAAAAAA\...\FFFFFFFF (with F.TXT) holds GGGGGGGG, whose DOS path
    // would be 70 characters; returns the DOS path of FFFFFFFF.
    std::string deepTree() {
        std::string deep = "WORK";
        for (const char* d : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF"}) {
            deep += std::string("/") + d;
            subdir(deep);
        }
        file(deep + "/F.TXT");
        subdir(deep + "/GGGGGGGG");
        std::string inside = "C:\\" + deep;
        std::replace(inside.begin(), inside.end(), '/', '\\');
        return inside;
    }
    void someFiles() {
        file("WORK/MAIN.C", "int main;");
        file("WORK/DEFS.H", "#define X");
        file("WORK/README.TXT", std::string(1200, 'r'));
        file("WORK/NOTES.DOC");
        subdir("WORK/SRC");
        file("WORK/SRC/INNER.C");
        subdir("WORK");
    }
};

}  // namespace

TEST_F(Browse, FirstRunShowsTheTitleBoxUntilTheFirstKey) {
    someFiles();
    start();
    ASSERT_FALSE(exited);
    EXPECT_NE(m.line(11).find(" KARNOVA v3.20 "), std::string::npos) << m.screenText();
    // Every text line stays inside the box: its right edge is whole.
    for (int r = 9; r <= 21; ++r) EXPECT_EQ(m.line(r).back(), m.line(9).back()) << m.screenText();
    m.pushKey(kKeyDown);
    resume();
    EXPECT_FALSE(onScreen("KARNOVA v3.20 "));
}

TEST_F(Browse, TitleBoxClosesAfterFiveIdleSeconds) {
    someFiles();
    m.pushWait(3500);
    start();
    EXPECT_TRUE(onScreen(" KARNOVA v3.20 "));
    app.reset();
    m.pushWait(6000);
    start();
    EXPECT_FALSE(onScreen(" KARNOVA v3.20 "));
}

TEST_F(Browse, MainScreenShowsMenuPathHeadingsFilesAndTotals) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    EXPECT_EQ(m.line(1).substr(0, 14), "Attrib  Copy  ");
    EXPECT_NE(m.line(2).find("Change file attributes"), std::string::npos);
    EXPECT_NE(m.line(4).find("Current Path>C:\\WORK"), std::string::npos) << m.line(4);
    EXPECT_NE(m.line(6).find("Name    .Ext"), std::string::npos);
    int r = rowOf("README  .TXT");
    ASSERT_GT(r, 0) << m.screenText();
    std::string line = m.line(r);
    EXPECT_NE(line.find("1,200"), std::string::npos) << line;
    EXPECT_NE(line.find("12-20-26"), std::string::npos) << line;
    EXPECT_NE(line.find(" 1:05p"), std::string::npos) << line;
    EXPECT_NE(line.find("A"), std::string::npos);
    EXPECT_NE(m.line(24).find("Files:"), std::string::npos);
    EXPECT_NE(m.line(24).find("Mode: Delay"), std::string::npos) << m.line(24);
}

TEST_F(Browse, TabAndShiftTabStepThroughTheFourModes) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    std::vector<int> modes;
    for (uint16_t k : {kKeyTab, kKeyTab, kKeyTab, kKeyTab, kKeyShiftTab, kKeyShiftTab}) {
        m.pushKey(k);
        resume();
        modes.push_back(app->settings[kDisplayMode]);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0, 3, 2}));
    // Mode 3 shows the notes heading.
    m.pushKey(kKeyTab);
    resume();
    EXPECT_NE(m.line(6).find("Notes"), std::string::npos) << m.line(6);
}

TEST_F(Browse, DateFormatChangesOnlyOnADoubleY) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    m.pushKey('y');
    resume();
    EXPECT_EQ(app->settings[kDateFormat], 0);
    m.pushKeys({kKeyDown, 'y'});   // another key breaks the double press
    resume();
    EXPECT_EQ(app->settings[kDateFormat], 0);
    m.pushKeys({'y', 'y'});
    resume();
    EXPECT_EQ(app->settings[kDateFormat], 1);
    EXPECT_TRUE(onScreen("26-12-20")) << m.screenText();
}

TEST_F(Browse, UpOnTheFirstFileWrapsOnlyWhenTheListFitsOnOneScreen) {
    someFiles();
    m.pushKeys({kKeyDown, kKeyUp, kKeyUp});
    start();
    EXPECT_EQ(files().highlight, files().count() - 1);

    for (int i = 0; i < 40; ++i) file("WORK/F" + std::to_string(i) + ".TXT");
    m.pushKeys({'\\', kKeyHome, kKeyUp});
    resume();
    EXPECT_GT(files().count(), app->window.layout.filesPerScreen);
    EXPECT_EQ(files().highlight, 0);
}

TEST_F(Browse, HomeThreeTimesInAMultiColumnMode) {
    for (int i = 0; i < 200; ++i) file("WORK/F" + std::to_string(1000 + i) + ".TXT");
    m.pushKeys({kKeyDown, kKeyTab, kKeyTab});   // five columns
    start();
    const FileLayout& l = app->window.layout;
    ASSERT_EQ(l.columns, 5);
    // Two screens down, then into the third column.
    m.pushKeys({kKeyPgDn, kKeyPgDn, kKeyRight, kKeyRight, kKeyDown, kKeyDown});
    resume();
    int before = files().highlight;
    int column = (before - files().top) / l.rowsPerColumn;
    ASSERT_GE(column, 1);
    ASSERT_GT(before % l.rowsPerColumn, 0);
    m.pushKey(kKeyHome);
    resume();
    EXPECT_EQ(files().highlight, files().top + column * l.rowsPerColumn);   // top of the column
    int topOfColumn = files().highlight;
    m.pushKey(kKeyHome);
    resume();
    EXPECT_EQ(files().highlight, std::max(0, topOfColumn - l.filesPerScreen));   // one screen up
    m.pushKey(kKeyHome);
    resume();
    EXPECT_EQ(files().highlight, 0);   // the first file
}

TEST_F(Browse, CtrlRightIntoADirectoryAndCtrlLeftBackHighlightsIt) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    for (int i = 0; i < files().count() && highlighted() != "SRC"; ++i) {
        m.pushKey(kKeyDown);
        resume();
    }
    ASSERT_EQ(highlighted(), "SRC");
    m.pushKey(kKeyCtrlRight);
    resume();
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK\\SRC"));
    EXPECT_TRUE(onScreen("INNER   .C"));
    m.pushKey(kKeyCtrlLeft);
    resume();
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(highlighted(), "SRC");
}

// A host directory deeper than a DOS path can reach cannot be listed: the
// DOS error says so, and the list and the path stay as they were. (A run
// whose keys end inside a box stops there: the box is read in a first run,
// what follows its closing in a second.)
TEST_F(Browse, CtrlRightIntoADirectoryBeyondTheLongestDosPathSaysWhyAndStays) {
    const std::string inside = deepTree();
    // <PARENT>, GGGGGGGG, F.TXT: directories first.
    const std::vector<uint16_t> keys = {kKeyDown, kKeyCtrlRight};
    m.pushKeys({keys[0], keys[1]});
    start(inside);
    EXPECT_TRUE(onScreen("Can't read directory GGGGGGGG")) << m.screenText();
    EXPECT_TRUE(onScreen("Path not found"));
    app.reset();
    m.pushKeys({keys[0], keys[1], kKeyEnter});
    start(inside);
    EXPECT_FALSE(onScreen("Path not found"));
    EXPECT_EQ(app->start.currentPath, inside);
    EXPECT_EQ(files().count(), 3);
    EXPECT_EQ(highlighted(), "GGGGGGGG");
    EXPECT_TRUE(onScreen("F       .TXT"));
    EXPECT_TRUE(onScreen("<PARENT>"));
    // DOS stays in the directory shown.
    std::string dos;
    m.getCurrentDir(0, dos);
    EXPECT_EQ("C:\\" + dos, inside);
}

// Seven levels of eight-character names make a DOS path of 65 characters,
// which DOS holds: the deepest level lists like any other (its listing
// pattern, "\*.*" added, reaches beyond 67 characters).
TEST_F(Browse, SevenLevelsOfEightCharacterNamesAreListed) {
    std::string deep;
    for (const char* d : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGGG"}) {
        deep += (deep.empty() ? "" : "/") + std::string(d);
        subdir(deep);
    }
    file(deep + "/INSIDE.TXT");
    std::string parent = "C:\\" + deep.substr(0, deep.rfind('/'));
    std::replace(parent.begin(), parent.end(), '/', '\\');
    m.pushKeys({kKeyDown, kKeyCtrlRight});   // <PARENT>, GGGGGGGG
    start(parent);
    EXPECT_EQ(app->start.currentPath, parent + "\\GGGGGGGG");
    EXPECT_TRUE(onScreen("INSIDE  .TXT")) << m.screenText();
    EXPECT_TRUE(onScreen("<PARENT>"));
    EXPECT_EQ(files().fileCount(), 1);
}

// Started with a directory no DOS path reaches (what kvt hands over when it
// is started inside one), the program says why and opens the nearest
// directory above it.
TEST_F(Browse, StartedBeyondTheLongestDosPathSaysWhyAndOpensAboveIt) {
    const std::string inside = deepTree();
    const std::string target = inside + "\\GGGGGGGG";
    start("C:\\", {target});
    EXPECT_TRUE(onScreen("Can't read directory GGGGGGGG")) << m.screenText();
    EXPECT_TRUE(onScreen("Path not found"));
    app.reset();
    m.pushKeys({kKeyEnter, kKeyDown});
    start("C:\\", {target});
    EXPECT_EQ(app->start.currentPath, inside);
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE")) << m.screenText();
    EXPECT_TRUE(onScreen("F       .TXT"));
}

// Unreadable directories: as root, mode 000 stops nobody, so the program
// runs in a child process that gave up root first (the directory then
// really is unreadable for it). The child reports what it saw.
struct Unreadable : Browse {
    void SetUp() override {
        someFiles();
        subdir("WORK/LOCKED");
        file("WORK/LOCKED/SECRET.TXT");
        chmod((dir.path() + "/WORK/LOCKED").c_str(), 0);
        chmod(dir.path().c_str(), 0755);
    }
    void TearDown() override { chmod((dir.path() + "/WORK/LOCKED").c_str(), 0755); }
    // Runs body as an unprivileged user when this is root; body returns ""
    // when all held, else what went wrong.
    void asUser(const std::function<std::string()>& body) {
        if (geteuid() != 0) {
            EXPECT_EQ(body(), "");
            return;
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            std::string out;
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                out = "SKIP cannot give up root";
            else if (DIR* d = opendir((dir.path() + "/WORK/LOCKED").c_str())) {
                closedir(d);
                out = "SKIP the directory stays readable";
            } else
                out = body();
            if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
            _exit(0);
        }
        close(fds[1]);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
        if (got.rfind("SKIP", 0) == 0) GTEST_SKIP() << got;
        EXPECT_EQ(got, "");
    }
    static std::string check(bool ok, const std::string& what, const std::string& screen) {
        return ok ? std::string() : what + "\n" + screen + "\n";
    }
};

TEST_F(Unreadable, EnteringItSaysAccessDeniedAndTheListStays) {
    asUser([this] {
        std::string bad;
        // <PARENT>, LOCKED, SRC: directories first.
        m.pushKeys({kKeyDown, kKeyCtrlRight});
        start();
        bad += check(onScreen("Can't read directory LOCKED"), "no message", m.screenText());
        bad += check(onScreen("Access denied"), "no DOS error", m.screenText());
        app.reset();
        m.pushKeys({kKeyDown, kKeyCtrlRight, kKeyEnter});
        start();
        bad += check(app->start.currentPath == "C:\\WORK", "path moved: " + app->start.currentPath, "");
        bad += check(highlighted() == "LOCKED", "highlight moved", m.screenText());
        bad += check(onScreen("Current Path>C:\\WORK") && onScreen("MAIN    .C"), "window changed", m.screenText());
        return bad;
    });
}

TEST_F(Unreadable, StartedInsideItSaysWhyAndOpensAboveIt) {
    asUser([this] {
        std::string bad;
        start("C:\\", {"C:\\WORK\\LOCKED"});
        bad += check(onScreen("Can't read directory LOCKED") && onScreen("Access denied"), "no message",
                     m.screenText());
        app.reset();
        m.pushKeys({kKeyEnter, kKeyDown});
        start("C:\\", {"C:\\WORK\\LOCKED"});
        bad += check(app->start.currentPath == "C:\\WORK", "opened " + app->start.currentPath, "");
        bad += check(onScreen("Current Path>C:\\WORK") && onScreen("MAIN    .C"), "window", m.screenText());
        return bad;
    });
}

TEST_F(Browse, F10WithASpecOfTwoPatterns) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    m.pushKeys({kKeyF10, kKeyEnd, kKeyBackspace, kKeyBackspace, kKeyBackspace});
    m.pushText("*.c;*.h\r");
    m.pushKey(kKeyEnter);   // the attribute dialog as it stands
    resume();
    EXPECT_EQ(app->settings.fileSpec, "*.C:*.H");
    std::vector<std::string> names;
    for (const FileRecord& r : files().rec) names.push_back(r.dotted());
    EXPECT_EQ(names, (std::vector<std::string>{"..", "SRC", "DEFS.H", "MAIN.C"}));   // directories first
}

TEST_F(Browse, CapacityMessageWithFiftyFilesAndSixty) {
    for (int i = 0; i < 60; ++i) file("WORK/F" + std::to_string(i) + ".TXT");
    start("C:\\WORK", {"/F=50"});
    EXPECT_TRUE(onScreen("Can't show all files - restart")) << m.screenText();
    EXPECT_TRUE(onScreen("with /F=#### to adjust capacity."));
    app.reset();
    m.pushKeys({kKeyEnter, kKeyDown});
    start("C:\\WORK", {"/F=50"});
    EXPECT_EQ(files().count(), 50);
    EXPECT_FALSE(onScreen("Can't show all files"));
}

// The directory capacity message with the switch set low; with no switch a
// tree of 1,001 directories (once beyond the default) needs no message.
TEST_F(Browse, DirectoryCapacityMessageWithASmallSwitchAndNoneByDefault) {
    for (int i = 0; i < 40; ++i) subdir("WORK/D" + std::to_string(i));
    start("C:\\WORK", {"/D=30"});
    EXPECT_TRUE(onScreen("Can't show all directories - restart")) << m.screenText();
    EXPECT_TRUE(onScreen("with /D=#### to adjust capacity."));
    app.reset();
    for (int i = 40; i < 1001; ++i) subdir("WORK/D" + std::to_string(i));
    m.launcherBlock()[kv::block::kVideoMode] = 1;   // no title box
    start("C:\\WORK");
    EXPECT_FALSE(onScreen("Can't show all directories")) << m.screenText();
    EXPECT_EQ(app->tree.count(), 1 + 2 + 1001);
    EXPECT_EQ(files().count(), 1 + 1001);
}

TEST_F(Browse, EscAndTheExitDialogEndThroughTheExitPath) {
    someFiles();
    m.pushKeys({kKeyDown, kKeyEsc});
    start();
    EXPECT_FALSE(exited);
    EXPECT_TRUE(onScreen("Exit Now?")) << m.screenText();
    app.reset();
    m.pushKeys({kKeyDown, kKeyEsc, 'y'});
    start();
    EXPECT_TRUE(exited);
    const uint8_t* p = m.launcherBlock();
    // The word before P: (rows - 1) x 256 + 39.
    EXPECT_EQ(kv::blockWord(p, kvp::block::kScreenWord), 24 * 256 + 39);
    // The hand-off buffer says: nothing to run.
    EXPECT_EQ(p[kvp::block::kHandOff], 0x0D);
}

TEST_F(Browse, ExitDialogNoStaysInTheProgram) {
    someFiles();
    m.pushKeys({kKeyDown, 'q', 'n'});
    start();
    EXPECT_FALSE(exited);
    EXPECT_FALSE(onScreen("Exit Now?"));
}

TEST_F(Browse, StartUpTargetDirectoryWithAFileSpec) {
    someFiles();
    m.pushKey(kKeyDown);
    start("C:\\", {"*.C", "C:\\WORK\\SRC"});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK\\SRC"));
    EXPECT_TRUE(onScreen("INNER   .C"));
}

TEST_F(Browse, StartUpTargetFileIsHighlightedInItsDirectory) {
    someFiles();
    // Once the scan of C: is over the target file opens in the viewer: Esc
    // leaves it, then Down.
    m.pushWait(100);
    m.pushKeys({kKeyEsc, kKeyDown});
    start("C:\\", {"WORK\\MAIN.C"});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    ASSERT_GT(files().highlight, 0);
    EXPECT_EQ(files().at(files().highlight - 1).dotted(), "MAIN.C");   // then Down
}

TEST_F(Browse, RestartComesBackToTheHighlightedFileAndIgnoresTheTarget) {
    someFiles();
    uint8_t* p = m.launcherBlock();
    const std::string last = "C:\\WORK\\NOTES.DOC";
    kv::setBlockString(p, kvp::block::kFilePath, kvp::block::kPathSize, last);
    p[kvp::block::kVideoMode] = 1;   // a restart after a hand-off
    m.pushWait(100);                 // once the scan of C: is over,
    m.pushKey(kKeyEsc);              // no note for its first stored tree
    start("C:\\", {"C:\\WORK\\SRC"});
    EXPECT_EQ(app->start.currentPath, "C:\\WORK");
    EXPECT_EQ(highlighted(), "NOTES.DOC");
    EXPECT_FALSE(onScreen("KARNOVA v3.20 "));   // no title box after a hand-off
    EXPECT_EQ(p[kvp::block::kFilePath], 0);                      // the hand-off fields are cleared once read
}

TEST_F(Browse, TheClockRunsWhileTheProgramWaits) {
    someFiles();
    m.setTime(13, 5, 0);
    m.pushKey(kKeyDown);
    m.pushWait(61000);
    start();
    EXPECT_NE(m.line(2).find(" 1:06 pm"), std::string::npos) << m.line(2);
}

TEST_F(Browse, TaggedFilesAskHilightedOrTaggedExceptInImmediateMode) {
    someFiles();
    m.pushKeys({kKeyDown, kKeyHome, kKeyDown, kKeyDown, kKeySpace, 'c'});   // <PARENT>, SRC, DEFS.H
    start();
    EXPECT_EQ(files().taggedCount(), 1);
    EXPECT_EQ(app->loop.menuLevel(), 2);
    EXPECT_EQ(m.line(1).substr(0, 13), "Copy Options:") << m.line(1);
    EXPECT_NE(m.line(1).find("Hilighted"), std::string::npos);
    EXPECT_NE(m.line(2).find("All files with tags"), std::string::npos) << m.line(2);   // starts on Tagged
    m.pushKeys({kKeyEsc, 'i', 'c'});
    resume();
    EXPECT_EQ(app->settings[kMode], 1);
    EXPECT_EQ(app->loop.menuLevel(), 1);   // the choice was taken at once
    EXPECT_NE(m.line(24).find("Tagged:"), std::string::npos) << m.line(24);
}

TEST_F(Browse, FindRefreshDropsFilesThatVanished) {
    someFiles();
    m.pushKey(kKeyDown);
    start();
    int before = files().count();
    std::filesystem::remove(dir.path() + "/WORK/NOTES.DOC");
    m.pushKeys({'f', 'r'});
    resume();
    EXPECT_EQ(files().count(), before - 1);
    uint8_t n[11];
    toName11("NOTES.DOC", n);
    EXPECT_EQ(files().findName(n), -1);
    EXPECT_FALSE(onScreen("Refreshing Files..."));
    EXPECT_EQ(app->loop.menuLevel(), 1);
}

// Sizes of files that together pass 4 GiB: each line keeps its 32-bit field
// (a file of 4 GiB or more shows 4,294,967,295), the totals line sums the
// fields in full. The files are sparse, so the fixture takes no disk space.
TEST_F(Browse, TotalsPassFourGibibytesWhole) {
    struct Case {
        std::vector<uint64_t> sizes;
        const char* total;
    };
    const Case cases[] = {
        {{3750000000u, 3750000000u, 3750000000u, 3750000000u}, "15,000,000,000"},
        {{5ull << 30, 6ull << 30, 4ull << 30, 1000}, "12,884,902,885"},   // 3 x 4,294,967,295 + 1,000
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.path() + "/WORK");
        subdir("WORK");
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string rel = "WORK/BIG" + std::to_string(i) + ".DAT";
            file(rel, "");
            std::filesystem::resize_file(dir.path() + "/" + rel, c.sizes[i]);
        }
        app.reset();
        m.pushKey(kKeyDown);
        start();
        ASSERT_FALSE(exited);
        // The totals row with each run of blanks made one.
        auto totals = [this] {
            std::string out;
            for (char ch : m.line(24))
                if (ch != ' ' || out.empty() || out.back() != ' ') out.push_back(ch);
            return out;
        };
        EXPECT_NE(totals().find(std::string("Files: 4 Size: ") + c.total + " "), std::string::npos) << totals();
        if (c.sizes[0] > 0xFFFFFFFFu) {
            EXPECT_TRUE(onScreen("4,294,967,295")) << m.screenText();
        }
        // Every file tagged: the tagged total is the same whole sum.
        m.pushKeys({'t', 'a'});
        resume();
        EXPECT_NE(totals().find(std::string("Tagged: 4 Size: ") + c.total), std::string::npos) << totals();
    }
}

// A capacity message at start-up stands over the file window, which is
// drawn before it: the menu line, the path and the files are behind the box.
TEST_F(Browse, StartUpMessagesShowOverTheFileWindow) {
    struct Case {
        const char* message;
        int files, dirs;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"Can't show all files - restart", 60, 0, {"/F=50"}},
        {"Can't show all directories - restart", 0, 30, {"/D=24"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.path() + "/WORK");
        subdir("WORK");
        for (int i = 0; i < c.files; ++i) file("WORK/F" + std::to_string(i) + ".TXT");
        for (int i = 0; i < c.dirs; ++i) subdir("WORK/D" + std::to_string(i));
        app.reset();
        std::fill(m.videoBuffer(), m.videoBuffer() + m.columns() * m.rows(), uint16_t(0x0720));   // a blank screen
        start("C:\\WORK", c.args);
        ASSERT_TRUE(onScreen(c.message)) << m.screenText();
        EXPECT_EQ(m.line(1).substr(0, 14), "Attrib  Copy  ") << m.screenText();
        EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
        EXPECT_NE(m.line(24).find("Files:"), std::string::npos) << m.screenText();
        EXPECT_TRUE(onScreen(c.files ? "F0      .TXT" : " D0        ")) << m.screenText();
        // The box closes onto the window it covered.
        m.pushKey(kKeyEnter);
        resume();
        EXPECT_FALSE(onScreen(c.message)) << m.screenText();
        EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
    }
}

// A damaged directory found by the scan at start-up: its "Directory Error"
// stands over the file window of the floppy too.
TEST_F(Browse, StartUpDirectoryErrorShowsOverTheFileWindow) {
    const std::string image = dir.path() + "/f.img";
    ASSERT_EQ(std::system(("mkfs.fat -F 12 -C " + image + " 1440 >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("mmd -i " + image + " ::P ::Q").c_str()), 0);
    std::fstream img(image, std::ios::in | std::ios::out | std::ios::binary);
    // P's first entry (in its first cluster) is no "." any more. A 1.44 MB
    // floppy's root starts at sector 19 and its cluster 2 at sector 33.
    std::vector<char> root(512);
    img.seekg(19 * 512);
    img.read(root.data(), 512);
    uint16_t cluster = 0;
    for (size_t e = 0; e + 32 <= root.size(); e += 32)
        if (std::string(root.data() + e, 11) == "P          ") cluster = uint16_t(uint8_t(root[e + 26]) | uint8_t(root[e + 27]) << 8);
    ASSERT_GE(cluster, 2);
    img.seekp((33 + cluster - 2) * 512);
    img.put('Z');
    img.close();
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";A: " + image));
    m.selectDrive(0);
    start("A:\\");
    ASSERT_TRUE(onScreen("Directory Error")) << m.screenText();
    EXPECT_TRUE(onScreen("P lacks a directory pointer")) << m.screenText();
    EXPECT_EQ(m.line(1).substr(0, 14), "Attrib  Copy  ") << m.screenText();
    EXPECT_TRUE(onScreen("Current Path>A:\\")) << m.screenText();
    EXPECT_NE(m.line(24).find("Files:"), std::string::npos) << m.screenText();
}

// A terminal decides its rows itself, so there is one video mode and Ctrl+V
// says there is no other, at 25 rows and at 50, with a VIDEO.KAR or not.
TEST_F(Browse, CtrlVOnATerminalSaysThereIsNoOtherMode) {
    someFiles();
    dir.write("KARNOVA/VIDEO.KAR", "VGA25\r\nVGA50\r\n3 43 80 1112 1201\r\n");
    m.pushKey(kKeyDown);
    start();
    ASSERT_FALSE(exited);
    ASSERT_EQ(app->screen.modes().size(), 1u);
    for (int rows : {25, 50}) {
        SCOPED_TRACE(rows);
        if (rows != m.rows()) {
            m.pushResize(rows);
            m.pushKey(kKeyDown);
            resume();
            ASSERT_EQ(m.rows(), rows);
            ASSERT_EQ(app->screen.rows(), rows);
        }
        m.pushKey(kKeyCtrlV);
        resume();
        EXPECT_TRUE(onScreen("No EGA/VGA detected")) << m.screenText();
        EXPECT_EQ(app->screen.rows(), rows) << "the rows stay the terminal's";
        m.pushKey(kKeyEsc);
        resume();
        EXPECT_FALSE(onScreen("No EGA/VGA detected"));
        EXPECT_TRUE(onScreen("Current Path>C:\\WORK"));
    }
}

// Host names made of code page 437 letters show as themselves, upper-cased
// in the code page, where each letter has a capital there (über.txt is
// ÜBER.TXT); naïve.txt keeps an alias, since ï has none.
TEST_F(Browse, CodePage437HostNamesShowAsThemselves) {
    file("WORK/\xc3\xbc" "ber.txt", "u");
    file("WORK/na\xc3\xafve.txt", "n");
    subdir("WORK");
    m.pushKey(kKeyDown);
    start();
    EXPECT_GT(rowOf("\x9A" "BER    .TXT"), 0) << m.screenText();   // Ü is 9Ah
    std::vector<std::string> names;
    for (int i = 0; i < files().count(); ++i) names.push_back(files().at(i).dotted());
    EXPECT_NE(std::find(names.begin(), names.end(), "\x9A" "BER.TXT"), names.end());
    const auto alias = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind("NAVE", 0) == 0 && n.find('~') != std::string::npos;
    });
    ASSERT_NE(alias, names.end());
    EXPECT_GT(rowOf(alias->substr(0, alias->find('.'))), 0);
}
