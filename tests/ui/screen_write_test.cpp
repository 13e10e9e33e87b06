/*
 * Checks the routines that write text, menu items and blank areas to the screen, cell by cell with
 * character and attribute. Tests write through the screen object and mostly read back from the
 * test machine, so they see what really arrived there. Cells just outside the written area are
 * checked as well, because a routine that writes too far would damage its neighbours. A clear of
 * the whole screen does more than blank it: it also homes the cursor, saves the indicator area
 * again and sets the border colour.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ui_fixture.h"

namespace {

using kvtest::UiFixture;

TEST(ScreenWrite, FieldCutsAndPadsWithCharacterZero) {
    struct Case {
        std::string text;
        int width;
        std::string shown;  // the width cells as characters
    };
    // Text longer than the width is cut, and shorter text is filled up with character 0, not with
    // blanks. A NUL inside the text ends it: the fourth cell stays 0 and does not show the C.
    const Case cases[] = {
        {"ABCDEFG", 4, "ABCD"},
        {"AB", 5, std::string("AB\0\0\0", 5)},
        {std::string("AB\0CD", 5), 4, std::string("AB\0\0", 4)},  // stops at NUL
        {"", 3, std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.screen.writeField(10, 5, c.text, c.width, 0x1E);
        for (int i = 0; i < c.width; ++i) {
            EXPECT_EQ(f.screen.charAt(10 + i, 5), uint8_t(c.shown[size_t(i)])) << c.text << " cell " << i;
            EXPECT_EQ(f.screen.attrAt(10 + i, 5), 0x1E);
        }
        EXPECT_EQ(f.machine.charAt(10 + c.width, 5), ' ') << "nothing after the field";
        EXPECT_EQ(f.machine.attrAt(10 + c.width, 5), 0x07);
    }
}

TEST(ScreenWrite, WritesAreClippedToTheScreen) {
    UiFixture f;
    f.screen.writeField(78, 25, "ABCDEF", 6, 0x1F);
    // Only columns 78 to 80 exist, so D, E and F are dropped and do not wrap.
    EXPECT_EQ(f.machine.line(25).substr(77), "ABC");
    f.screen.writeField(-2, 1, "XYZW", 4, 0x1F);
    // X, Y and Z fall on columns -2 to 0 and are lost. W lands in column 1, so clipping on the
    // left skips characters and does not shift the text.
    EXPECT_EQ(f.machine.line(1).substr(0, 1), "W");
    f.screen.putChar(81, 1, 'Q', 0x1F);
    f.screen.putChar(1, 26, 'Q', 0x1F);
    EXPECT_EQ(f.machine.screenText().find('Q'), std::string::npos);
}

TEST(ScreenWrite, LinesSplitAtCarriageReturnAndEmptyPiecesAdvance) {
    UiFixture f;
    f.settings[kv::kTotalsTextColor] = 0x30;
    // The pieces are "", " one", "" and "three" for rows 10 to 13. The blank before "one" belongs
    // to its piece and is written.
    f.screen.writeLines("\r one\r\rthree", 5, 10);
    EXPECT_EQ(f.machine.line(10).substr(4, 5), "     ");
    EXPECT_EQ(f.machine.line(11).substr(4, 5), " one ");
    EXPECT_EQ(f.machine.line(12).substr(4, 5), "     ");
    EXPECT_EQ(f.machine.line(13).substr(4, 5), "three");
    EXPECT_EQ(f.machine.attrAt(5, 11), 0x30);
    EXPECT_EQ(f.machine.attrAt(5, 13), 0x30);
    EXPECT_EQ(f.machine.attrAt(5, 10), 0x07) << "an empty piece writes nothing";

    // The message ends at its NUL: what follows is not written.
    using namespace std::string_literals;
    // The s suffix keeps the NUL and the text behind it in the string. An ordinary literal would
    // be cut there before writeLines could see it.
    f.screen.writeLines("ab\rcd\0ef\rgh"s, 5, 20);
    EXPECT_EQ(f.machine.line(20).substr(4, 2), "ab");
    EXPECT_EQ(f.machine.line(21).substr(4, 4), "cd  ");
    EXPECT_EQ(f.machine.line(22).substr(4, 2), "  ");
    EXPECT_EQ(f.machine.attrAt(5, 22), 0x07);
}

TEST(ScreenWrite, MenuItemColours) {
    struct Case {
        int mode;
        int row;
        uint8_t text, letter, fill;
    };
    // Normal 0x1F, menu hilight 0x4E, menu letter 0x2C.
    const Case cases[] = {
        {0, 1, 0x1F, 0x2C, 0x1F},
        {1, 1, 0x4E, 0x4E, 0x1F},   // at the menu line the fill is the normal colour
        {2, 1, 0x4E, 0x2C, 0x1F},
        {1, 5, 0x4E, 0x4E, 0x4E},   // below it, the last attribute used
        {0, 5, 0x1F, 0x2C, 0x1F},
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.settings[kv::kNormalMenuColor] = 0x1F;
        f.settings[kv::kMenuHilightColor] = 0x4E;
        f.settings[kv::kMenuLetterColor] = 0x2C;
        // Row 1 is made the menu line, which decides the fill colour: the cases on row 1 and row 5
        // differ only there.
        f.screen.setMenuRow(1);
        // The item takes 8 cells, columns 3 to 10, with four for "Copy". Its letter is at position
        // 0, so column 3 shows the letter colour and column 4 the text colour.
        f.screen.writeMenuItem(3, c.row, "Copy", c.mode, 0, 8);
        EXPECT_EQ(f.machine.line(c.row).substr(2, 4), "Copy");
        EXPECT_EQ(f.machine.attrAt(3, c.row), c.letter) << "mode " << c.mode;
        EXPECT_EQ(f.machine.attrAt(4, c.row), c.text) << "mode " << c.mode;
        EXPECT_EQ(f.machine.attrAt(6, c.row), c.text);
        EXPECT_EQ(f.machine.charAt(7, c.row), 0) << "filled with character 0";
        EXPECT_EQ(f.machine.attrAt(7, c.row), c.fill) << "mode " << c.mode << " row " << c.row;
        EXPECT_EQ(f.machine.attrAt(10, c.row), c.fill);
        EXPECT_EQ(f.machine.attrAt(11, c.row), 0x07);
    }
}

TEST(ScreenWrite, ClearScrollAndClearScreen) {
    UiFixture f;
    for (int y = 1; y <= 5; ++y) f.screen.writeText(1, y, std::string(1, char('0' + y)), 0x07);
    // Rows 1 to 5 hold 1, 2, 3, 4, 5. Moving up by two leaves 3, 4, 5 and two blank rows in the
    // new attribute.
    f.screen.scrollUp(1, 1, 1, 5, 2, 0x70);
    EXPECT_EQ(f.machine.charAt(1, 1), '3');
    EXPECT_EQ(f.machine.charAt(1, 3), '5');
    EXPECT_EQ(f.machine.charAt(1, 4), ' ');
    EXPECT_EQ(f.machine.attrAt(1, 5), 0x70);
    f.screen.scrollDown(1, 1, 1, 5, 1, 0x20);
    EXPECT_EQ(f.machine.charAt(1, 1), ' ');
    EXPECT_EQ(f.machine.attrAt(1, 1), 0x20);
    // After moving down by one the column reads blank, 3, 4, 5, blank.
    EXPECT_EQ(f.machine.charAt(1, 2), '3');

    f.screen.clearRect(2, 2, 4, 3, 0x5F);
    EXPECT_EQ(f.machine.attrAt(2, 2), 0x5F);
    EXPECT_EQ(f.machine.attrAt(4, 3), 0x5F);
    EXPECT_EQ(f.machine.attrAt(5, 3), 0x07);

    f.screen.setCursor(40, 10);
    f.screen.clearScreen(0x17);
    int x, y;
    f.screen.getCursor(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(f.machine.attrAt(80, 25), 0x17);
    // A cell holds the attribute in its high byte and the character in its low byte, so 0x1720 is
    // a blank in colour 0x17.
    EXPECT_EQ(f.screen.indicatorCells()[10], 0x1720) << "indicator area re-saved";
    f.screen.setDosAttr(0x1E);
    f.screen.clearScreen();
    EXPECT_EQ(f.machine.attrAt(40, 12), 0x1E);
}

// A terminal larger than the screen shows the cells around it in the
// background the whole screen was last cleared with (the border colour).
TEST(ScreenWrite, ClearScreenSetsTheBorderToItsBackground) {
    UiFixture f;
    // Finds the last border call in the log, AH 0x0B with BH 0, and returns its colour. -1 means
    // that there was none. The log is never cleared here, so the latest call has to win.
    auto border = [&] {
        int colour = -1;
        for (const kvp::VideoRegs& r : f.machine.videoCalls)
            if ((r.ax >> 8) == 0x0B && (r.bx >> 8) == 0) colour = r.bx & 0xFF;
        return colour;
    };
    // This rectangle covers the same cells as a whole-screen clear, yet it must leave the border
    // alone.
    f.screen.clearRect(1, 1, 80, 25, 0x4F);
    EXPECT_EQ(border(), -1) << "only a whole-screen clear sets it";
    f.screen.clearScreen(0x1F);
    EXPECT_EQ(border(), 1);
    f.screen.clearScreen(0xB4);
    // The background of 0xB4 is 0xB, binary 1011. Without its top bit, the blink bit, 3 remains.
    EXPECT_EQ(border(), 3) << "the blink bit is no colour";
    f.screen.setDosAttr(0x07);
    f.screen.clearScreen();
    EXPECT_EQ(border(), 0);
}

}  // namespace
