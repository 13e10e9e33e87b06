#include "platform/term_input.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "platform/term_cp437.h"

namespace kvp {

namespace {

// Keys without a character of their own.
enum Name : int {
    kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCenter,
    kTab, kEnter, kEsc, kBackspace,
    kF1,  // kF1 + 0..11 are F1..F12
};

struct Codes {
    uint16_t plain, shift, ctrl, alt;
};

constexpr Codes kNamed[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x4C00, 0x4C00, 0x8F00, 0x4C00},  // keypad 5
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0x011B, 0x011B, 0x011B, 0x0100},  // Esc
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
};

uint16_t namedCode(int name, int mods) {
    if (name >= kF1) {
        int f = name - kF1;
        if (f < 10) {
            int base = (mods & kModAlt) ? 0x68 : (mods & kModCtrl) ? 0x5E : (mods & kModShift) ? 0x54 : 0x3B;
            return uint16_t((base + f) << 8);
        }
        int base = (mods & kModAlt) ? 0x8B : (mods & kModCtrl) ? 0x89 : (mods & kModShift) ? 0x87 : 0x85;
        return uint16_t((base + f - 10) << 8);
    }
    const Codes& c = kNamed[name];
    if (mods & kModAlt) return c.alt;
    if (mods & kModCtrl) return c.ctrl;
    if (mods & kModShift) return c.shift;
    return c.plain;
}

// US keyboard scan codes of the printable ASCII characters 20h-7Eh.
constexpr uint8_t kScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// The largest modifier field of a key report: 1 + eight modifier bits.
constexpr int kMaxModField = 256;

bool isLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

uint16_t legacyShift(int mods) {
    uint16_t f = 0;
    if (mods & kModShift) f |= kShiftLeft;
    if (mods & kModCtrl) f |= kShiftCtrl | kShiftLeftCtrl;
    if (mods & kModAlt) f |= kShiftAlt | kShiftLeftAlt;
    return f;
}

// The parameters of a control sequence: fields separated by ';', each with
// sub-parameters separated by ':'. Empty ones are -1.
struct Params {
    std::vector<std::vector<int>> f;
    int get(size_t i, size_t j, int def) const {
        if (i >= f.size() || j >= f[i].size() || f[i][j] < 0) return def;
        return f[i][j];
    }
    size_t count() const { return f.size(); }
};

Params parseParams(const std::string& s) {
    Params p;
    if (s.empty()) return p;
    p.f.emplace_back();
    int cur = -1;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            cur = (cur < 0 ? 0 : cur);
            if (cur < 10000000) cur = cur * 10 + (c - '0');
        } else if (c == ':') {
            p.f.back().push_back(cur);
            cur = -1;
        } else if (c == ';') {
            p.f.back().push_back(cur);
            cur = -1;
            p.f.emplace_back();
        }
    }
    p.f.back().push_back(cur);
    return p;
}

// The key of a "CSI n ~" sequence, -1 when unknown; *extra gets modifiers
// implied by the number (F13.. as shifted function keys).
int tildeKey(int n, TermFlavor flavor, int* extra) {
    *extra = 0;
    switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);
    case 23: return kF1 + 10;
    case 24: return kF1 + 11;
    default: break;
    }
    // F13..F20: the shifted function keys. The Linux console starts them
    // at Shift+F1, VT220-style terminals at Shift+F3.
    static const int kHighKeys[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i) {
        if (kHighKeys[i] == n) {
            *extra = kModShift;
            return kF1 + i + (flavor == TermFlavor::Linux ? 0 : 2);
        }
    }
    return -1;
}

int cursorKey(char c) {
    switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'E': return kCenter;
    case 'G': return kCenter;  // the Linux console's keypad 5
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return -1;
    }
}

}  // namespace

uint16_t biosCharKey(uint8_t ch, int mods) {
    if (ch >= 0x80) return ch;
    if (ch == 0x7F || ch == 0x08) return namedCode(kBackspace, mods);
    if (ch == 0x09) return namedCode(kTab, mods);
    if (ch == 0x0D) return namedCode(kEnter, mods);
    if (ch == 0x1B) return namedCode(kEsc, mods);
    if (ch < 0x20) {
        switch (ch) {
        case 0x00: return 0x0300;
        case 0x1C: return 0x2B1C;
        case 0x1D: return 0x1B1D;
        case 0x1E: return 0x071E;
        case 0x1F: return 0x0C1F;
        default: break;
        }
        uint8_t scan = kScan['a' + ch - 1 - 0x20];
        if (mods & kModAlt) return uint16_t(scan << 8);
        return uint16_t((scan << 8) | ch);
    }
    uint8_t scan = kScan[ch - 0x20];
    if (mods & kModAlt) {
        if (ch == ' ') return 0x3920;
        if (ch == '*') return 0x3700;
        if (ch == '+') return 0x4E00;
        if (scan >= 0x02 && scan <= 0x0D) return uint16_t((scan + 0x76) << 8);  // Alt+1 7800h .. Alt+= 8300h
        return uint16_t(scan << 8);
    }
    if (mods & kModCtrl) {
        if (isLetter(ch)) return uint16_t((scan << 8) | (ch & 0x1F));
        switch (ch) {
        case '2': case '@': return 0x0300;
        case '6': case '^': return 0x071E;
        case '-': case '_': return 0x0C1F;
        case '[': case '{': return 0x011B;
        case ']': case '}': return 0x1B1D;
        case '\\': case '|': return 0x2B1C;
        default: break;
        }
    }
    return uint16_t((scan << 8) | ch);
}

uint16_t withConsoleModifiers(uint16_t key, uint16_t shiftFlags) {
    int mods = 0;
    if (shiftFlags & (kShiftLeft | kShiftRight)) mods |= kModShift;
    if (shiftFlags & kShiftCtrl) mods |= kModCtrl;
    if (shiftFlags & kShiftAlt) mods |= kModAlt;
    if (mods == 0) return key;
    for (int f = 0; f < 12; ++f)
        if (key == namedCode(kF1 + f, 0)) return namedCode(kF1 + f, mods);
    for (int name = kUp; name <= kBackspace; ++name) {
        if (name == kEsc) continue;  // Esc with Alt is a task switch of the console, not a key
        if (key == kNamed[name].plain) return namedCode(name, mods);
    }
    return key;
}

TermEvent TermDecoder::next() {
    TermEvent e = events_.front();
    events_.pop_front();
    return e;
}

void TermDecoder::setShift(uint16_t flags, bool notify) {
    if (flags == shift_) return;
    shift_ = flags;
    if (notify) {
        TermEvent e;
        e.kind = TermEvent::Shift;
        e.shift = flags;
        events_.push_back(e);
    }
}

void TermDecoder::emitKey(uint16_t key, int mods) {
    if (!kitty_) setShift(legacyShift(mods), false);
    TermEvent e;
    e.kind = TermEvent::Key;
    e.key = key;
    e.shift = shift_;
    events_.push_back(e);
}

void TermDecoder::emitNamed(int name, int mods) { emitKey(namedCode(name, mods), mods); }

void TermDecoder::emitChar(uint32_t cp, int mods) {
    if (cp < 0x80) {
        emitKey(biosCharKey(uint8_t(cp), mods), mods);
        return;
    }
    int c = unicodeToCp437(cp);
    if (c >= 0) emitKey(uint16_t(c), mods);
}

void TermDecoder::emitMouse(int b, int x, int y, bool release) {
    // Buttons 8 to 11 (back, forward...) are no buttons of the driver; a
    // code past eight bits is no report at all.
    if (b > 255 || (b & 128)) return;
    if (b & 64) {
        // The wheel scrolls like the cursor keys.
        if (release) return;
        if ((b & 3) == 0) emitNamed(kUp, 0);
        else if ((b & 3) == 1) emitNamed(kDown, 0);
        return;
    }
    static const int kBit[4] = {1, 4, 2, 0};
    int bit = kBit[b & 3];
    if (b & 32) {
        // Motion: only the position changes.
    } else if (release) {
        if (bit) mouseButtons_ &= ~bit;
        else mouseButtons_ = 0;
    } else {
        mouseButtons_ |= bit;
    }
    TermEvent e;
    e.kind = TermEvent::Mouse;
    e.column = x < 1 ? 1 : x;
    e.row = y < 1 ? 1 : y;
    e.buttons = mouseButtons_;
    events_.push_back(e);
}

// Brings the tracked shift flags in line with the modifier field of a
// kitty report (which is the truth for Shift, Ctrl, Alt and the locks).
void TermDecoder::kittyTrackMods(int m) {
    uint16_t f = shift_;
    // Whatever the report says is up is up on both sides, also where a
    // release was missed.
    if (!(m & 4)) leftCtrl_ = rightCtrl_ = false;
    if (!(m & 2)) leftAlt_ = rightAlt_ = false;
    if (!(m & 1)) f &= uint16_t(~(kShiftLeft | kShiftRight));
    else if (!(f & (kShiftLeft | kShiftRight))) f |= kShiftLeft;
    if (!(m & 4)) f &= uint16_t(~(kShiftCtrl | kShiftLeftCtrl));
    else if (!(f & kShiftCtrl)) f |= kShiftCtrl | kShiftLeftCtrl;
    if (!(m & 2)) f &= uint16_t(~(kShiftAlt | kShiftLeftAlt));
    else if (!(f & kShiftAlt)) f |= kShiftAlt | kShiftLeftAlt;
    f = uint16_t((f & ~(kShiftCapsLock | kShiftNumLock)) | ((m & 64) ? kShiftCapsLock : 0) |
                 ((m & 128) ? kShiftNumLock : 0));
    setShift(f, false);
}

void TermDecoder::kittyKey(uint32_t code, uint32_t shifted, uint32_t text, int m, int event) {
    // Modifier keys pressed or released alone.
    if (code >= 57441 && code <= 57454) {
        uint16_t f = shift_;
        bool down = event != 3;
        auto set = [&](uint16_t bits, bool on) { f = on ? uint16_t(f | bits) : uint16_t(f & ~bits); };
        switch (code) {
        case 57441: set(kShiftLeft, down); break;
        case 57447: set(kShiftRight, down); break;
        case 57442: set(kShiftLeftCtrl, down); leftCtrl_ = down; break;
        case 57448: rightCtrl_ = down; break;
        case 57443: set(kShiftLeftAlt, down); leftAlt_ = down; break;
        case 57449: case 57453: rightAlt_ = down; break;
        default: return;  // Super, Hyper, Meta, level 5
        }
        set(kShiftCtrl, leftCtrl_ || rightCtrl_);
        set(kShiftAlt, leftAlt_ || rightAlt_);
        f = uint16_t((f & ~(kShiftCapsLock | kShiftNumLock)) | ((m & 64) ? kShiftCapsLock : 0) |
                     ((m & 128) ? kShiftNumLock : 0));
        setShift(f, true);
        return;
    }
    if (code == 57359) {  // Scroll Lock toggles on press
        if (event == 1) setShift(uint16_t(shift_ ^ kShiftScrollLock), true);
        return;
    }
    uint16_t before = shift_;
    kittyTrackMods(m);
    if (event == 3) {
        if (shift_ != before) {
            uint16_t now = shift_;
            shift_ = before;
            setShift(now, true);
        }
        return;
    }
    int mods = m & 7;
    switch (code) {
    case 9: emitNamed(kTab, mods); return;
    case 13: case 57414: emitNamed(kEnter, mods); return;
    case 27: emitNamed(kEsc, mods); return;
    case 8: case 127: emitNamed(kBackspace, mods); return;
    default: break;
    }
    if (code >= 57399 && code <= 57413) {
        // Keypad characters keep the keypad's scan codes.
        static const uint16_t kPad[] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737,
                                        0x4838, 0x4939, 0x532E, 0x352F, 0x372A, 0x4A2D, 0x4E2B};
        uint16_t k = kPad[code - 57399];
        if (mods & (kModAlt | kModCtrl)) k = biosCharKey(uint8_t(k & 0xFF), mods);
        emitKey(k, mods);
        return;
    }
    if (code >= 57415 && code <= 57427) {
        static const int kPadNamed[] = {-1, -1, kLeft, kRight, kUp, kDown, kPgUp, kPgDn,
                                        kHome, kEnd, kIns, kDel, kCenter};
        int n = kPadNamed[code - 57415];
        if (code == 57415) emitChar('=', mods);
        else if (code == 57416) emitChar(',', mods);
        else emitNamed(n, mods);
        return;
    }
    if ((code >= 0xE000 && code <= 0xF8FF) || code < 0x20) {
        // Other functional keys (Caps Lock, Num Lock, media, F13..) type
        // nothing; a lock they toggled still shows in the shift flags.
        if (shift_ != before) {
            uint16_t now = shift_;
            shift_ = before;
            setShift(now, true);
        }
        return;
    }
    if (mods & (kModAlt | kModCtrl)) {
        uint32_t c = code;
        if (c >= 'A' && c <= 'Z') c += 32;
        if (c < 0x80) emitKey(biosCharKey(uint8_t(c), mods), mods);
        else emitChar(c, mods);
        return;
    }
    uint32_t cp = code;
    if (text >= 0x20) {
        cp = text;
    } else {
        if ((mods & kModShift) && shifted >= 0x20) cp = shifted;
        else if ((mods & kModShift) && cp >= 'a' && cp <= 'z') cp -= 32;
        if ((m & 64) && isLetter(cp)) cp ^= 0x20;
    }
    emitChar(cp, mods);
}

// A sequence that ran to kMaxSequence bytes without its final byte: what
// came so far is dropped, the rest of it up to the final byte too.
size_t TermDecoder::tooLong(size_t at) {
    if (buf_.size() < at + kMaxSequence) return 0;  // more may come
    skipping_ = true;
    return at + kMaxSequence;
}

size_t TermDecoder::decodeCsi(size_t at, bool final, bool alt) {
    size_t i = at + 2;
    const size_t n = buf_.size();
    const size_t limit = std::min(n, at + kMaxSequence);
    // Linux console F1..F5: ESC [ [ A .. ESC [ [ E.
    if (i < n && buf_[i] == '[') {
        if (i + 1 >= n) return 0;
        uint8_t c = uint8_t(buf_[i + 1]);
        if (c < 0x20 || c > 0x7E) return i + 1;  // broken: the byte is read on its own
        if (c >= 'A' && c <= 'E') emitNamed(kF1 + (c - 'A'), alt ? kModAlt : 0);
        return i + 2;
    }
    char prefix = 0;
    if (i < n && (buf_[i] == '<' || buf_[i] == '=' || buf_[i] == '>' || buf_[i] == '?')) prefix = buf_[i++];
    const size_t paramsAt = i;
    while (i < limit && uint8_t(buf_[i]) >= 0x30 && uint8_t(buf_[i]) <= 0x3F) ++i;
    if (i >= limit) return tooLong(at);
    std::string params = buf_.substr(paramsAt, i - paramsAt);
    char fin = buf_[i];
    // rxvt ends shifted editing and function keys with '$'.
    if (fin == '$' && prefix == 0) {
        // take it as the final byte
    } else {
        while (i < limit && uint8_t(buf_[i]) >= 0x20 && uint8_t(buf_[i]) <= 0x2F) ++i;
        if (i >= limit) return tooLong(at);
        fin = buf_[i];
        if (uint8_t(fin) >= 0x30 && uint8_t(fin) <= 0x3F) {
            // A parameter after an intermediate: a sequence of no known
            // form, dropped up to its final byte.
            skipping_ = true;
            return i;
        }
        if (uint8_t(fin) < 0x40 || uint8_t(fin) > 0x7E) return i;  // broken sequence: drop it
    }
    size_t end = i + 1;
    Params p = parseParams(params);
    int altMod = alt ? kModAlt : 0;

    if (prefix == '<') {
        if (fin == 'M' || fin == 'm') emitMouse(p.get(0, 0, 0), p.get(1, 0, 1), p.get(2, 0, 1), fin == 'm');
        return end;
    }
    if (prefix == '?') {
        TermEvent e;
        if (fin == 'u') {
            e.kind = TermEvent::KittyReply;
            e.value = p.get(0, 0, 0);
            events_.push_back(e);
        } else if (fin == 'c') {
            e.kind = TermEvent::DeviceReply;
            events_.push_back(e);
        }
        return end;
    }
    if (prefix) return end;
    if (fin == 'M' && params.empty()) {
        // An old-style mouse report: three raw bytes follow, none of them a
        // control character; one ends the report early and is read as a key.
        // A report comes whole, so fewer bytes once the wait is over are
        // st's Ctrl+Delete (keypad in normal mode) and the keys after it.
        for (size_t k = end; k < end + 3; ++k) {
            if (k >= n) {
                if (!final) return 0;
                emitNamed(kDel, kModCtrl | altMod);
                return end;
            }
            if (uint8_t(buf_[k]) < 0x20) return k;
        }
        return end + 3;
    }
    if (p.count() <= 1) {
        // st with the keypad in normal mode sends for its editing keys the
        // sequences that would make the edit on a terminal.
        const int num = p.get(0, 0, 0);
        const bool bare = params.empty();
        int key = -1, with = 0;
        switch (fin) {
        case 'P': if (bare) key = kDel; break;
        case 'h': if (num == 4) key = kIns; break;
        case 'l': if (num == 4) key = kIns, with = kModShift; break;
        case 'L': if (bare) key = kIns, with = kModCtrl; break;
        case 'J':
            if (bare) key = kEnd, with = kModCtrl;
            else if (num == 2) key = kHome, with = kModShift;
            break;
        case 'K':
            if (bare) key = kEnd, with = kModShift;
            else if (num == 2) key = kDel, with = kModShift;
            break;
        default: break;
        }
        if (key >= 0) {
            emitNamed(key, with | altMod);
            return end;
        }
    }
    // The modifier field is 1 + up to eight modifier bits; a larger one is
    // no report of a key.
    int modField = p.count() > 1 ? p.get(1, 0, 1) : 1;
    if (modField > kMaxModField) return end;
    int rawMods = modField - 1;
    if (rawMods < 0) rawMods = 0;
    int event = p.get(1, 1, 1);
    if (fin == 'u') {
        if (p.count() == 0) return end;
        kittyKey(uint32_t(p.get(0, 0, 0)), uint32_t(p.get(0, 1, 0)), uint32_t(p.get(2, 0, 0)), rawMods | altMod, event);
        return end;
    }
    if (kitty_) {
        kittyTrackMods(rawMods | altMod);
        if (event == 3) return end;
    }
    int mods = (rawMods & 7) | altMod;
    if (fin == '~' || fin == '^' || fin == '@' || fin == '$') {
        int num = p.get(0, 0, 0);
        if (num == 27 && p.count() >= 3) {
            // xterm's modifyOtherKeys form: CSI 27 ; mods ; char ~
            kittyKey(uint32_t(p.get(2, 0, 0)), 0, 0, rawMods | altMod, 1);
            return end;
        }
        int extra = 0;
        int key = tildeKey(num, flavor_, &extra);
        if (key < 0) return end;
        if (fin == '^') mods |= kModCtrl;
        else if (fin == '@') mods |= kModCtrl | kModShift;
        else if (fin == '$') mods |= kModShift;
        emitNamed(key, mods | extra);
        return end;
    }
    if (fin == 'Z') {
        emitNamed(kTab, kModShift | mods);
        return end;
    }
    if (fin >= 'a' && fin <= 'd' && params.empty()) {
        // rxvt: Shift with the cursor keys.
        static const int kArrow[] = {kUp, kDown, kRight, kLeft};
        emitNamed(kArrow[fin - 'a'], kModShift | altMod);
        return end;
    }
    int key = cursorKey(fin);
    if (key >= 0) emitNamed(key, mods);
    return end;
}

size_t TermDecoder::decodeSs3(size_t at, bool final, bool alt) {
    (void)final;
    size_t i = at + 2;
    const size_t n = buf_.size();
    const size_t limit = std::min(n, at + kMaxSequence);
    while (i < limit && ((buf_[i] >= '0' && buf_[i] <= '9') || buf_[i] == ';')) ++i;
    if (i >= limit) return tooLong(at);
    std::string params = buf_.substr(at + 2, i - (at + 2));
    char fin = buf_[i];
    if (uint8_t(fin) < 0x20 || uint8_t(fin) > 0x7E) return i;  // broken: the byte is read on its own
    size_t end = i + 1;
    Params p = parseParams(params);
    int modField = 1;
    if (p.count() >= 2) modField = p.get(1, 0, 1);
    else if (p.count() == 1) modField = p.get(0, 0, 1);
    if (modField > kMaxModField) return end;
    int raw = modField - 1;
    if (raw < 0) raw = 0;
    int mods = (raw & 7) | (alt ? kModAlt : 0);
    if (fin >= 'a' && fin <= 'd') {
        // rxvt: Ctrl with the cursor keys.
        static const int kArrow[] = {kUp, kDown, kRight, kLeft};
        emitNamed(kArrow[fin - 'a'], kModCtrl | mods);
        return end;
    }
    if (fin == 'M') {
        emitNamed(kEnter, mods);
        return end;
    }
    if ((fin >= 'j' && fin <= 'y') || fin == 'X') {
        // The keypad in application mode.
        static const uint16_t kPad[] = {0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F, 0x5230, 0x4F31,
                                        0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
        uint16_t k = fin == 'X' ? uint16_t(0x0D3D) : kPad[fin - 'j'];
        if (mods & (kModAlt | kModCtrl)) k = biosCharKey(uint8_t(k & 0xFF), mods);
        emitKey(k, mods);
        return end;
    }
    int key = cursorKey(fin);
    if (key >= 0) emitNamed(key, mods);
    return end;
}

size_t TermDecoder::decodeUtf8(size_t at, bool final, bool alt) {
    uint8_t b = uint8_t(buf_[at]);
    // The lead byte gives the length and the range of the second byte, so
    // that overlong forms, surrogates and code points past 10FFFFh are
    // stray bytes rather than characters (an overlong NUL is no Ctrl+@).
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    }
    const size_t n = buf_.size();
    // A byte of 80h and more that no continuation byte follows is no text:
    // it is a letter typed with Alt on a terminal that sets the eighth bit
    // for Meta (xterm without Esc-prefixed Alt, in an 8-bit locale).
    // Anything else that is no character is a stray byte.
    if (b >= 0xC0 && !alt && isLetter(b & 0x7Fu)) {
        if (at + 1 >= n && !final) return 0;
        uint8_t c = at + 1 < n ? uint8_t(buf_[at + 1]) : 0;
        if (at + 1 >= n || c < 0x80 || c > 0xBF) {
            emitAltByte(uint8_t(b & 0x7F));
            return at + 1;
        }
    }
    if (len == 0) return at + 1;  // a stray byte
    uint32_t cp = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if (at + k >= n) return final ? n : 0;  // cut off: wait, or drop it
        uint8_t c = uint8_t(buf_[at + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return at + 1;
        cp = (cp << 6) | (c & 0x3F);
    }
    emitChar(cp, alt ? kModAlt : 0);
    return at + len;
}

// A reply string (DCS) of the terminal: ESC P, digits, '$' or '+', 'r',
// the data, ESC \. Typed keys never look like that (Alt+Shift+P is ESC P
// alone or with a key after it). Returns the offset after the string, 0
// when more bytes are needed, or npos when the bytes are no reply.
size_t TermDecoder::decodeReplyString(size_t at, bool final) {
    const size_t n = buf_.size();
    size_t i = at + 2;
    while (i < n && i < at + 12 && buf_[i] >= '0' && buf_[i] <= '9') ++i;
    if (i == at + 2 && i < n) return std::string::npos;  // no digit
    if (i + 1 >= n) return final ? std::string::npos : 0;
    if ((buf_[i] != '$' && buf_[i] != '+') || buf_[i + 1] != 'r') return std::string::npos;
    const bool status = buf_[i] == '$';
    const size_t data = i + 2;
    const size_t limit = std::min(n, at + kMaxSequence);
    size_t k = data;
    while (k < limit && buf_[k] != 0x1B) ++k;
    if (k >= limit) {
        if (k < at + kMaxSequence) return final ? n : 0;  // more may come
        inString_ = true;  // too long for a reply of ours: dropped to its end
        return k;
    }
    if (k + 1 >= n) return final ? n : 0;
    // ESC \ ends it; an Esc that starts anything else ends a broken reply
    // and is read on its own.
    const size_t after = buf_[k + 1] == '\\' ? k + 2 : k;
    // DECRQSS of the cursor style: "N q".
    std::string body = buf_.substr(data, k - data);
    if (status && body.size() >= 3 && body.size() <= 5 && body.compare(body.size() - 2, 2, " q") == 0 &&
        buf_[at + 2] == '1') {
        int v = 0;
        bool digits = true;
        for (size_t j = 0; j + 2 < body.size(); ++j) {
            if (body[j] < '0' || body[j] > '9') digits = false;
            else v = v * 10 + (body[j] - '0');
        }
        if (digits) {
            TermEvent e;
            e.kind = TermEvent::CursorStyleReply;
            e.value = v;
            events_.push_back(e);
        }
    }
    return after;
}

// The rest of a reply string too long to read, up to its ESC \.
size_t TermDecoder::skipString(size_t at, bool final) {
    const size_t n = buf_.size();
    size_t k = at;
    while (k < n && buf_[k] != 0x1B) ++k;
    if (k >= n) return n;
    if (k + 1 >= n && !final) return k > at ? k : 0;
    inString_ = false;
    return k + 1 < n && buf_[k + 1] == '\\' ? k + 2 : k;
}

// Alt with a character or control key (ESC and the byte, or the byte with
// its eighth bit set).
void TermDecoder::emitAltByte(uint8_t c) {
    if (c == 0x0A) {
        emitKey(0x2400, kModAlt);  // Alt+J
        return;
    }
    int mods = kModAlt;
    if (c < 0x20 && c != 0x09 && c != 0x0D && c != 0x08) mods |= kModCtrl;
    emitKey(biosCharKey(c, kModAlt), mods);
}

size_t TermDecoder::decodeEsc(size_t at, bool final, bool alt) {
    const size_t n = buf_.size();
    if (n == at + 1) {
        if (!final) return 0;
        emitNamed(kEsc, alt ? kModAlt : 0);
        return at + 1;
    }
    uint8_t c = uint8_t(buf_[at + 1]);
    if (c == '[' || c == 'O') {
        size_t r = c == '[' ? decodeCsi(at, final, alt) : decodeSs3(at, final, alt);
        if (r) return r;
        if (!final) return 0;
        if (n == at + 2) {
            // Alt+[ or Alt+O typed on their own.
            emitKey(biosCharKey(c, kModAlt), kModAlt);
            return at + 2;
        }
        return n;  // an incomplete sequence: given up
    }
    if (c == 0x1B) {
        // ESC ESC [ ... : Alt with a cursor or function key (rxvt).
        if (n == at + 2) {
            if (!final) return 0;
            emitNamed(kEsc, 0);
            return at + 1;
        }
        uint8_t d = uint8_t(buf_[at + 2]);
        if (d == '[' || d == 'O') {
            size_t r = decodeEsc(at + 1, final, true);
            if (r) return r;
            if (!final) return 0;
        }
        emitNamed(kEsc, 0);
        return at + 1;
    }
    if (c >= 0x80) return decodeUtf8(at + 1, final, true);
    if (c == 'P') {
        size_t r = decodeReplyString(at, final);
        if (r != std::string::npos) return r;
    }
    emitAltByte(c);
    return at + 2;
}

size_t TermDecoder::decodeOne(size_t at, bool final) {
    uint8_t b = uint8_t(buf_[at]);
    if (inString_) return skipString(at, final);
    if (skipping_) {
        // The rest of a sequence too long to read: its parameter and
        // intermediate bytes, then its final byte. Anything else ends it.
        if (b >= 0x20 && b <= 0x3F) return at + 1;
        skipping_ = false;
        if (b >= 0x40 && b <= 0x7E) return at + 1;
    }
    if (b == 0x1B) return decodeEsc(at, final, false);
    if (b < 0x20 || b == 0x7F) {
        int mods = 0;
        uint16_t key;
        if (b == 0x0A) {
            key = 0x240A;  // Ctrl+J
            mods = kModCtrl;
        } else {
            key = biosCharKey(b, 0);
            if (b != 0x08 && b != 0x09 && b != 0x0D && b != 0x7F) mods = kModCtrl;
        }
        emitKey(key, mods);
        return at + 1;
    }
    if (b < 0x80) {
        emitChar(b, 0);
        return at + 1;
    }
    return decodeUtf8(at, final, false);
}

void TermDecoder::process(bool final) {
    // The bytes used are erased once at the end, so that a large read is
    // decoded in linear time.
    size_t at = 0;
    while (at < buf_.size()) {
        size_t next = decodeOne(at, final);
        if (next == 0) break;
        at = next;
    }
    buf_.erase(0, at);
}

// Once the wait after the last byte is over, what is held is decided and a
// sequence being skipped has ended: neither joins bytes that come later.
void TermDecoder::endOfWait(uint64_t nowMs) {
    if (nowMs < lastByteMs_ + kEscWaitMs) return;
    if (!buf_.empty()) process(true);
    skipping_ = false;
    inString_ = false;
}

void TermDecoder::feed(const uint8_t* data, size_t size, uint64_t nowMs) {
    if (size == 0) return;
    endOfWait(nowMs);
    buf_.append(reinterpret_cast<const char*>(data), size);
    lastByteMs_ = nowMs;
    process(false);
}

void TermDecoder::tick(uint64_t nowMs) { endOfWait(nowMs); }

int TermDecoder::msUntilDecision(uint64_t nowMs) const {
    if (buf_.empty()) return -1;
    uint64_t due = lastByteMs_ + kEscWaitMs;
    if (nowMs >= due) return 0;
    // A clock that stepped back never makes the wait longer than it is.
    return int(std::min<uint64_t>(due - nowMs, kEscWaitMs));
}

}  // namespace kvp
