/*
 * Turns BIOS keystrokes, mouse clicks and macro codes into one stream of key codes. readKey takes
 * the next code from the running macro or waits in waitForInput, which meanwhile tracks the
 * modifiers and serves the hooks; withModifiers then applies the lock to live keys, and getKey can
 * normalise the result. What belongs to a single wait lives in ReadState, while the lock, the last
 * shift flags and the playback position are members that carry over to the next read. A macro
 * needs allocateMacroBuffer before compileKeyText, since the buffer size limits how many codes are
 * kept.
 */
#include "ui/keyboard.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "ui/keytext.h"

namespace kv {

namespace {

constexpr uint16_t kCtrlAlt = kvp::kShiftCtrl | kvp::kShiftAlt;
// Used in two ways: a nonzero test means either Shift key, a comparison with the whole mask means
// both.
constexpr uint16_t kBothShift = kvp::kShiftLeft | kvp::kShiftRight;
constexpr int64_t kDaySeconds = 24 * 3600;

// Folds the E0h prefix of the enhanced keyboard's grey keys.
uint16_t foldE0(uint16_t k) {
    uint8_t scan = keyScan(k), ch = keyChar(k);
    // A grey Left arrow arrives as 4BE0h and becomes 4B00h. E0h without a scan code is a real
    // character and passes unchanged.
    if (ch == 0xE0 && scan != 0) return uint16_t(scan << 8);
    // Here the prefix sits in the scan byte: grey Enter, E00Dh, becomes 1C0Dh.
    if ((scan == 0xE0 || scan == 0xA6) && ch != 0 && ch < 0x20) return uint16_t(0x1C00 | ch);
    return k;
}

// The whole 16-bit code must equal from: Ctrl+S has to come as 1F13h to become Left, 4B00h. Digits
// and the point are listed without a scan code because readKey strips it from characters.
struct NormalEntry {
    uint16_t from, to;
};
// The first eight (the Ctrl keys) also apply in the viewer and in help.
constexpr NormalEntry kNormalTable[] = {
    {0x1F13, 0x4B00}, {0x2004, 0x4D00}, {0x1205, 0x4800}, {0x2D18, 0x5000},
    {0x1312, 0x4900}, {0x2E03, 0x5100}, {0x2106, 0x4700}, {0x240A, 0x4F00},
    {'1', 0x4F00},    {'2', 0x5000},    {'3', 0x5100},    {'4', 0x4B00},
    {'5', 0x4C00},    {'6', 0x4D00},    {'7', 0x4700},    {'8', 0x4800},
    {'9', 0x4900},    {'.', 0x1910},
};

int64_t elapsedSince(int64_t start, int64_t now) {
    int64_t e = now - start;
    // Started at 86390 and read at 5, the difference is -86385; adding a day gives 15 seconds.
    if (e < -kDaySeconds / 2) e += kDaySeconds;  // the clock passed midnight
    return e;
}

}  // namespace

Keyboard::Keyboard(kvp::Machine& machine, Settings& settings, Screen& screen)
    : m_(machine), s_(settings), scr_(screen) {}

void Keyboard::init() {
    enhanced_ = s_[kEnhancedKeyboard] ? 0x10 : (m_.keyboardFlags96() & 0x10);
}

// ---- BIOS level ----

uint16_t Keyboard::checkKey() {
    uint16_t k = 0;
    if (!m_.keyWaiting(k)) return 0;
    // Folding has to come before the scan code is dropped: 4BE0h would otherwise be cut to the
    // character E0h.
    k = foldE0(k);
    if (keyChar(k) >= 0x20) k &= 0xFF;
    return k;
}

uint16_t Keyboard::readBiosKey() { return foldE0(m_.readKey()); }

uint16_t Keyboard::shiftFlags() { return m_.shiftFlags(); }

// ---- Key reader ----

int Keyboard::msToNextSecond() {
    uint64_t t = m_.ticks();
    // The timer runs at 19663/1080, about 18.2, ticks a second. The next boundary is rounded up to
    // a whole tick: at tick 10 it is tick 19, and the 9 ticks between give 494 + 1 = 495 ms.
    uint64_t sec = t * 1080 / 19663;
    uint64_t boundary = ((sec + 1) * 19663 + 1079) / 1080;
    int64_t ms = int64_t((boundary > t ? boundary - t : 1) * 10000 / 182) + 1;
    return int(std::clamp<int64_t>(ms, 1, 1000));
}

// Takes 8 for Alt or 4 for Ctrl. Two taps in a row set the lock, one tap of the locked modifier
// clears it, and a tap of the other one clears it and already counts as the first of two. Alt,
// Ctrl, Alt locks nothing, because a tap zeroes the other count.
void Keyboard::countTap(int which) {
    int& mine = which == 8 ? altTaps_ : ctrlTaps_;
    int& other = which == 8 ? ctrlTaps_ : altTaps_;
    if (lock_ == which) {
        lock_ = 0;
        mine = 0;
    } else if (lock_ != 0) {
        lock_ = 0;
        other = 0;
        mine = 1;
    } else {
        other = 0;
        if (++mine >= 2) {
            lock_ = which;
            mine = 0;
        }
    }
}

uint16_t Keyboard::translate(uint16_t key, bool alt, bool ctrl) const {
    if (alt) return altKeyOf(key);
    if (ctrl) return ctrlKeyOf(key);
    return key;
}

// The codes stay in macro_, but with a zero length they are neither played nor listed by
// macroKeys.
void Keyboard::endPlayback() {
    playLength_ = 0;
    playIndex_ = 0;
    paused_ = false;
    scr_.setMacroPlayback(false);
}

void Keyboard::stopPlayback() { endPlayback(); }

Keyboard::ReadState Keyboard::beginRead(bool fullIndicator) {
    ReadState st;
    st.fullIndicator = fullIndicator;
    st.lastSecond = scr_.secondsSinceMidnight();
    st.idleStart = st.lastSecond;
    st.flags = m_.shiftFlags();
    lastShift_ = st.flags;
    // A modifier still held from before this read must not count as a tap when it is released.
    st.downAtEntry = st.flags & kCtrlAlt;
    drawIndicator(st.indicator(st.flags));
    // Both taps of a lock must therefore fall within one readKey call; the lock itself is kept.
    ctrlTaps_ = altTaps_ = 0;
    return st;
}

// The shift flags changed while waiting: remember the modifier pressed last,
// and count a tap of Alt or Ctrl alone for the lock.
void Keyboard::noteShiftChange(ReadState& st, uint16_t now, int64_t second) {
    uint16_t old = st.flags;
    st.flags = now;
    lastShift_ = now;
    if (now & kCtrlAlt) {
        // The modifier that went down last is the one remembered.
        uint16_t newly = uint16_t(now & ~old & kCtrlAlt);
        // If Alt goes down while Ctrl is held, newly is Alt alone and 8 is remembered. When one of
        // the two is released, newly is empty and the one still down counts.
        uint16_t which = newly ? newly : uint16_t(now & kCtrlAlt);
        st.remembered = (which & kvp::kShiftAlt) ? 8 : 4;
    } else if (old & kCtrlAlt) {
        // Both released: a tap unless the modifier was down before this
        // read or was used with a key.
        uint16_t w = 0;
        // After a clean tap the value outlives the release, which is how Tamber Touch can apply a
        // tapped Alt to the next key.
        if (st.downAtEntry || m_.keyWaiting(w)) st.remembered = 0;
        st.downAtEntry = 0;
        if (s_[kAltCtrlLock]) {
            if (st.remembered == 8 || st.remembered == 4) {
                countTap(st.remembered);
            } else {
                lock_ = 0;
                ctrlTaps_ = altTaps_ = 0;
            }
        }
    }
    drawIndicator(st.indicator(st.flags));
    // A shift change counts as activity, so it also puts off the title box timeout.
    st.idleStart = second;
}

// Runs the screen saver when the keyboard has been idle long enough (both
// Shift keys held start it at once).
void Keyboard::screenSaverWhenIdle(ReadState& st, int64_t second, const std::function<void()>& idle) {
    int saveMinutes = s_[kScreenSave];
    // Moves the idle start back by the whole delay: with 5 minutes at second 100 it becomes -200,
    // and the 300 seconds elapsed meet the limit below.
    if ((st.flags & kBothShift) == kBothShift && saveMinutes > 0) st.idleStart = second - saveMinutes * 60;
    if (saveMinutes <= 0 || elapsedSince(st.idleStart, second) < int64_t(saveMinutes) * 60) return;
    if (screenSaver) {
        ScreenSave saved = scr_.saveScreen();
        int cx = 1, cy = 1, cs = 6, ce = 7;
        m_.getCursor(cx, cy);
        m_.getCursorShape(cs, ce);
        screenSaver();
        scr_.restoreScreen(saved, false);
        m_.setCursor(cx, cy);
        m_.setCursorShape(cs, ce);
        // Keys typed while the saver ran must not reach the caller as commands.
        m_.flushKeys();
        if (idle) idle();
    }
    // The saver may have run for long, so second is stale and the clock is read again. Taking the
    // flags afresh as well keeps a modifier change during the saver from being seen as a tap.
    st.idleStart = scr_.secondsSinceMidnight();
    st.lastSecond = st.idleStart;
    st.flags = m_.shiftFlags();
    // The caller still waits: with both Shift keys held (or no saver at all)
    // the trigger is met again at once, and the reader must block, not spin,
    // until something changes.
}

// Blocks until a key waits or the mouse gives one; the clock, the shift
// indicator, the title box and the screen saver are served meanwhile.
Keyboard::Arrival Keyboard::waitForInput(ReadState& st, const std::function<void()>& idle) {
    uint16_t peek = 0;
    // Only peeks; readKey removes the key afterwards. A waiting key wins over a click, and one
    // typed ahead skips the idle work altogether.
    while (!m_.keyWaiting(peek)) {
        if (watchRows && scr_.colorDisplay() && m_.biosRows() != scr_.rows()) return Arrival::RowsChanged;
        if (mouseKey) {
            st.mouse = mouseKey(mouseContext);
            if (st.mouse) {
                // The click may have come in the same wait as a modifier
                // press: take the flags as they are now.
                st.mouseShift = m_.shiftFlags();
                return Arrival::Mouse;
            }
        }
        uint16_t now = m_.shiftFlags();
        int64_t second = scr_.secondsSinceMidnight();
        if (second != st.lastSecond) {
            st.lastSecond = second;
            if (idle) idle();
        }
        if (now != st.flags) noteShiftChange(st, now, second);
        if (firstRun && elapsedSince(st.idleStart, second) >= 5) {
            // Cleared before the hook runs, so a key read inside it would not close the box a
            // second time.
            firstRun = false;
            if (closeTitleBox) closeTitleBox();
        }
        screenSaverWhenIdle(st, second, idle);
        m_.waitInput(msToNextSecond());
    }
    return Arrival::Key;
}

// Alt/Ctrl Lock, Tamber Touch and a modifier held with a click turn the key
// into its Alt or Ctrl form; a letter typed tells whether Shift was held.
uint16_t Keyboard::withModifiers(const ReadState& st, uint16_t raw, uint16_t key, Arrival from) {
    bool tamber = s_[kTamberTouch] != 0;
    bool isMouse = from == Arrival::Mouse;
    bool mouseAlt = isMouse && (st.mouseShift & kvp::kShiftAlt);
    bool mouseCtrl = isMouse && !mouseAlt && (st.mouseShift & kvp::kShiftCtrl);
    if (lock_ != 0 || (tamber && st.remembered != 0) || mouseAlt || mouseCtrl) {
        bool alt = lock_ == 8 || (tamber && st.remembered == 8) || mouseAlt;
        bool ctrl = lock_ == 4 || (tamber && st.remembered == 4) || mouseCtrl;
        // Returning here skips the Shift rewriting below, so lastShift_ keeps its value for a
        // translated key.
        return translate(key, alt, ctrl);
    }
    if (from == Arrival::Key) {
        uint8_t ch = keyChar(raw);
        bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        if (keyScan(raw) != 0 && letter) {
            bool upper = ch <= 'Z';
            bool caps = (lastShift_ & kvp::kShiftCapsLock) != 0;
            // With Caps Lock off an 'A' means Shift was held, and with it on an 'a' does. Which
            // Shift key it was cannot be told from the letter, so both bits are set.
            if (upper != caps) lastShift_ |= kBothShift;
            else lastShift_ &= uint16_t(~kBothShift);
        }
    } else if (isMouse) {
        lastShift_ = 0;
    }
    return key;
}

uint16_t Keyboard::readKey(bool showCursor, bool fullIndicator, const std::function<void()>& idle) {
    ReadState st = beginRead(fullIndicator);
    for (;;) {
        // The macro ends on the read after its last key, so playing() is still true while the
        // caller handles that key.
        if (playLength_ && playIndex_ >= playLength_) endPlayback();
        const bool fromMacro = playLength_ != 0 && !paused_;

        uint16_t raw;
        Arrival from = Arrival::Macro;
        if (fromMacro) {
            raw = macro_[size_t(playIndex_++)];
        } else {
            from = waitForInput(st, idle);
            if (from == Arrival::RowsChanged) return kKeyRowsChanged;
            if (from == Arrival::Key && firstRun) {
                // The first key closes the title box.
                firstRun = false;
                if (closeTitleBox) closeTitleBox();
            }
            if (from == Arrival::Mouse) {
                raw = st.mouse;
                if (raw < 0x80) {
                    // A letter from a click is given the form of a typed one: 'Q' becomes 'q' and
                    // then 1071h.
                    if (raw >= 'A' && raw <= 'Z') raw = uint16_t(raw + 0x20);
                    raw = withScanCode(uint8_t(raw));
                }
            } else {
                raw = readBiosKey();
                // Read again, since the modifiers may have changed after the last pass of the
                // wait.
                st.flags = m_.shiftFlags();
                lastShift_ = st.flags;
            }
        }
        // Characters lose their scan code, 1E61h becoming 61h, while control codes such as 1C0Dh
        // keep it.
        uint16_t key = keyChar(raw) >= 0x20 ? uint16_t(raw & 0xFF) : raw;
        // Macro codes already name the final key, so neither a lock nor a held modifier may alter
        // them.
        if (!fromMacro) key = withModifiers(st, raw, key, from);

        // Insert and empty codes are not returned.
        if (raw == kKeyIns || key == 0) {
            uint16_t f = m_.shiftFlags();
            if (fullIndicator) drawIndicator(f);
            if (showCursor) scr_.showCursor((f & kvp::kShiftInsert) != 0);
            continue;
        }

        // A paused macro goes on at Enter and ends at Esc; "?" in a macro
        // pauses it.
        if (paused_ && playLength_ != 0) {
            // Enter both resumes the macro, from the next read on, and is handed to the caller as
            // an answer. Other keys are returned with the macro still paused.
            if (key == kKeyEnter || key == kKeyEsc) {
                paused_ = false;
                if (key == kKeyEsc) endPlayback();
            }
            return key;
        }
        if (fromMacro && key == '?') {
            // playIndex_ is already past the "?", so resuming goes on with the code after it.
            paused_ = true;
            return kKeyNotTaken;
        }
        return key;
    }
}

uint16_t Keyboard::getKey(int mode) {
    static const std::function<void()> kNone;
    uint16_t key;
    for (;;) {
        key = readKey(viewerActive, false, (mode == 0 || mode == 1) ? clock : kNone);
        // showAsciiTable waits with readKey, not getKey, so Ctrl+F6 pressed there closes the table
        // instead of opening another.
        if (key != kKeyCtrlF6) break;
        showAsciiTable();
    }
    // The context holds for one key only; a screen that wants clicks must set it before each call.
    mouseContext = 0;
    if (mode & 1) key = normalize(key);
    if (key == kKeyEsc && clearHelpContext) clearHelpContext();
    return key;
}

char Keyboard::shiftedDrive(uint16_t key, uint16_t shift, bool withLock) const {
    const char c = char(key & 0xFF);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
    if (!((shift & kBothShift) || (withLock && lock_))) return 0;
    // Clearing bit 20h gives upper case: 'c', 63h, becomes 'C', 43h, which is drive number 2.
    const char letter = char(c & ~0x20);
    return m_.driveInfo(letter - 'A').kind != kvp::DriveKind::None ? letter : 0;
}

uint16_t Keyboard::normalize(uint16_t key) const {
    // In the viewer and in help, digits and the point stay as typed; letters and function keys are
    // still converted below.
    size_t n = (viewerActive || helpActive) ? 8 : std::size(kNormalTable);
    for (size_t i = 0; i < n; ++i)
        if (kNormalTable[i].from == key) return kNormalTable[i].to;
    if (key >= 'a' && key <= 'z') return uint16_t(key - 0x20);
    if (key >= 0x5400 && key <= 0x7100 && keyChar(key) == 0) {
        switch (key) {
        case kKeyCtrlF2: case kKeyCtrlF4: case kKeyCtrlF6: case kKeyCtrlF8: case kKeyCtrlF10:
            return key;
        default:
            // The Shift, Ctrl and Alt function keys form three runs of ten, so the remainder finds
            // the plain key: Ctrl+F3, 6000h, gives (60h - 54h) % 10 = 2 and so 3D00h.
            return uint16_t(0x3B00 + ((keyScan(key) - 0x54) % 10) * 0x100);
        }
    }
    return key;
}

void Keyboard::showAsciiTable() {
    static const std::function<void()> kNone;
    ScreenSave saved = scr_.saveScreen();
    uint8_t a = scr_.fileAreaColor();
    scr_.clearScreen(a);
    scr_.writeText(19, 1, "Table of ASCII and IBM Graphics Characters", a);
    int rows = std::max(1, scr_.rows() - 3);
    // Codes run down the columns. A 25-line screen has 22 rows, 100 / 22 is 4, and the 12 columns
    // must be 6 wide to fit; 50 lines need only 6 columns, which can be 8 wide.
    int spacing = 100 / rows >= 4 ? 6 : 8;
    for (int code = 0; code < 256; ++code) {
        int x = 1 + (code / rows) * spacing;
        int y = 3 + code % rows;
        char num[16];
        std::snprintf(num, sizeof num, "%3d", code);
        scr_.writeText(x, y, num, a);
        scr_.putChar(x + 4, y, uint8_t(code), a);
    }
    scr_.writeText(31, scr_.rows(), "Tap a key to continue", a);
    readKey(false, false, kNone);
    scr_.restoreScreen(saved);
}

// ---- Macros and stuffing ----

bool Keyboard::allocateMacroBuffer(int capacity) {
    // Playback stops first, because playLength_ must not exceed the buffer emptied next.
    endPlayback();
    macro_.clear();
    if (capacity <= 0) return true;
    try {
        macro_.assign(size_t(capacity), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int Keyboard::compileKeyText(std::string_view text, bool toMacro) {
    if (toMacro) {
        endPlayback();
        // The limit keeps the copy, and later the range in macroKeys, inside the buffer. With no
        // buffer it is 0 and no playback starts.
        auto codes = compileKeyCodes(text, macro_.size());
        std::copy(codes.begin(), codes.end(), macro_.begin());
        playLength_ = int(codes.size());
        if (playLength_) scr_.setMacroPlayback(true);
        return playLength_;
    }
    size_t cap = size_t(std::max(0, m_.keyBufferCapacity()));
    auto codes = compileKeyCodes(text, cap);
    int made = int(codes.size());
    // Keys typed ahead are taken out and put back behind the new ones. Those beyond cap are lost
    // in the flush: with room for 15 and 12 new codes, 3 waiting keys survive.
    uint16_t k = 0;
    while (codes.size() < cap && m_.keyWaiting(k)) codes.push_back(m_.readKey());
    m_.flushKeys();
    for (uint16_t c : codes)
        if (!m_.stuffKey(c)) break;
    return made;
}

std::vector<uint16_t> Keyboard::macroKeys() const {
    return std::vector<uint16_t>(macro_.begin(), macro_.begin() + playLength_);
}

void Keyboard::setTypematic() {
    // The BIOS takes delays of 0 to 3 and rates of 0 to 31, so other settings are pulled to the
    // nearer end.
    m_.setTypematic(std::clamp(int(s_[kTypematicDelay]), 0, 3),
                    std::clamp(int(s_[kTypematicSpeed]), 0, 31));
}

// ---- Indicator ----

void Keyboard::drawIndicator(uint16_t flags) {
    // The saved cells form the background, so a mark that goes off uncovers what lay beneath it.
    const auto& saved = scr_.indicatorCells();
    int row = scr_.indicatorRow();
    // Eleven cells ending in the last column: 70 to 80 on an 80-column screen.
    int x0 = scr_.columns() - 10;
    uint8_t attr = uint8_t(saved[0] >> 8);
    char text[11];
    for (int i = 0; i < 11; ++i) {
        uint8_t c = uint8_t(saved[size_t(i)] & 0xFF);
        text[i] = char(c == 0 ? ' ' : c);
    }
    bool shift = (flags & kBothShift) != 0;
    auto put = [&](int at, const char* s) {
        for (int i = 0; s[i]; ++i) text[at + i] = s[i];
    };
    if (shift) text[0] = char(0x18);
    if (flags & kvp::kShiftInsert) put(1, "INS");
    if (!shift && (flags & kvp::kShiftCapsLock)) put(4, "CL");
    if (!shift && (flags & kvp::kShiftNumLock)) put(6, "NL");
    if (flags & kvp::kShiftScrollLock) put(8, "SL");
    if (lock_ == 8) text[10] = 'A';
    else if (lock_ == 4) text[10] = 'C';
    scr_.writeField(x0, row, std::string_view(text, 11), 11, attr);
}

}  // namespace kv
