/*
 * Gives TermScreen 80x25 buffers of DOS cells and checks the escape bytes it writes to a
 * StringOutput. Some tests look at the bytes themselves, to see how few are sent and which
 * sequences; others play them into MiniTerminal and compare the resulting picture with the cells.
 * The renderer sends differences from what it sent before, so a picture stays comparable only if
 * the terminal gets the output in order and without gaps. Tests that need a cursor or a border
 * colour fill in a ScreenFrame themselves and clear the output by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/term_cp437.h"
#include "platform/term_screen.h"

using kvp::ScreenFrame;
using kvp::StringOutput;
using kvp::TermScreen;

namespace {

// A small terminal that understands what the renderer sends (cursor
// positioning, 16-colour SGR, UTF-8 text, no autowrap), so that tests can
// check that the screen ends up right and not only that bytes were sent.
struct MiniTerminal {
    int cols, rows;
    std::vector<uint32_t> ch;
    std::vector<int> fg, bg, blink;
    int x = 0, y = 0, curFg = 7, curBg = 0, curBlink = 0;
    bool cursorVisible = true;
    int cursorStyle = 0;

    MiniTerminal(int c, int r) : cols(c), rows(r), ch(size_t(c * r), ' '), fg(size_t(c * r), 7), bg(size_t(c * r), 0), blink(size_t(c * r), 0) {}

    void sgr(const std::vector<int>& p) {
        for (int v : p.empty() ? std::vector<int>{0} : p) {
            if (v == 0) curFg = 7, curBg = 0, curBlink = 0;
            else if (v == 5) curBlink = 1;
            else if (v == 25) curBlink = 0;
            else if (v >= 30 && v <= 37) curFg = v - 30;
            else if (v >= 90 && v <= 97) curFg = v - 90 + 8;
            else if (v >= 40 && v <= 47) curBg = v - 40;
            else ADD_FAILURE() << "unexpected SGR " << v;
        }
    }

    void feed(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            unsigned char c = uint8_t(s[i]);
            if (c == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[');
                i += 2;
                bool priv = false;
                if (s[i] == '?') priv = true, ++i;
                std::vector<int> p;
                // -1 marks a parameter without digits: in ESC[;5H the first one is stored as 0,
                // and arg() then puts the default in its place. Spaces are skipped, so ESC[3 q is
                // read as parameter 3 with the final byte q.
                int cur = -1;
                while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == ' ')) {
                    if (s[i] == ';') p.push_back(cur < 0 ? 0 : cur), cur = -1;
                    else if (s[i] != ' ') cur = (cur < 0 ? 0 : cur) * 10 + (s[i] - '0');
                    ++i;
                }
                if (cur >= 0) p.push_back(cur);
                char f = s[i++];
                auto arg = [&](size_t k, int d) { return k < p.size() && p[k] > 0 ? p[k] : d; };
                if (priv) {
                    if (arg(0, 0) == 25) cursorVisible = f == 'h';
                } else if (f == 'H') {
                    y = arg(0, 1) - 1;
                    x = arg(1, 1) - 1;
                } else if (f == 'C') {
                    x += arg(0, 1);
                } else if (f == 'G') {
                    x = arg(0, 1) - 1;
                } else if (f == 'm') {
                    sgr(p);
                } else if (f == 'J') {
                    // Any J clears the whole grid, whatever its parameter, in the colours in
                    // force. The reset sent before it is what makes the blank cells 7 on 0.
                    std::fill(ch.begin(), ch.end(), ' ');
                    std::fill(fg.begin(), fg.end(), curFg);
                    std::fill(bg.begin(), bg.end(), curBg);
                } else if (f == 'q') {
                    cursorStyle = arg(0, 0);
                } else {
                    ADD_FAILURE() << "unexpected sequence final " << f;
                }
                continue;
            }
            uint32_t cp = c;
            int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (len > 1) {
                // 0x7F >> len keeps the payload bits of the lead byte. In hex, E2 98 BA has len 3:
                // E2 & 0F = 2, then 2 << 6 | 18 = 98, then 98 << 6 | 3A = 263A.
                cp = c & (0x7F >> len);
                for (int k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
            }
            i += size_t(len);
            ASSERT_TRUE(x >= 0 && x < cols && y >= 0 && y < rows) << "write outside the screen";
            size_t at = size_t(y * cols + x);
            ch[at] = cp;
            fg[at] = curFg;
            bg[at] = curBg;
            blink[at] = curBlink;
            // Without autowrap the position sticks at the last column, so the renderer must move
            // the cursor to start another row or it keeps overwriting this cell.
            if (x < cols - 1) ++x;
        }
    }

    // Compares with a buffer as a DOS screen would show it.
    void expectShows(const std::vector<uint16_t>& cells, int bufCols, int bufRows) {
        // DOS has blue in bit 0 and red in bit 2, ANSI the other way round, so 1 becomes 4 and 6
        // becomes 3. Attribute 0x1F is then foreground 8 + 7 = 15 on background 4.
        static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int r = 0; r < bufRows; ++r)
            for (int c = 0; c < bufCols; ++c) {
                uint16_t cell = cells[size_t(r * bufCols + c)];
                size_t at = size_t(r * cols + c);
                uint8_t a = uint8_t(cell >> 8);
                ASSERT_EQ(ch[at], kvp::cp437ToUnicode(uint8_t(cell))) << "cell " << c << "," << r;
                int wantFg = (a & 8) ? 8 + kAnsi[a & 7] : kAnsi[a & 7];
                ASSERT_EQ(fg[at], wantFg) << "cell " << c << "," << r;
                ASSERT_EQ(bg[at], kAnsi[(a >> 4) & 7]) << "cell " << c << "," << r;
                ASSERT_EQ(blink[at], (a & 0x80) ? 1 : 0) << "cell " << c << "," << r;
            }
    }
};

struct Fixture {
    StringOutput out;
    // false selects the 16-colour codes, the ones MiniTerminal::sgr() accepts. out has to be
    // declared first, because screen is constructed with it.
    TermScreen screen{out, false};
    std::vector<uint16_t> cells = std::vector<uint16_t>(80 * 25, 0x0720);
    MiniTerminal term{80, 25};
    ScreenFrame frame() {
        ScreenFrame f;
        f.cells = cells.data();
        f.columns = 80;
        f.rows = 25;
        return f;
    }
    // Renders and returns the bytes sent (also fed to the mini terminal).
    std::string render() {
        out.data.clear();
        screen.render(frame());
        term.feed(out.data);
        return out.data;
    }
    void text(int col, int row, const std::string& s, uint8_t attr) {
        // col and row count from 1: (40, 12) is index 11 * 80 + 39 = 919. Text that passes column
        // 80 runs on into the next row.
        for (size_t i = 0; i < s.size(); ++i) cells[size_t((row - 1) * 80 + col - 1) + i] = uint16_t(attr << 8 | uint8_t(s[i]));
    }
    void fillRow(int row, uint8_t attr) {
        for (int c = 0; c < 80; ++c) {
            uint16_t& cell = cells[size_t((row - 1) * 80 + c)];
            cell = uint16_t(attr << 8 | (cell & 0xFF));
        }
    }
};

}  // namespace

TEST(TermScreen, SendsOnlyWhatChanged) {
    Fixture f;
    f.text(1, 1, "KARNOVA", 0x1F);
    std::string first = f.render();
    EXPECT_EQ(first.substr(0, 8), "\x1b[0m\x1b[2J");
    f.term.expectShows(f.cells, 80, 25);

    EXPECT_EQ(f.render(), "") << "nothing changed, nothing sent";

    f.text(40, 12, "x", 0x1F);
    std::string one = f.render();
    EXPECT_NE(one.find("x"), std::string::npos);
    // ESC[12;40H and ESC[97;44m take 8 bytes each and the character one, 17 in all, so 20 leaves
    // no room to repaint the row.
    EXPECT_LE(one.size(), 20u) << one;
    f.term.expectShows(f.cells, 80, 25);
}

TEST(TermScreen, MovingAHighlightSendsTwoLines) {
    Fixture f;
    for (int r = 1; r <= 25; ++r) {
        f.text(1, r, std::string(80, char('A' + r % 26)), 0x1F);
    }
    f.fillRow(5, 0x70);
    f.render();
    f.fillRow(5, 0x1F);
    f.fillRow(6, 0x70);
    std::string moved = f.render();
    f.term.expectShows(f.cells, 80, 25);
    // Two lines of 80 characters, each with a cursor move and a colour.
    EXPECT_GE(moved.size(), 160u);
    EXPECT_LE(moved.size(), 200u) << moved.size();
    // Row 7 consists of 'H', which also ends a cursor move such as ESC[6;1H. Looking for four
    // together keeps those moves from matching.
    EXPECT_EQ(moved.find(std::string(4, char('A' + 7 % 26))), std::string::npos) << "row 7 was sent";
}

TEST(TermScreen, RandomChangesEndUpOnTheScreen) {
    Fixture f;
    std::mt19937 rng(7);
    f.render();
    for (int round = 0; round < 50; ++round) {
        int n = int(rng() % 40);
        // All 16 bits are random, so blink, bright colours and control bytes occur. A character
        // 0x1B must arrive as a glyph, since feed() would take the raw byte for an escape.
        for (int k = 0; k < n; ++k) f.cells[rng() % f.cells.size()] = uint16_t(rng() & 0xFFFF);
        f.render();
        f.term.expectShows(f.cells, 80, 25);
        // A failed assertion in expectShows() only returns from that method; without this line the
        // later rounds would report the same wrong cell again.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(TermScreen, CodePage437Glyphs) {
    EXPECT_EQ(kvp::cp437ToUnicode(0x01), 0x263Au);
    EXPECT_EQ(kvp::cp437ToUnicode(0x03), 0x2665u);
    EXPECT_EQ(kvp::cp437ToUnicode(0x18), 0x2191u);
    EXPECT_EQ(kvp::cp437ToUnicode(0xB3), 0x2502u);
    EXPECT_EQ(kvp::cp437ToUnicode(0xC9), 0x2554u);
    EXPECT_EQ(kvp::cp437ToUnicode(0xDB), 0x2588u);
    EXPECT_EQ(kvp::cp437ToUnicode(0x7F), 0x2302u);
    EXPECT_EQ(kvp::cp437ToUnicode(0x00), 0x20u);
    EXPECT_EQ(kvp::cp437ToUnicode('A'), uint32_t('A'));
    // The round trip also proves that no two bytes of the upper half share a code point, because
    // one of them would come back as the other.
    for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(kvp::unicodeToCp437(kvp::cp437ToUnicode(uint8_t(b))), b) << b;

    Fixture f;
    // The NUL is a string of its own because the literal would end at it. The four cells share one
    // attribute, so no colour code may come between their glyphs, and the NUL shows as a space.
    f.text(1, 1, std::string("\x01\xb3\xdb") + std::string(1, '\0'), 0x07);
    std::string s = f.render();
    EXPECT_NE(s.find("\xe2\x98\xba\xe2\x94\x82\xe2\x96\x88 "), std::string::npos);
}

TEST(TermScreen, ColoursInSixteenAndTrueColour) {
    StringOutput out;
    TermScreen ansi(out, false), rgb(out, true);
    EXPECT_EQ(ansi.sgrFor(0x1F), "97;44");
    EXPECT_EQ(ansi.sgrFor(0x4E), "93;41");
    EXPECT_EQ(ansi.sgrFor(0x07), "37;40");
    EXPECT_EQ(ansi.sgrFor(0x36), "33;46");
    // 0x9E has bit 7 set, which adds the 5. The background is (0x9E >> 4) & 7 = 1, giving 44, and
    // the foreground 14 gives 90 + 3 = 93.
    EXPECT_EQ(ansi.sgrFor(0x9E), "93;44;5");
    EXPECT_EQ(rgb.sgrFor(0x1F), "38;2;255;255;255;48;2;0;0;170");
    // Colour 6 is brown, so its green is 85 and not the 170 that its bits alone would suggest.
    EXPECT_EQ(rgb.sgrFor(0x06), "38;2;170;85;0;48;2;0;0;0");
    EXPECT_EQ(rgb.sgrFor(0xF8), "38;2;85;85;85;48;2;170;170;170;5");
}

TEST(TermScreen, BlinkBitShowsAsBlinkingText) {
    Fixture f;
    f.text(1, 1, "ab", 0x9F);
    // 0x9F and 0x1F differ only in bit 7. MiniTerminal keeps blinking until a 0 or 25 arrives, so
    // "cd" fails if blink is not ended.
    f.text(3, 1, "cd", 0x1F);
    f.render();
    f.term.expectShows(f.cells, 80, 25);
}

TEST(TermScreen, CursorShapeAndVisibility) {
    Fixture f;
    // Rendered through the screen directly, because Fixture::render() builds a new frame without
    // these cursor settings.
    ScreenFrame fr = f.frame();
    fr.cursorColumn = 10;
    fr.cursorRow = 3;
    fr.shapeStart = 6;
    fr.shapeEnd = 7;
    f.screen.render(fr);
    EXPECT_NE(f.out.data.find("\x1b[3 q"), std::string::npos);
    EXPECT_NE(f.out.data.find("\x1b[?25h"), std::string::npos);
    f.term.feed(f.out.data);
    EXPECT_EQ(f.term.x, 9);
    EXPECT_EQ(f.term.y, 2);
    f.out.data.clear();
    fr.shapeStart = 0;
    f.screen.render(fr);
    // The exact match shows that a new shape sends the style alone, with no cursor move and no
    // cells.
    EXPECT_EQ(f.out.data, "\x1b[1 q");
    f.out.data.clear();
    fr.shapeStart = 0x20;
    fr.shapeEnd = 0;
    f.screen.render(fr);
    EXPECT_EQ(f.out.data, "\x1b[?25l");
}

TEST(TermScreen, TooSmallTerminalShowsANotice) {
    Fixture f;
    f.screen.setTerminalSize(60, 20);
    std::string s = f.render();
    EXPECT_NE(s.find("Please enlarge the terminal to 80x25"), std::string::npos);
    EXPECT_EQ(f.render(), "");
    f.screen.setTerminalSize(100, 30);
    f.term = MiniTerminal(100, 30);
    f.text(1, 1, "back", 0x1F);
    s = f.render();
    EXPECT_EQ(s.substr(0, 8), "\x1b[0m\x1b[2J");
    f.term.expectShows(f.cells, 80, 25);
}

TEST(TermScreen, CellsBeyondTheFrameTakeTheBorderColour) {
    Fixture f;
    f.screen.setTerminalSize(100, 30);
    f.term = MiniTerminal(100, 30);
    // Row 1 is blue up to column 80, so the cell at index 85 would show it if the colour ran on
    // past the frame.
    f.fillRow(1, 0x1F);
    ScreenFrame fr = f.frame();
    auto renderWith = [&](int border) {
        f.out.data.clear();
        fr.border = border;
        f.screen.render(fr);
        f.term.feed(f.out.data);
        return f.out.data;
    };
    // Without a border colour the terminal's own background stays.
    renderWith(-1);
    EXPECT_EQ(f.term.bg[size_t(85)], 0);
    f.term.expectShows(f.cells, 80, 25);

    renderWith(1);
    const int kBlue = 4;  // ANSI blue
    // Covers 20 columns beside the frame and 5 full rows below it: 25 * 20 + 5 * 100 = 1000 cells.
    for (int y = 0; y < 30; ++y)
        for (int x = y < 25 ? 80 : 0; x < 100; ++x) {
            ASSERT_EQ(f.term.bg[size_t(y * 100 + x)], kBlue) << x << "," << y;
            ASSERT_EQ(f.term.ch[size_t(y * 100 + x)], uint32_t(' ')) << x << "," << y;
        }
    f.term.expectShows(f.cells, 80, 25);
    EXPECT_EQ(renderWith(1), "") << "painted once";

    // A full redraw clears the terminal: the border is painted again.
    f.screen.invalidate();
    renderWith(1);
    // The clear has put this last cell back to background 0, so blue here means it was painted
    // afterwards.
    EXPECT_EQ(f.term.bg[size_t(29 * 100 + 99)], kBlue);
    renderWith(3);
    EXPECT_EQ(f.term.bg[size_t(99)], 6) << "a new colour is painted at once (cyan)";
    f.term.expectShows(f.cells, 80, 25);
}

TEST(TermScreen, LeavingGivesBackOnlyACursorStyleThatWasChanged) {
    Fixture f;
    EXPECT_EQ(f.screen.leaveSequence().find(" q"), std::string::npos) << "no style sent, none given back";
    f.screen.setSavedCursorStyle(2);
    EXPECT_EQ(f.screen.leaveSequence().find(" q"), std::string::npos);
    ScreenFrame fr = f.frame();
    fr.cursorColumn = 1;
    fr.shapeStart = 6;
    fr.shapeEnd = 7;
    f.screen.render(fr);
    EXPECT_TRUE(f.screen.cursorStyleChanged());
    EXPECT_NE(f.screen.leaveSequence().find("\x1b[2 q"), std::string::npos) << "the terminal's own steady block";
    // From here the style counts as returned, and leaveSequence() leaves it out until a render
    // sends one again.
    f.screen.gaveBack();
    EXPECT_EQ(f.screen.leaveSequence().find(" q"), std::string::npos);
    // Taken again: the style is sent again with the next visible cursor.
    f.screen.invalidate();
    f.out.data.clear();
    f.screen.render(fr);
    EXPECT_NE(f.out.data.find("\x1b[3 q"), std::string::npos);
    // A terminal that never said its style gets the default one.
    f.screen.setSavedCursorStyle(-1);
    // This relies on the render above, which sent a style after gaveBack(); otherwise there would
    // be nothing to give back.
    EXPECT_NE(f.screen.leaveSequence().find("\x1b[0 q"), std::string::npos);
}
