/*
 * Checks colour settings, the video mode table, cursor shapes, the beep and the clock on a test
 * machine that logs its BIOS video calls. Mode entries come from a built-in table for the adapter
 * or from parsed text, and setVideoMode turns the chosen entry into BIOS calls and then reports
 * the change through onModeChanged. Colour getters read the shared settings each time, so a test
 * can change a setting and see the result at once. Tests that count calls clear the log first,
 * because building the fixture may already have added to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ui_fixture.h"

namespace {

using kv::Adapter;
using kv::VideoMode;
using kvtest::UiFixture;

TEST(ScreenColours, SchemesSetBothGroups) {
    // The scheme number indexes both arrays: h holds the one colour for the highlighted group, n
    // the one for the normal group.
    const uint8_t h[7] = {0x4E, 0x4F, 0x74, 0x75, 0x4E, 0x6F, 0x70};
    const uint8_t n[7] = {0x31, 0x1F, 0x31, 0x57, 0x21, 0x0E, 0x07};
    for (int s = 0; s < 7; ++s) {
        UiFixture f;
        f.screen.applyScheme(s);
        for (int k : {kv::kMenuLetterColor, kv::kMenuHilightColor, kv::kHilightedColor,
                      kv::kDirHilightColor, kv::kMouseBarColor})
            EXPECT_EQ(f.settings[k], h[s]) << "scheme " << s << " setting " << k;
        for (int k : {kv::kDirectoryColor, kv::kFileAreaColor, kv::kDescriptionColor,
                      kv::kTotalsTextColor, kv::kLineBorderColor, kv::kNormalMenuColor})
            EXPECT_EQ(f.settings[k], n[s]) << "scheme " << s << " setting " << k;
        EXPECT_EQ(f.screen.menuLetterColor(), h[s]);
        EXPECT_EQ(f.screen.fileAreaColor(), n[s]);
        EXPECT_EQ(f.settings[kv::kBoxBorderType], 5) << "borders are not colours";
    }
    UiFixture f;
    f.screen.applyScheme(7);
    // Valid schemes are 0 to 6. A number beyond them leaves the settings as they were.
    EXPECT_EQ(f.settings[kv::kHilightedColor], 112) << "no scheme 7";
}

TEST(ScreenColours, FallbacksOfTheZeroColours) {
    kv::Settings s;
    s.setDefaults();
    UiFixture f;
    // The fixture's own settings are replaced, because the getters fall back only where a colour
    // is still 0.
    f.settings = s;  // before the start-up fallbacks
    f.settings[kv::kHilightedColor] = 0x70;
    EXPECT_EQ(f.screen.menuHilightColor(), 0x70);
    EXPECT_EQ(f.screen.menuLetterColor(), 0x70);
    EXPECT_EQ(f.screen.dirHilightColor(), 0x70);
    EXPECT_EQ(f.screen.mouseBarColor(), 0x70);
    f.settings[kv::kMenuHilightColor] = 0x4E;
    EXPECT_EQ(f.screen.menuLetterColor(), 0x4E) << "Menu Letter falls back to Menu Hilight";
    f.settings[kv::kMenuLetterColor] = 0x2F;
    EXPECT_EQ(f.screen.menuLetterColor(), 0x2F);
    // From here the fallbacks are stored in the settings instead of being worked out on reading.
    // Only zero colours are filled: Dir Hilight becomes 0x70, while Menu Hilight keeps its 0x4E.
    f.screen.applyColorFallbacks();
    EXPECT_EQ(f.settings[kv::kDirHilightColor], 0x70);
    EXPECT_EQ(f.settings[kv::kMenuHilightColor], 0x4E);
    f.settings[kv::kBoxBorderType] = 12;
    // Border styles run from 0 to 9, so 12 is brought down to the last one on reading.
    EXPECT_EQ(f.screen.boxBorderType(), 9);
}

TEST(ScreenVideo, DetectsVgaAndBuildsItsTable) {
    UiFixture f;
    EXPECT_TRUE(f.screen.vgaPresent());
    EXPECT_TRUE(f.screen.egaPresent());
    EXPECT_TRUE(f.screen.colorDisplay());
    EXPECT_FALSE(f.screen.monoCursor());
    EXPECT_EQ(f.screen.biosModeAtStart(), 3);
    // A terminal decides the rows itself: one notional entry.
    EXPECT_EQ(f.screen.modes(), (std::vector<VideoMode>{{3, 25, 80, 0, 0}}));
    // A VGA whose mode switches set the rows has its three line modes.
    f.machine.modeSetsRows = true;
    // The table does not follow modeSetsRows by itself. It has to be built again after the flag
    // changes.
    f.screen.buildModeTable();
    const std::vector<VideoMode> want = {
        {3, 25, 80, 0x1114, 0x1202}, {3, 28, 80, 0x1111, 0x1202}, {3, 50, 80, 0x1112, 0x1202}};
    EXPECT_EQ(f.screen.modes(), want);
    EXPECT_EQ(kv::builtinVideoModes(Adapter::Ega, 3),
              (std::vector<VideoMode>{{3, 25, 80, 0x1111, 0x1201}, {3, 43, 80, 0x1112, 0x1201}}));
    // The mode number passed in becomes the mode of the entries, here 7. The two zeros at the end
    // mean this adapter gets no further BIOS values.
    EXPECT_EQ(kv::builtinVideoModes(Adapter::Plain, 7), (std::vector<VideoMode>{{7, 25, 80, 0, 0}}));
}

TEST(ScreenVideo, VideoKarLines) {
    struct Case {
        const char* name;
        std::string text;
        Adapter adapter;
        std::vector<VideoMode> table;
    };
    // Mode, rows and columns are read as decimal, the last two fields as hexadecimal, and missing
    // fields become 0. Characters that are no hex digits are dropped, so 0x11-14 is read as 01114,
    // which is 0x1114. Names match in either case, may have text behind them, and add nothing when
    // they belong to another adapter.
    const Case cases[] = {
        {"name on VGA", "vga50\r\n", Adapter::Vga, {{3, 50, 80, 0x1112, 0x1202}}},
        {"name on EGA", "vga50\r\n", Adapter::Ega, {}},
        {"EGA name", "EGA43\n", Adapter::Ega, {{3, 43, 80, 0x1112, 0x1201}}},
        {"numbers", "3 0 0 1112 1202\r\n", Adapter::Vga, {{3, 0, 0, 0x1112, 0x1202}}},
        {"short line", "3 30\n", Adapter::Vga, {{3, 30, 0, 0, 0}}},
        {"hex junk skipped", "3 25 80 0x11-14 12g02\n", Adapter::Vga, {{3, 25, 80, 0x1114, 0x1202}}},
        {"no final newline", "3 25 80", Adapter::Vga, {{3, 25, 80, 0, 0}}},
        {"unknown lines ignored", "; my modes\nvga99\n\n3 28 80 1111 1202\nVGA25 default\n", Adapter::Vga,
         {{3, 28, 80, 0x1111, 0x1202}, {3, 25, 80, 0x1114, 0x1202}}},
        {"plain adapter", "3 25 80\n", Adapter::Plain, {}},
        {"empty", "", Adapter::Vga, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::parseVideoKar(c.text, c.adapter, 3), c.table) << c.name;

    std::string many;
    for (int i = 0; i < 20; ++i) many += "3 " + std::to_string(25 + i) + " 80\n";
    auto t = kv::parseVideoKar(many, Adapter::Vga, 3);
    ASSERT_EQ(t.size(), 15u);
    // The table holds 15 entries and keeps the first ones: the entry at index 14 has 25 + 14 = 39
    // rows, and the last five lines are dropped.
    EXPECT_EQ(t[14].rows, 39);
}

TEST(ScreenVideo, SetModeCallsTheBiosInOrderAndTakesRowsFromIt) {
    UiFixture f;
    int changed = 0;
    f.screen.onModeChanged = [&] { ++changed; };
    f.screen.setModeTable({{3, 25, 80, 0x1114, 0x1202}, {3, 0, 0, 0x1112, 0x1202}});
    // The log is emptied so that only the calls of the mode switch are counted.
    f.machine.videoCalls.clear();
    f.screen.setVideoMode(1);
    ASSERT_EQ(f.machine.videoCalls.size(), 3u);
    // The entry's last value goes out first, then the mode itself, then the fourth value. Setting
    // the mode resets the font, so the font call has to come after it.
    EXPECT_EQ(f.machine.videoCalls[0].ax, 0x1202);
    EXPECT_EQ(f.machine.videoCalls[0].bx, 0x30);
    EXPECT_EQ(f.machine.videoCalls[1].ax, 0x0003);
    EXPECT_EQ(f.machine.videoCalls[2].ax, 0x1112);
    EXPECT_EQ(f.machine.videoCalls[2].bx, 0);
    EXPECT_EQ(f.screen.modes()[1].rows, 25) << "rows 0 are read back from the BIOS";
    EXPECT_EQ(f.screen.modes()[1].columns, 80);
    EXPECT_EQ(f.screen.modeIndex(), 1);
    EXPECT_EQ(changed, 1);
    // The table has two entries, so the step after index 1 wraps round to 0.
    f.screen.nextVideoMode();
    EXPECT_EQ(f.screen.modeIndex(), 0);
    EXPECT_EQ(changed, 2);
}

TEST(ScreenVideo, RowsFollowTheTerminalAfterASwitch) {
    UiFixture f;
    // The terminal shows 40 rows; the 50-row mode is drawn in them.
    f.machine.pushResize(40);
    f.machine.pushKey('a');
    // The resize was queued ahead of the key, so reading the key takes the machine past it before
    // the mode is switched.
    f.machine.readKey();
    f.screen.setVideoMode(2);
    EXPECT_EQ(f.screen.rows(), 40);
    f.screen.writeText(1, 40, "last", 0x07);
    EXPECT_EQ(f.machine.line(40).substr(0, 4), "last");
}

TEST(ScreenVideo, FindMode) {
    UiFixture f;
    f.screen.setModeTable({{3, 25, 80, 0, 0}, {3, 28, 132, 0, 0}, {3, 28, 80, 0, 0}, {3, 28, 90, 0, 0}});
    EXPECT_EQ(f.screen.findMode(28, 80), 2);
    // 80 and 90 columns are both 5 away from 85, and the entry that comes first in the table wins.
    EXPECT_EQ(f.screen.findMode(28, 85), 2) << "nearest columns, first on a tie";
    // 132 columns are 68 away from 200, nearer than 90 or 80.
    EXPECT_EQ(f.screen.findMode(28, 200), 1);
    EXPECT_EQ(f.screen.findMode(50, 80), 0) << "no entry with 50 rows";
}

TEST(ScreenVideo, EmptyKarTableKeepsTheBuiltInOne) {
    UiFixture f;
    f.machine.modeSetsRows = true;
    f.screen.buildModeTable();
    auto before = f.screen.modes();
    f.screen.setModeTable(kv::parseVideoKar("nothing here\n", Adapter::Vga, 3));
    EXPECT_EQ(f.screen.modes(), before);
    f.screen.nextVideoMode();
    // Reaching index 1 shows that the table still has several entries. With a single one the step
    // would wrap back to 0.
    EXPECT_EQ(f.screen.modeIndex(), 1);
}

TEST(ScreenCursor, Shapes) {
    struct Case {
        bool mono;
        bool insert;
        int start, end;
    };
    const Case cases[] = {
        {false, true, 1, 7}, {true, true, 1, 12}, {false, false, 6, 7}, {true, false, 10, 11},
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.screen.setMonoCursor(c.mono);
        f.screen.showCursor(c.insert);
        int a, b;
        f.machine.getCursorShape(a, b);
        EXPECT_EQ(a, c.start) << c.mono << c.insert;
        EXPECT_EQ(b, c.end) << c.mono << c.insert;
        EXPECT_FALSE(f.screen.cursorHidden());
        f.screen.hideCursor();
        f.machine.getCursorShape(a, b);
        // A start line of 0x20 sets the bit with which the BIOS switches the cursor off.
        EXPECT_EQ(a, 0x20);
        EXPECT_EQ(b, 0);
        EXPECT_TRUE(f.screen.cursorHidden());
    }
}

TEST(ScreenSound, BeepAndQuiet) {
    UiFixture f;
    f.screen.beep();
    EXPECT_EQ(f.machine.beeps(), 2) << "two tones";
    f.settings[kv::kQuiet] = 1;
    f.screen.beep();
    // The counter is a running total, so an unchanged 2 means the quiet beep made no sound.
    EXPECT_EQ(f.machine.beeps(), 2);
}

TEST(ScreenTime, SecondsFromTicks) {
    UiFixture f;
    for (int h : {0, 10, 23}) {
        f.machine.setTime(h, 59, 59);
        uint32_t t = f.machine.ticks();
        // 19663 / 1080 is about 18.2065 ticks a second. The product stays within 32 bits even at
        // the end of the day, with some 1.57 million ticks.
        EXPECT_EQ(f.screen.secondsSinceMidnight(), t * 1080u / 19663u);
    }
    f.machine.setTime(10, 0, 0);
    ASSERT_EQ(f.machine.ticks(), 655200u);
    // The machine counts 18.2 ticks a second, 36000 * 18.2 = 655200, but the division uses
    // 18.2065. The result is therefore 13 seconds short of 36000.
    EXPECT_EQ(f.screen.secondsSinceMidnight(), 35987u);
}

}  // namespace
