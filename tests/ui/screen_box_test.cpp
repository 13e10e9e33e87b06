/*
 * Checks the drawing of frames, titled boxes and pop-ups, and that the cells beneath them come
 * back unchanged. Most pop-up tests fill the screen with a pattern, copy its cells, open and close
 * a pop-up and compare the result with the copy. Animations are judged by the time the test
 * machine has slept and by the frames it records while recordFrames is set. The closing effect is
 * picked from the clock, so tests that need a certain effect move the time forward before they
 * close the pop-up. Coordinates count from 1, while cell arrays and line strings count from 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ui_fixture.h"

namespace {

using kvtest::UiFixture;

TEST(ScreenBox, FrameOfEachBorderStyle) {
    // Each row holds one style in the order side, top and bottom edge, then the corners top left,
    // top right, bottom left and bottom right. The row number is the style passed to drawFrame.
    const uint8_t chars[10][6] = {
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9},
        {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC}, {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE},
        {0xBA, 0xC4, 0xD6, 0xB7, 0xD3, 0xBD}, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
        {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2}, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
        {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}, {'|', '-', '+', '+', '+', '+'},
    };
    for (int s = 0; s < 10; ++s) {
        UiFixture f;
        // The text is written before the frame, inside the later rectangle, so that a frame that
        // filled its inside would wipe it out.
        f.screen.writeText(12, 6, "in", 0x07);
        f.screen.drawFrame(10, 5, 20, 8, s, 0x4F);
        const uint8_t* c = chars[s];
        EXPECT_EQ(f.machine.charAt(10, 5), c[2]) << "style " << s;
        EXPECT_EQ(f.machine.charAt(20, 5), c[3]) << "style " << s;
        EXPECT_EQ(f.machine.charAt(10, 8), c[4]) << "style " << s;
        EXPECT_EQ(f.machine.charAt(20, 8), c[5]) << "style " << s;
        // Columns 11 to 19 leave out the corners, which have characters of their own.
        for (int x = 11; x < 20; ++x) {
            EXPECT_EQ(f.machine.charAt(x, 5), c[1]) << "style " << s;
            EXPECT_EQ(f.machine.charAt(x, 8), c[1]) << "style " << s;
        }
        for (int y = 6; y < 8; ++y) {
            EXPECT_EQ(f.machine.charAt(10, y), c[0]) << "style " << s;
            EXPECT_EQ(f.machine.charAt(20, y), c[0]) << "style " << s;
        }
        EXPECT_EQ(f.machine.attrAt(15, 8), 0x4F);
        // line() returns a string counted from 0, so position 11 is column 12, where "in" was
        // written.
        EXPECT_EQ(f.machine.line(6).substr(11, 2), "in") << "the inside is not touched";
        EXPECT_EQ(f.machine.attrAt(11, 6), 0x07);
        EXPECT_EQ(f.machine.charAt(21, 5), ' ');
    }
}

TEST(ScreenBox, TitleCentredInHilightedColour) {
    UiFixture f;
    f.settings[kv::kHilightedColor] = 0x70;
    f.settings[kv::kGrowPopups] = 0;
    f.screen.drawBox("Title", 10, 5, 29, 10, 0x1F, 1, 0x1E, nullptr);
    // (20 - 5) / 2 = 7: from column 17.
    EXPECT_EQ(f.machine.line(5).substr(16, 5), "Title");
    EXPECT_EQ(f.machine.attrAt(17, 5), 0x70);
    // Column 16 is the last cell before the title and still shows the edge: the title covers only
    // its own length.
    EXPECT_EQ(f.machine.charAt(16, 5), 0xC4);
    EXPECT_EQ(f.machine.attrAt(15, 7), 0x1E) << "filled inside";
    EXPECT_EQ(f.machine.charAt(15, 7), ' ');

    // A title longer than the box starts left of x1.
    UiFixture g;
    g.settings[kv::kGrowPopups] = 0;
    g.screen.drawBox("A long title", 30, 5, 35, 8, 0x1F, 2, 0x1E, nullptr);
    // The box is 6 wide and the title 12 long: (6 - 12) / 2 = -3, so it starts at column 27, which
    // is position 26 in the line. It is not cut to the box.
    EXPECT_EQ(g.machine.line(5).substr(26, 12), "A long title");
}

TEST(ScreenBox, NegativeFillDrawsOnlyTheFrame) {
    UiFixture f;
    f.screen.writeText(12, 6, "keep", 0x07);
    // A fill of -1 stands for no fill. An attribute of 0 or more would clear the inside and the
    // text with it.
    f.screen.drawBox("", 10, 5, 40, 9, 0x1F, 2, -1, nullptr);
    EXPECT_EQ(f.machine.line(6).substr(11, 4), "keep");
    // The span of 30 halves to 15, which is still drawn at once, so no growing step can add time
    // here.
    EXPECT_EQ(f.machine.sleptMs(), 0u);
}

// One box for the growing test, with the total sleep in milliseconds that drawing it should cost.
struct GrowCase {
    int span;  // x2 - x1
    bool grow;
    bool macro;
    uint64_t slept;
};

TEST(ScreenBox, GrowsOnlyWhenHalfTheWidthExceeds15) {
    const GrowCase cases[] = {
        {31, true, false, 0},     // mx = 15: at once
        {32, true, false, 160},   // mx = 16: four steps of 40 ms
        {60, true, false, 160},
        {60, false, false, 0},    // Grow Popups off
        {60, true, true, 0},      // a key macro plays back
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.settings[kv::kGrowPopups] = c.grow ? 1 : 0;
        f.screen.setMacroPlayback(c.macro);
        f.machine.recordFrames = true;
        f.screen.drawBox("", 5, 5, 5 + c.span, 15, 0x1F, 1, 0x1E, nullptr);
        EXPECT_EQ(f.machine.sleptMs(), c.slept) << "span " << c.span;
        // One frame is recorded for each step of 40 ms, so 160 ms give four frames and a box drawn
        // at once gives none.
        EXPECT_EQ(f.machine.frames.size(), c.slept / 40);
        EXPECT_EQ(f.machine.charAt(5, 5), 0xDA);
        EXPECT_EQ(f.machine.charAt(5 + c.span, 15), 0xD9);
    }
    // The steps grow from the middle: the first frame is the inner box.
    UiFixture f;
    // Recording has to be on before the box is drawn, since the frames arise during the call.
    f.machine.recordFrames = true;
    f.screen.drawBox("", 1, 1, 64, 18, 0x1F, 1, 0x1E, nullptr);
    ASSERT_EQ(f.machine.frames.size(), 4u);
    // mx = 31, my = 8: rectangle (32, 9) - (33, 10) is the first.
    auto at = [&](size_t frame, int x, int y) { return uint8_t(f.machine.frames[frame][size_t(y - 1) * 80 + size_t(x - 1)]); };
    // The corner lies at 1 + mx, 1 + my, so 31 and 8 give (32, 9). The outer corner is still blank
    // in this frame.
    EXPECT_EQ(at(0, 32, 9), 0xDA);
    EXPECT_EQ(at(0, 1, 1), ' ');
    // mx = 15, my = 4: (16, 5).
    EXPECT_EQ(at(1, 16, 5), 0xDA);
    // mx = 7, my = 2: (8, 3).
    EXPECT_EQ(at(2, 8, 3), 0xDA);
    // The fourth frame is the full box. The halving does not go on to mx = 3, so the last step
    // jumps from (8, 3) to (1, 1).
    EXPECT_EQ(at(3, 1, 1), 0xDA);
}

TEST(ScreenBox, PopupSavesAndRestoresExactlyItsCells) {
    UiFixture f;
    f.settings[kv::kGrowPopups] = 0;
    // The pattern comes before the copy. On a blank screen a cell that was cleared instead of
    // restored would go unnoticed.
    f.pattern();
    auto before = f.cells();
    ASSERT_EQ(f.screen.openPopup("Box", 20, 5, 50, 12), 0);
    ASSERT_TRUE(f.screen.popupUp());
    auto open = f.cells();
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            // Cells lie row after row, 80 to a row, so column x of row y is at (y - 1) * 80 + (x -
            // 1).
            size_t i = size_t(y - 1) * 80 + size_t(x - 1);
            bool in = x >= 20 && x <= 50 && y >= 5 && y <= 12;
            if (!in) {
                ASSERT_EQ(open[i], before[i]) << x << "," << y;
            }
        }
    EXPECT_EQ(f.machine.charAt(20, 5), f.machine.charAt(50, 12));  // style 5: solid blocks
    EXPECT_EQ(f.machine.attrAt(20, 5), 15);
    f.screen.closePopup();
    EXPECT_FALSE(f.screen.popupUp());
    EXPECT_EQ(f.cells(), before);
    f.screen.closePopup();  // nothing up: does nothing
    EXPECT_EQ(f.cells(), before);
}

TEST(ScreenBox, SecondPopupRestoresTheFirstAtOnce) {
    UiFixture f;
    f.pattern();
    auto before = f.cells();
    ASSERT_EQ(f.screen.openPopup("", 10, 3, 40, 10), 0);  // 31 wide: no growing
    ASSERT_EQ(f.screen.openPopup("", 45, 12, 60, 15), 0);  // 16 wide
    EXPECT_EQ(f.machine.sleptMs(), 0u);
    auto now = f.cells();
    // The second pop-up is still up here. The cells of the first one must already be back, because
    // opening another closes the one before it.
    for (int y = 3; y <= 10; ++y)
        for (int x = 10; x <= 40; ++x)
            ASSERT_EQ(now[size_t(y - 1) * 80 + size_t(x - 1)], before[size_t(y - 1) * 80 + size_t(x - 1)]);
    f.screen.closePopup();
    EXPECT_GT(f.machine.sleptMs(), 0u) << "16 wide closes with an effect";
    // One closePopup is enough for the whole screen, since only the second pop-up was still up.
    EXPECT_EQ(f.cells(), before);
}

TEST(ScreenBox, NarrowPopupClosesAtOnce) {
    UiFixture f;
    f.pattern();
    auto before = f.cells();
    // It is 18 rows high and still closes without an effect: the width decides, with 15 at once
    // and 16 animated.
    ASSERT_EQ(f.screen.openPopup("", 10, 3, 24, 20), 0);  // 15 wide
    f.screen.closePopup();
    EXPECT_EQ(f.machine.sleptMs(), 0u);
    EXPECT_EQ(f.cells(), before);
}

// Which whole columns (or rows) of the rectangle are restored in a frame.
std::vector<int> restoredLines(const std::vector<uint16_t>& frame, const std::vector<uint16_t>& want,
                               int x1, int y1, int x2, int y2, bool columns) {
    // A line counts as restored only when all its cells within the rectangle match, character and
    // attribute together. The inner loop stops at the first cell that differs.
    std::vector<int> out;
    int a = columns ? x1 : y1, b = columns ? x2 : y2;
    for (int k = a; k <= b; ++k) {
        bool all = true;
        for (int j = columns ? y1 : x1; j <= (columns ? y2 : x2) && all; ++j) {
            int x = columns ? k : j, y = columns ? j : k;
            size_t i = size_t(y - 1) * 80 + size_t(x - 1);
            all = frame[i] == want[i];
        }
        if (all) out.push_back(k);
    }
    return out;
}

TEST(ScreenBox, EightShrinkEffects) {
    // A 20 x 10 pop-up (area 200: rows 8 ms, columns 4 ms) at columns 11..30,
    // rows 6..15.
    struct Case {
        int effect;
        bool columns;
        std::vector<int> order;
        uint64_t slept;
    };
    // Effect 0 starts at column 20 and works outwards to both sides. It spends 80 ms on 20
    // columns, effect 1 the same on 10 rows. Effects 4 and 5 take 40 ms for 20 columns, half as
    // much for each.
    const Case cases[] = {
        {0, true, {20, 19, 21, 18, 22, 17, 23, 16, 24, 15, 25, 14, 26, 13, 27, 12, 28, 11, 29, 30}, 80},
        {1, false, {10, 9, 11, 8, 12, 7, 13, 6, 14, 15}, 80},
        {2, false, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6}, 80},
        {3, false, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 80},
        {4, true, {30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11}, 40},
        {5, true, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, 40},
        {6, false, {6, 15, 7, 14, 8, 13, 9, 12, 10, 11}, 80},
        {7, true, {11, 30, 12, 29, 13, 28, 14, 27, 15, 26, 16, 25, 17, 24, 18, 23, 19, 22, 20, 21}, 80},
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.pattern();
        auto before = f.cells();
        ASSERT_EQ(f.screen.openPopup("", 11, 6, 30, 15), 0);
        // The effect is (seconds since midnight mod 60) mod 8.
        while (f.screen.secondsSinceMidnight() % 60 % 8 != uint32_t(c.effect)) f.machine.advance(250);
        ASSERT_EQ(f.screen.secondsSinceMidnight() % 60 % 8, uint32_t(c.effect));
        // Only the difference from here on is compared, so time that passed before the closing
        // does not count.
        uint64_t start = f.machine.sleptMs();
        // Recording starts after the pop-up is open, so the frames show nothing but the closing.
        f.machine.recordFrames = true;
        f.screen.closePopup();
        EXPECT_EQ(f.machine.sleptMs() - start, c.slept) << "effect " << c.effect;
        EXPECT_EQ(f.cells(), before) << "effect " << c.effect;
        // The order in which lines come back.
        std::vector<int> order, seen;
        // A line enters the order at the first frame that shows it whole. It stays restored in
        // later frames, so seen keeps it from being listed again. Lines first found in the same
        // frame are listed from low to high.
        for (const auto& frame : f.machine.frames) {
            for (int k : restoredLines(frame, before, 11, 6, 30, 15, c.columns))
                if (std::find(seen.begin(), seen.end(), k) == seen.end()) {
                    seen.push_back(k);
                    order.push_back(k);
                }
        }
        EXPECT_EQ(order, c.order) << "effect " << c.effect;
    }
}

TEST(ScreenBox, LargeAreaUsesShorterDelays) {
    UiFixture f;
    ASSERT_EQ(f.screen.openPopup("", 1, 1, 40, 20), 0);  // area 800
    while (f.screen.secondsSinceMidnight() % 60 % 8 != 3) f.machine.advance(250);  // rows top to bottom
    uint64_t start = f.machine.sleptMs();
    f.screen.closePopup();
    // The 20 rows take 4 ms each at area 40 x 20 = 800, against 8 ms a row at area 200.
    EXPECT_EQ(f.machine.sleptMs() - start, 20u * 4);
}

TEST(ScreenBox, SaveAndRestoreScreen) {
    UiFixture f;
    f.pattern();
    auto before = f.cells();
    kv::ScreenSave s = f.screen.saveScreen();
    ASSERT_TRUE(s.valid());
    f.screen.clearScreen(0x07);
    f.screen.restoreScreen(s);
    EXPECT_EQ(f.cells(), before);
    EXPECT_FALSE(s.valid()) << "the buffer is freed";
    f.screen.clearScreen(0x07);
    f.screen.restoreScreen(s);  // no buffer: does nothing
    EXPECT_EQ(f.machine.charAt(1, 1), ' ');

    std::vector<uint16_t> rect;
    f.pattern();
    // The pattern was drawn anew, so the copy to compare with has to be taken again.
    before = f.cells();
    f.screen.saveRect(70, 20, 80, 25, rect);
    // Both corners belong to the rectangle: 11 columns times 6 rows make 66 cells.
    EXPECT_EQ(rect.size(), 66u);
    f.screen.clearRect(70, 20, 80, 25, 0x4F);
    f.screen.restoreRect(70, 20, 80, 25, rect);
    EXPECT_EQ(f.cells(), before);
    // Index 24 * 80 + 69 is column 70 of row 25, where the indicator area begins.
    EXPECT_EQ(f.screen.indicatorCells()[0], before[24 * 80 + 69]) << "a restore of the last row re-saves the indicator";
}

}  // namespace
