/*
 * Draws text, frames, boxes and one pop-up into the machine's video buffer, and manages video
 * modes, colours, the cursor and a copy of the indicator cells. Coordinates count from 1, and a
 * cell holds the attribute in its high byte and the character in its low byte. All drawing ends in
 * putCell, which drops anything outside the screen. initVideo finds the adapter and builds the
 * mode table, which readVideoKar may replace; setVideoMode switches modes and rereads the size. A
 * pop-up keeps the cells it covers until closePopup puts them back.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "platform/dos_handle.h"

namespace kv {

// ---------------------------------------------------------------------------
// Tables

BorderChars borderChars(int style) {
    // Style 0 is a frame of blanks that still shows its attribute. Styles outside 0 to 9 take the
    // nearest row.
    static const BorderChars kStyles[10] = {
        {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9},
        {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC}, {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE},
        {0xBA, 0xC4, 0xD6, 0xB7, 0xD3, 0xBD}, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
        {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2}, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
        {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}, {'|', '-', '+', '+', '+', '+'},
    };
    return kStyles[std::clamp(style, 0, 9)];
}

// The same index in both arrays makes one scheme, which applyScheme writes into the settings. Both
// need seven entries for the clamps below.
static const uint8_t kSchemeH[7] = {0x4E, 0x4F, 0x74, 0x75, 0x4E, 0x6F, 0x70};
static const uint8_t kSchemeN[7] = {0x31, 0x1F, 0x31, 0x57, 0x21, 0x0E, 0x07};

uint8_t schemeHighlight(int n) { return kSchemeH[std::clamp(n, 0, 6)]; }
uint8_t schemeNormal(int n) { return kSchemeN[std::clamp(n, 0, 6)]; }

namespace {

// font and scanLines are values for AX in a video call, not sizes. setVideoMode sends scanLines
// before the mode set and font after it.
struct NamedMode {
    const char* name;
    uint16_t rows, font, scanLines;
};
const NamedMode kNamedModes[] = {
    {"EGA25", 25, 0x1111, 0x1201}, {"EGA43", 43, 0x1112, 0x1201},
    {"VGA25", 25, 0x1114, 0x1202}, {"VGA28", 28, 0x1111, 0x1202},
    {"VGA50", 50, 0x1112, 0x1202},
};

// Only the first five characters of a count, so text after the name is allowed. b must be in
// capitals, since only a is converted.
bool sameName5(std::string_view a, const char* b) {
    if (a.size() < 5) return false;
    for (size_t i = 0; i < 5; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
            return false;
    return true;
}

bool adapterHas(Adapter adapter, const char* name) {
    if (adapter == Adapter::Vga) return name[0] == 'V';
    if (adapter == Adapter::Ega) return name[0] == 'E';
    return false;
}

}  // namespace

bool builtinVideoMode(std::string_view name, uint16_t biosMode, VideoMode& out) {
    for (const auto& n : kNamedModes) {
        if (name.size() == 5 && sameName5(name, n.name)) {
            out = VideoMode{biosMode, n.rows, 80, n.font, n.scanLines};
            return true;
        }
    }
    return false;
}

std::vector<VideoMode> builtinVideoModes(Adapter adapter, uint16_t biosMode) {
    std::vector<VideoMode> t;
    for (const auto& n : kNamedModes)
        if (adapterHas(adapter, n.name)) t.push_back(VideoMode{biosMode, n.rows, 80, n.font, n.scanLines});
    // The table never comes back empty. A single entry makes setVideoMode treat the screen as
    // having no choice of modes.
    if (t.empty()) t.push_back(VideoMode{biosMode, 25, 80, 0, 0});
    return t;
}

std::vector<VideoMode> parseVideoKar(std::string_view bytes, Adapter adapter, uint16_t biosMode) {
    std::vector<VideoMode> table;
    if (adapter == Adapter::Plain) return table;
    constexpr size_t kLineMax = 149;  // a 150-byte line buffer with its NUL
    size_t pos = 0;
    while (pos < bytes.size() && table.size() < size_t(kMaxVideoModes)) {
        // One line as a line reader with a 150-byte buffer takes it: up to
        // and including LF, or 149 bytes.
        size_t end = pos;
        while (end < bytes.size() && end - pos < kLineMax && bytes[end] != '\n') ++end;
        // A line of 200 characters is taken as 149 and then 51, the rest being judged as a line of
        // its own. A line feed right after 149 bytes is likewise left for the next round.
        if (end < bytes.size() && bytes[end] == '\n' && end - pos < kLineMax) ++end;
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        if (line.empty()) continue;
        unsigned char first = static_cast<unsigned char>(line[0]);
        if (std::isdigit(first)) {
            // Tokens separated by blanks, CR or LF.
            std::vector<std::string_view> tokens;
            size_t i = 0;
            while (i < line.size() && tokens.size() < 5) {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\r' || line[i] == '\n')) ++i;
                size_t s = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\r' && line[i] != '\n') ++i;
                if (i > s) tokens.push_back(line.substr(s, i - s));
            }
            // Missing numbers stay 0. For font and scan lines that means no call; for rows and
            // columns setVideoMode fills in the real size.
            uint16_t w[5] = {0, 0, 0, 0, 0};
            for (size_t k = 0; k < tokens.size(); ++k) {
                uint32_t v = 0;
                // The first three numbers are decimal and stop at the first other character. The
                // last two are hexadecimal and skip what is no hex digit, so 1112h and 0x1112 both
                // give 1112h. Values wrap at 16 bits: 65616 becomes 80.
                if (k < 3) {
                    for (char ch : tokens[k]) {
                        if (ch < '0' || ch > '9') break;
                        v = (v * 10 + uint32_t(ch - '0')) & 0xFFFF;
                    }
                } else {
                    for (char ch : tokens[k]) {
                        unsigned char c = static_cast<unsigned char>(ch);
                        if (!std::isxdigit(c)) continue;
                        int d = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
                        v = ((v << 4) | uint32_t(d)) & 0xFFFF;
                    }
                }
                w[k] = uint16_t(v);
            }
            table.push_back(VideoMode{w[0], w[1], w[2], w[3], w[4]});
        } else {
            for (const auto& n : kNamedModes) {
                if (adapterHas(adapter, n.name) && sameName5(line, n.name)) {
                    table.push_back(VideoMode{biosMode, n.rows, 80, n.font, n.scanLines});
                    break;
                }
            }
        }
    }
    return table;
}

// ---------------------------------------------------------------------------
// Screen

struct Screen::PointerGuard {
    // Hides the pointer through pointerHook while cells change. The destructor shows it again on
    // every way out, such as the early return in scroll.
    explicit PointerGuard(const Screen& s) : s_(s) {
        if (s_.pointerHook) s_.pointerHook(false);
    }
    ~PointerGuard() {
        if (s_.pointerHook) s_.pointerHook(true);
    }
    const Screen& s_;
};

Screen::Screen(kvp::Machine& machine, Settings& settings) : m_(machine), s_(settings) {
    rows_ = std::max(1, m_.biosRows());
    columns_ = std::max(1, m_.columns());
    indicatorRow_ = rows_;
    modes_ = builtinVideoModes(Adapter::Plain, 3);
}

Adapter Screen::adapter() const {
    if (vga_) return Adapter::Vga;
    if (ega_) return Adapter::Ega;
    return Adapter::Plain;
}

void Screen::initVideo() {
    kvp::VideoRegs r;
    r.ax = 0x0F00;
    m_.videoCall(r);
    int mode = r.ax & 0x7F;
    page_ = r.bx >> 8;
    columns_ = std::max(1, m_.columns());
    // Modes 0 and 2 count as 2 and 7 stays 7; anything else becomes 3. The built-in line modes are
    // set with this number.
    biosModeAtStart_ = mode == 7 ? 7 : (mode == 0 || mode == 2) ? 2 : 3;
    color_ = biosModeAtStart_ != 7;
    monoCursor_ = biosModeAtStart_ == 7;

    r = {};
    r.ax = 0x1200;
    r.bx = 0x0010;
    // CX starts as FFFFh. An adapter that knows this call changes it, so an unchanged value means
    // no EGA.
    r.cx = 0xFFFF;
    m_.videoCall(r);
    ega_ = r.cx != 0xFFFF;
    vga_ = false;
    r = {};
    r.ax = 0x1A00;
    m_.videoCall(r);
    // AL comes back as 1Ah where the call exists. Display code 4 is an EGA; 7 and 8 are a VGA,
    // which sets both flags, so adapter has to test vga_ first.
    if ((r.ax & 0xFF) == 0x1A) {
        int dcc = r.bx & 0xFF;
        if (dcc == 4) ega_ = true;
        if (dcc == 7 || dcc == 8) ega_ = vga_ = true;
    }
    if (ega_ && color_) {
        int biosRows = m_.biosRows();
        rows_ = biosRows - 1 < 14 ? 25 : biosRows;
    } else {
        rows_ = 25;
    }
    // The rows this machine's buffer really has (a terminal below 25 rows
    // shows a notice instead, but the buffer still has at least 25).
    rows_ = std::max(1, std::min(rows_, m_.biosRows()));
    indicatorRow_ = rows_;
    buildModeTable();
    saveIndicator();
}

void Screen::syncGeometry() {
    rows_ = std::max(1, m_.biosRows());
    columns_ = std::max(1, m_.columns());
    indicatorRow_ = rows_;
}

// Line modes exist only where a mode switch can set the rows; elsewhere
// (a terminal, whose size decides them) the table has the single notional
// entry, as without an EGA, and Ctrl+V says so.
void Screen::buildModeTable() {
    Adapter a = m_.videoModeSetsRows() ? adapter() : Adapter::Plain;
    modes_ = builtinVideoModes(a, uint16_t(biosModeAtStart_));
    modeIndex_ = 0;
}

// An empty table is refused, so the one in force stays and modeIndex_ has an entry to point at.
void Screen::setModeTable(std::vector<VideoMode> table) {
    if (table.empty()) return;
    if (table.size() > size_t(kMaxVideoModes)) table.resize(size_t(kMaxVideoModes));
    modes_ = std::move(table);
    modeIndex_ = 0;
}

// Returns true only when the file gave at least one entry; otherwise the table in force stays. A
// read error ends the loading, and the bytes read before it are still parsed.
bool Screen::readVideoKar(const std::string& dosPath) {
    if ((!ega_ && !vga_) || !m_.videoModeSetsRows()) return false;
    kvp::DosHandle file(m_);
    if (file.open(dosPath, kvp::Machine::kRead) != 0) return false;
    std::string bytes;
    char chunk[512];
    // Lines that define nothing (comments) may stand in any number before
    // the entries; a megabyte only bounds what a damaged file costs.
    constexpr size_t kMaxBytes = size_t(1) << 20;
    while (bytes.size() < kMaxBytes) {
        uint32_t done = 0;
        if (file.read(chunk, done) != 0 || done == 0) break;
        bytes.append(chunk, done);
    }
    (void)file.close();
    auto table = parseVideoKar(bytes, adapter(), uint16_t(biosModeAtStart_));
    if (table.empty()) return false;
    setModeTable(std::move(table));
    return true;
}

void Screen::setVideoMode(int index) {
    PointerGuard guard(*this);
    if (modes_.size() > 1 && index >= 0 && index < int(modes_.size())) {
        modeIndex_ = index;
        VideoMode& e = modes_[size_t(index)];
        kvp::VideoRegs r;
        // The scan line count takes effect with the next mode set, so it is chosen first. The font
        // comes last, because setting a mode loads the default font again.
        if (e.scanLines) {
            r.ax = e.scanLines;
            r.bx = 0x30;
            m_.videoCall(r);
        }
        r = {};
        r.ax = uint16_t(e.mode & 0xFF);
        m_.videoCall(r);
        if (e.font) {
            r = {};
            r.ax = e.font;
            m_.videoCall(r);
        }
        // Zeros from the table are replaced by the size now in force, so findMode can match this
        // entry later.
        if (e.rows == 0) e.rows = uint16_t(m_.biosRows());
        if (e.columns == 0) e.columns = uint16_t(m_.columns());
    } else {
        kvp::VideoRegs r;
        r.ax = uint16_t(biosModeAtStart_);
        m_.videoCall(r);
    }
    // The terminal decides how many rows it shows: a mode whose rows it
    // cannot show is drawn in the rows it has.
    syncGeometry();
    cursorHidden_ = false;
    // The mode set has replaced the screen, so cells saved under a pop-up no longer fit and are
    // dropped.
    popup_ = {};
    popupSave_.clear();
    m_.mouseSetRange(1, 1, columns_, rows_);
    saveIndicator();
    if (onModeChanged) onModeChanged();
}

void Screen::nextVideoMode() {
    if (modes_.empty()) return;
    setVideoMode((modeIndex_ + 1) % int(modes_.size()));
}

// Needs the exact number of rows, then takes the nearest width; the first entry wins a tie.
// Without a match the answer is 0, the first entry.
int Screen::findMode(int rows, int columns) const {
    int best = -1, bestDist = 0;
    for (size_t i = 0; i < modes_.size(); ++i) {
        if (modes_[i].rows != rows) continue;
        int d = std::abs(int(modes_[i].columns) - columns);
        if (best < 0 || d < bestDist) {
            best = int(i);
            bestDist = d;
        }
    }
    return best < 0 ? 0 : best;
}

// ---- Cells ----

uint16_t* Screen::buf() const { return m_.videoBuffer(); }

// The smaller of the size kept here and the machine's present one, so that a buffer that shrank
// before syncGeometry is not overrun.
int Screen::liveRows() const { return std::min(rows_, m_.biosRows()); }
int Screen::liveColumns() const { return std::min(columns_, m_.columns()); }

bool Screen::inside(int x, int y) const {
    return x >= 1 && y >= 1 && x <= liveColumns() && y <= liveRows();
}

uint16_t Screen::cell(int x, int y) const {
    if (!inside(x, y)) return 0;
    // The row length is the machine's, not columns_. On 80 columns cell (3, 2) has the index 1 *
    // 80 + 2 = 82.
    return buf()[size_t(y - 1) * size_t(m_.columns()) + size_t(x - 1)];
}

void Screen::putCell(int x, int y, uint16_t c) {
    if (!inside(x, y)) return;
    buf()[size_t(y - 1) * size_t(m_.columns()) + size_t(x - 1)] = c;
}

void Screen::putChar(int x, int y, uint8_t ch, uint8_t attr) {
    PointerGuard guard(*this);
    putCell(x, y, uint16_t((attr << 8) | ch));
}

void Screen::putAttr(int x, int y, uint8_t attr) {
    PointerGuard guard(*this);
    if (inside(x, y)) putCell(x, y, uint16_t((attr << 8) | (cell(x, y) & 0xFF)));
}

void Screen::fillAttr(int x, int y, int count, uint8_t attr) {
    PointerGuard guard(*this);
    for (int i = 0; i < count; ++i)
        if (inside(x + i, y)) putCell(x + i, y, uint16_t((attr << 8) | (cell(x + i, y) & 0xFF)));
}

// ---- Writing ----

void Screen::writeField(int x, int y, std::string_view text, int width, uint8_t attr) {
    PointerGuard guard(*this);
    int i = 0;
    for (; i < width && size_t(i) < text.size() && text[size_t(i)] != '\0'; ++i)
        putCell(x + i, y, uint16_t((attr << 8) | uint8_t(text[size_t(i)])));
    // The padding is character 0 and not a blank 20h, which matters to code that reads the cells
    // back.
    for (; i < width; ++i) putCell(x + i, y, uint16_t(attr << 8));
}

void Screen::writeText(int x, int y, std::string_view text, uint8_t attr) {
    size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    writeField(x, y, text, int(n), attr);
}

void Screen::writeLines(std::string_view text, int x, int y) {
    uint8_t a = totalsTextColor();
    // The message ends at its NUL, like every other text written here.
    text = text.substr(0, text.find('\0'));
    size_t start = 0;
    for (;;) {
        size_t cr = text.find('\r', start);
        std::string_view piece = text.substr(start, cr == std::string_view::npos ? std::string_view::npos : cr - start);
        // An empty piece writes nothing but still moves down a row, so two CRs together leave a
        // line untouched.
        if (!piece.empty()) writeText(x, y, piece, a);
        if (cr == std::string_view::npos) break;
        start = cr + 1;
        ++y;
    }
}

void Screen::writeMenuItem(int x, int y, std::string_view text, int mode, int letterIndex,
                           int width) {
    PointerGuard guard(*this);
    uint8_t base = mode == 0 ? normalMenuColor() : menuHilightColor();
    bool letter = mode != 1;
    uint8_t last = base;
    int i = 0;
    size_t n = std::min(text.find('\0'), text.size());
    for (; size_t(i) < n && (width <= 0 || i < width); ++i) {
        last = (letter && i == letterIndex) ? menuLetterColor() : base;
        putCell(x + i, y, uint16_t((last << 8) | uint8_t(text[size_t(i)])));
    }
    // In the menu rows the padding has the normal menu colour. Below them it carries on with the
    // colour of the last character, so a highlight reaches the full width.
    uint8_t fill = y <= menuRow_ ? normalMenuColor() : last;
    for (; i < width; ++i) putCell(x + i, y, uint16_t(fill << 8));
}

// ---- Clearing and scrolling ----

void Screen::clearRect(int x1, int y1, int x2, int y2, uint8_t attr) {
    scrollUp(x1, y1, x2, y2, 0, attr);
}

void Screen::clearRows(int y1, int y2, uint8_t attr) { clearRect(1, y1, columns_, y2, attr); }

void Screen::scrollUp(int x1, int y1, int x2, int y2, int lines, uint8_t attr) {
    scroll(x1, y1, x2, y2, lines, attr, true);
}

void Screen::scrollDown(int x1, int y1, int x2, int y2, int lines, uint8_t attr) {
    scroll(x1, y1, x2, y2, lines, attr, false);
}

// Clips the window to the screen, then moves its rows. Scrolling rows 5 to 8 up by one copies 6 to
// 5, 7 to 6 and 8 to 7, and blanks row 8, whose source 9 lies outside the window.
void Screen::scroll(int x1, int y1, int x2, int y2, int lines, uint8_t attr, bool up) {
    PointerGuard guard(*this);
    x1 = std::max(x1, 1);
    y1 = std::max(y1, 1);
    x2 = std::min(x2, liveColumns());
    y2 = std::min(y2, liveRows());
    if (x1 > x2 || y1 > y2) return;
    int h = y2 - y1 + 1;
    if (lines <= 0 || lines >= h) lines = h;  // 0 lines clears the window
    // Rows are moved starting at the side they move towards, so that every
    // row is read before it is overwritten.
    const int shift = up ? lines : -lines;
    for (int i = 0; i < h; ++i) {
        const int y = up ? y1 + i : y2 - i, from = y + shift;
        for (int x = x1; x <= x2; ++x)
            putCell(x, y, from >= y1 && from <= y2 ? cell(x, from) : uint16_t((attr << 8) | 0x20));
    }
}

void Screen::clearScreen(int attr) {
    uint8_t a = attr < 0 ? dosAttr_ : uint8_t(attr);
    clearRows(1, rows_, a);
    // A terminal larger than the screen shows the cells around it in the
    // border colour: the background the whole screen was last cleared with.
    kvp::VideoRegs r;
    r.ax = 0x0B00;
    r.bx = uint16_t((a >> 4) & 0x07);
    m_.videoCall(r);
    saveIndicator();
    setCursor(1, 1);
}

// ---- Frames, boxes, pop-up ----

void Screen::drawFrame(int x1, int y1, int x2, int y2, int style, uint8_t attr) {
    PointerGuard guard(*this);
    BorderChars b = borderChars(style);
    auto put = [&](int x, int y, uint8_t ch) { putCell(x, y, uint16_t((attr << 8) | ch)); };
    put(x1, y1, b.topLeft);
    for (int x = x1 + 1; x < x2; ++x) put(x, y1, b.horizontal);
    put(x2, y1, b.topRight);
    for (int y = y1 + 1; y < y2; ++y) {
        put(x1, y, b.vertical);
        put(x2, y, b.vertical);
    }
    put(x1, y2, b.bottomLeft);
    for (int x = x1 + 1; x < x2; ++x) put(x, y2, b.horizontal);
    put(x2, y2, b.bottomRight);
    // On 80 columns the indicator cells are 70 to 80 of the last row. A frame drawn there changes
    // what has to be put back later, so the copy is renewed.
    if (y2 >= rows_ && x2 >= 70) saveIndicator();
}

void Screen::drawBox(std::string_view title, int x1, int y1, int x2, int y2, uint8_t frameAttr,
                     int style, int fillAttr, std::vector<uint16_t>* save) {
    // Saved before the first cell is drawn, or the box would save itself.
    if (save) saveRect(x1, y1, x2, y2, *save);
    if (fillAttr >= 0) {
        uint8_t fill = uint8_t(fillAttr);
        int mx = (x2 - x1) / 2, my = (y2 - y1) / 2;
        // The box grows in four steps of 40 ms. With x2 - x1 = 60 it is inset by 30, 15, 7 and 0
        // columns. A box whose half width is 15 or less appears at once.
        if (growPopups() && !macroPlayback_ && mx > 15) {
            for (int step = 0; step < 4; ++step) {
                if (step == 3) mx = my = 0;
                clearRect(x1 + mx, y1 + my, x2 - mx, y2 - my, fill);
                drawFrame(x1 + mx, y1 + my, x2 - mx, y2 - my, style, frameAttr);
                m_.flush();
                m_.sleepMs(40);
                mx /= 2;
                my /= 2;
            }
        } else {
            clearRect(x1, y1, x2, y2, fill);
        }
    }
    drawFrame(x1, y1, x2, y2, style, frameAttr);
    if (!title.empty()) {
        size_t n = std::min(title.find('\0'), title.size());
        int x = x1 + ((x2 - x1 + 1) - int(n)) / 2;
        writeField(x, y1, title, int(n), hilightedColor());
    }
}

// One pop-up is open at a time. An open one is put back first, without animation, even when the
// new rectangle is then refused with -1.
int Screen::openPopup(std::string_view title, int x1, int y1, int x2, int y2) {
    if (popupUp()) {
        restoreRect(popup_.x1, popup_.y1, popup_.x2, popup_.y2, popupSave_, false);
        popup_ = {};
        popupSave_.clear();
    }
    if (x1 < 1 || y1 < 1 || x2 < x1 || y2 < y1) return -1;
    std::vector<uint16_t> save;
    try {
        // Reserving here reports a lack of memory before anything is drawn; saveRect then fills
        // the same number of cells.
        save.reserve(size_t(x2 - x1 + 1) * size_t(y2 - y1 + 1));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    drawBox(title, x1, y1, x2, y2, lineBorderColor(), boxBorderType(), totalsTextColor(), &save);
    popupSave_ = std::move(save);
    popup_ = {x1, y1, x2, y2};
    return 0;
}

void Screen::closePopup() {
    if (!popupUp()) return;
    PopupRect p = popup_;
    // State and saved cells are moved out first, so the pop-up counts as closed while the
    // animation runs.
    popup_ = {};
    std::vector<uint16_t> save;
    save.swap(popupSave_);
    restoreRect(p.x1, p.y1, p.x2, p.y2, save, true);
}

// ---- Save and restore ----

void Screen::saveRect(int x1, int y1, int x2, int y2, std::vector<uint16_t>& buffer) const {
    buffer.clear();
    if (x2 < x1 || y2 < y1) return;
    buffer.reserve(size_t(x2 - x1 + 1) * size_t(y2 - y1 + 1));
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) buffer.push_back(cell(x, y));
}

void Screen::copyBack(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer,
                      int fromCol, int toCol, int fromRow, int toRow) {
    int w = x2 - x1 + 1;
    for (int y = fromRow; y <= toRow; ++y)
        for (int x = fromCol; x <= toCol; ++x) {
            size_t i = size_t(y - y1) * size_t(w) + size_t(x - x1);
            if (i < buffer.size()) putCell(x, y, buffer[i]);
        }
    (void)y2;
}

void Screen::shrink(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer) {
    int w = x2 - x1 + 1, h = y2 - y1 + 1;
    int area = w * h;
    int rowDelay = area >= 400 ? 4 : 8;
    int colDelay = area >= 400 ? 2 : 4;
    // The clock picks the effect: second 45 gives 5, from left to right. No full copy follows, so
    // each effect has to cover every row or column of the rectangle.
    int effect = int(secondsSinceMidnight() % 60 % 8);
    auto row = [&](int y, int delay) {
        if (y < y1 || y > y2) return;
        copyBack(x1, y1, x2, y2, buffer, x1, x2, y, y);
        m_.flush();
        m_.sleepMs(delay);
    };
    auto col = [&](int x, int delay) {
        // Effects that start in the middle can run past one edge. With x1 1 and x2 4 the middle is
        // 2, and distance 2 asks for column 0 as well as 4.
        if (x < x1 || x > x2) return;
        copyBack(x1, y1, x2, y2, buffer, x, x, y1, y2);
        m_.flush();
        m_.sleepMs(delay);
    };
    switch (effect) {
    case 0: {
        int mid = (x1 + x2) / 2;
        col(mid, colDelay);
        for (int d = 1; mid - d >= x1 || mid + d <= x2; ++d) {
            col(mid - d, colDelay);
            col(mid + d, colDelay);
        }
        break;
    }
    case 1: {
        int mid = (y1 + y2) / 2;
        row(mid, rowDelay);
        for (int d = 1; mid - d >= y1 || mid + d <= y2; ++d) {
            row(mid - d, rowDelay);
            row(mid + d, rowDelay);
        }
        break;
    }
    case 2:
        for (int y = y2; y >= y1; --y) row(y, rowDelay);
        break;
    case 3:
        for (int y = y1; y <= y2; ++y) row(y, rowDelay);
        break;
    case 4:
        for (int x = x2; x >= x1; --x) col(x, 2);
        break;
    case 5:
        for (int x = x1; x <= x2; ++x) col(x, 2);
        break;
    case 6:
        for (int a = y1, b = y2; a <= b; ++a, --b) {
            row(a, rowDelay);
            if (b != a) row(b, rowDelay);
        }
        break;
    default:
        for (int a = x1, b = x2; a <= b; ++a, --b) {
            col(a, colDelay);
            if (b != a) col(b, colDelay);
        }
        break;
    }
}

void Screen::afterRestore(int y2) {
    // A restore that reaches the last row may have changed the indicator cells, so they are read
    // again.
    if (y2 >= rows_) saveIndicator();
}

void Screen::restoreRect(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer,
                         bool animate) {
    if (x2 < x1 || y2 < y1) return;
    PointerGuard guard(*this);
    if (animate && growPopups() && !macroPlayback_ && x2 - x1 + 1 >= 16)
        shrink(x1, y1, x2, y2, buffer);
    else
        copyBack(x1, y1, x2, y2, buffer, x1, x2, y1, y2);
    afterRestore(y2);
}

ScreenSave Screen::saveScreen() const {
    ScreenSave s;
    try {
        saveRect(1, 1, columns_, rows_, s.cells);
    } catch (const std::bad_alloc&) {
        return ScreenSave{};
    }
    s.columns = columns_;
    s.rows = rows_;
    return s;
}

void Screen::restoreScreen(ScreenSave& save, bool animate) {
    if (!save.valid()) return;
    restoreRect(1, 1, save.columns, save.rows, save.cells, animate);
    save = ScreenSave{};
}

// ---- Colours ----

static uint8_t low(int16_t v) { return uint8_t(uint16_t(v) & 0xFF); }

uint8_t Screen::lineBorderColor() const { return low(s_[kLineBorderColor]); }
uint8_t Screen::normalMenuColor() const { return low(s_[kNormalMenuColor]); }
uint8_t Screen::hilightedColor() const { return low(s_[kHilightedColor]); }
uint8_t Screen::descriptionColor() const { return low(s_[kDescriptionColor]); }
uint8_t Screen::fileAreaColor() const { return low(s_[kFileAreaColor]); }
uint8_t Screen::totalsTextColor() const { return low(s_[kTotalsTextColor]); }
uint8_t Screen::directoryColor() const { return low(s_[kDirectoryColor]); }
// A setting of 0 means no colour of its own. The letter colour falls back to the menu highlight,
// and that to hilightedColor.
uint8_t Screen::menuHilightColor() const {
    uint8_t v = low(s_[kMenuHilightColor]);
    return v ? v : hilightedColor();
}
uint8_t Screen::menuLetterColor() const {
    uint8_t v = low(s_[kMenuLetterColor]);
    return v ? v : menuHilightColor();
}
uint8_t Screen::dirHilightColor() const {
    uint8_t v = low(s_[kDirHilightColor]);
    return v ? v : hilightedColor();
}
uint8_t Screen::mouseBarColor() const {
    uint8_t v = low(s_[kMouseBarColor]);
    return v ? v : hilightedColor();
}
int Screen::boxBorderType() const { return std::clamp(int(s_[kBoxBorderType]), 0, 9); }
int Screen::fileBorderType() const { return std::clamp(int(s_[kFileBorderType]), 0, 9); }

// A number outside 0 to 6 changes nothing, unlike schemeHighlight and schemeNormal, which clamp
// it.
void Screen::applyScheme(int n) {
    if (n < 0 || n > 6) return;
    int16_t h = kSchemeH[n], nn = kSchemeN[n];
    for (int k : {kMenuLetterColor, kMenuHilightColor, kHilightedColor, kDirHilightColor, kMouseBarColor})
        s_[k] = h;
    for (int k : {kDirectoryColor, kFileAreaColor, kDescriptionColor, kTotalsTextColor,
                  kLineBorderColor, kNormalMenuColor})
        s_[k] = nn;
}

// ---- Cursor ----

void Screen::setCursor(int x, int y) { m_.setCursor(x, y); }
void Screen::getCursor(int& x, int& y) { m_.getCursor(x, y); }

void Screen::hideCursor() {
    // Bit 5 of the start line switches the cursor off in the video BIOS.
    m_.setCursorShape(0x20, 0);
    cursorHidden_ = true;
}

void Screen::cursorShape(bool insert, int& start, int& end) const {
    if (insert) {
        start = 1;
        end = monoCursor_ ? 12 : 7;
    } else if (color_ && !monoCursor_) {
        start = 6;
        end = 7;
    } else {
        start = 10;
        end = 11;
    }
}

void Screen::showCursor(bool insert) {
    int a, b;
    cursorShape(insert, a, b);
    m_.setCursorShape(a, b);
    cursorHidden_ = false;
}

// ---- Sound and time ----

void Screen::beep() {
    if (s_[kQuiet]) return;
    m_.beep(550, 40);
    m_.beep(250, 30);
}

uint32_t Screen::secondsSinceMidnight() {
    // A second has 19663 / 1080, about 18.2065, ticks. A full day of 1573040 ticks gives 86400,
    // and the product 1698883200 still fits in 32 bits.
    return uint32_t(m_.ticks()) * 1080u / 19663u;
}

// ---- Indicator ----

void Screen::saveIndicator() {
    // EditField::edit puts these 11 cells back after reading keys, so the copy must be renewed
    // when the program itself draws on them.
    indicatorRow_ = rows_;
    for (int i = 0; i < 11; ++i) indicator_[size_t(i)] = cell(columns_ - 10 + i, rows_);
}

}  // namespace kv
