// Search, jump, replace and undo, and the blocks of the viewer. Every change
// to the viewed file is made so that a failure leaves it whole: a change of
// the same length writes only the bytes that change, a change of length goes
// to a scratch file that takes the file's place only once it is complete.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos_layout.h"
#include "platform/keys.h"
#include "platform/launcher_block.h"
#include "system/critical.h"
#include "system/dos_file.h"
#include "system/names.h"
#include "system/number.h"
#include "viewer/viewer.h"

namespace kv {

namespace {

constexpr uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

constexpr size_t kSearchMax = 60;        // typed characters (61 with the NUL)
constexpr size_t kChunk = 16384;         // block operations work in chunks of this
// A file left this small after a block delete is rebuilt in memory and
// replaced whole; a larger one goes through a scratch file on the disk.
constexpr uint64_t kWholeInMemory = 64ull << 20;
constexpr int kSearchPrompt = 3, kJumpPrompt = 8, kAppendPrompt = 12, kReplacePrompt = 21;

uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The hex bytes of a text, or false when a character is neither a hex
// digit nor a blank.
bool hexBytes(const std::string& text, std::string& out) {
    out.clear();
    int half = -1;
    for (char c : text) {
        if (c == ' ') continue;
        const int d = hexDigit(c);
        if (d < 0) return false;
        if (half < 0) {
            half = d;
        } else {
            out += char(half * 16 + d);
            half = -1;
        }
    }
    if (half >= 0) out += char(half);
    return true;
}

// Where the pattern occurs first in [from, to) of b (to: last start + 1),
// with the file bytes A..Z folded when fold is set; SIZE_MAX when nowhere.
size_t findForward(const uint8_t* b, size_t from, size_t to, const std::string& pat, bool ignoreCase) {
    const size_t n = pat.size();
    if (n == 0 || from >= to) return SIZE_MAX;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pat.data());
    if (!ignoreCase) {
        const void* hit = memmem(b + from, to - from + n - 1, p, n);
        return hit ? size_t(static_cast<const uint8_t*>(hit) - b) : SIZE_MAX;
    }
    // The first byte found by memchr (twice for a letter), then the rest.
    const uint8_t first = p[0];
    const bool letter = first >= 'a' && first <= 'z';
    size_t i = from;
    while (i < to) {
        const uint8_t* a = static_cast<const uint8_t*>(std::memchr(b + i, first, to - i));
        const uint8_t* u = letter ? static_cast<const uint8_t*>(std::memchr(b + i, first - 32, to - i)) : nullptr;
        const uint8_t* c = !a ? u : !u ? a : std::min(a, u);
        if (!c) return SIZE_MAX;
        const size_t at = size_t(c - b);
        size_t k = 1;
        while (k < n && fold(b[at + k]) == p[k]) ++k;
        if (k == n) return at;
        i = at + 1;
    }
    return SIZE_MAX;
}

size_t findBackward(const uint8_t* b, size_t from, size_t to, const std::string& pat, bool ignoreCase) {
    const size_t n = pat.size();
    for (size_t i = to; i-- > from;) {
        size_t k = 0;
        while (k < n && (ignoreCase ? fold(b[i + k]) : b[i + k]) == uint8_t(pat[k])) ++k;
        if (k == n) return i;
    }
    return SIZE_MAX;
}

}  // namespace

// ---- preparing the search --------------------------------------------------------------

std::string Viewer::searchBytes(const std::string& text, bool hex, int caseSetting, bool& ignoreCase,
                                const std::function<bool()>& askIgnore) {
    std::string out;
    if (hex && hexBytes(text, out)) {
        ignoreCase = false;   // a hex search always respects case
        return out;
    }
    int upper = 0, lower = 0;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') ++upper;
        if (c >= 'a' && c <= 'z') ++lower;
    }
    switch (caseSetting) {
    case 0: ignoreCase = false; break;
    case 2: ignoreCase = askIgnore ? askIgnore() : true; break;
    case 3: ignoreCase = !(upper > 0 && lower > 0); break;
    default: ignoreCase = true; break;
    }
    out = text;
    if (ignoreCase)
        for (char& c : out) c = char(fold(uint8_t(c)));
    return out;
}

// The search record of the launcher block: the texts as typed and the byte
// lengths after hex decoding.
static void loadSearchRecord(kvp::Machine& m, SearchRecord& r) {
    const uint8_t* p = m.launcherBlock();
    if (!p || !r.text.empty()) return;
    const uint8_t* rec = p + kvp::block::kSearchRecord;
    auto text = [](const uint8_t* f) {
        size_t n = 0;
        while (n < 60 && f[n]) ++n;
        return std::string(reinterpret_cast<const char*>(f), n);
    };
    r.text = text(rec);
    r.replacement = text(rec + 61);
    std::string bytes;
    r.hexText = hexBytes(r.text, bytes) && bytes.size() == kvp::get16(rec + 122) && bytes.size() != r.text.size();
    r.hexReplacement =
        hexBytes(r.replacement, bytes) && bytes.size() == kvp::get16(rec + 124) && bytes.size() != r.replacement.size();
}

static void storeSearchRecord(kvp::Machine& m, const SearchRecord& r, size_t searchLen, size_t replaceLen) {
    uint8_t* p = m.launcherBlock();
    if (!p) return;
    uint8_t* rec = p + kvp::block::kSearchRecord;
    std::memset(rec, 0, 126);
    std::memcpy(rec, r.text.data(), std::min(r.text.size(), kSearchMax));
    std::memcpy(rec + 61, r.replacement.data(), std::min(r.replacement.size(), kSearchMax));
    kvp::put16(rec + 122, uint16_t(searchLen));
    kvp::put16(rec + 124, uint16_t(replaceLen));
}

// ---- the search --------------------------------------------------------------------------

void Viewer::findCommand(bool backward, bool ask) {
    loadSearchRecord(m_, search);
    if (ask || search.text.empty()) {
        std::string text = search.text;
        const int k = dlg_.inputLine(text, -1, kSearchPrompt);
        if (k == kKeyEsc || text.empty()) return;
        if (text.size() > kSearchMax) text.resize(kSearchMax);
        search.text = text;
        search.hexText = k == kKeyF10;
    }
    searched_ = searchBytes(search.text, search.hexText, s_[kViewerCase], ignoreCase_, [this] {
        return dlg_.question("", std::string("YN") + kEscChar, "\r OK to ignore case? (Y/N)") == 'Y';
    });
    if (searched_.empty()) return;
    storeSearchRecord(m_, search, searched_.size(), replaceBytes_.size());
    if (searchFile(backward, true) == 0) placeHit();
    paint_ = Paint::All;
}

int Viewer::searchFile(bool backward, bool interactive) {
    const size_t n = searched_.size();
    if (n == 0 || handle_ < 0) return -1;
    const uint64_t oldStart = start_;
    const int64_t oldHit = hit_, oldHitRow = hitRow_;
    // Where the search begins, as a 0-based file position.
    uint64_t from;
    if (!interactive) {
        readAt(1, true);
        from = 0;
    } else if (!backward) {
        const bool onScreen = hit_ >= 0 && size_t(hit_) >= top_ && size_t(hit_) <= bottom_;
        from = start_ - 1 + (onScreen ? size_t(hit_) + 1 : top_);
    } else {
        from = start_ - 1 + (hit_ >= 0 ? size_t(hit_) : std::min(bottom_, count_));
    }
    bool boxUp = false;
    auto showBox = [&] {
        if (!interactive || boxUp) return;
        boxUp = true;
        if (scr_.openPopup("", 32, 11, 48, 15) != 0) return;
        scr_.writeField(34, 13, "Searching...", 12, uint8_t(scr_.hilightedColor() | 0x80));
    };
    struct CloseBox {
        Screen& s;
        bool& up;
        ~CloseBox() {
            if (up) s.closePopup();
        }
    } closeBox{scr_, boxUp};
    size_t found = SIZE_MAX;
    for (;;) {
        showBox();
        const uint64_t base = start_ - 1;   // file position of buffer offset 0
        if (!backward) {
            const size_t lo = from > base ? size_t(from - base) : 0;
            if (count_ >= n) found = findForward(buf_.data(), lo, count_ - n + 1, searched_, ignoreCase_);
            if (found != SIZE_MAX || atEnd()) break;
            // The next buffer starts so that every start not yet looked at
            // (a match may run past this buffer's end) is searched there.
            const uint64_t next = base + (count_ > 200 ? count_ - 200 : std::max<size_t>(count_, 1));
            from = std::max<uint64_t>(from, base + (count_ >= n ? count_ - n + 1 : 0));
            if (!readAt(next + 1, true)) break;
        } else {
            // Starts below the limit whose match fits in the buffer.
            const size_t limit = from > base ? size_t(std::min<uint64_t>(from - base, count_)) : 0;
            const size_t last = count_ >= n ? std::min(limit, count_ - n + 1) : 0;
            found = findBackward(buf_.data(), 0, last, searched_, ignoreCase_);
            if (found != SIZE_MAX || atTop()) break;
            if (!readAt(start_ > Q_ ? start_ - Q_ : 1, true)) break;
        }
        if (interactive && dlg_.resumeCheck()) {
            readAt(oldStart);
            hit_ = oldHit;
            hitRow_ = oldHitRow;
            return kKeyEsc;
        }
    }
    if (boxUp) {
        scr_.closePopup();
        boxUp = false;
    }
    if (found == SIZE_MAX) {
        readAt(oldStart);
        hit_ = oldHit;
        hitRow_ = oldHitRow;
        if (interactive) dlg_.errorBox("\r " + search.text + "\r was not found.");
        return -1;
    }
    top_ = found;
    hit_ = hitRow_ = int64_t(found);
    undo_.assign(reinterpret_cast<const char*>(buf_.data() + found), n);
    return 0;
}

void Viewer::placeHit() {
    const TextLayout t = layout();
    size_t hit = size_t(hit_);
    if (t.hex()) {
        top_ = hit - (start_ - 1 + hit) % 16;
        if (top_ > hit) top_ = 0;
        hitRow_ = int64_t(top_);
    } else {
        const bool afterLf = (hit > 0 && buf_[hit - 1] == 0x0A) || searched_[0] == '\n';
        if (!afterLf) {
            // The start of the row that holds the hit.
            size_t r = previousRowFrom(hit + 1);
            hit = size_t(hit_);   // the slide back may have moved the buffer
            hitRow_ = int64_t(std::min(r, hit));
            if (!t.wrap) {
                const size_t column = hit - size_t(hitRow_);
                if (column + searched_.size() - 1 >= size_t(t.width) || int(column) < hoff_)
                    hoff_ = std::max(0, int(column / 10 * 10) - 60);
            }
        }
        if (searched_[0] == '\n') {
            hit_ = int64_t(hit + 1);
            hitRow_ = hit_;
        }
        top_ = size_t(hitRow_);
    }
    if (!marking_) {
        // About a third down the screen.
        for (int i = 0; i < textRows() / 3 && !(top_ == 0 && atTop()); ++i) top_ = previousRow(top_);
    }
    clearMarkOnRead_ = false;
    row_ = 0;
}

size_t Viewer::previousRowFrom(size_t o) {
    const size_t before = top_;
    top_ = o;
    const size_t r = previousRow(o);
    const size_t moved = top_ - o;   // what a slide back added
    top_ = before + moved;
    return r;
}

void Viewer::dropMark() { hit_ = hitRow_ = -1; }

// ---- replace and undo ----------------------------------------------------------------------

void Viewer::replaceCommand(bool write) {
    loadSearchRecord(m_, search);
    if (!write || !replaceSet_) {
        std::string text = search.replacement;
        const int k = dlg_.inputLine(text, -1, kReplacePrompt);
        if (k == kKeyEsc) return;
        if (text.size() > kSearchMax) text.resize(kSearchMax);
        search.replacement = text;
        search.hexReplacement = k == kKeyF10;
        replaceSet_ = true;
        if (!write) {
            prepareReplacement();
            return;
        }
    }
    prepareReplacement();
    if (replaceBytes_.empty()) return;
    const size_t at = hit_ >= 0 ? size_t(hit_) : top_;
    if (writePatch(start_ - 1 + at, replaceBytes_)) paint_ = Paint::All;
}

void Viewer::prepareReplacement() {
    std::string bytes;
    if (!(search.hexReplacement && hexBytes(search.replacement, bytes))) bytes = search.replacement;
    // Cut or padded with blanks to the search length: the file keeps its length.
    const size_t len = hit_ >= 0 && !searched_.empty() ? searched_.size() : bytes.size();
    bytes.resize(len, ' ');
    replaceBytes_ = bytes;
    storeSearchRecord(m_, search, searched_.size(), replaceBytes_.size());
}

void Viewer::undoCommand() {
    if (undo_.empty() || !replaceSet_) return;
    const size_t at = hit_ >= 0 ? size_t(hit_) : top_;
    std::string bytes = undo_;
    bytes.resize(replaceBytes_.size(), ' ');
    if (writePatch(start_ - 1 + at, bytes)) paint_ = Paint::All;
}

// Shows why a change failed: the pending critical error in the "DOS Error"
// box, or the DOS error's words with the name it concerns.
void Viewer::reportFailure(int e, const std::string& name) {
    if (crit_.pending()) {
        dlg_.dosErrorBox(false);
        return;
    }
    const std::string words = e == kDiskFull || e == kvp::kErrDiskFull ? "Disk full" : dosErrorText(e);
    dlg_.messageBox("DOS Error", "\r " + words + "\r" + name);
}

// Opens the viewed file for writing; shows why it cannot be.
int Viewer::openForWriting(int& handle) {
    crit_.clear();
    const int e = m_.open(req_.path, kvp::Machine::kReadWrite, handle);
    if (e == 0) return 0;
    handle = -1;
    reportFailure(e, name_);
    return e;
}

// Writes the bytes over the file at a 0-based position (same length: only
// these bytes change) and into the view buffer.
bool Viewer::writePatch(uint64_t position, const std::string& bytes) {
    if (bytes.empty() || position >= length_) return false;
    const size_t n = size_t(std::min<uint64_t>(bytes.size(), length_ - position));
    int h = -1;
    if (openForWriting(h) != 0) return false;
    // What is written is the file's own bytes: the view's translation undone.
    std::string raw = bytes.substr(0, n);
    untranslate(raw);
    int64_t at = 0;
    uint32_t done = 0;
    int e = m_.seek(h, int64_t(position), 0, at);
    if (e == 0) e = m_.write(h, raw.data(), uint32_t(n), done);
    const int c = m_.close(h);
    if (e == 0) e = c;
    if (e != 0 || done != n) {
        reportFailure(e ? e : int(kvp::kErrDiskFull), name_);
        readAt(start_, true);
        return false;
    }
    changed_ = true;
    readAt(start_, true);
    return true;
}

// The bytes as the file holds them, from the bytes as the view shows them.
void Viewer::untranslate(std::string& bytes) const {
    for (char& c : bytes) {
        const uint8_t b = uint8_t(c);
        switch (ebcdic_) {
        case 1: c = char(asciiToEbcdic(b)); break;
        case 2: if (b >= '0' && b <= '9') c = char(b - 0x40); break;
        case 3: c = char(ebcdicToAscii(b)); break;
        case 4: if (b >= 0xF0 && b <= 0xF9) c = char(b + 0x40); break;
        default: break;
        }
    }
}

// ---- jump ----------------------------------------------------------------------------------

void Viewer::jumpCommand() {
    std::string text;
    if (dlg_.inputLine(text, -1, kJumpPrompt) == kKeyEsc) return;
    uint64_t p = parseNumberUpTo(text, length_);
    p = std::clamp<uint64_t>(p, 1, std::max<uint64_t>(length_, 1));
    if (p >= start_ && p < start_ + count_) {
        top_ = size_t(p - start_);
    } else {
        readAt(p);
        top_ = 0;
    }
    row_ = 0;
    paint_ = Paint::All;
}

// ---- blocks --------------------------------------------------------------------------------

void Viewer::blockCommand(bool wholeFile) {
    const uint64_t here = start_ + top_;
    // Where the viewing comes back to after the Block Menu.
    auto savePlace = [this] {
        savedStart_ = start_;
        savedTop_ = top_;
        savedRow_ = row_;
        savedArrow_ = s_[kArrowMode];
        savedHoff_ = hoff_;
    };
    if (!wholeFile && !marking_) {
        blockStart_ = here;
        savePlace();
        s_[kArrowMode] = 0;
        hoff_ = 0;
        marking_ = true;
        paint_ = Paint::All;
        return;
    }
    if (wholeFile) {
        blockStart_ = 1;
        blockEnd_ = length_;
        savePlace();
    } else {
        blockEnd_ = here;
    }
    marking_ = false;
    if (blockStart_ > blockEnd_) std::swap(blockStart_, blockEnd_);
    blockEnd_ = std::min(blockEnd_, length_);
    blockMenu();
    // Back where the block was begun.
    s_[kArrowMode] = savedArrow_;
    hoff_ = savedHoff_;
    if (handle_ >= 0) {
        if (savedStart_ != start_ || count_ == 0) readAt(savedStart_);
        top_ = std::min(savedTop_, count_ ? count_ - 1 : 0);
        row_ = savedRow_;
    }
    blockStart_ = blockEnd_ = 0;
    paint_ = Paint::All;
}

void Viewer::blockMenu() {
    static const char* const items[] = {
        " A - Print block",    " B - Append to file",      " C - UPPER Case",         " D - Lower case",
        " E - Proper Case",    " F - Replace All Chars",   " G - Replace Null Chars", " H - Replace Ctrl Chars",
        " I - Strip High Bit", " J - Delete Block",        " X or [Esc] - Return",
    };
    const int count = int(std::size(items));
    int width = 0;
    for (const char* i : items) width = std::max(width, int(std::strlen(i)));
    width += 2;
    int sel = 0;
    for (;;) {
        const int x1 = (C_ - width) / 2, y1 = std::max(1, (R_ - count - 2) / 2);
        const int x2 = x1 + width + 1, y2 = y1 + count + 1;
        if (scr_.openPopup("Block Menu", x1, y1, x2, y2) != 0) return;
        char chosen = 0;
        while (!chosen) {
            for (int i = 0; i < count; ++i) {
                const uint8_t attr = i == sel ? scr_.hilightedColor() : scr_.totalsTextColor();
                scr_.writeField(x1 + 1, y1 + 1 + i, items[i], width, attr);
                scr_.putAttr(x1 + 2, y1 + 1 + i, i == sel ? scr_.hilightedColor() : scr_.menuLetterColor());
            }
            const uint16_t k = upperKeyOf(kb_.getKey(3));
            if (k == kKeyDown) sel = (sel + 1) % count;
            else if (k == kKeyUp) sel = (sel + count - 1) % count;
            else if (k == kKeyHome || k == kKeyPgUp) sel = 0;
            else if (k == kKeyEnd || k == kKeyPgDn) sel = count - 1;
            else if (k == kKeyEnter || k == kKeySpace) chosen = items[sel][1];
            else if (k == kKeyEsc) chosen = 'X';
            else
                for (int i = 0; i < count; ++i)
                    if ((k & 0xFF) == uint8_t(items[i][1])) {
                        sel = i;
                        chosen = items[i][1];
                    }
        }
        scr_.closePopup();
        if (chosen == 'X') return;
        blockOperation(chosen);
        if (chosen == 'J' || handle_ < 0) return;
        // The text rows again, under the menu that stays open.
        if (count_ > 0 || length_ > 0) readAt(start_);
        paintRows(T_ + 4, R_ - 1, std::min(top_, count_));
    }
}

uint16_t Viewer::upperKeyOf(uint16_t k) {
    if ((k & 0xFF) >= 'a' && (k & 0xFF) <= 'z') return uint16_t((k & 0xFF) - 32);
    return k;
}

int Viewer::blockOperation(char item) {
    switch (item) {
    case 'A': {
        if (!hooks.printBytes) {
            dlg_.errorBox("\r Printing is not available");
            return -1;
        }
        std::string bytes;
        if (readBlock(bytes, 1u << 26) != 0) return -1;
        return hooks.printBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) ? 0 : kKeyEsc;
    }
    case 'B': return appendBlock();
    case 'C': case 'D': case 'E': case 'I':
        if (!confirmChange()) return kKeyEsc;
        return transformBlock(item, 0);
    case 'F': case 'G': case 'H': {
        uint8_t with = 0;
        if (askReplaceChar(with) != 0) return kKeyEsc;
        if (!confirmChange()) return kKeyEsc;
        return transformBlock(item, with);
    }
    case 'J':
        if (!confirmChange()) return kKeyEsc;
        return deleteBlock();
    default: return 0;
    }
}

int Viewer::askReplaceChar(uint8_t& with) {
    const int k = dlg_.question("", " ", "\r Tap the key to replace with:\r [Enter] <--> [Space]\r   [F10] <--> [Null]");
    if (k == kKeyEnter) with = ' ';
    else if (k == kKeyF10) with = 0;
    else if ((k & 0xFF) == 0 || k == kKeyEsc) return -1;
    else with = uint8_t(k & 0xFF);
    return 0;
}

bool Viewer::confirmChange() {
    return dlg_.question("!!! CAUTION !!!", std::string("NY") + kEscChar,
                         "\r This operation will change the file\r being viewed.  Proceed? (N/Y)") == 'Y';
}

// The block's bytes as the view shows them (at most limit bytes).
int Viewer::readBlock(std::string& out, size_t limit) {
    out.clear();
    const uint64_t len = blockEnd_ - blockStart_ + 1;
    if (len > limit) {
        dlg_.errorBox("\r Insufficient memory");
        return -1;
    }
    out.resize(size_t(len));
    int64_t at = 0;
    uint32_t done = 0;
    if (m_.seek(handle_, int64_t(blockStart_ - 1), 0, at) != 0 ||
        m_.read(handle_, out.data(), uint32_t(len), done) != 0) {
        if (crit_.pending()) dlg_.dosErrorBox(false);
        return -1;
    }
    out.resize(done);
    translateEbcdic(ebcdic_, {reinterpret_cast<uint8_t*>(out.data()), out.size()});
    return 0;
}

int Viewer::appendBlock() {
    std::string name;
    if (dlg_.inputLine(name, -1, kAppendPrompt) == kKeyEsc || name.empty()) return kKeyEsc;
    std::string upperName = name, upperPath = req_.path;
    for (char& c : upperName) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (char& c : upperPath) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    // The viewed file itself is refused.
    if (upperPath.size() >= upperName.size() &&
        upperPath.compare(upperPath.size() - upperName.size(), upperName.size(), upperName) == 0)
        return -1;
    int h = -1;
    crit_.clear();
    int e = m_.open(name, kvp::Machine::kReadWrite, h);
    if (e == kvp::kErrFileNotFound) e = m_.create(name, 0, h);
    if (e != 0) {
        if (crit_.pending()) dlg_.dosErrorBox(false);
        else dlg_.messageBox("File Error", "\r Can't open\r" + name);
        return -1;
    }
    int64_t at = 0;
    e = m_.seek(h, 0, 2, at);
    std::vector<uint8_t> chunk(kChunk);
    uint64_t p = blockStart_;
    while (e == 0 && p <= blockEnd_) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, blockEnd_ - p + 1));
        uint32_t got = 0, put = 0;
        int64_t pos = 0;
        e = m_.seek(handle_, int64_t(p - 1), 0, pos);
        if (e == 0) e = m_.read(handle_, chunk.data(), want, got);
        if (e != 0 || got == 0) break;
        translateEbcdic(ebcdic_, {chunk.data(), got});
        e = m_.write(h, chunk.data(), got, put);
        if (e == 0 && put != got) e = kvp::kErrDiskFull;
        p += got;
    }
    const int c = m_.close(h);
    if (e == 0) e = c;
    if (e != 0) {
        reportFailure(e, name);
        return -1;
    }
    return 0;
}

// C to I: the block is read chunk by chunk, changed, and written back over
// itself; only chunks that changed are written.
int Viewer::transformBlock(char item, uint8_t with) {
    int h = -1;
    if (openForWriting(h) != 0) return -1;
    std::vector<uint8_t> chunk(kChunk + 1);
    int e = 0;
    bool wrote = false;
    for (uint64_t p = blockStart_; e == 0 && p <= blockEnd_;) {
        const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, blockEnd_ - p + 1));
        uint32_t got = 0, put = 0;
        int64_t pos = 0;
        e = m_.seek(h, int64_t(p - 1), 0, pos);
        // One byte more, so that a CR at the chunk's end sees its LF.
        if (e == 0) e = m_.read(h, chunk.data(), want + (p + want <= length_ ? 1 : 0), got);
        if (e != 0 || got == 0) break;
        const uint32_t n = std::min(got, want);
        std::vector<uint8_t> before(chunk.begin(), chunk.begin() + n);
        // The view's translation applies to what the operation sees.
        translateEbcdic(ebcdic_, {chunk.data(), got});
        bool afterLetter = false;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t& c = chunk[i];
            const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            switch (item) {
            case 'C': if (c >= 'a' && c <= 'z') c = uint8_t(c - 32); break;
            case 'D': if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32); break;
            case 'E':
                if (isLetter) {
                    if (afterLetter) c = fold(c);
                    else if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
                }
                break;
            case 'F': c = with; break;
            case 'G': if (c == 0) c = with; break;
            case 'H':
                if (c < 32) {
                    if (c == 0x0D && i + 1 < got && chunk[i + 1] == 0x0A) {
                        ++i;   // the CR LF pair is kept
                        afterLetter = false;
                        continue;
                    }
                    c = with;
                }
                break;
            case 'I': c = uint8_t(c & 0x7F); break;
            default: break;
            }
            afterLetter = isLetter || c == '\'';
        }
        std::string raw(reinterpret_cast<char*>(chunk.data()), n);
        untranslate(raw);
        if (std::memcmp(raw.data(), before.data(), n) != 0) {
            e = m_.seek(h, int64_t(p - 1), 0, pos);
            if (e == 0) e = m_.write(h, raw.data(), n, put);
            if (e == 0 && put != n) e = kvp::kErrDiskFull;
            wrote = true;
        }
        p += n;
    }
    const int c = m_.close(h);
    if (e == 0) e = c;
    if (wrote) changed_ = true;
    if (e != 0) {
        reportFailure(e, name_);
        return -1;
    }
    return 0;
}

// J: the file without the block is written to a scratch file beside it,
// which takes the file's place only once it is whole; a failure before
// leaves the file as it was.
int Viewer::deleteBlock() {
    crit_.clear();
    // A write-protected drive or a read-only file refuses before anything
    // is written.
    int probe = -1;
    if (openForWriting(probe) != 0) return -1;
    (void)m_.close(probe);
    std::vector<uint8_t> chunk(kChunk);
    // Copies the file's bytes [from, to) (0-based) to sink.
    auto copy = [&](uint64_t from, uint64_t to, const std::function<int(const uint8_t*, uint32_t)>& sink) {
        int e = 0;
        for (uint64_t p = from; e == 0 && p < to;) {
            const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, to - p));
            uint32_t got = 0;
            int64_t pos = 0;
            e = m_.seek(handle_, int64_t(p), 0, pos);
            if (e == 0) e = m_.read(handle_, chunk.data(), want, got);
            if (e == 0 && got != want) e = kvp::kErrGeneralFailure;
            if (e == 0) e = sink(chunk.data(), got);
            p += got;
        }
        return e;
    };
    const uint64_t left = length_ - (blockEnd_ - blockStart_ + 1);
    int e = 0;
    if (left <= kWholeInMemory) {
        // The new contents in memory, put in the file's place whole.
        std::string data;
        data.reserve(size_t(left));
        auto keep = [&data](const uint8_t* b, uint32_t n) {
            data.append(reinterpret_cast<const char*>(b), n);
            return 0;
        };
        e = copy(0, blockStart_ - 1, keep);
        if (e == 0) e = copy(blockEnd_, length_, keep);
        if (e == 0) {
            closeFile();
            e = replaceDosFile(m_, req_.path, data);
        }
        if (e != 0) {
            reportFailure(e, name_);
            if (handle_ < 0 && !reopen()) return -1;
            return -1;
        }
    } else {
        // Too large for memory: a scratch file beside it, complete and
        // closed before the old file goes.
        const size_t slash = req_.path.find_last_of('\\');
        const std::string dir = slash == std::string::npos ? "" : req_.path.substr(0, slash);
        std::string scratch;
        int h = -1;
        for (int i = 0; i < 100; ++i) {
            scratch = joinPath(dir, "KVDEL" + std::to_string(i) + ".$$$");
            e = m_.createNew(scratch, 0, h);
            if (e != kvp::kErrFileExists && e != kvp::kErrAccessDenied) break;
        }
        if (e != 0) {
            reportFailure(e, name_);
            return -1;
        }
        auto put = [&](const uint8_t* b, uint32_t n) {
            uint32_t done = 0;
            int r = m_.write(h, b, n, done);
            return r ? r : done != n ? int(kvp::kErrDiskFull) : 0;
        };
        e = copy(0, blockStart_ - 1, put);
        if (e == 0) e = copy(blockEnd_, length_, put);
        const int c = m_.close(h);
        if (e == 0) e = c;
        if (e == 0 && crit_.pending()) e = kvp::kErrGeneralFailure;
        if (e != 0) {
            (void)m_.removeFile(scratch);
            reportFailure(e, name_);
            return -1;
        }
        closeFile();
        e = m_.removeFile(req_.path);
        if (e != 0) {
            (void)m_.removeFile(scratch);
            reportFailure(e, name_);
        } else if ((e = m_.rename(scratch, req_.path)) != 0) {
            // The old file is gone and the new one is whole under its scratch name.
            crit_.clear();
            dlg_.messageBox("DOS Error", "\r " + dosErrorText(e) + "\r The file is kept as\r" + scratch);
        }
    }
    if (e == 0) changed_ = true;
    if (!reopen()) return -1;
    readAt(1);
    top_ = 0;
    row_ = 1;
    savedStart_ = 1;
    savedTop_ = 0;
    savedRow_ = 1;
    return e ? -1 : 0;
}

}  // namespace kv
