// How the bytes of a file become rows of text: the display filters, the
// EBCDIC translations, the text and hexadecimal row renderers and the row
// steps forward and back. Nothing here touches the screen: a row is drawn
// into an array of character codes, so that printing can lay out files the
// way the viewer shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

// The display filters.
enum DisplayFilter : int {
    kFilterHex = 0,
    kFilterCrLf = 1,
    kFilterHighBitOff = 2,
    kFilterTextGraphics = 3,
    kFilterTextOnly = 4,
    kFilterLetters = 5,
    kFilterCount = 6,
};

// The label of a filter in the title row.
const char* filterLabel(int filter);
// A byte as the text filter shows it (0 = a blank cell).
uint8_t filterByte(int filter, uint8_t b);

// The EBCDIC translation states (0 none .. 4) and their labels.
constexpr int kEbcdicStates = 5;
const char* ebcdicLabel(int state);
// Translates bytes in place as the state says.
void translateEbcdic(int state, std::span<uint8_t> bytes);
uint8_t ebcdicToAscii(uint8_t b);
uint8_t asciiToEbcdic(uint8_t b);

// How rows are laid out.
struct TextLayout {
    int filter = kFilterCrLf;
    bool tabs = true;          // tab expansion
    int tabStop = 8;           // 1..8
    bool orphan = false;       // a lone CR or a VT ends a line
    int lettersPerLine = 0;    // 0: rows end at line ends
    bool wrap = false;         // the effective wrap flag
    int width = 80;            // text width in cells
    int hoff = 0;              // horizontal offset (display columns), only without wrap

    bool hex() const { return filter == kFilterHex; }
    // Rows end at line ends (a text filter, no letters per line).
    bool lineEndMode() const { return !hex() && lettersPerLine == 0; }
    // What one row may take: the text width with wrap, else 1,000 columns.
    int rowLimit() const { return wrap ? width : 1000; }
};

// The widest row a renderer writes.
constexpr int kMaxRowCells = 256;

struct RowResult {
    size_t next = 0;        // offset of the next row
    bool lineEnd = false;   // the row ended at a line end
};

// Walks the line from offset s counting n display columns (a TAB reaching
// its next tab stop when expansion is on). Stops when n columns are reached
// (overshoot: the columns a TAB went past n) or after a line end.
struct SkipResult {
    size_t next = 0;
    bool lineEnd = false;
    int overshoot = 0;
};
SkipResult skipColumns(std::span<const uint8_t> b, size_t s, int n, const TextLayout& t);

// Draws one text row starting at offset s into cells[0..width) (character
// codes, 0 for a blank), with the horizontal offset skipped first and, in
// line-end mode without wrap, the rest of a long line skipped after it (a
// line that ends inside the skipped part leaves the row empty). Returns
// where the next row starts.
// With sources, sources[c] is the offset of the byte that filled cell c
// (SIZE_MAX for a cell no byte filled).
RowResult drawTextRow(std::span<const uint8_t> b, size_t s, const TextLayout& t, uint8_t* cells,
                      size_t* sources = nullptr);

// The hexadecimal row of 16 bytes at offset s whose first byte lies at the
// 0-based file position pos: the position in at least eight digits, the
// bytes in two groups of eight and the bytes themselves. cells must hold
// hexRowWidth(pos) cells.
int hexDigitsFor(uint64_t pos);
int hexByteColumn(int k, int digits);    // first of the byte's two digits
int hexCharColumn(int k, int digits);    // the byte itself
int hexRowWidth(uint64_t pos);
size_t drawHexRow(std::span<const uint8_t> b, size_t s, uint64_t pos, uint8_t* cells, int width);

// The start of the row after the one at o.
size_t advanceRow(std::span<const uint8_t> b, size_t o, const TextLayout& t);
// The start of the row before the one at o, as the forward renderer lays
// the rows out from the start of the line (or of the buffer).
size_t stepBackRow(std::span<const uint8_t> b, size_t o, const TextLayout& t);
// The same n times over, walking each line once.
size_t stepBackRows(std::span<const uint8_t> b, size_t o, int n, const TextLayout& t);

// The column ruler for display columns h + 1 to h + n.
std::string columnRuler(int h, int n);

}  // namespace kv
