/*
 * Checks that configuration text survives formatting and parsing, and that saving it replaces the
 * old file whole or not at all. The parsing tests share a fixture that starts each of them from
 * default settings, then compare single fields after parseConfiguration. The saving tests run
 * saveSettings through a test machine, on a full FAT floppy image and on a host directory, and
 * read the result back from outside that machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "support/fat_images.h"
#include "platform/test_machine.h"
#include "settings/config_file.h"
#include "settings/settings.h"

namespace {

struct ConfigFileTest : ::testing::Test {
    kv::Settings s;
    void SetUp() override { s.setDefaults(); }
    static std::string numbers(int count, int first = 1) {
        std::string line;
        for (int i = 0; i < count; ++i) line += std::to_string(first + i) + " ";
        return line;
    }
};

TEST_F(ConfigFileTest, NarrowBoxColumnsComeBackAsTheDefaults) {
    struct Case { int left, right, wantLeft, wantRight; };
    // A gap of 43 columns is kept (48 - 5), one of 42 is not (47 - 5). A bad pair is replaced as a
    // whole, even if one side alone would do.
    const Case cases[] = {{10, 40, 20, 63}, {5, 48, 5, 48}, {5, 47, 20, 63}, {30, 10, 20, 63}};
    for (const Case& c : cases) {
        s.setDefaults();
        s[kv::kBoxLeft] = int16_t(c.left);
        s[kv::kBoxRight] = int16_t(c.right);
        // s still holds the case's columns here, so 20 and 63 can only come from the parser.
        kv::parseConfiguration(kv::formatConfiguration(s), s);
        EXPECT_EQ(s[kv::kBoxLeft], c.wantLeft) << c.left << "," << c.right;
        EXPECT_EQ(s[kv::kBoxRight], c.wantRight) << c.left << "," << c.right;
    }
}

TEST_F(ConfigFileTest, DayAndMonthLinesMustBeComplete) {
    const std::string line1 = numbers(106) + "\r\n";
    kv::Settings base;
    base.setDefaults();
    struct Case { std::string days, months; std::string wantDays, wantMonths; };
    // The first row is one character short on both lines (20 of 21, 35 of 36). The last has two
    // too many, which are cut off.
    const Case cases[] = {
        {"MoTuWeThFrSaSuMoTuWe", "JanFebMarAprMayJunJulAugSepOctNovDe", base.dayNames, base.monthNames},
        {"SONMONTUEWEDTHUFRISAT", "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC", "SONMONTUEWEDTHUFRISAT",
         "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC"},
        {"SONMONTUEWEDTHUFRISATXX", "", "SONMONTUEWEDTHUFRISAT", base.monthNames},
    };
    for (const Case& c : cases) {
        kv::Settings t = base;
        kv::parseConfiguration(line1 + "*.*  ED.EXE \r\n*.*    \r\n" + c.days + "\r\n" + c.months + "\r\n", t);
        EXPECT_EQ(t.dayNames, c.wantDays) << c.days;
        EXPECT_EQ(t.monthNames, c.wantMonths) << c.months;
    }
}

TEST_F(ConfigFileTest, BadNumbersAndSigns) {
    // A word without digits still takes up a place, as 0. 70000 wraps to 70000 - 65536 = 4464.
    kv::parseConfiguration("12 -5 +3 x 7q 70000 \r\n", s);
    EXPECT_EQ(s[0], 12);
    EXPECT_EQ(s[1], -5);
    EXPECT_EQ(s[2], 3);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[4], 7);
    EXPECT_EQ(s[5], int16_t(70000 & 0xFFFF));
}

TEST_F(ConfigFileTest, SecondAndThirdLineFields) {
    // Blanks before a field are skipped, but parameters keep their inner and trailing ones.
    kv::parseConfiguration("1 \r\n*.BAS  D:\\ED\\Q.EXE  -a  -b \r\nX.*  FMT.EXE  /V:NONE \r\n", s);
    EXPECT_EQ(s.fileSpec, "*.BAS");
    EXPECT_EQ(s.editor, "D:\\ED\\Q.EXE");
    EXPECT_EQ(s.editorParams, "-a  -b ");
    EXPECT_EQ(s.searchSpec, "X.*");
    EXPECT_EQ(s.formatProgram, "FMT.EXE");
    EXPECT_EQ(s.formatParams, "/V:NONE ");
}

}  // namespace

// Saving on a disk that is full must leave the old configuration as it was.
TEST(ConfigSave, AFullDiskKeepsTheOldFileWhole) {
    fattest::TempDir dir;
    fattest::Image img = fattest::makeImage(dir, fattest::Kind::Floppy12);
    const std::string old = "15 15 112 \r\n";
    fattest::writeHostFile(dir / "old.cfg", old);
    // The old file must go in before fillDisk takes the remaining clusters.
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(dir / "old.cfg") + " ::KARNOVA.CFG");
    kvp::TestMachine m;
    m.mount(kvp::parseDriveMap("A: " + img.file));
    ASSERT_EQ(fattest::mtype(img, "KARNOVA.CFG").output, old);
    // Fill every free cluster.
    fattest::fillDisk(m, "A:\\FILL");

    kv::Settings s;
    s.setDefaults();
    int shown = 0;
    kv::saveSettings(m, s, "A:\\KARNOVA.CFG", [&](bool on) { shown += on ? 1 : 0; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(fattest::mtype(img, "KARNOVA.CFG").output, old);
    uint8_t attr = 0;
    EXPECT_NE(m.getAttr("A:\\KARNOVA.$$$", attr), 0);   // no scratch file left behind
    EXPECT_EQ(img.fsck().status, 0);
}

TEST(ConfigSave, ReplacesTheFileWhenThereIsRoom) {
    kvtest::TempDir dir;
    kvp::TestMachine m;
    kvtest::mountHost(m, dir.path());
    dir.write("KARNOVA.CFG", "old");
    kv::Settings s;
    s.setDefaults();
    kv::saveSettings(m, s, "C:\\KARNOVA.CFG", {});
    EXPECT_EQ(dir.read("KARNOVA.CFG"), kv::formatConfiguration(s));
    EXPECT_FALSE(dir.exists("karnova.$$$"));
}
