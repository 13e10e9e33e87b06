/*
 * Checks the state a machine keeps besides files: current drive and directories, waiting keys,
 * country figures, and the drive map with its ports. One machine saves its state into a shared
 * memory area, and a second one attached to the same bytes must take it over. The drive map is
 * tested both as parsed text and as loaded from the environment or the home directory; that test
 * changes process-wide variables, so it saves them first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/test_machine.h"

using kvp::TestMachine;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

TEST(DosState, PlatformAreaRoundTrip) {
    TempDir t;
    t.mkdir("one/two");
    t.mkdir("three");
    std::string map = "C: " + t.path() + "\nD: " + (t / "three");
    TestMachine a;
    a.mount(kvp::parseDriveMap(map));
    a.makeLauncherBlock();
    EXPECT_EQ(a.launcherBlock(), a.sharedArea.data() + kvp::kPlatformAreaSize + 6);
    ASSERT_EQ(a.changeDir("C:\\ONE\\TWO"), 0);
    ASSERT_EQ(a.selectDrive(3), 0);
    ASSERT_TRUE(a.stuffKey(0x1C0D));
    ASSERT_TRUE(a.stuffKey(0x2D78));
    a.saveDosState();
    EXPECT_EQ(a.sharedArea[6], 3);  // current drive, a fixed little-endian layout
    EXPECT_EQ(a.sharedArea[7], 2);
    // The first key, 0x1C0D, is stored low byte first: 0x0D, then 0x1C.
    EXPECT_EQ(a.sharedArea[8], 0x0D);
    EXPECT_EQ(a.sharedArea[9], 0x1C);

    TestMachine b;
    b.mount(kvp::parseDriveMap(map));
    b.attachSharedArea(a.sharedArea.data());
    EXPECT_EQ(b.currentDrive(), 3);
    std::string cur;
    ASSERT_EQ(b.getCurrentDir(3, cur), 0);
    EXPECT_EQ(cur, "ONE\\TWO");
    EXPECT_EQ(b.readKey(), 0x1C0D);
    EXPECT_EQ(b.readKey(), 0x2D78);

    // A zeroed area holds nothing: the machine keeps its own state.
    std::vector<uint8_t> zero(kvp::kLauncherShmSize, 0);
    TestMachine c;
    c.mount(kvp::parseDriveMap(map));
    // Drive 2 is chosen first so that a zero taken from the area as drive A: would be noticed.
    c.selectDrive(2);
    c.attachSharedArea(zero.data());
    EXPECT_EQ(c.currentDrive(), 2);
    EXPECT_TRUE(c.biosBuffer().empty());
}

TEST(DosState, StuffedKeysFillTheBiosBuffer) {
    TestMachine m;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.stuffKey(uint16_t('a' + i)));
    // The BIOS key buffer is a ring of 16 slots that keeps one free to tell full from empty, so
    // the sixteenth key is refused.
    EXPECT_FALSE(m.stuffKey('z'));
    EXPECT_EQ(m.biosBuffer().size(), 15u);
    m.flushKeys();
    EXPECT_TRUE(m.biosBuffer().empty());
}

TEST(DosState, DriveMapParsing) {
    std::vector<std::string> errors;
    auto map = kvp::parseDriveMap(
        "C: /home/u\n"
        "  d: \"/mnt/with blank\" ro removable label=backup ;E: /srv/img.ima cdrom remote\n"
        "# comment\n"
        "LPT1: | lp -d office\n"
        "COM1: /dev/ttyS0\n"
        "F: /x bogus\n"
        "nonsense\n"
        "G: /y ro    # a comment after the options\n",
        &errors);
    // Six entries survive: C:, D:, E: after the semicolon, LPT1:, COM1: and G:. The comment line
    // is dropped silently, while the unknown option on F: and the line without a drive make the
    // two errors counted at the end.
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(map[0].drive, 2);
    EXPECT_EQ(map[0].path, "/home/u");
    EXPECT_EQ(map[1].drive, 3);
    EXPECT_EQ(map[1].path, "/mnt/with blank");
    EXPECT_TRUE(map[1].options.readOnly);
    EXPECT_TRUE(map[1].options.removable);
    EXPECT_EQ(map[1].options.label, "BACKUP");
    EXPECT_TRUE(map[2].options.cdrom && map[2].options.remote);
    EXPECT_EQ(map[3].port, "LPT1");
    EXPECT_EQ(map[3].path, "| lp -d office");
    EXPECT_EQ(map[4].port, "COM1");
    EXPECT_EQ(map[4].path, "/dev/ttyS0");
    EXPECT_EQ(map[5].drive, 6);
    EXPECT_EQ(map[5].path, "/y");
    EXPECT_TRUE(map[5].options.readOnly);
    EXPECT_EQ(errors.size(), 2u);
}

TEST(DosState, LoadDriveMapPrefersTheEnvironment) {
    TempDir home;
    home.write("drives", "D: /from/file\n");
    std::string saved[3];
    const char* vars[3] = {"KARNOVA_HOME", "KARNOVA_DRIVES", "HOME"};
    // An unset variable and an empty one are both saved as an empty string, and both are unset
    // again at the end.
    for (int i = 0; i < 3; ++i) saved[i] = std::getenv(vars[i]) ? std::getenv(vars[i]) : "";
    setenv("KARNOVA_HOME", home.path().c_str(), 1);
    setenv("KARNOVA_DRIVES", "E: /from/env;F: /other", 1);
    auto m = kvp::loadDriveMap();
    // The variable replaces the drives file and does not add to it: D: from the file is absent.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].drive, 4);
    unsetenv("KARNOVA_DRIVES");
    m = kvp::loadDriveMap();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].path, "/from/file");
    EXPECT_EQ(kvp::karnovaHomeDir(), home.path());
    // With no drives file to be found, the map falls back to one line, C: on the user's HOME.
    setenv("KARNOVA_HOME", (home / "none").c_str(), 1);
    setenv("HOME", "/home/someone", 1);
    m = kvp::loadDriveMap();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].drive, 2);
    EXPECT_EQ(m[0].path, "/home/someone");
    for (int i = 0; i < 3; ++i) {
        if (saved[i].empty()) unsetenv(vars[i]);
        else setenv(vars[i], saved[i].c_str(), 1);
    }
}

TEST(DosState, CountryDataOfTheCLocaleIsTheUsa) {
    TestMachine m;
    for (const char* name : {"", "C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        m.env["LANG"] = name;
        // The qualified name calls DosMachine's own version and bypasses any override in
        // TestMachine.
        kvp::CountryInfo c = m.DosMachine::country();
        EXPECT_EQ(c.dateOrder, 0) << name;
        EXPECT_FALSE(c.time24) << name;
        EXPECT_EQ(c.thousands, ',') << name;
        EXPECT_EQ(c.dateSep, '-') << name;
        EXPECT_EQ(c.timeSep, ':') << name;
    }
}

TEST(DosState, PortsWriteToFilesAndMissingPortsAreNotReady) {
    TempDir t;
    TestMachine m;
    m.mount(kvp::parseDriveMap("C: " + t.path() + "\nLPT2: " + (t / "printer.out") + "\nLPT3: | cat > " +
                               (t / "piped.out")));
    const uint8_t text[] = {'h', 'i', '\r', '\n'};
    // Ports count from 0, so 1 is LPT2 and 2 is LPT3; 0x11 further down is COM2.
    EXPECT_EQ(m.portWrite(1, text), 0);
    EXPECT_EQ(m.portWrite(1, std::span(text, 2)), 0);
    EXPECT_EQ(m.portWrite(2, text), 0);
    // Closing comes before the files are read: the command behind the pipe has to see the end of
    // its input and finish before its output can be compared.
    m.closePorts();
    EXPECT_EQ(t.read("printer.out"), "hi\r\nhi");
    EXPECT_EQ(t.read("piped.out"), "hi\r\n");
    EXPECT_EQ(m.portWrite(0x11, text), kvp::kCritNotReady + 1);  // COM2 is not in the map
    EXPECT_EQ(m.portStatus(1), 0x90);
}

}  // namespace
