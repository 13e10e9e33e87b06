/*
 * Runs the start-up and exit paths of App on a simulated DOS machine whose drive C: is a temporary
 * host directory, and checks the settings, start values, screen and launcher block they leave. The
 * switch tests need no machine: they send arguments through applyArgument and then clampCapacities
 * and compare one entry. The App tests share a fixture that mounts the directory and makes the
 * block before an App is built. A test puts its files, block fields or memory limit in place
 * before it calls startup, because that call reads them. Endings arrive as ProgramExit exceptions,
 * after which the block and the screen are inspected.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/startup.h"
#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/test_machine.h"
#include "support/watchdog.h"

namespace {

using kv::App;
using kv::ProgramExit;

// ---------------------------------------------------------------- switches

struct SwitchCase {
    const char* arg;
    // One switch can set two entries: /N and /G set both the notes and the find-directories
    // capacity, so each has a row per entry.
    int entry;
    // Compared after clampCapacities has run, so /D=10 expects the lower limit 24 and not 10.
    int want;
};

// An entry's value: the capacities at full width, the others as stored.
int entryValue(const kv::Settings& s, int entry) {
    // A null pointer means the entry has no full-width slot, and the indexed value is read
    // instead.
    const int32_t* w = s.wide(entry);
    return w ? int(*w) : int(s[entry]);
}

TEST(Switches, ValuesAndClamps) {
    // K counts as a decimal thousand (2K is 2000), X starts a hexadecimal number (X1000 is 4096)
    // and commas are skipped. A too small /F is dropped, not raised: /F=49 leaves the default
    // 100000, while /D=10 becomes 24. The number 99999999999 does not fit 32 bits and must still
    // end at the ceiling of 1000000.
    const SwitchCase cases[] = {
        // The number syntax and the switches as DOS has them.
        {"/F=2K", kv::kFilesCapacity, 2000},        {"/F=X1000", kv::kFilesCapacity, 4096},
        {"/F=1,000", kv::kFilesCapacity, 1000},     {"/F=50", kv::kFilesCapacity, 50},
        {"/F=30", kv::kFilesCapacity, 100000},      {"/F=49", kv::kFilesCapacity, 100000},
        {"/D=10", kv::kDirsCapacity, 24},           {"/D:300", kv::kDirsCapacity, 300},
        {"/K=3", kv::kMacroKeysCapacity, 10},       {"/K=9000", kv::kMacroKeysCapacity, 5000},
        {"/U=100", kv::kMenuLineCapacity, 500},     {"/U=600", kv::kMenuLineCapacity, 600},
        {"/U=99999", kv::kMenuLineCapacity, 10000}, {"/N=2", kv::kNotesCapacity, 5},
        {"/N=2", kv::kFindDirsCapacity, 5},         {"/G=300", kv::kNotesCapacity, 300},
        {"/G=300", kv::kFindDirsCapacity, 300},
        // The ceilings for Linux disks.
        {"/F=99999", kv::kFilesCapacity, 99999},    {"/F=1M", kv::kFilesCapacity, 1000000},
        {"/F=1000001", kv::kFilesCapacity, 1000000}, {"/F=2M", kv::kFilesCapacity, 1000000},
        {"/F=99999999999", kv::kFilesCapacity, 1000000},
        {"/D=5000", kv::kDirsCapacity, 5000},       {"/D=250K", kv::kDirsCapacity, 250000},
        {"/D=1000000", kv::kDirsCapacity, 1000000}, {"/D=1000001", kv::kDirsCapacity, 1000000},
        {"/N=5000", kv::kNotesCapacity, 5000},      {"/N=100000", kv::kFindDirsCapacity, 100000},
        {"/N=100001", kv::kNotesCapacity, 100000},  {"/G=1M", kv::kFindDirsCapacity, 100000},
        // Other switches keep their 16384 ceiling.
        {"/T=99999", kv::kTagChar, 16384 % 255},
        {"/#=^", kv::kMacroSymbol, '#'},            {"/#=@", kv::kMacroSymbol, '@'},
        {"/#=", kv::kMacroSymbol, '#'},             {"/T=256", kv::kTagChar, 1},
        {"/T=3", kv::kTagChar, 3},                  {"/R=260", kv::kRetagChar, 5},
        {"/4", kv::kNoteType, 1},                   {"/6", kv::kNoteType, 2},
        {"/Y=0", kv::kEnhancedKeyboard, 0},         {"/Y=1", kv::kEnhancedKeyboard, 16},
        {"/H=0", kv::kHighSpeedDos, 0},             {"/H=0", kv::kHighSpeedOs2, 1},
        {"/L=E", kv::kLastDrive, 'E'},              {"/Q=5", kv::kFilesCapacity, 100000},
    };
    // Character switches are held to 16384 and then reduced modulo 255: /T=99999 gives 16384 - 64
    // * 255 = 64, /T=256 gives 1 and /R=260 gives 5. Each case starts from fresh defaults, so a
    // row such as /Q=5 shows that a switch left the files capacity alone.
    for (const SwitchCase& c : cases) {
        kv::Settings s;
        s.setDefaults();
        // Preset to a non-zero value so that /Y=0 has something to clear; /Y=1 is expected to
        // leave the 16 standing.
        s[kv::kEnhancedKeyboard] = 16;
        kv::StartupValues v;
        kv::applyArgument(kv::upperArg(c.arg), s, v);
        kv::clampCapacities(s);
        EXPECT_EQ(entryValue(s, c.entry), c.want) << c.arg;
    }
}

TEST(Switches, DefaultCapacitiesAndClampsOfConfiguredValues) {
    struct Case {
        int entry;
        int32_t configured;   // as a configuration file gives it; 0: not given
        int32_t want;
    };
    // Here a value below the floor is raised to it, unlike one from a switch: a configured 49
    // gives 50 files, while /F=49 falls back to 100000. Negative values take the same way up, so
    // -100000 directories become 24.
    const Case cases[] = {
        // Without a configuration file or a switch: room for a home directory.
        {kv::kFilesCapacity, 0, 100000},  {kv::kDirsCapacity, 0, 100000},
        {kv::kNotesCapacity, 0, 1000},    {kv::kFindDirsCapacity, 0, 10000},
        // The lower clamps stay DOS's.
        {kv::kFilesCapacity, 49, 50},     {kv::kFilesCapacity, -5, 50},
        {kv::kDirsCapacity, 23, 24},      {kv::kDirsCapacity, -100000, 24},
        {kv::kFindDirsCapacity, 4, 5},    {kv::kNotesCapacity, 0, 1000},
        {kv::kNotesCapacity, -1, 5},      {kv::kNotesCapacity, 4, 5},
        // The upper clamps are those of Linux disks.
        {kv::kFilesCapacity, 16385, 16385},      {kv::kFilesCapacity, 1000000, 1000000},
        {kv::kFilesCapacity, 2000000, 1000000},  {kv::kDirsCapacity, 4000, 4000},
        {kv::kDirsCapacity, 1000000, 1000000},   {kv::kDirsCapacity, 1000001, 1000000},
        {kv::kFindDirsCapacity, 1000, 1000},     {kv::kFindDirsCapacity, 100000, 100000},
        {kv::kFindDirsCapacity, 100001, 100000}, {kv::kNotesCapacity, 100001, 100000},
        {kv::kNotesCapacity, 5000, 5000},
    };
    for (const Case& c : cases) {
        kv::Settings s;
        s.setDefaults();
        // A row with 0 keeps what setDefaults stored and so tests the default itself. The pointer
        // is used without a check, so every entry in the table has to be one that has a full-width
        // slot.
        if (c.configured != 0) *s.wide(c.entry) = c.configured;
        kv::clampCapacities(s);
        EXPECT_EQ(entryValue(s, c.entry), c.want) << c.entry << " " << c.configured;
    }
}

TEST(Switches, FlagsFileSpecAndTarget) {
    kv::Settings s;
    s.setDefaults();
    kv::StartupValues v;
    // Of two arguments of the same kind the later one wins: A?.BAS replaces *.TXT and C:\TWO
    // replaces C:\ONE. Wildcard names go to the file specification and plain paths to the target,
    // in whatever order they are mixed.
    for (const char* a : {"/M", "/C", "*.TXT", "C:\\ONE", "C:\\TWO", "A?.BAS", "/5"})
        kv::applyArgument(kv::upperArg(a), s, v);
    EXPECT_TRUE(v.monoScheme);
    EXPECT_TRUE(v.colourCursor);
    EXPECT_EQ(v.fileSpecArg, "A?.BAS");
    EXPECT_EQ(s.fileSpec, "A?.BAS");
    EXPECT_EQ(v.startupTarget, "C:\\TWO");
    // The last switch was /5, which goes with note type 0, as /4 goes with 1 and /6 with 2.
    EXPECT_EQ(s[kv::kNoteType], 0);
    // Under a DOS version of 1000 or more /H sets the OS/2 setting.
    v.dosVersion = 1000;
    kv::applySwitch('H', "0", s, v);
    EXPECT_EQ(s[kv::kHighSpeedOs2], 0);
    // The DOS entry keeps its 1, so /H writes just one of the two entries. The switch table holds
    // the opposite case: with dosVersion left at its initial value, /H=0 clears the DOS entry and
    // the OS/2 one stays 1.
    EXPECT_EQ(s[kv::kHighSpeedDos], 1);
}

TEST(Startup, PathsAndAddress) {
    EXPECT_EQ(kv::homeDirOf("c:\\karnova\\kv.exe"), "C:\\KARNOVA");
    EXPECT_EQ(kv::homeDirOf("C:\\KV.EXE"), "C:\\");
    EXPECT_EQ(kv::parentPath("D:\\A\\B\\F.TXT"), "D:\\A\\B");
    // Bit 0 of the BIOS equipment word says whether there are floppies at all, and bits 6 and 7
    // hold their number less one. 0x0041 has 1 in those bits and gives 2; 0x00C1 has 3 and gives
    // 4.
    EXPECT_EQ(kv::floppyCountOf(0x0000), 0);
    EXPECT_EQ(kv::floppyCountOf(0x0001), 1);
    EXPECT_EQ(kv::floppyCountOf(0x0041), 2);
    EXPECT_EQ(kv::floppyCountOf(0x00C1), 4);
    // The address is null when both numbers are zero or when there are no arguments; a single zero
    // beside 4102 is a real address.
    EXPECT_TRUE(kv::isNullLauncherAddress({"0", "0"}));
    EXPECT_TRUE(kv::isNullLauncherAddress({}));
    EXPECT_FALSE(kv::isNullLauncherAddress({"3", "4102"}));
    EXPECT_FALSE(kv::isNullLauncherAddress({"0", "4102"}));
}

// ---------------------------------------------------------------- the App

struct AppTest : ::testing::Test {
    // Declared before the machine and so destroyed after it: the directory stays on disk as long
    // as the machine has it mounted.
    kvtest::TempDir dir;
    kvp::TestMachine m;
    // Points into the machine's launcher block. Some fields lie before this address, so tests also
    // look at negative offsets.
    uint8_t* P = nullptr;

    void SetUp() override {
        dir.mkdir("kv");
        kvtest::mountHost(m, dir.path());
        // The block has to be made before its address is asked for; the assertion below stops the
        // test if there is none.
        m.makeLauncherBlock();
        P = m.launcherBlock();
        ASSERT_NE(P, nullptr);
        // startup derives the home directory from this path, here C:\KV, which is the kv directory
        // made above.
        kv::setBlockString(P, kv::block::kProgramPath, kv::block::kPathSize, "C:\\KV\\KV.EXE");
    }
    static std::vector<std::string> args(std::vector<std::string> more = {}) {
        // The launcher address comes first on the command line. Here it only has to be other than
        // a pair of zeros, which would end startup at once; the drive D: test passes 1 and 2 and
        // runs just as well.
        std::vector<std::string> a = {"3", "4102"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

TEST_F(AppTest, NullAddressEndsAtOnceTouchingNothing) {
    App app(m);
    m.setCursor(5, 5);
    std::string before = m.screenText();
    // The copy begins kLauncherBlockLead bytes before P, because the exit path writes words there.
    // A null address must end the program without even those.
    std::vector<uint8_t> blockBefore(P - kvp::kLauncherBlockLead, P + kvp::kLauncherBlockSize);
    try {
        app.startup({"0", "0", "/F=100"});
        FAIL() << "no exit";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(P - kvp::kLauncherBlockLead, P + kvp::kLauncherBlockSize), blockBefore);
    EXPECT_EQ(m.screenText(), before);
}

TEST_F(AppTest, FirstRunFillsTheBlockAndKeepsStartupValues) {
    dir.mkdir("work");
    // The directory current at this moment is what startup reports as currentPath and, since the
    // block holds none yet, stores as the original directory.
    ASSERT_EQ(m.changeDir("C:\\WORK"), 0);
    m.equipment = 0x0041;  // two floppies
    // The cell under the cursor gives the DOS screen attribute.
    m.setCursor(3, 2);
    // Columns and rows count from 1, so column 3 of row 2 is cell 80 + 2. The low byte of the cell
    // is the character 0x41 and the high byte the attribute 0x1F, which is expected in
    // dosScreenAttr.
    m.videoBuffer()[80 + 2] = 0x1F41;
    m.env["KVVALTREE"] = "CD";
    App app(m);
    // Lower-case arguments check that startup folds them to upper case: *.txt comes out as *.TXT
    // and c:\work as C:\WORK.
    app.startup(args({"/l=b", "/t=0", "*.txt", "c:\\work"}));
    EXPECT_EQ(app.start.homeDir, "C:\\KV");
    EXPECT_EQ(app.config.configDir, "C:\\KV");
    EXPECT_EQ(app.start.floppyCount, 2);
    EXPECT_EQ(app.start.lastFloppy, 'B');
    EXPECT_EQ(app.settings[kv::kLastDrive], 'Z');   // B is a floppy letter
    // A tag character of 0 does not survive start-up: /t=0 ends as 4.
    EXPECT_EQ(app.settings[kv::kTagChar], 4);
    EXPECT_EQ(app.settings[kv::kRetagChar], 9);
    EXPECT_EQ(app.settings.fileSpec, "*.TXT");
    EXPECT_TRUE(app.start.firstRun);
    EXPECT_FALSE(app.start.restart);
    EXPECT_EQ(app.start.pendingAction, kv::PendingAction::Target);
    EXPECT_EQ(app.start.startupTarget, "C:\\WORK");
    EXPECT_EQ(app.start.currentPath, "C:\\WORK");
    EXPECT_EQ(app.start.dosScreenAttr, 0x1F);
    EXPECT_EQ(app.start.kvValTree, "CD");
    EXPECT_TRUE(app.start.noConfig);
    EXPECT_EQ(app.settings[kv::kWantedRows], 25);
    EXPECT_EQ(app.settings[kv::kWantedColumns], 80);
    // The hand-off area is filled with carriage returns. ASSERT_EQ leaves the test at the first
    // wrong byte, so a bad fill is reported once and not for every byte.
    for (int i = 0; i < kv::block::kHandOffSize; ++i) ASSERT_EQ(P[kv::block::kHandOff + i], 0x0D) << i;
    EXPECT_EQ(kv::blockString(P, kv::block::kOriginalDir, kv::block::kPathSize), "C:\\WORK");
    EXPECT_EQ(app.macroKeyBuffer.size(), 100u);
    EXPECT_EQ(app.menuLineBuffer.size(), 500u);
    // The tables grow as they fill: none of them takes room at start-up.
    EXPECT_EQ(app.notes.capacity, 1000u);
    EXPECT_EQ(app.notes.table.capacity(), 0u);
    EXPECT_EQ(app.files.capacity, 100000);
    EXPECT_EQ(app.files.rec.capacity(), 0u);
    EXPECT_EQ(app.tree.capacity(), 100000);
    EXPECT_EQ(app.highSpeedBuffer.size(), 4096u);
    EXPECT_EQ(app.block, P);
}

TEST_F(AppTest, OriginalDirectoryIsKeptWhenSet) {
    // startup fills this field only when it is empty, so a directory stored beforehand outlasts
    // the new start.
    kv::setBlockString(P, kv::block::kOriginalDir, kv::block::kPathSize, "C:\\OLD");
    App app(m);
    app.startup(args());
    EXPECT_EQ(kv::blockString(P, kv::block::kOriginalDir, kv::block::kPathSize), "C:\\OLD");
    // Without a target argument a first run goes to the file list; with one, as in the test above,
    // the action is Target.
    EXPECT_EQ(app.start.pendingAction, kv::PendingAction::Files);
}

TEST_F(AppTest, RestartReopensTheDirectoryOfTheStoredFile) {
    dir.mkdir("work/sub");
    // The block now looks as an earlier run leaves it. The directory to reopen is the parent of
    // this file, C:\WORK\SUB, and it wins over the C:\WORK given as an argument.
    kv::setBlockString(P, kv::block::kFilePath, kv::block::kPathSize, "C:\\WORK\\SUB\\FILE.TXT");
    // The stored mode is one more than the index: 4 here is expected back as 3.
    P[kv::block::kVideoMode] = 4;
    kv::setBlockWord(P, kv::block::kPendingAction, 1);
    App app(m);
    app.startup(args({"C:\\WORK"}));
    EXPECT_TRUE(app.start.restart);
    EXPECT_FALSE(app.start.firstRun);
    EXPECT_EQ(app.start.currentPath, "C:\\WORK\\SUB");
    std::string cur;
    ASSERT_EQ(m.getCurrentDir(0, cur), 0);
    // The machine gives the path without drive letter and leading backslash.
    EXPECT_EQ(cur, "WORK\\SUB");
    EXPECT_EQ(app.start.pendingAction, kv::PendingAction::Files);  // a pending Tree becomes Files
    EXPECT_EQ(app.start.dosVideoModeIndex, 3);
    EXPECT_TRUE(app.start.startupTarget.empty());          // only a first run opens a target
}

TEST_F(AppTest, RestartTakesThePendingActionFromTheBlock) {
    using kv::PendingAction;
    struct Case { uint16_t stored; PendingAction want; };
    // Only Menu (2) and Target (3) come back as stored. 0xFFFF, which the exit path writes for
    // None, the Tree value 1 and the out-of-range 9 all turn into Files.
    for (Case c : {Case{0xFFFF, PendingAction::Files}, Case{2, PendingAction::Menu}, Case{3, PendingAction::Target},
                   Case{1, PendingAction::Files}, Case{9, PendingAction::Files}}) {
        // Every pass starts a new App on the same machine and block, so the fields that mark a
        // restart are written afresh each time.
        kv::setBlockString(P, kv::block::kFilePath, kv::block::kPathSize, "C:\\F.TXT");
        P[kv::block::kVideoMode] = 1;
        kv::setBlockWord(P, kv::block::kPendingAction, c.stored);
        App app(m);
        app.startup(args());
        EXPECT_EQ(app.start.pendingAction, c.want) << c.stored;
    }
}

TEST_F(AppTest, ReturnFromBatchEmptiesKvrunAndIsNoFirstRun) {
    dir.write("kv/kvrun.bat", "@echo off\r\nkvt\r\n");
    App app(m);
    // The path argument would be opened as a target on a first run; the last check on this App
    // shows that a return from a batch does not do so.
    app.startup(args({"C:\\KV"}));
    EXPECT_TRUE(app.start.returnFromBatch);
    EXPECT_FALSE(app.start.firstRun);
    EXPECT_TRUE(dir.exists("kv/kvrun.bat"));
    // The file is emptied and not deleted. Its content is what marks the return, so the second
    // App, finding nothing in it, takes the start for a first run.
    EXPECT_EQ(dir.read("kv/kvrun.bat"), "");
    EXPECT_NE(app.start.pendingAction, kv::PendingAction::Target);

    // An empty batch file: a first run again.
    App again(m);
    again.startup(args());
    EXPECT_FALSE(again.start.returnFromBatch);
    EXPECT_TRUE(again.start.firstRun);
}

TEST_F(AppTest, ConfigurationAndSwitchesMeetTheClamps) {
    std::string line;
    // The configuration is one line of kSettingCount numbers in entry order. Entries not named
    // below get 1, and the named ones hold values that startup must keep or correct.
    for (int i = 0; i < kv::kSettingCount; ++i) {
        int v = 1;
        if (i == kv::kFilesCapacity) v = 20;           // below the clamp
        if (i == kv::kFindDirsCapacity) v = 7;
        if (i == kv::kNotesCapacity) v = 400;
        if (i == kv::kBoxLeft) v = 20;
        if (i == kv::kBoxRight) v = 63;
        if (i == kv::kLastDrive) v = 'M';
        if (i == kv::kTabStop) v = -3;
        if (i == kv::kViewShrink) v = 1;
        if (i == kv::kHighSpeedDos) v = 0;
        line += std::to_string(v) + " ";
    }
    dir.write("kv/karnova.cfg", line + "\r\n");
    App app(m);
    // The file gives 1 directory and the switch 10, both below the limit. The expected 24 shows
    // that the clamp still applies once a switch has overridden the file.
    app.startup(args({"/D=10"}));
    EXPECT_FALSE(app.start.noConfig);
    EXPECT_EQ(app.settings.capacity.files, 50);
    EXPECT_EQ(app.settings.capacity.dirs, 24);
    EXPECT_EQ(app.settings.capacity.notes, 400);
    EXPECT_EQ(app.settings.capacity.findDirs, 7);
    EXPECT_EQ(app.settings[kv::kLastDrive], 'M');
    // The tab stop of -3 is replaced by 8, and the view shrink of 1 is raised to 2.
    EXPECT_EQ(app.settings[kv::kTabStop], 8);
    EXPECT_EQ(app.settings[kv::kViewShrink], 2);
    // The effective setting follows kHighSpeedDos, which the file sets to 0. With it off the
    // buffer is not allocated, whereas the first-run test finds 4096 bytes.
    EXPECT_EQ(app.settings[kv::kHighSpeed], 0);
    EXPECT_TRUE(app.highSpeedBuffer.empty());
}

TEST_F(AppTest, StoreTreeIsOffOnARemovableHomeDrive) {
    // Mounts C: anew, now as a removable drive. The program path still names C:\KV, so the home
    // drive is the removable one.
    kvtest::mountHost(m, dir.path(), 2, "removable");
    App app(m);
    app.startup(args());
    EXPECT_EQ(app.settings[kv::kStoreTree], 0);
}

TEST_F(AppTest, CommandHistoryLoadsWhenSavedAndEmpty) {
    // The file is 40 bytes longer than its area in the block. If startup copied all of it, the
    // surplus z characters would land in the hand-off buffer, which is checked for 0x0D at its
    // first byte.
    std::string cmd(kv::block::kCommandFileSize + 40, 'z');
    // Commands sit 79 bytes apart and end with a zero byte. The explicit lengths keep that zero,
    // which a string built from the literal alone would drop.
    cmd.replace(0, 4, std::string("DIR\0", 4));
    cmd.replace(79, 5, std::string("COPY\0", 5));
    dir.write("kv/karnova.cmd", cmd);
    std::string line;
    // The history is loaded only when the configuration asks for saved commands, so that entry is
    // 1 here.
    for (int i = 0; i < kv::kSettingCount; ++i) line += (i == kv::kSaveCommands ? "1 " : i == kv::kBoxRight ? "63 " : i == kv::kBoxLeft ? "20 " : "0 ");
    dir.write("kv/karnova.cfg", line + "\r\n");
    App app(m);
    app.startup(args());
    EXPECT_EQ(kv::blockString(P, 0, 79), "DIR");
    EXPECT_EQ(kv::blockString(P, 79, 79), "COPY");
    EXPECT_EQ(P[kv::block::kCommandFileSize - 1], 'z');
    EXPECT_EQ(P[kv::block::kCommandFileSize], 0x0D);  // the hand-off buffer, not the file
    EXPECT_EQ(app.start.historyCount, 15);
}

TEST_F(AppTest, InsufficientMemoryIsFatal) {
    // Room for the key macros (200 bytes) but not the Menu Line (500).
    m.memory = 600;
    {
        // The box waits for a key (the script ends there).
        App app(m);
        EXPECT_THROW(app.startup(args()), kvp::ScriptEnded);
        EXPECT_NE(m.screenText().find("Insufficient memory"), std::string::npos) << m.screenText();
    }
    // A key closes it and the exit path runs: the words before P are written.
    App app(m);
    // The Enter key as the BIOS reports it: scan code 0x1C in the high byte and carriage return
    // 0x0D in the low one.
    m.pushKey(0x1C0D);
    EXPECT_THROW(app.startup(args()), ProgramExit);
    // The exception alone would not show that the exit path ran; the word it writes into the block
    // does.
    EXPECT_EQ(kv::blockWord(P, kv::block::kScreenWord), 24 * 256 + 39);
}

// A machine whose drive D: meets a critical error when its current
// directory is read.
class BadDriveD : public kvp::TestMachine {
public:
    kvp::CriticalHook hook;
    void setCriticalHook(kvp::CriticalHook h) override {
        // The copy must be taken before the move on the next line, which may leave h empty. Both
        // this class and the base then hold the hook.
        hook = h;
        kvp::TestMachine::setCriticalHook(std::move(h));
    }
    int getCurrentDir(int drive1, std::string& out) override {
        // Drive 0 stands for the current drive and 1 for A:, while currentDrive counts A: as 0.
        // After the conversion D: is 3 whichever way the caller named it.
        int d = drive1 == 0 ? currentDrive() : drive1 - 1;
        if (d == 3) {
            if (hook) hook({2, 3, false});
            // DOS reports critical errors as extended error codes from 19 on, so critical code 2,
            // given to the hook above, comes back as 21.
            return 19 + 2;
        }
        return kvp::TestMachine::getCurrentDir(drive1, out);
    }
};

TEST(AppCritical, CurrentDirectoryErrorFallsBackToTheHomeDirectory) {
    kvtest::TempDir dir;
    dir.mkdir("kv");
    dir.mkdir("d");
    BadDriveD m;
    kvtest::mountHost(m, dir.path(), 2, "", "D: " + dir.path() + "/d");
    m.makeLauncherBlock();
    uint8_t* P = m.launcherBlock();
    kv::setBlockString(P, kv::block::kProgramPath, kv::block::kPathSize, "C:\\KV\\KV.EXE");
    kv::setBlockString(P, kv::block::kOriginalDir, kv::block::kPathSize, "C:\\");
    // D: has to be current before startup runs; its reading of the current directory then meets
    // the critical error.
    ASSERT_EQ(m.selectDrive(3), 0);
    App app(m);
    app.startup({"1", "2"});
    EXPECT_EQ(app.start.currentPath, "C:\\KV");
    EXPECT_EQ(m.currentDrive(), 2);
    std::string cur;
    ASSERT_EQ(m.getCurrentDir(0, cur), 0);
    EXPECT_EQ(cur, "KV");
    // startup must have dealt with the error itself and not leave it pending for whatever is done
    // next.
    EXPECT_FALSE(app.critical.pending());
}

// ---------------------------------------------------------------- ending

TEST_F(AppTest, ExitPathWritesTheThreeWordsAndEnds) {
    App app(m);
    app.startup(args());
    m.mouseSetPosition(10, 5);
    // Set after startup, which assigns both of these fields itself; the exit path then has to use
    // the values given here.
    app.start.pendingAction = kv::PendingAction::Menu;
    app.start.dosScreenAttr = 0x07;
    app.services.writeText(1, 3, "junk", 4, 0x4F);
    try {
        app.exitProgram();
        FAIL() << "exit path returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_FALSE(e.aborted);
    }
    // The row goes into the high byte and the column into the low one: row 5, column 10 gives
    // 1290.
    EXPECT_EQ(kv::blockWord(P, kv::block::kMousePosition), 5 * 256 + 10);
    EXPECT_EQ(kv::blockWord(P, kv::block::kPendingAction), 2);
    EXPECT_EQ(kv::blockWord(P, kv::block::kScreenWord), 24 * 256 + 39);
    EXPECT_EQ(m.line(3), std::string(80, ' '));
    EXPECT_EQ(m.attrAt(1, 3), 0x07);
    int c, r;
    m.getCursor(c, r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m.line(1), std::string(80, ' '));
}

TEST_F(AppTest, ExitToTheShellLeavesTheReturnHint) {
    App app(m);
    app.startup(args());
    app.start.shellHandOff = true;
    app.start.pendingAction = kv::PendingAction::None;
    EXPECT_THROW(app.exitProgram(), ProgramExit);
    // The hint is 32 characters long and starts at index 46, so it ends two columns before the
    // right edge of the 80.
    EXPECT_EQ(m.line(1).substr(46, 32), "Type  exit  to return to KARNOVA");
    // None is stored as 0xFFFF, which a restart reads back as Files.
    EXPECT_EQ(kv::blockWord(P, kv::block::kPendingAction), 0xFFFF);
}

TEST_F(AppTest, ExitFromTheRunningLoopWritesItsLiveAction) {
    // A program handed off from the start-up menu comes back to the menu:
    // the loop still holds the action when the exit path runs.
    App app(m);
    app.startup(args());
    // The two fields differ on purpose: the loop's Menu gives 2, while the None in start would
    // give 0xFFFF, so the word shows which of them was written.
    app.start.pendingAction = kv::PendingAction::None;
    app.loop.pendingAction = kv::PendingAction::Menu;
    EXPECT_THROW(app.exitProgram(), ProgramExit);
    EXPECT_EQ(kv::blockWord(P, kv::block::kPendingAction), 2);
}

TEST_F(AppTest, CtrlBreakTidiesUpWithoutWritingTheBlock) {
    App app(m);
    app.startup(args());
    int notes = 0, viewer = 0;
    // These handlers replace the commands and only count. The break path must call each exactly
    // once, as it would otherwise skip the notes or the open viewer file, or handle them twice.
    app.commands.set(kv::Command::SaveNotes, [&](const kv::CommandCall&) {
        ++notes;
        return kv::CommandResult::done();
    });
    app.commands.set(kv::Command::CloseViewerFile, [&](const kv::CommandCall&) {
        ++viewer;
        return kv::CommandResult::done();
    });
    app.services.writeText(1, 3, "junk", 4, 0x4F);
    try {
        app.breakPath();
        FAIL() << "break path returned";
    } catch (const ProgramExit& e) {
        EXPECT_TRUE(e.aborted);
    }
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(viewer, 1);
    // The words of the normal exit path lie before P and must still be zero. The cast comes before
    // the minus sign, so an unsigned constant could not wrap to a large start index.
    for (int i = -int(kvp::kLauncherBlockLead); i < 0; ++i) EXPECT_EQ(P[i], 0) << i;
    EXPECT_EQ(m.line(3), std::string(80, ' '));
}

// A FIFO in place of any file start-up reads (settings, printer set-up,
// video modes, command history, the batch file) counts as missing, at once:
// nothing waits for a writer, and nothing is replaced.
TEST_F(AppTest, FifosInPlaceOfItsOwnFilesCountAsMissing) {
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. Nobody does
    // so here, so a blocking open would hang the test, and the watchdog covers that case.
    kvtest::Watchdog dog("start-up with FIFOs as KARNOVA's own files", 20);
    const char* fifos[] = {"kv/karnova.cfg", "kv/karnova.pfg", "kv/video.kar", "kv/kvrun.bat"};
    for (const char* f : fifos) ASSERT_EQ(mkfifo((dir.path() + "/" + f).c_str(), 0644), 0) << f;
    {
        App app(m);
        app.startup(args());
        EXPECT_TRUE(app.start.noConfig);
        EXPECT_FALSE(app.start.returnFromBatch);
        EXPECT_EQ(app.settings[kv::kDirsFirst], 1);  // the missing-configuration default
    }
    for (const char* f : fifos) {
        // lstat does not follow links, so a link put in place of the FIFO would fail the check as
        // well as a plain file.
        struct stat st {};
        EXPECT_TRUE(lstat((dir.path() + "/" + f).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << f;
    }

    // With the history to be loaded, a FIFO as KARNOVA.CMD leaves it empty.
    std::remove((dir.path() + "/kv/karnova.cfg").c_str());
    std::string line;
    for (int i = 0; i < kv::kSettingCount; ++i)
        line += (i == kv::kSaveCommands ? "1 " : i == kv::kBoxRight ? "63 " : i == kv::kBoxLeft ? "20 " : "0 ");
    dir.write("kv/karnova.cfg", line + "\r\n");
    ASSERT_EQ(mkfifo((dir.path() + "/kv/karnova.cmd").c_str(), 0644), 0);
    App app(m);
    app.startup(args());
    EXPECT_FALSE(app.start.noConfig);
    EXPECT_EQ(P[0], 0);
    EXPECT_EQ(app.start.historyCount, 0);
}

}  // namespace
