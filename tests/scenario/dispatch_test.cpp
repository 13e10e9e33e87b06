#include <filesystem>
#include <fstream>

#include "scenario/scenario.h"
#include "support/fat_images.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct Dispatch : Scenario {
    std::vector<uint16_t> calls;   // what the seams were called with

    void someFiles() {
        file("WORK/A.TXT");
        file("WORK/B.TXT");
        file("WORK/C.TXT");
        file("WORK/D.TXT");
        subdir("WORK/SRC");
        file("WORK/SRC/INNER.C");
        subdir("WORK");
    }
    // Starts past the title box (as the launcher does, with the program
    // path in the block).
    void begin() {
        const std::string program = "C:\\KARNOVA\\KV.EXE";
        kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, program);
        m.pushKey(kKeyDown);
        start();
        ASSERT_FALSE(exited);
        // Stand-ins that note how they were called.
        auto note = [this](Command id, std::function<uint16_t(const CommandCall&)> what) {
            app->commands.set(id, [this, what](const CommandCall& call) {
                calls.push_back(what(call));
                return CommandResult::done();
            });
        };
        note(Command::DosGateway, [](const CommandCall& c) { return uint16_t(0xF300 | (c.key & 0xFF)); });
        note(Command::Erase, [](const CommandCall&) { return uint16_t(0xF7); });
        note(Command::ChangeDisk, [](const CommandCall& c) { return c.key; });
        note(Command::View, [](const CommandCall&) { return uint16_t('V'); });
        note(Command::Attrib, [](const CommandCall&) { return uint16_t('A'); });
    }
};

}  // namespace

TEST_F(Dispatch, DoublePressNeedsTheSameKeyTwiceInARow) {
    someFiles();
    begin();
    struct Case {
        std::vector<uint16_t> keys;
        int dateFormat;
    };
    const Case cases[] = {
        {{'y'}, 0}, {{'y', 'y'}, 1}, {{'y', kKeyDown, 'y'}, 0}, {{'y', ';', 'y'}, 0}, {{'y', kKeyRight, 'y'}, 0},
        {{'y', 'y', 'y', 'y'}, 2},
    };
    for (const Case& c : cases) {
        app->settings[kDateFormat] = 0;
        keys({kKeyEsc, kKeyEsc});   // stay, then start from a clean count
        keys({'n'});
        for (uint16_t k : c.keys) keys({k});
        EXPECT_EQ(app->settings[kDateFormat], c.dateFormat) << c.keys.size();
    }
}

TEST_F(Dispatch, SubmenuIgnoresF3AndF7ButEscReturns) {
    someFiles();
    begin();
    keys({'t'});
    ASSERT_EQ(app->loop.menuLevel(), 2);
    EXPECT_EQ(m.line(1).substr(0, 12), "Tag Options:") << m.line(1);
    keys({kKeyF3, kKeyF7, keyAltF(2)});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(app->loop.menuLevel(), 2);
    keys({kKeyEsc});
    EXPECT_EQ(app->loop.menuLevel(), 1);
    EXPECT_FALSE(onScreen("Exit Now?"));
    EXPECT_EQ(app->loop.menuItem(), 10);   // back on Tag
    keys({kKeyF3, kKeyF7});
    EXPECT_EQ(calls, (std::vector<uint16_t>{0xF300, 0xF7}));
}

TEST_F(Dispatch, LIsLowInTheTagMenuAndChangeDiskElsewhere) {
    someFiles();
    kvtest::TempDir other;
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + other.path()));
    m.selectDrive(2);
    begin();
    highlight("C.TXT");
    keys({'t', 'l'});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"C.TXT", "D.TXT"}));
    EXPECT_EQ(app->loop.menuLevel(), 1);   // the command ended the submenu
    EXPECT_TRUE(calls.empty());
    keys({'l'});
    EXPECT_EQ(calls, (std::vector<uint16_t>{kKeyF6}));
    // Shift+D names drive D.
    m.pushKey(0x2044, 0x02);
    resume();
    EXPECT_EQ(calls.back(), 'D');
    // A letter that names no drive (Caps Lock on a terminal that reports it
    // shifted) is its command: Shift+T opens the Tag menu.
    const size_t before = calls.size();
    m.pushKey(0x1454, 0x02);
    resume();
    EXPECT_EQ(calls.size(), before);
    EXPECT_EQ(app->loop.submenu(), Submenu::Tag);
    keys({kKeyEsc});
    // In the Notes menu L is no command: it changes the disk too.
    keys({'n', 'l'});
    EXPECT_EQ(calls.back(), kKeyF6);
}

TEST_F(Dispatch, TagMenuCommands) {
    someFiles();
    begin();
    highlight("B.TXT");
    keys({'t', 'h'});   // High: above the highlight only
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT"}));
    keys({'t', 'i'});   // Invert
    EXPECT_EQ(tagged(), (std::vector<std::string>{"B.TXT", "C.TXT", "D.TXT"}));
    for (int i = 0; i < files().count(); ++i)
        if (files().at(i).dotted() == "A.TXT") files().setTag(i, kRetagged);
    keys({'t', 'c'});   // C is Untag here; the retag mark stays
    EXPECT_TRUE(tagged().empty());
    keys({'t', 'r'});
    EXPECT_EQ(tagged(), (std::vector<std::string>{"A.TXT"}));
    keys({'t', 'u', 't', 'u', 't', 'r'});   // a second Untag clears the retag mark too
    EXPECT_TRUE(tagged().empty());
}

TEST_F(Dispatch, ViewNeedsAPlainFile) {
    subdir("WORK/ONE");
    subdir("WORK/TWO");
    subdir("WORK");
    begin();
    keys({'v'});
    EXPECT_TRUE(calls.empty());
    file("WORK/X.TXT");
    keys({'\\', 'v'});
    EXPECT_EQ(calls, (std::vector<uint16_t>{'V'}));
}

TEST_F(Dispatch, UniqueExitKeyTakesOverFromEsc) {
    someFiles();
    begin();
    app->settings[kUseUniqueExitKey] = 1;
    keys({kKeyEsc});
    EXPECT_FALSE(onScreen("Exit Now?"));
    EXPECT_FALSE(exited);
    m.pushWait(1500);
    keys({kKeyAltX});   // the script ends while the box waits
    EXPECT_TRUE(onScreen("Exit Now?")) << m.screenText();

    app.reset();
    calls.clear();
    begin();
    app->settings[kUseUniqueExitKey] = 1;
    keys({kKeyEsc, kKeyAltX, 'y'});
    EXPECT_TRUE(exited);
}

TEST_F(Dispatch, EnterOnAPlainFileInDelayAndImmediateMode) {
    someFiles();
    begin();
    highlight("A.TXT");
    keys({kKeyEnter});   // Delay: the highlighted menu item, Attrib
    EXPECT_EQ(calls, (std::vector<uint16_t>{'A'}));
    calls.clear();
    keys({'i', kKeyEnter});   // Immediate: the DOS gateway, told it was Enter
    EXPECT_EQ(calls, (std::vector<uint16_t>{0xF30D}));
    highlight("SRC");
    keys({kKeyEnter});   // Immediate on a directory: into it
    EXPECT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
}

TEST_F(Dispatch, AKeyNotTakenIsHandledOnceByTheLoop) {
    someFiles();
    begin();
    int views = 0;
    app->commands.set(Command::View, [&](const CommandCall&) {
        ++views;
        return CommandResult::passKey(kKeyTab);
    });
    keys({'v'});
    EXPECT_EQ(views, 1);
    EXPECT_EQ(app->settings[kDisplayMode], 1);   // Tab was done once
    // A handler that never takes its key is not called for ever.
    app->commands.set(Command::View, [&](const CommandCall&) {
        ++views;
        return CommandResult::passKey('V');
    });
    keys({'v'});
    EXPECT_EQ(views, 3);
}

TEST_F(Dispatch, ExitToWhereAndTheOriginalDirectory) {
    someFiles();
    begin();
    app->settings[kSaveCommands] = 1;
    highlight("SRC");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\SRC");
    m.pushWait(1500);
    keys({kKeyEsc});   // the script ends while the box waits
    EXPECT_TRUE(onScreen("Exit To Where?")) << m.screenText();
    EXPECT_FALSE(onScreen("Exit Now?"));

    app.reset();
    begin();
    app->settings[kSaveCommands] = 1;
    highlight("SRC");
    keys({kKeyCtrlRight, kKeyEsc, 'o'});
    EXPECT_TRUE(exited);
    std::string cwd;
    m.getCurrentDir(3, cwd);
    EXPECT_EQ(cwd, "WORK");
    const std::string cmd = dir.path() + "/KARNOVA/karnova.cmd";   // new host files get lower-case names
    ASSERT_TRUE(std::filesystem::exists(cmd));
    EXPECT_EQ(std::filesystem::file_size(cmd), size_t(kvp::block::kCommandFileSize));
}

// The history saved at exit replaces the old file whole or not at all: on
// a full floppy the old KARNOVA.CMD stays as it was.
TEST_F(Dispatch, AHistoryThatDoesNotFitKeepsTheOldFileWhole) {
    fattest::TempDir tmp;
    const fattest::Image img = fattest::makeImage(tmp, fattest::Kind::Floppy12);
    kvtest::mountHost(m, dir.path(), 2, "", "D: " + img.file);
    kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, "D:\\KV.EXE");
    const std::string old = "the old history";
    auto put = [&](const std::string& path, const std::string& data) {
        int h = -1;
        uint32_t done = 0;
        ASSERT_EQ(m.create(path, 0, h), 0) << path;
        ASSERT_EQ(m.write(h, data.data(), uint32_t(data.size()), done), 0);
        ASSERT_EQ(m.close(h), 0);
    };
    put("D:\\KARNOVA.CMD", old);
    fattest::fillDisk(m, "D:\\FILL");

    someFiles();
    m.pushKey(kKeyDown);
    start();
    ASSERT_FALSE(exited);
    app->settings[kSaveCommands] = 1;
    app->settings[kExitTo] = 1;
    keys({'q'});
    ASSERT_TRUE(exited);
    const fattest::RunResult back = fattest::mtype(img, "KARNOVA.CMD");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.output, old);
    EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;
}

TEST_F(Dispatch, ExitToCurrentStaysInTheDirectoryAndWritesNoHistoryWithSaveCommandsOff) {
    someFiles();
    begin();
    app->settings[kSaveCommands] = 0;
    app->settings[kExitTo] = 1;
    highlight("SRC");
    keys({kKeyCtrlRight, 'q'});
    EXPECT_TRUE(exited);
    std::string cwd;
    m.getCurrentDir(3, cwd);
    EXPECT_EQ(cwd, "WORK\\SRC");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/KARNOVA/karnova.cmd"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/KARNOVA/KARNOVA.CMD"));
}

TEST_F(Dispatch, ChoiceRunsTheCommandWithTheSingleItemFlag) {
    someFiles();
    begin();
    std::vector<bool> single;
    app->commands.set(Command::Copy, [&](const CommandCall& call) {
        single.push_back(call.singleItem);
        EXPECT_EQ(call.singleItem, app->loop.singleItem());
        EXPECT_EQ(call.viewFlags & kViewCopy, kViewCopy);
        return CommandResult::done();
    });
    highlight("A.TXT");
    keys({kKeySpace, 'c', 'h', 'c', 't', 'c', kKeyEsc, kKeyHome});
    EXPECT_EQ(single, (std::vector<bool>{true, false}));
    EXPECT_EQ(app->loop.menuLevel(), 1);
    EXPECT_EQ(app->loop.menuItem(), 1);
    EXPECT_EQ(app->loop.viewFlags(), 0);
}

// Each direct key runs its command from the registry, at both menu levels
// where the key table says so, told which key ran it.
TEST_F(Dispatch, DirectKeysRunTheirCommands) {
    someFiles();
    begin();
    struct Case {
        uint16_t key;
        Command command;
        uint16_t told;   // the key the command is handed
    } cases[] = {
        {kKeyF5, Command::Rearrange, kKeyF5},
        {kKeyF8, Command::LastDirectory, kKeyF8},
        {kKeyF11, Command::LogAllFiles, kKeyF11},
        {kKeyCtrlF10, Command::LogAllFiles, kKeyCtrlF10},
        {kKeyF12, Command::LogCurrentDisk, kKeyF12},
        {kKeyCtrlF2, Command::LogCurrentDisk, kKeyCtrlF2},
        {kKeyCtrlF8, Command::Compare, kKeyCtrlF8},
        {0x1414, Command::DateTime, 0x1414},             // Ctrl+T
        {kKeyAltEnter, Command::ReadAssociations, kKeyAltEnter},
        {kKeyAltX, Command::AltJump, kKeyAltX},
        {kKeyF1, Command::HelpTopics, kKeyF1},
        {kKeyF7, Command::Erase, kKeyF7},
        {kKeyDel, Command::Erase, kKeyDel},
        {kKeyCtrlDel, Command::Erase, kKeyCtrlDel},
        {kKeyF6, Command::ChangeDisk, kKeyF6},                       // F6: ask for the drive
        {kKeyAltBackslash, Command::ChangeDisk, kKeyAltBackslash},   // the current disk again
        {kKeyAltSlash, Command::ChangeDisk, kKeyAltSlash},
        {'q', Command::Exit, 'Q'},
        {'x', Command::DosGateway, 'X'},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> told;
        app->commands.set(c.command, [&told](const CommandCall& call) {
            told.push_back(call.key);
            return CommandResult::done();
        });
        keys({c.key});
        EXPECT_EQ(told, (std::vector<uint16_t>{c.told})) << std::hex << c.key;
        app->commands.unbuilt(c.command);
    }
    // F1 in a submenu asks for the topic of the highlighted item.
    std::vector<int> topics;
    app->commands.set(Command::HelpTopic, [&topics](const CommandCall& call) {
        topics.push_back(call.number);
        return CommandResult::done();
    });
    keys({'n', kKeyRight, kKeyF1});
    EXPECT_EQ(topics, (std::vector<int>{13 + 1}));
}

// The sort level counts F2 presses in a row; a cancelled dialog keeps it.
TEST_F(Dispatch, SortLevelAdvancesUnlessTheDialogIsCancelled) {
    someFiles();
    begin();
    std::vector<int> levels;
    bool cancel = false;
    app->commands.set(Command::SortDialog, [&](const CommandCall& call) {
        levels.push_back(call.number);
        return cancel ? CommandResult::cancelled() : CommandResult::done();
    });
    keys({kKeyF2, kKeyF2});
    cancel = true;
    keys({kKeyF2});
    cancel = false;
    keys({kKeyF2, kKeyDown, kKeyF2});
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 2, 0}));
}
