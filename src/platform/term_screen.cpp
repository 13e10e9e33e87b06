/*
 * Turns frames of DOS text cells into terminal escape sequences, sending only what differs from a
 * shadow copy of the cells. render() collects its output in one string: moveTo(), setAttribute()
 * and putCell() append to it and record the position and attribute the terminal will then have, so
 * that the next call can leave out what is already in force. In that recorded state -1 means
 * unknown and makes the next use send the full sequence. A change of terminal size only marks the
 * state stale; the next render() clears and redraws.
 */
#include "platform/term_screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/term_cp437.h"

namespace kvp {

namespace {

// DOS colour index -> ANSI colour index (DOS has blue at 1, ANSI at 4...).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text-mode palette.
constexpr uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void appendInt(std::string& o, int v) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", v);
    o.append(buf, size_t(n));
}

// The top byte needs no mask because the palette entries hold 24 bits: 0xAA5500 gives 170;85;0.
void appendRgb(std::string& o, uint32_t rgb) {
    appendInt(o, int(rgb >> 16));
    o += ';';
    appendInt(o, int((rgb >> 8) & 0xFF));
    o += ';';
    appendInt(o, int(rgb & 0xFF));
}

}  // namespace

TermScreen::TermScreen(TermOutput& out, bool truecolor) : out_(out), truecolor_(truecolor) {}

void TermScreen::setTerminalSize(int columns, int rows) {
    if (columns == termColumns_ && rows == termRows_) return;
    termColumns_ = columns;
    termRows_ = rows;
    invalidate();
}

void TermScreen::setMinimumSize(int columns, int rows) {
    minColumns_ = columns;
    minRows_ = rows;
    invalidate();
}

// Sends nothing itself. The attribute and cursor position need no reset here, since render() and
// showNotice() forget them when they clear the screen. Dropping noticeShown_ lets a notice with
// the new size be written.
void TermScreen::invalidate() {
    fullRedraw_ = true;
    borderShown_ = -1;
    noticeShown_ = false;
    cursorShape_ = -1;
    cursorVisible_ = -1;
}

std::string TermScreen::enterSequence() { return "\x1b[?1049h\x1b[?7l\x1b[?25l"; }

std::string TermScreen::leaveSequence() const {
    std::string o = "\x1b[0m\x1b[?25h";
    if (styleSent_) {
        o += "\x1b[";
        appendInt(o, savedStyle_ >= 0 ? savedStyle_ : 0);
        o += " q";
    }
    return o + "\x1b[?7h\x1b[?1049l";
}

// Forgetting the shape makes the next visible cursor send its style again. The shadow stays, so
// drawing on a terminal taken over again needs invalidate() first.
void TermScreen::gaveBack() {
    styleSent_ = false;
    cursorShape_ = -1;
}

std::string TermScreen::resetSequence() {
    return "\x1b[<u\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1l\x1b>\x1b[?1036r\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h"
           "\x1b[?1049l";
}

void TermScreen::beep() { out_.write("\a"); }

// Attribute bits 0-3 are the foreground, 4-6 the background and 7 blinking. In ANSI colours 1Eh
// gives 93;44 (yellow 14 is 90 + 3, blue 1 is 40 + 4) and 9Eh gives 93;44;5.
std::string TermScreen::sgrFor(uint8_t a) const {
    std::string o;
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    if (truecolor_) {
        o += "38;2;";
        appendRgb(o, kVga[fg]);
        o += ";48;2;";
        appendRgb(o, kVga[bg]);
    } else {
        appendInt(o, fg < 8 ? 30 + kAnsiOfDos[fg] : 90 + kAnsiOfDos[fg - 8]);
        o += ';';
        appendInt(o, 40 + kAnsiOfDos[bg]);
    }
    if (a & 0x80) o += ";5";
    return o;
}

void TermScreen::setAttribute(std::string& o, uint8_t a) {
    if (attr_ == a) return;
    if (attr_ < 0) {
        o += "\x1b[0;";
        o += sgrFor(a);
        o += 'm';
        attr_ = a;
        return;
    }
    // Only the parts that differ.
    uint8_t old = uint8_t(attr_);
    // Cannot stay empty: the attributes differ and the three tests below cover all eight bits. An
    // empty list would act as a reset.
    std::string p;
    auto sep = [&] {
        if (!p.empty()) p += ';';
    };
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    if ((old & 0x0F) != fg) {
        sep();
        if (truecolor_) {
            p += "38;2;";
            appendRgb(p, kVga[fg]);
        } else {
            appendInt(p, fg < 8 ? 30 + kAnsiOfDos[fg] : 90 + kAnsiOfDos[fg - 8]);
        }
    }
    if (((old >> 4) & 0x07) != bg) {
        sep();
        if (truecolor_) {
            p += "48;2;";
            appendRgb(p, kVga[bg]);
        } else {
            appendInt(p, 40 + kAnsiOfDos[bg]);
        }
    }
    if ((old ^ a) & 0x80) {
        sep();
        p += (a & 0x80) ? "5" : "25";
    }
    o += "\x1b[";
    o += p;
    o += 'm';
    attr_ = a;
}

// Takes 0-based positions, while the sequences count from 1. On a known row, going from column 4
// to 10 sends ESC[6C and going back to column 2 sends ESC[3G; with the position unknown the full
// address is sent.
void TermScreen::moveTo(std::string& o, int x, int y) {
    if (curX_ == x && curY_ == y) return;
    if (curY_ == y && curX_ >= 0) {
        int d = x - curX_;
        o += "\x1b[";
        if (d > 0) {
            if (d > 1) appendInt(o, d);
            o += 'C';
        } else {
            appendInt(o, x + 1);
            o += 'G';
        }
    } else if (x == 0 && y == 0) {
        o += "\x1b[H";
    } else {
        o += "\x1b[";
        appendInt(o, y + 1);
        if (x > 0) {
            o += ';';
            appendInt(o, x + 1);
        }
        o += 'H';
    }
    curX_ = x;
    curY_ = y;
}

void TermScreen::putCell(std::string& o, uint16_t cell) {
    setAttribute(o, uint8_t(cell >> 8));
    char buf[4];
    int n = cp437ToUtf8(uint8_t(cell & 0xFF), buf);
    o.append(buf, size_t(n));
    // Without autowrap the cursor stays on the last column after writing it.
    if (curX_ >= 0) {
        // At the right edge the column becomes unknown, so the next move uses a full address and
        // not a distance from a column the cursor never reached.
        ++curX_;
        if (curX_ >= termColumns_) curX_ = -1;
    }
}

void TermScreen::showNotice(std::string& o, const ScreenFrame& frame) {
    char text[96];
    int need = std::max(minColumns_, frame.columns), needRows = std::max(minRows_, frame.rows);
    std::snprintf(text, sizeof text, "Please enlarge the terminal to %dx%d (now %dx%d)", need, needRows,
                  termColumns_, termRows_);
    std::string t(text);
    // With autowrap off, longer text would keep overwriting the last column.
    if (termColumns_ > 0 && int(t.size()) > termColumns_) t.resize(size_t(termColumns_));
    o += "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    o += t;
    attr_ = -1;
    curX_ = curY_ = -1;
    cursorVisible_ = 0;
    noticeShown_ = true;
    fullRedraw_ = false;
    shadowColumns_ = shadowRows_ = 0;
}

// The cells of a terminal larger than the frame (columns right of it, rows
// below it) in the border colour, so that the screen looks finished at any
// size. Painted after every full redraw and when the colour changes.
void TermScreen::paintBorder(std::string& o, const ScreenFrame& frame) {
    if (frame.border < 0 || frame.border == borderShown_) return;
    if (termColumns_ <= frame.columns && termRows_ <= frame.rows) return;
    const uint16_t blank = uint16_t(((frame.border & 7) << 12) | ' ');
    for (int y = 0; y < termRows_; ++y) {
        // Beside the frame only the strip to its right is painted; below it the whole row.
        int from = y < frame.rows ? frame.columns : 0;
        if (from >= termColumns_) continue;
        moveTo(o, from, y);
        for (int x = from; x < termColumns_; ++x) putCell(o, blank);
        curY_ = -1;
    }
    borderShown_ = frame.border;
}

// Works in a fixed order: notice or clear, changed cells, border, cursor. The cursor comes last
// because writing cells moves it.
void TermScreen::render(const ScreenFrame& frame) {
    std::string o;
    bool small = termColumns_ < std::max(minColumns_, frame.columns) ||
                 termRows_ < std::max(minRows_, frame.rows);
    if (small) {
        if (!noticeShown_) showNotice(o, frame);
        if (!o.empty()) out_.write(o);
        return;
    }
    if (fullRedraw_ || noticeShown_ || shadowColumns_ != frame.columns || shadowRows_ != frame.rows) {
        o += "\x1b[0m\x1b[2J";
        attr_ = -1;
        curX_ = curY_ = -1;
        shadowColumns_ = frame.columns;
        shadowRows_ = frame.rows;
        // Cells have 16 bits, so kUnknown equals none of them and each cell is sent.
        shadow_.assign(size_t(frame.columns) * size_t(frame.rows), kUnknown);
        fullRedraw_ = false;
        noticeShown_ = false;
        borderShown_ = -1;
    }
    const int cols = frame.columns;
    for (int y = 0; y < frame.rows; ++y) {
        const uint16_t* row = frame.cells + size_t(y) * size_t(cols);
        uint32_t* shadow = shadow_.data() + size_t(y) * size_t(cols);
        for (int x = 0; x < cols; ++x) {
            if (shadow[x] == row[x]) continue;
            // A short run of unchanged cells is cheaper to send again than
            // a cursor move.
            if (curY_ == y && curX_ >= 0 && curX_ < x && x - curX_ <= 3) {
                // With the cursor at 10 and the change at 13, cells 10 to 12 are sent again; a
                // change at 14 takes a move. The cells in between already match the shadow, which
                // therefore needs no update.
                for (int g = curX_; g < x; ++g) putCell(o, row[g]);
            } else {
                moveTo(o, x, y);
            }
            putCell(o, row[x]);
            shadow[x] = row[x];
            if (curX_ < 0) curY_ = -1;
        }
    }
    paintBorder(o, frame);
    bool visible = !(frame.shapeStart & 0x20) && frame.cursorColumn >= 1 && frame.cursorColumn <= cols &&
                   frame.cursorRow >= 1 && frame.cursorRow <= frame.rows;
    if (visible) {
        int shape = (frame.shapeEnd - frame.shapeStart) >= 3 ? 1 : 3;   // blinking block : underline
        if (cursorShape_ != shape) {
            o += "\x1b[";
            appendInt(o, shape);
            o += " q";
            cursorShape_ = shape;
            styleSent_ = true;
        }
        moveTo(o, frame.cursorColumn - 1, frame.cursorRow - 1);
        if (cursorVisible_ != 1) {
            o += "\x1b[?25h";
            cursorVisible_ = 1;
        }
    } else if (cursorVisible_ != 0) {
        o += "\x1b[?25l";
        cursorVisible_ = 0;
    }
    if (!o.empty()) out_.write(o);
}

}  // namespace kvp
