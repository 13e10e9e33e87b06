/*
 * Shows one file on the full screen and runs its keys until one of them ends the viewing. view()
 * opens the file, fills a buffer that covers part or all of it, and hands over to loop(), which
 * paints, waits for a key and passes it to dispatch(). The movement methods mostly change just
 * top_, the buffer offset of the first row shown; the next painting draws from there and moves the
 * buffer forward when rows run past it. start_ is the 1-based file position of the buffer's first
 * byte, so start_ + top_ is the place in the file whatever the buffer holds. Offsets such as top_,
 * bottom_ and hit_ lose their meaning when start_ changes, so whoever reads another part must
 * shift or reset them. paint_ tells loop() how much to redraw after a command.
 */
#include "viewer/viewer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filelist/filewindow.h"
#include "platform/keys.h"

namespace kv {

namespace {

// The cast through uint8_t keeps characters above 7Fh from being sign-extended into the high byte,
// where the Alt key codes below have their value.
constexpr uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

constexpr uint16_t kAltD = 0x2000, kAltH = 0x2300, kAltT = 0x1400, kAltW = 0x1100, kAltL = 0x2600,
                   kAltI = 0x1700, kAltS = 0x1F00, kAltV = 0x2F00, kAltF = 0x2100, kAltJ = 0x2400,
                   kAltB = 0x3000, kAltRight = 0x9D00, kAltLeft = 0x9B00, kAltPgUp = 0x9900,
                   kAltPgDn = 0xA100, kAltEight = 0x7F00;

struct MenuEntry {
    const char* label;
    const char* description;
};
// dispatch() uses the first letter of a label as the key that runs the item, so the letters must
// stay distinct and be keys it handles. The count 12 is also written out in paintMenu(),
// dispatch() and leftRight().
constexpr MenuEntry kMenu[12] = {
    {"Again", "Repeat previous text search"},
    {"Block", "Mark beginning or end of a block of text"},
    {"Case", "Change to next text search case setting"},
    {"Display", "Change to next display filter (same as [TAB])"},
    {"Edit", "Invoke editor for this file"},
    {"Find", "Look for text string in this file"},
    {"Hex", "Show file in hexadecimal format"},
    {"IBM", "Toggle IBM EBCDIC to ASCII translation"},
    {"Jump", "Jump to a specific point in the file"},
    {"Line", "Toggle line numbering on/off"},
    {"Tab", "Toggle tab expansion on/off"},
    {"Wrap", "Toggle wrapping of long lines (text files only)"},
};
constexpr const char* kCaseNames[4] = {"Respect", "Ignore", "Ask", "Smart"};
constexpr const char* kBookmarkText = "Bookmark dropped.  Move to other end of block and press [B] to complete.";
constexpr const char* kScrollText = "Press 1..9 to change speed (1 is slow), any other key to halt scrolling...";
constexpr const char* kPausedText = "Scrolling paused-tap [Space] to resume, [Esc] to cancel";

// The directory is cut off first, so a dot in it does not count: "C:\A.B\README" gives an empty
// extension, "C:\X.Y.TXT" gives "TXT".
std::string extensionOf(const std::string& path) {
    size_t slash = path.find_last_of("\\:");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.find_last_of("\\:");
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

Viewer::Viewer(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard, Dialogs& dialogs,
               CriticalState& critical)
    : m_(machine), s_(settings), scr_(screen), kb_(keyboard), dlg_(dialogs), crit_(critical) {}

// ---- opening and reading ---------------------------------------------------------

int Viewer::view(const ViewRequest& request) {
    req_ = request;
    changed_ = false;
    ebcdic_ = 0;
    int ebcdicOption = 0;
    // Options found for the extension are stored into the shared settings, so they stay in force
    // after this viewing. The EBCDIC choice is kept aside until the file is open.
    if (!req_.help && !req_.skipAssociations) {
        const ViewerAssociation a = lookUpViewer(associations.table, extensionOf(req_.path));
        if (a.kind == ViewerAssociation::Options) {
            ViewerOptions o = ViewerOptions::from(s_);
            applyViewerOptions(a.text, o);
            o.store(s_);
            ebcdicOption = o.ebcdic;
        }
        // An outside viewer needs the program gateway; until it is there
        // the built-in viewer shows the file.
    }
    if (openFile(req_) < 0) return -1;
    // Whatever way the viewing is left, the file is closed and the buffer
    // freed.
    struct Leave {
        // Built only after openFile() has succeeded, because openFile() cleans up after its own
        // failures. The destructor may find the file already closed by the Edit or Del command,
        // which closeFile() tolerates.
        Viewer& v;
        ~Leave() {
            v.kb_.viewerActive = false;
            v.closeFile();
            v.releaseBuffer();
        }
    } leaveGuard{*this};
    // openFile() has read with ebcdic_ at 0, so nul_ was judged before this translation was
    // chosen. The bytes are translated while being read, hence the second read.
    if (ebcdicOption) {
        ebcdic_ = ebcdicOption;
        readAt(start_);
    }
    kb_.viewerActive = true;
    return loop();
}

// Returns 0 with the first part of the file in the buffer and the viewing state reset, or -1 with
// no file left open. A failed open is tried again for as long as a critical error is pending and
// the user answers 'R'; other failures end in a message.
int Viewer::openFile(const ViewRequest& r) {
    name_ = nameOf(r.path);
    std::string path = r.path;
    for (;;) {
        int e = m_.open(path, kvp::Machine::kRead, handle_);
        if (e == 0) break;
        handle_ = -1;
        if (crit_.pending()) {
            if (dlg_.dosErrorBox(true) == 'R') continue;
            return -1;
        }
        dlg_.messageBox("File Error", "\r Can't open\r" + nameOf(path));
        return -1;
    }
    int64_t end = 0;
    // A failed seek to the end counts as length 0 and so takes the path of an empty file below.
    if (m_.seek(handle_, 0, 2, end) != 0 || end < 0) end = 0;
    length_ = uint64_t(end);
    size_t S = size_t(std::min<uint64_t>(length_, r.help ? kHelpBufferSize : kViewBufferSize));
    // The buffer takes at most half of the free memory. With 40,000 bytes free, a large file gets
    // S = 20,000 and slides by Q_ = 5,000.
    const size_t half = m_.freeMemory() / 2;
    if (half < S) S = half;
    if (S == 0) {
        closeFile();
        if (!r.help) dlg_.errorBox(length_ == 0 ? "\r This file is empty, so there is\r\r nothing to show."
                                                : "\r Insufficient memory");
        return -1;
    }
    S_ = S;
    Q_ = S / 4;
    // The extra byte holds the 0 that readAt() puts after the data, even when the buffer is full.
    buf_.assign(S + 1, 0);
    start_ = 1;
    row_ = 1;
    top_ = bottom_ = 0;
    hoff_ = 0;
    lpl_ = 0;
    hit_ = hitRow_ = -1;
    clearMarkOnRead_ = false;
    marking_ = false;
    blockStart_ = blockEnd_ = 0;
    scrolling_ = false;
    scrollDown_ = true;
    item_ = 3;
    crit_.clear();
    readAt(1);
    if (crit_.pending()) {
        dlg_.dosErrorBox(false);
        closeFile();
        releaseBuffer();
        return -1;
    }
    // Judged on the first bufferful only; the reads that follow in this viewing leave it alone. A
    // zero byte found here makes effectiveWrap() wrap the rows whatever the setting says.
    nul_ = std::memchr(buf_.data(), 0, count_) != nullptr;
    return 0;
}

void Viewer::closeFile() {
    // Setting the handle to -1 makes a second call harmless, which matters because commands close
    // the file before the guard in view() does.
    if (handle_ >= 0) (void)m_.close(handle_);
    handle_ = -1;
}

void Viewer::releaseBuffer() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(buf_);
    count_ = 0;
}

// Fills the buffer from 1-based position p, raising 0 to 1. On failure start_ and count_ keep
// their values although the bytes may be partly overwritten, which is why the slides read the old
// place again. A read that is not a slide drops the found-text mark, since its offsets belong to
// the former contents; a slide keeps it for the caller to shift.
bool Viewer::readAt(uint64_t p, bool sliding) {
    if (p < 1) p = 1;
    int64_t pos = 0;
    uint32_t done = 0;
    int e = m_.seek(handle_, int64_t(p - 1), 0, pos);
    if (e == 0) e = m_.read(handle_, buf_.data(), uint32_t(S_), done);
    if (e != 0) return false;
    start_ = p;
    count_ = std::min<size_t>(done, S_);
    translateEbcdic(ebcdic_, {buf_.data(), count_});
    buf_[count_] = 0;
    if (!sliding || clearMarkOnRead_) {
        hit_ = hitRow_ = -1;
        clearMarkOnRead_ = false;
    }
    return true;
}

// When the row about to be drawn at o needs bytes past those held and the
// file goes on, the buffer moves on by a quarter.
bool Viewer::slideForward(size_t& o) {
    // The first quarter may go only when both the top row and the row to be drawn lie beyond it;
    // otherwise bytes still needed on the screen would be lost. Q_ is 0 for a buffer under 4
    // bytes, where a slide would not advance.
    if (atEnd() || Q_ == 0 || top_ < Q_ || o < Q_) return false;
    const uint64_t old = start_;
    if (!readAt(start_ + Q_, true)) {
        (void)readAt(old, true);
        return false;
    }
    // With Q_ = 7168, a top_ of 8000 becomes 832 while start_ grows by 7168, so the file position
    // is the same. bottom_ is not shifted here; paintRows() sets it when it finishes.
    o -= Q_;
    top_ -= Q_;
    if (hit_ >= 0) {
        hit_ -= int64_t(Q_);
        hitRow_ -= int64_t(Q_);
        // When just the start of the marked rows has left the buffer, the mark is cut to begin at
        // 0; when the hit itself has left, the mark is dropped.
        if (hitRow_ < 0) hitRow_ = 0;
        if (hit_ < 0) hit_ = hitRow_ = -1;
    }
    return true;
}

// Moves the buffer back by a quarter, or by less near the start of the file: from start_ = 5000
// with Q_ = 7168 it goes to 1, a distance of 4999. It shifts o, bottom_ and the mark but not top_,
// so callers must pass top_ as o or assign it from the result.
bool Viewer::slideBack(size_t& o) {
    if (atTop()) return false;
    const uint64_t old = start_;
    const uint64_t to = start_ > Q_ ? start_ - Q_ : 1;
    if (!readAt(to, true)) {
        (void)readAt(old, true);
        return false;
    }
    const size_t d = size_t(old - to);
    o = std::min(o + d, count_);
    bottom_ = std::min(bottom_ + d, count_);
    if (hit_ >= 0) {
        hit_ += int64_t(d);
        hitRow_ += int64_t(d);
    }
    return true;
}

// ---- layout -------------------------------------------------------------------------

bool Viewer::effectiveWrap() const { return nul_ || s_[kWrap] != 0 || s_[kDisplayFilter] == kFilterHex; }

TextLayout Viewer::layout() const {
    TextLayout t;
    t.filter = std::clamp<int>(s_[kDisplayFilter], 0, 5);
    t.tabs = s_[kTabExpansion] != 0;
    t.tabStop = std::clamp<int>(s_[kTabStop], 1, 8);
    t.orphan = s_[kOrphanFilter] != 0;
    t.lettersPerLine = lpl_;
    t.wrap = effectiveWrap();
    t.width = textWidth();
    // Wrapped rows start at the left edge, so a leftover hoff_ is ignored rather than cleared.
    t.hoff = t.wrap ? 0 : hoff_;
    return t;
}

size_t Viewer::nextRow(size_t o) { return advanceRow(held(), o, layout()); }

size_t Viewer::previousRow(size_t o) {
    const TextLayout t = layout();
    // The largest number of bytes a row may take under this layout. If fewer than that plus two
    // lie before o, the buffer slides back first, so that the start of the row above can be found
    // in the bytes held.
    const size_t limit = t.hex() ? 16 : t.lettersPerLine ? size_t(t.lettersPerLine) : size_t(t.rowLimit());
    if (o < limit + 2 && !atTop()) {
        const size_t before = top_;
        top_ = o;
        slideBack(o);
        top_ = before;
    }
    return stepBackRow(held(), o, t);
}

// ---- painting -------------------------------------------------------------------------

void Viewer::paintAll() {
    scr_.syncGeometry();
    // The menu, description, title and third row take T_ to T_ + 3, the text T_ + 4 to R_ - 1, and
    // the bottom line R_. With T_ = 1 and R_ = 25 that leaves rows 5 to 24, the 20 that textRows()
    // gives.
    T_ = std::max(1, scr_.menuRow());
    R_ = scr_.rows();
    // drawRow() keeps a row in arrays of kMaxRowCells, so a wider screen must be cut to that
    // width.
    C_ = std::min(scr_.columns(), kMaxRowCells);
    paintMenu();
    paintTitle();
    paintRow3();
    paintBottom();
    paintRows(T_ + 4, R_ - 1, top_);
}

void Viewer::paintMenu() {
    int a = 1;
    for (int i = 0; i < 12; ++i) {
        const int len = int(std::strlen(kMenu[i].label));
        scr_.writeMenuItem(a, T_, kMenu[i].label, i == item_ ? 1 : 0, 0, len + 2);
        a += len + 2;
    }
    // The twelve items take 74 cells, so on 80 columns a ends at 75 and there is no gap to clear
    // before the F8 field, which starts at column 74.
    if (a < C_ - 6) scr_.clearRect(a, T_, C_ - 7, T_, scr_.normalMenuColor());
    scr_.writeField(C_ - 6, T_, s_[kArrowMode] ? "F8=Menu" : "F8=Files", 7, scr_.hilightedColor());
    scr_.writeField(1, T_ + 1, kMenu[item_].description, C_, scr_.descriptionColor());
}

void Viewer::paintTitle() {
    std::string title = "Viewing " + name_ + "  " + filterLabel(s_[kDisplayFilter]) + " " + ebcdicLabel(ebcdic_) +
                        " " + (s_[kOrphanFilter] ? "[O]" : "");
    scr_.writeField(1, T_ + 2, title, C_ - 22, scr_.hilightedColor());
    paintNumber();
}

void Viewer::paintNumber() {
    char field[23];
    std::memset(field, ' ', sizeof field);
    // A row number of 0 means unknown, as after End or a move by single bytes; the 1-based
    // position is shown instead.
    const bool line = s_[kLineLabel] && row_ != 0;
    const int i = std::clamp<int>(s_[kThousandsIndex], 0, 2);
    formatNumber(field, 22, line ? row_ : start_ + top_, s_.thousandsSeparators[i], line ? "Line" : "Position");
    scr_.writeField(C_ - 21, T_ + 2, std::string_view(field, 22), 22, scr_.hilightedColor());
}

void Viewer::paintRow3() {
    const int y = T_ + 3;
    // One message owns this row at a time: scrolling comes before block marking, and the column
    // ruler shows only for unwrapped text outside help mode.
    if (scrolling_) {
        scr_.clearRect(1, y, C_, y, scr_.fileAreaColor());
        if (paused_) scr_.writeField(12, y, kPausedText, 55, scr_.hilightedColor());
        else scr_.writeField(1, y, kScrollText, C_, scr_.hilightedColor());
    } else if (marking_) {
        scr_.writeField(1, y, kBookmarkText, C_, scr_.hilightedColor());
    } else if (!effectiveWrap() && !req_.help) {
        scr_.writeField(1, y, columnRuler(hoff_, C_), C_, scr_.hilightedColor());
    } else {
        scr_.clearRect(1, y, C_, y, scr_.fileAreaColor());
    }
}

void Viewer::paintBottom() {
    std::string text = req_.help ? req_.helpText
                                 : "[F1]:HELP  [Esc]:Leave  [+,-]:tabstop(" +
                                       std::to_string(s_[kTabExpansion] ? s_[kTabStop] : 0) +
                                       ")  [123456789]:Scroll speed  Case:" +
                                       kCaseNames[std::clamp<int>(s_[kViewerCase], 0, 3)];
    scr_.writeField(1, R_, text, C_, scr_.hilightedColor());
    scr_.saveIndicator();   // the shift-state indicator writes over this row
}

// A row is marked if it starts between hitRow_ and the hit, or if it overlaps the hit. With
// hitRow_ = 80, hit_ = 100 and 5 bytes searched for, rows starting at 80 to 100 are marked, and so
// is one from 104 to 120, which holds the last byte. An empty search text counts as one byte long.
bool Viewer::rowHoldsMark(size_t o, size_t next) const {
    if (hit_ < 0) return false;
    const int64_t a = int64_t(o), b = int64_t(next);
    const int64_t hitEnd = hit_ + int64_t(std::max<size_t>(1, searched_.size()));
    return (hitRow_ <= a && a <= hit_) || (a < hitEnd && b > hit_);
}

void Viewer::drawRow(int y, size_t o, size_t& next) {
    const TextLayout t = layout();
    uint8_t cells[kMaxRowCells];
    const int W = textWidth();
    const uint64_t pos = start_ - 1 + o;
    if (t.hex()) next = drawHexRow(held(), o, pos, cells, W);
    else next = drawTextRow(held(), o, t, cells).next;
    const bool marked = rowHoldsMark(o, next);
    const uint8_t attr = marked ? scr_.hilightedColor() : scr_.fileAreaColor();
    for (int x = 0; x < W; ++x) scr_.putChar(x + 1, y, cells[x], attr);
    if (!marked) return;
    // The bytes of the hit in the found-text colour.
    const size_t hitEnd = size_t(hit_) + std::max<size_t>(1, searched_.size());
    if (t.hex()) {
        // A byte shows in three cells of the dump, two digits and its character, so the hit is
        // coloured in both places. The columns count from 0 and the screen from 1.
        const int digits = hexDigitsFor(pos);
        for (int k = 0; k < 16; ++k) {
            const size_t at = o + size_t(k);
            if (at < size_t(hit_) || at >= hitEnd) continue;
            for (int c : {hexByteColumn(k, digits), hexByteColumn(k, digits) + 1, hexCharColumn(k, digits)})
                if (c < W) scr_.putAttr(c + 1, y, scr_.fileAreaColor());
        }
        return;
    }
    // The row is laid out a second time to learn which buffer offset each cell came from. Tabs and
    // filters keep cells and bytes from matching one to one; SIZE_MAX marks a cell without a byte.
    size_t sources[kMaxRowCells];
    (void)drawTextRow(held(), o, t, cells, sources);
    for (int x = 0; x < W; ++x)
        if (sources[x] != SIZE_MAX && sources[x] >= size_t(hit_) && sources[x] < hitEnd)
            scr_.putAttr(x + 1, y, scr_.fileAreaColor());
}

// Draws from o and returns the offset after the last row drawn, which also becomes bottom_, the
// start of the next page. Rows past the data are cleared and not counted in rowsWithData_.
size_t Viewer::paintRows(int first, int last, size_t o) {
    paintNumber();
    const TextLayout t = layout();
    // An estimate of the bytes a row may need, with 1000 to spare for unwrapped text. Asking for a
    // slide before they run out keeps a row from being cut at the buffer's end while the file goes
    // on.
    const size_t need = t.hex() ? 16 : t.lettersPerLine ? size_t(t.lettersPerLine)
                                     : t.wrap ? size_t(t.width) : size_t(t.hoff + t.width + 1000);
    rowsWithData_ = 0;
    size_t next = o;
    for (int y = first; y <= last; ++y) {
        // A slide lowers both o and top_, so next must be worked out after it, as drawRow() does.
        if (o + need >= count_) slideForward(o);
        if (o >= count_) {
            scr_.clearRect(1, y, C_, y, scr_.fileAreaColor());
            continue;
        }
        drawRow(y, o, next);
        ++rowsWithData_;
        // At least one byte is passed per row, so a row that reports no progress is not drawn
        // again.
        o = std::max(next, o + 1);
    }
    bottom_ = o;
    return o;
}

// ---- the key loop ---------------------------------------------------------------------

int Viewer::loop() {
    paint_ = Paint::All;
    for (;;) {
        if (paint_ == Paint::All) paintAll();
        else if (paint_ == Paint::Rows) {
            paintTitle();
            paintRow3();
            paintBottom();
            paintMenu();
            paintRows(T_ + 4, R_ - 1, top_);
        }
        // Set before the key is handled, so a command that says nothing gets its rows redrawn; one
        // that has painted for itself sets None, and one that changes the screen or mode sets All.
        paint_ = Paint::Rows;
        kb_.mouseContext = 3;
        kb_.watchRows = scr_.vgaPresent();
        uint16_t key = kb_.getKey(3);
        kb_.watchRows = false;
        if (crit_.pending()) dlg_.dosErrorBox(false);
        bool leave = false;
        const int r = dispatch(key, leave);
        if (leave) return r;
    }
}

bool Viewer::stepsFiles(uint16_t key) const {
    return key == ch('<') || key == ch('>') || key == kKeyCtrlPgUp || key == kKeyCtrlPgDn || key == kAltPgUp ||
           key == kAltPgDn;
}

int Viewer::dispatch(uint16_t key, bool& leave) {
    key = upperKeyOf(key);
    if (key == kKeyRowsChanged) {
        paint_ = Paint::All;
        return 0;
    }
    // Enter becomes the letter of the highlighted item, so the menu and the letter keys share the
    // cases below.
    if (key == kKeyEnter || key == kKeyCtrlEnter) key = ch(kMenu[item_].label[0]);
    // A letter of a menu item moves the highlight to it first.
    for (int i = 0; i < 12; ++i)
        if (key == ch(kMenu[i].label[0])) item_ = i;
    const bool help = req_.help;
    switch (key) {
    case kKeyEsc:
    case ch('Q'):
        leave = true;
        return kKeyEsc == key ? kKeyEsc : ch('Q');
    case ch('<'): case ch('>'): case kKeyCtrlPgUp: case kKeyCtrlPgDn: case kAltPgUp: case kAltPgDn:
        if (!req_.canStep) return 0;
        leave = true;
        if (key == kAltPgUp) return ch('<');
        if (key == kAltPgDn) return ch('>');
        return key;
    case ch('E'):
        if (help) return 0;
        leave = true;
        // The row number and Enter are put into the keyboard ahead of the editor: row 42 is typed
        // as 4, 2, Enter. Row 1 needs no jump, and 0 is unknown.
        if (row_ > 1 && s_[kEditorGotoKey] != 0) {
            std::string digits = std::to_string(row_);
            for (char d : digits) (void)m_.stuffKey(ch(d));
            (void)m_.stuffKey(kKeyEnter);
        }
        if (req_.fromFileWindow && hooks.runEditor) {
            // The file is closed before the editor runs, so the viewer holds no handle on it
            // meanwhile. leave is already set, and view() returns 0.
            closeFile();
            hooks.runEditor(req_.path);
            return 0;
        }
        return ch('E');
    case kKeyDel:
        if (help || !hooks.eraseFile) return 0;
        // The handle must be gone before the file is erased; if the erasing is declined, reopen()
        // gets it back.
        closeFile();
        if (hooks.eraseFile(req_.path)) {
            leave = true;
            return kKeyDel;
        }
        // Declined: the viewing goes on with the file opened again.
        if (!reopen()) {
            leave = true;
            return kKeyEsc;
        }
        paint_ = Paint::All;
        return 0;
    case kKeyF1: case ch('/'): case ch('?'): {
        if (!req_.fromFileWindow) return 0;
        const uint16_t next = keyHelp();
        return next ? dispatch(next, leave) : 0;
    }
    case kKeyAltEnter:
        if (help) return 0;
        leave = true;
        return kKeyAltEnter;
    case kKeyDown: scrollDown_ = true; down(); return 0;
    case kKeyUp: scrollDown_ = false; up(); return 0;
    case kKeyPgDn: scrollDown_ = true; pageDown(); m_.flushKeys(); return 0;
    case kKeyPgUp: scrollDown_ = false; pageUp(textRows()); m_.flushKeys(); return 0;
    case kKeyF9: scrollDown_ = false; pageUp(textRows() / 3); m_.flushKeys(); return 0;
    case kKeyHome: home(); return 0;
    case kKeyEnd: scrollDown_ = false; end(); return 0;
    case kKeyRight: case kKeyLeft: case kAltRight: case kAltLeft: leftRight(key); return 0;
    case kKeyCtrlRight: item_ = (item_ + 1) % 12; paint_ = Paint::None; paintMenu(); return 0;
    // Adding 11 modulo 12 is one step back without going negative: item 0 goes to 11. The +3 and
    // +5 steps elsewhere work likewise.
    case kKeyCtrlLeft: item_ = (item_ + 11) % 12; paint_ = Paint::None; paintMenu(); return 0;
    case kKeyCtrlHome: hoff_ = 0; return 0;
    case kKeyF8: s_[kArrowMode] = int16_t(s_[kArrowMode] ? 0 : 1); return 0;
    case ch('C'): s_[kViewerCase] = int16_t((s_[kViewerCase] + 1) % 4); return 0;
    case kKeyAltC: s_[kViewerCase] = int16_t((s_[kViewerCase] + 3) % 4); return 0;
    case ch('L'): case kAltL: s_[kLineLabel] = int16_t(s_[kLineLabel] ? 0 : 1); return 0;
    case ch('O'): s_[kOrphanFilter] = int16_t(s_[kOrphanFilter] ? 0 : 1); return 0;
    case ch('I'): case kAltI:
        ebcdic_ = (ebcdic_ + 1) % kEbcdicStates;
        // The buffer holds translated bytes, so the new state needs the raw ones read from the
        // file again; translating in place would apply one table on top of the other.
        readAt(start_);
        return 0;
    case ch('S'): case kAltS: lettersPerLine(); return 0;
    case ch('`'):
        if (scr_.modes().size() > 1) scr_.setVideoMode(scr_.modeIndex());
        paint_ = Paint::All;
        return 0;
    case kKeyCtrlV:
        if (scr_.modes().size() > 1) scr_.nextVideoMode();
        paint_ = Paint::All;
        return 0;
    // Search, jump, replace and blocks.
    case ch('F'): findCommand(false, true); return 0;
    case kAltF: findCommand(true, true); return 0;
    case ch('A'): findCommand(false, false); return 0;
    case kKeyAltA: findCommand(true, false); return 0;
    case kKeyCtrlF: dropMark(); return 0;
    default: break;
    }
    if (!help) {
        switch (key) {
        case ch('R'): replaceCommand(false); return 0;
        case kKeyAltR: replaceCommand(true); return 0;
        case ch('U'): case kKeyAltU: undoCommand(); return 0;
        case ch('J'): case kAltJ: jumpCommand(); return 0;
        case ch('B'): case kAltB: blockCommand(false); return 0;
        case kKeyF5: blockCommand(true); return 0;
        default: break;
        }
    }
    // The digits: auto-scroll (4 and 6 move like Left and Right in arrow mode).
    if (key >= ch('1') && key <= ch('9')) {
        if (s_[kArrowMode] && (key == ch('4') || key == ch('6'))) {
            leftRight(key == ch('4') ? kKeyLeft : kKeyRight);
            return 0;
        }
        // A key that ended the scrolling is carried out as a command.
        const uint16_t next = autoScroll(key - '0');
        return next ? dispatch(next, leave) : 0;
    }
    if (!help) modeKey(key);
    return 0;
}

// Unlike openFile(), this keeps the place, layout and buffer size. It takes the length anew and
// reads again at start_, which drops the found-text mark.
bool Viewer::reopen() {
    if (m_.open(req_.path, kvp::Machine::kRead, handle_) != 0) {
        handle_ = -1;
        return false;
    }
    int64_t end = 0;
    if (m_.seek(handle_, 0, 2, end) == 0 && end >= 0) length_ = uint64_t(end);
    return readAt(start_);
}

void Viewer::modeKey(uint16_t key) {
    const int before = s_[kDisplayFilter];
    int f = before;
    switch (key) {
    case ch('D'): case kAltD: case kKeyTab: f = (f + 1) % 6; break;
    case kKeyShiftTab: f = (f + 5) % 6; break;
    // From any other filter this goes to filter 0, and from 0 to filter 1; the filter in use
    // earlier is not remembered.
    case ch('H'): case kAltH: f = f != 0 ? 0 : 1; break;
    case ch('T'): case kAltT: s_[kTabExpansion] = int16_t(s_[kTabExpansion] ? 0 : 1); break;
    case ch('+'): s_[kTabStop] = int16_t(s_[kTabStop] >= 8 ? 1 : s_[kTabStop] + 1); break;
    case ch('-'): s_[kTabStop] = int16_t(s_[kTabStop] <= 1 ? 8 : s_[kTabStop] - 1); break;
    case ch('W'): case kAltW: s_[kWrap] = int16_t(s_[kWrap] ? 0 : 1); hoff_ = 0; break;
    default:
        if (key >= kKeyAlt1 && key <= kAltEight) {
            // The codes of Alt+1 to Alt+8 lie 100h apart, so Alt+8, seven steps past Alt+1, gives
            // 8. The same non-zero number also switches tab expansion on.
            const int d = ((key - kKeyAlt1) >> 8) + 1;
            s_[kTabStop] = int16_t(d);
            s_[kTabExpansion] = int16_t(d);
        }
        break;
    }
    const int after = f;
    s_[kDisplayFilter] = int16_t(after);
    if (before == kFilterHex || after == kFilterHex) {
        // Rows of the dump and rows of text divide the file differently, so the row count does not
        // carry over and becomes unknown.
        if (before != after) row_ = 0;
    }
    if (after != before) paint_ = Paint::All;
}

// ---- movement -----------------------------------------------------------------------------

void Viewer::down() {
    if (count_ == 0) return;
    const size_t old = top_;
    // Stopping at count_ - 1 keeps at least one byte on the screen. The row number grows only if
    // the top really moved.
    top_ = std::min(nextRow(top_), count_ - 1);
    if (row_ != 0 && old < count_ - 1 && top_ != old) ++row_;
}

void Viewer::up() {
    if (top_ == 0 && atTop()) {
        row_ = 1;
        paint_ = Paint::None;
        paintNumber();
        return;
    }
    if (row_ > 1) --row_;
    top_ = previousRow(top_);
    // Reaching the start of the file puts a known row number right, but leaves an unknown one at
    // 0.
    if (top_ == 0 && atTop()) row_ = row_ ? 1 : 0;
}

void Viewer::pageDown() {
    const int N = textRows();
    // Normally the next page starts where the last painting stopped. If the screen has used up the
    // buffer but not the file, the top goes to the last byte held, far enough in for paintRows()
    // to slide forward. At the end of the file nothing moves.
    if (bottom_ < count_) {
        top_ = bottom_;
        if (row_) row_ += uint64_t(N);
    } else if (!atEnd()) {
        if (row_) row_ += uint64_t(rowsWithData_ + 1);
        top_ = count_ ? count_ - 1 : 0;
    }
}

void Viewer::pageUp(int n) {
    for (int i = 0; i < n && !(top_ == 0 && atTop()); ++i) top_ = previousRow(top_);
    // The row number drops by the full n even if the loop stopped early; the next line puts it
    // right, because stopping early means the start was reached.
    if (row_) row_ = row_ > uint64_t(n) ? row_ - uint64_t(n) : 1;
    if (top_ == 0 && atTop() && row_) row_ = 1;
}

void Viewer::home() {
    if (!atTop()) readAt(1);
    top_ = 0;
    row_ = 1;
    hoff_ = 0;
}

void Viewer::end() {
    if (!atEnd()) {
        // Reads the last S_ bytes: with a length of 100,000 and S_ = 28,672 it starts at 71,329.
        readAt(length_ - S_ + 1);
        hoff_ = 0;
    }
    row_ = 0;
    top_ = count_;
    // Lines the last dump row up on a multiple of 16 in the file. For 1000 bytes the remainder is
    // 8, so the row starts at offset 992, and with 20 text rows the top then goes back 19 more.
    if (layout().hex()) top_ -= std::min<size_t>(top_, size_t(length_ % 16));
    // The last rows of the buffer fill the screen.
    top_ = stepBackRows(held(), top_, textRows() - 1, layout());
}

void Viewer::leftRight(uint16_t key) {
    const bool right = key == kKeyRight || key == kAltRight;
    if (s_[kArrowMode] && !scrolling_) {
        item_ = (item_ + (right ? 1 : 11)) % 12;
        paint_ = Paint::None;
        paintMenu();
        return;
    }
    const int step = key == kAltRight || key == kAltLeft ? 100 : 10;
    if (!layout().hex() && !effectiveWrap() && !marking_ && !req_.help) {
        if (right) {
            // The limit is tested before the step, so the offset can pass 1000: 990 plus 100 gives
            // 1090.
            if (hoff_ < 1000) hoff_ += step;
        } else {
            hoff_ = std::max(0, hoff_ - step);
        }
        return;
    }
    // Where sideways scrolling does not apply, the view shifts by one byte whatever the step. The
    // top may then lie inside a line, so the row number is no longer known.
    if (right) {
        if (count_) top_ = std::min(top_ + 1, count_ - 1);
    } else {
        if (top_ == 0 && !atTop()) slideBack(top_);
        if (top_ > 0) --top_;
    }
    row_ = 0;
}

void Viewer::lettersPerLine() {
    std::string text = std::to_string(lpl_);
    if (dlg_.inputLine(text, -1, 22) == kKeyEsc) return;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at each digit keeps a long entry from overflowing. Reading stops at the first
        // non-digit, so "12a" gives 12 and an empty entry gives 0, which returns to the usual row
        // length.
        v = std::min(v * 10 + (c - '0'), 10000);
    }
    lpl_ = v;
    row_ = 0;
    paint_ = Paint::All;
}

// ---- auto-scroll ----------------------------------------------------------------------------

bool Viewer::scrollStep() {
    if (scrollDown_) {
        if (atEnd() && bottom_ >= count_) {
            scrollDown_ = false;
            return false;
        }
        down();
    } else {
        if (top_ == 0 && atTop()) {
            scrollDown_ = true;
            return false;
        }
        up();
    }
    paintRows(T_ + 4, R_ - 1, top_);
    return true;
}

// Returns the key that ended the scrolling, for dispatch() to carry out, or 0 if an end of the
// file or a key pressed during a pause stopped it.
uint16_t Viewer::autoScroll(int digit) {
    scrolling_ = true;
    paused_ = false;
    // Each lower digit doubles the delay: 9 waits 16 ms, 5 waits 256 and 1 waits 4096.
    delayMs_ = 16 << (9 - digit);
    paintRow3();
    uint16_t pending = 0;
    while (scrolling_) {
        if (!paused_ && !scrollStep()) break;
        int waited = 0;
        uint16_t k = 0;
        // The wait runs in slices of 16 ms, so a key is noticed early even at the slowest speed.
        // While paused the time does not count, and only a key ends the wait.
        while (paused_ || waited < delayMs_) {
            if (m_.waitInput(16)) {
                k = kb_.getKey(3);
                break;
            }
            waited += 16;
        }
        if (k == 0) continue;
        k = upperKeyOf(k);
        if (paused_) {
            paused_ = false;
            if (k != kKeySpace) break;   // any other key ends the scrolling and is dropped
            paintRow3();
            continue;
        }
        if (k >= ch('1') && k <= ch('9')) {
            delayMs_ = 16 << (9 - (k - '0'));
            continue;
        }
        if (k == kKeySpace) {
            paused_ = true;
            paintRow3();
            continue;
        }
        pending = k;
        break;
    }
    scrolling_ = false;
    paused_ = false;
    // Has loop() draw the third row again, now without the scrolling text.
    paint_ = Paint::Rows;
    return pending;
}

}  // namespace kv
