// The text filters, the EBCDIC tables and the row layout: rows stepped
// back land where the forward painter puts them, for any bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "viewer/text_layout.h"

using namespace kv;

namespace {

// The span only borrows the bytes, so the string must outlive it.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Draws the row that starts at the given byte and returns it as text. Zero cells become blanks and
// trailing blanks are cut, so a test using this cannot see blanks at the end of a row.
std::string rowText(const std::string& s, size_t at, const TextLayout& t, size_t* next = nullptr) {
    uint8_t cells[kMaxRowCells];
    RowResult r = drawTextRow(bytesOf(s), at, t, cells);
    if (next) *next = r.next;
    std::string out(reinterpret_cast<char*>(cells), size_t(t.width));
    for (char& c : out)
        if (c == 0) c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

TEST(TextFilters, EachFilterShowsWhatItKeeps) {
    // A dropped byte comes out as 0. Filter 2 clears the top bit (0xC1 becomes 0x41), while 3
    // drops 0x1F but keeps 0xB0. The other cases sit on the edges: 0x7E is the last byte that 4
    // keeps, and [ directly follows Z for filter 5.
    struct Case {
        int filter;
        uint8_t in, out;
    } cases[] = {
        {1, 0x07, 0x07}, {1, 0xC4, 0xC4}, {2, 0xC1, 0x41}, {2, 0x41, 0x41}, {3, 0x1F, 0},
        {3, 0xB0, 0xB0}, {4, 0x7E, 0x7E}, {4, 0x7F, 0}, {4, 0x80, 0}, {5, 'z', 'z'}, {5, '1', 0},
        {5, '[', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(filterByte(c.filter, c.in), c.out) << c.filter << " " << int(c.in);
    EXPECT_STREQ(filterLabel(0), "(Displayed in HEX)");
    EXPECT_STREQ(filterLabel(5), "(A-Z, a-z Only)");
}

TEST(Ebcdic, TablesAndTheirInverse) {
    EXPECT_EQ(ebcdicToAscii(0xC1), 'A');
    EXPECT_EQ(ebcdicToAscii(0xE9), 'Z');
    EXPECT_EQ(ebcdicToAscii(0x81), 'a');
    EXPECT_EQ(ebcdicToAscii(0xF9), '9');
    EXPECT_EQ(ebcdicToAscii(0x40), ' ');
    EXPECT_EQ(ebcdicToAscii(0x25), 0x0A);
    EXPECT_EQ(ebcdicToAscii(0xFF), 0x00);
    // Where several codes give one, the inverse is fixed.
    EXPECT_EQ(asciiToEbcdic(0x0A), 0x0A);
    EXPECT_EQ(asciiToEbcdic('-'), 0x60);
    EXPECT_EQ(asciiToEbcdic(0x04), 0x04);
    EXPECT_EQ(asciiToEbcdic(0x7F), 0x00);
    // The round trip holds only from this side: EBCDIC 0x25 gives 0x0A, but 0x0A goes back to
    // 0x0A. A result of 0 means there is no code, so those values are skipped.
    for (int a = 1; a < 256; ++a) {
        const uint8_t e = asciiToEbcdic(uint8_t(a));
        if (e != 0) {
            EXPECT_EQ(ebcdicToAscii(e), a) << a;
        }
    }
    // Mode 2 turns the EBCDIC digits into ASCII and leaves 0xC1 and the ASCII 3 alone. Mode 4 then
    // works in place on that result, the other way round, so the 3 becomes 0xF3 as well.
    std::vector<uint8_t> digits = {0xF0, 0xF5, 0xC1, '3'};
    translateEbcdic(2, digits);
    EXPECT_EQ(digits, (std::vector<uint8_t>{'0', '5', 0xC1, '3'}));
    translateEbcdic(4, digits);
    EXPECT_EQ(digits, (std::vector<uint8_t>{0xF0, 0xF5, 0xC1, 0xF3}));
}

TEST(TextRows, LineEndsTabsAndTheHorizontalOffset) {
    TextLayout t;
    t.width = 10;
    size_t next = 0;
    EXPECT_EQ(rowText("ab\r\ncd", 0, t, &next), "ab");
    EXPECT_EQ(next, 4u);
    EXPECT_EQ(rowText("ab\rcd\n", 0, t, &next).size(), 5u);   // a lone CR is shown
    t.orphan = true;
    EXPECT_EQ(rowText("ab\rcd\n", 0, t, &next), "ab");
    EXPECT_EQ(next, 3u);
    t.orphan = false;
    // The default stop is 8: the a fills column 0, seven blanks follow and b lands in column 8.
    EXPECT_EQ(rowText("a\tb", 0, t), "a       b");
    t.tabStop = 4;
    EXPECT_EQ(rowText("a\tb", 0, t), "a   b");
    // A TAB straddling the offset leaves its remaining blanks.
    t.hoff = 2;
    EXPECT_EQ(rowText("a\tb", 0, t), "  b");
    // A line shorter than the offset: an empty row, the next line after it.
    t.hoff = 5;
    EXPECT_EQ(rowText("abc\ndefghij\n", 0, t, &next), "");
    EXPECT_EQ(next, 4u);
    // Offset 5 hides d to h, the first five characters of the line.
    EXPECT_EQ(rowText("abc\ndefghij\n", 4, t), "ij");
    // Letters per line: a fixed count of bytes, line ends shown.
    TextLayout l;
    l.width = 10;
    l.lettersPerLine = 3;
    EXPECT_EQ(rowText("ab\ncdef", 0, l, &next), "ab\n");
    EXPECT_EQ(next, 3u);
}

TEST(HexRows, OffsetDigitsGrowPastEight) {
    std::string b(20, '\x41');
    uint8_t cells[kMaxRowCells];
    drawHexRow(bytesOf(b), 0, 0x12345670, cells, 80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cells), 8), "12345670");
    EXPECT_EQ(cells[8], 0);
    EXPECT_EQ(cells[11], '4');
    EXPECT_EQ(cells[63], 'A');
    // The ninth digit takes cell 8, which was empty before, and the hex bytes still start at cell
    // 11.
    drawHexRow(bytesOf(b), 0, 0x123456780ull, cells, 80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cells), 9), "123456780");
    EXPECT_EQ(cells[11], '4');
    EXPECT_EQ(hexDigitsFor(0xFFFFFFFFull), 8);
    EXPECT_EQ(hexDigitsFor(0x100000000ull), 9);
}

TEST(ColumnRuler, DigitsTicksAndCrosses) {
    // Columns count from 1, so index 9 is column 10 and shows its tens digit. The casts are needed
    // because char may be signed and would make 194 negative.
    const std::string r = columnRuler(0, 21);
    EXPECT_EQ(uint8_t(r[0]), 194);
    EXPECT_EQ(uint8_t(r[4]), 197);
    EXPECT_EQ(r[9], '1');
    EXPECT_EQ(r[19], '2');
    const std::string far = columnRuler(990, 20);
    // Index 0 is column 991 here, so column 1000 is index 9. Its count of tens, 100, is written to
    // end there and fills indexes 7 to 9.
    EXPECT_EQ(far.substr(7, 3), "100");   // column 1000
}

// Any bytes, any layout: stepping back from each row start gives the row
// start before it, as the forward painter laid them out.
TEST(RowSteps, SteppingBackRetracesTheForwardRows) {
    std::mt19937 rng(1234);
    // A char array has no closing NUL, so sizeof counts exactly the listed characters.
    const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\t', '\v', 'x', 'y', 'z'};
    for (int round = 0; round < 400; ++round) {
        std::string s;
        const int n = 1 + int(rng() % 600);
        for (int i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
        if (rng() % 4 == 0) s += std::string(1200 + rng() % 300, 'q');
        TextLayout t;
        t.filter = 1 + int(rng() % 5);
        t.width = 10 + int(rng() % 80);
        t.wrap = rng() % 2;
        t.tabs = rng() % 2;
        t.tabStop = 1 + int(rng() % 8);
        t.orphan = rng() % 2;
        t.hoff = t.wrap ? 0 : int(rng() % 3) * 10;
        if (rng() % 6 == 0) t.lettersPerLine = 1 + int(rng() % 40);
        // This comes after the choice of filters 1 to 5 and replaces it in about one round of
        // eight.
        if (rng() % 8 == 0) t.filter = kFilterHex;
        std::vector<size_t> rows = {0};
        while (rows.back() < s.size()) {
            const size_t next = advanceRow(bytesOf(s), rows.back(), t);
            // Each step must move forward, or the loop would never reach the end of the data.
            ASSERT_GT(next, rows.back());
            rows.push_back(next);
        }
        // The first entry has no row before it, and the last is the end of the data, not a row
        // start. With rows 0, 4 and 7 over seven bytes, only the step from 4 back to 0 is checked.
        for (size_t k = 1; k + 1 < rows.size(); ++k)
            ASSERT_EQ(stepBackRow(bytesOf(s), rows[k], t), rows[k - 1])
                << "round " << round << " row " << k << " wrap " << t.wrap << " width " << t.width;
    }
}
