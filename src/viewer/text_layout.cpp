/*
 * Translates and filters bytes and lays them out as rows of character codes, in text or
 * hexadecimal form. Going forward, drawTextRow skips the horizontal offset, fills the cells and
 * returns where the next row starts, with skipColumns walking the columns that are not shown.
 * Going back, stepBackRows finds the start of a line and replays the forward steps from there.
 * Painting and stepping must therefore agree on line ends and tabs, or scrolling up would land on
 * other rows than scrolling down.
 */
#include "viewer/text_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kv {

namespace {

constexpr uint8_t LF = 0x0A, CR = 0x0D, VT = 0x0B, TAB = 0x09;

// EBCDIC to ASCII: every code not listed gives 0x00.
struct EbcdicTables {
    std::array<uint8_t, 256> toAscii{};
    std::array<uint8_t, 256> toEbcdic{};
    EbcdicTables() {
        static const uint8_t pairs[][2] = {
            {0x01, 0x01}, {0x02, 0x02}, {0x03, 0x03}, {0x04, 0x04}, {0x05, 0x09}, {0x0A, 0x0A},
            {0x0B, 0x0A}, {0x0C, 0x0C}, {0x0D, 0x0D}, {0x0E, 0x0E}, {0x0F, 0x0F}, {0x10, 0x10},
            {0x11, 0x11}, {0x12, 0x12}, {0x13, 0x13}, {0x16, 0x08}, {0x18, 0x18}, {0x19, 0x19},
            {0x22, 0x1C}, {0x25, 0x0A}, {0x26, 0x17}, {0x27, 0x1B}, {0x2D, 0x05}, {0x2E, 0x06},
            {0x2F, 0x07}, {0x32, 0x16}, {0x37, 0x04}, {0x3C, 0x14}, {0x3D, 0x15}, {0x3F, 0x1A},
            {0x40, 0x20}, {0x4B, 0x2E}, {0x4C, 0x3C}, {0x4D, 0x28}, {0x4E, 0x2B}, {0x4F, 0x7C},
            {0x50, 0x26}, {0x5A, 0x21}, {0x5B, 0x24}, {0x5C, 0x2A}, {0x5D, 0x29}, {0x5E, 0x3B},
            {0x5F, 0x7E}, {0x60, 0x2D}, {0x61, 0x2F}, {0x6B, 0x2C}, {0x6C, 0x25}, {0x6D, 0x2D},
            {0x6E, 0x3E}, {0x6F, 0x3F}, {0x7A, 0x3A}, {0x7B, 0x23}, {0x7C, 0x40}, {0x7D, 0x27},
            {0x7E, 0x3D}, {0x7F, 0x22}, {0xD0, 0x7D},
        };
        for (const auto& p : pairs) toAscii[p[0]] = p[1];
        auto run = [this](int from, int to, char first) {
            for (int c = from; c <= to; ++c) toAscii[size_t(c)] = uint8_t(first + (c - from));
        };
        // EBCDIC letters are not contiguous: each alphabet falls into runs of 9, 9 and 8 codes, so
        // it takes three calls.
        run(0x81, 0x89, 'a');
        run(0x91, 0x99, 'j');
        run(0xA2, 0xA9, 's');
        run(0xC1, 0xC9, 'A');
        run(0xD1, 0xD9, 'J');
        run(0xE2, 0xE9, 'S');
        run(0xF0, 0xF9, '0');
        // The inverse: the first EBCDIC code giving an ASCII code, except
        // where several do and the choice is fixed.
        for (int e = 255; e >= 1; --e)
            if (toAscii[size_t(e)] != 0) toEbcdic[toAscii[size_t(e)]] = uint8_t(e);
        // Counting down above lets the lowest EBCDIC code write last and win; these entries are
        // set afterwards so that they hold whatever the loop chose.
        toEbcdic[0x04] = 0x04;
        toEbcdic[0x0A] = 0x0A;
        toEbcdic[0x2D] = 0x60;
    }
};

const EbcdicTables& tables() {
    // Built on the first call and shared by all later ones.
    static const EbcdicTables t;
    return t;
}

// Looks at one byte only, for walking backward: the LF of a CR LF pair is met first, so the pair
// needs no case of its own.
bool endsLineAlone(uint8_t c, const TextLayout& t) { return c == LF || (t.orphan && (c == CR || c == VT)); }

// The line end at i, if any: the offset after it, else 0.
size_t lineEndAt(std::span<const uint8_t> b, size_t i, const TextLayout& t) {
    const uint8_t c = b[i];
    if (c == LF) return i + 1;
    // The pair is tested before the lone CR; otherwise, with orphan on, CR LF would count as two
    // line ends. A CR as the last byte of the buffer is not seen as part of a pair.
    if (c == CR && i + 1 < b.size() && b[i + 1] == LF) return i + 2;
    if (t.orphan && (c == CR || c == VT)) return i + 1;
    return 0;
}

int tabEnd(int col, const TextLayout& t) {
    // Also keeps a stop of 0 out of the division below. With a stop of 8, column 10 goes to (10 /
    // 8 + 1) * 8 = 16.
    if (t.tabStop <= 1) return col + 1;
    return (col / t.tabStop + 1) * t.tabStop;
}

}  // namespace

const char* filterLabel(int filter) {
    static const char* const labels[kFilterCount] = {
        "(Displayed in HEX)", "(CR/LF filtered)", "(High bit turned off)",
        "(Text & Graphics Only)", "(Text Only)", "(A-Z, a-z Only)",
    };
    return filter >= 0 && filter < kFilterCount ? labels[filter] : "";
}

uint8_t filterByte(int filter, uint8_t b) {
    switch (filter) {
    case kFilterHighBitOff: return uint8_t(b & 0x7F);
    case kFilterTextGraphics: return b < 32 ? 0 : b;
    case kFilterTextOnly: return b >= 32 && b <= 126 ? b : 0;
    case kFilterLetters: return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ? b : 0;
    default: return b;
    }
}

const char* ebcdicLabel(int state) {
    static const char* const labels[kEbcdicStates] = {
        "", "EBCDIC=>ASCII", "EBCDIC 0-9=>ASCII", "ASCII=>EBCDIC", "ASCII 0-9=>EBCDIC",
    };
    return state >= 0 && state < kEbcdicStates ? labels[state] : "";
}

uint8_t ebcdicToAscii(uint8_t b) { return tables().toAscii[b]; }
uint8_t asciiToEbcdic(uint8_t b) { return tables().toEbcdic[b]; }

void translateEbcdic(int state, std::span<uint8_t> bytes) {
    switch (state) {
    case 1:
        for (uint8_t& c : bytes) c = ebcdicToAscii(c);
        break;
    case 2:
        for (uint8_t& c : bytes)
            if (c >= 0xF0 && c <= 0xF9) c = uint8_t(c + 0x40);
        break;
    case 3:
        for (uint8_t& c : bytes) c = asciiToEbcdic(c);
        break;
    case 4:
        for (uint8_t& c : bytes)
            if (c >= '0' && c <= '9') c = uint8_t(c - 0x40);
        break;
    default: break;
    }
}

SkipResult skipColumns(std::span<const uint8_t> b, size_t s, int n, const TextLayout& t) {
    int col = 0;
    size_t i = s;
    while (i < b.size()) {
        // Tested before the line end, so a line exactly n columns long leaves its line end unread
        // for the caller. With n = 4, a TAB at column 0 reaches 8 and gives an overshoot of 4.
        if (col >= n) return {i, false, col - n};
        if (size_t e = lineEndAt(b, i, t)) return {e, true, 0};
        col = b[i] == TAB && t.tabs ? tabEnd(col, t) : col + 1;
        ++i;
    }
    return {i, false, std::max(0, col - n)};
}

RowResult drawTextRow(std::span<const uint8_t> b, size_t s, const TextLayout& t, uint8_t* cells,
                      size_t* sources) {
    // Both cells and sources must have room for this many entries.
    const int W = std::clamp(t.width, 1, kMaxRowCells);
    std::memset(cells, 0, size_t(W));
    if (sources) std::fill(sources, sources + W, SIZE_MAX);
    auto from = [sources](int col, size_t i) {
        if (sources) sources[col] = i;
    };
    const size_t n = b.size();
    if (t.lettersPerLine > 0) {
        // A fixed count of bytes a row, each one cell.
        const size_t L = size_t(t.lettersPerLine);
        size_t i = s;
        // Line ends and the horizontal offset play no part here. Bytes beyond the width are not
        // drawn but still belong to the row.
        for (int col = 0; i < n && i < s + L; ++i, ++col)
            if (col < W) {
                cells[col] = filterByte(t.filter, b[i]);
                from(col, i);
            }
        return {std::min(n, s + L), false};
    }
    const bool skipTail = !t.wrap;
    int col = 0;
    size_t i = s;
    if (skipTail && t.hoff > 0) {
        SkipResult k = skipColumns(b, s, t.hoff, t);
        // The line ended inside the skipped part, so the row stays blank and the next one starts
        // after the line end.
        if (k.lineEnd) return {k.next, true};
        i = k.next;
        col = std::min(k.overshoot, W);   // the rest of a TAB that straddles the offset
    }
    const int hoff = t.wrap ? 0 : t.hoff;
    int taken = 0;
    for (;;) {
        if (i >= n) return {i, false};
        // Checked before the width: 80 letters and CR LF at width 80 return offset 82, instead of
        // leaving the line end to make an empty row of its own.
        if (size_t e = lineEndAt(b, i, t)) return {e, true};
        if (col >= W || taken >= W) break;
        const uint8_t c = b[i];
        if (c == TAB && t.tabs) {
            // Tab stops count from the start of the line, not from the screen edge: with offset 4,
            // a TAB in cell 1 is at column 5, reaches column 8 and ends at cell 4.
            const int end = std::min(tabEnd(col + hoff, t) - hoff, W);
            while (col < end) from(col++, i);   // blanks: the cells are already 0
        } else {
            from(col, i);
            // A byte the filter turns into 0 still takes up its cell, so the columns do not depend
            // on the filter.
            cells[col++] = filterByte(t.filter, c);
        }
        ++taken;
        ++i;
    }
    if (!skipTail) return {i, false};
    // The rest of a line longer than the screen, up to 1,000 more columns.
    SkipResult k = skipColumns(b, i, 1000, t);
    // If the line is longer still, lineEnd is false and the next row starts in the middle of it.
    return {k.next, k.lineEnd};
}

int hexDigitsFor(uint64_t pos) {
    int d = 8;
    while (d < 16 && (pos >> (4 * d)) != 0) ++d;
    return d;
}

// With more than ten digits the rest of the row moves right.
static int hexShift(int digits) { return std::max(0, digits - 10); }
// The second group starts two cells further right: byte 7 stands at column 32, byte 8 at 37.
int hexByteColumn(int k, int digits) { return hexShift(digits) + (k < 8 ? 11 + 3 * k : 13 + 3 * k); }
int hexCharColumn(int k, int digits) { return hexShift(digits) + 63 + k; }
// Gives 79 cells for up to ten digits, and one more for each further digit.
int hexRowWidth(uint64_t pos) { return hexCharColumn(15, hexDigitsFor(pos)) + 1; }

size_t drawHexRow(std::span<const uint8_t> b, size_t s, uint64_t pos, uint8_t* cells, int width) {
    static const char digitsOf[] = "0123456789ABCDEF";
    const int W = std::clamp(width, 1, kMaxRowCells);
    std::memset(cells, 0, size_t(W));
    auto put = [&](int col, uint8_t c) {
        // Cells beyond the width are dropped, so a narrow row is cut off and nothing is written
        // outside the array.
        if (col >= 0 && col < W) cells[col] = c;
    };
    const int digits = hexDigitsFor(pos);
    for (int d = 0; d < digits; ++d) put(d, uint8_t(digitsOf[(pos >> (4 * (digits - 1 - d))) & 15]));
    // pos is only printed; the bytes are taken from s. A row that runs past the buffer keeps its
    // remaining cells blank.
    for (int k = 0; k < 16 && s + size_t(k) < b.size(); ++k) {
        const uint8_t v = b[s + size_t(k)];
        put(hexByteColumn(k, digits), uint8_t(digitsOf[v >> 4]));
        put(hexByteColumn(k, digits) + 1, uint8_t(digitsOf[v & 15]));
        put(hexCharColumn(k, digits), v);
    }
    // Counts a full row even when fewer bytes were left, so the result can lie past the end of the
    // buffer.
    return s + 16;
}

size_t advanceRow(std::span<const uint8_t> b, size_t o, const TextLayout& t) {
    if (t.hex()) return o + 16;
    if (t.lettersPerLine > 0) return o + size_t(t.lettersPerLine);
    uint8_t cells[kMaxRowCells];
    // Draws into a scratch row just to learn the next offset, which keeps the steps equal to what
    // is painted.
    return drawTextRow(b, o, t, cells).next;
}

size_t stepBackRows(std::span<const uint8_t> b, size_t o, int n, const TextLayout& t) {
    o = std::min(o, b.size());
    if (n <= 0) return o;
    if (t.hex() || t.lettersPerLine > 0) {
        // Rows of fixed size need no look at the bytes: in hex, two rows back from 40 is 8, and
        // from 20 it is 0.
        const size_t step = (t.hex() ? 16 : size_t(t.lettersPerLine)) * size_t(n);
        return o >= step ? o - step : 0;
    }
    std::vector<size_t> rows;
    while (n > 0 && o > 0) {
        // Back over the line end that ends the row before.
        size_t i = o;
        if (b[i - 1] == LF) {
            // Without this step the search for the line start would stop at once on the line end
            // just before o.
            --i;
            if (i > 0 && b[i - 1] == CR) --i;
        } else if (t.orphan && (b[i - 1] == CR || b[i - 1] == VT)) {
            --i;
        }
        // Back to the start of that line (or of the buffer), then its rows
        // forward as the painter lays them out, up to o.
        size_t ls = i;
        while (ls > 0 && !endsLineAlone(b[ls - 1], t)) --ls;
        rows.clear();
        for (size_t r = ls;;) {
            rows.push_back(r);
            const size_t next = advanceRow(b, r, t);
            // Stops at the row that reaches o, or if a row made no progress, which would otherwise
            // loop forever.
            if (next >= o || next <= r) break;
            r = next;
        }
        // With wrap at width 80, a line of 199 letters and LF has rows at 0, 80 and 160; from o =
        // 200, two rows back is 80.
        if (rows.size() >= size_t(n)) return rows[rows.size() - size_t(n)];
        n -= int(rows.size());
        // ls is below o on each pass, so the loop ends, at the latest at the start of the buffer.
        o = ls;
    }
    return o;
}

size_t stepBackRow(std::span<const uint8_t> b, size_t o, const TextLayout& t) { return stepBackRows(b, o, 1, t); }

std::string columnRuler(int h, int n) {
    std::string out(size_t(std::max(0, n)), char(194));
    for (int k = 0; k < n; ++k) {
        const int column = h + 1 + k;
        if (column % 10 == 5) out[size_t(k)] = char(197);
    }
    // A second pass, so that the digits overwrite the marks set above.
    for (int k = 0; k < n; ++k) {
        const int column = h + 1 + k;
        if (column % 10 != 0) continue;
        // The digits of column / 10, ending at this column.
        const std::string digits = std::to_string(column / 10);
        for (size_t d = 0; d < digits.size(); ++d) {
            const int at = k - int(digits.size() - 1 - d);
            // Digits left of the first cell are cut: with h = 119, column 120 shows only the "2"
            // of "12".
            if (at >= 0) out[size_t(at)] = digits[d];
        }
    }
    return out;
}

}  // namespace kv
