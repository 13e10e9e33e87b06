// The terminal input decoder: turns the bytes a terminal sends into BIOS key
// codes (scan code high, character low), mouse reports and shift-flag
// changes. It knows the sequences of xterm, VT220, rxvt, st, tmux/screen and
// the Linux console in both cursor and keypad modes, the kitty keyboard
// protocol, SGR mouse reports and the terminal's replies to its queries
// (which are never keys). It is a
// pure state machine fed with bytes and the time they arrived, so that it can
// be tested with tables of sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kvp {

// Modifier bits of a decoded key (the xterm encoding: parameter - 1).
enum : int { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

struct TermEvent {
    enum Kind {
        Key,          // key: the BIOS code; shift: the shift flags with it
        Shift,        // shift: the new shift flags (a modifier pressed or released alone)
        Mouse,        // column, row (1-based), buttons (1 left, 2 right, 4 middle) after it
        KittyReply,   // the terminal answered the kitty keyboard query (value: its flags)
        DeviceReply,  // the terminal answered the device attributes query
        CursorStyleReply,  // the terminal told its cursor style (value: the DECSCUSR number)
    } kind = Key;
    uint16_t key = 0;
    uint16_t shift = 0;   // kShift* bits of machine.h (Shift, Ctrl, Alt, locks)
    int column = 0, row = 0, buttons = 0;
    int value = 0;
};

enum class TermFlavor {
    Xterm,   // xterm, VT220, rxvt, tmux/screen and others alike
    Linux,   // the Linux console (F13..F20 are Shift+F1..F8)
};

class TermDecoder {
public:
    // How long an Esc waits for the rest of a sequence before it counts as
    // the Esc key (and an incomplete sequence is given up).
    static constexpr int kEscWaitMs = 50;
    // The longest control sequence read, Esc included. A longer one is no
    // key or report of ours: it is dropped up to its final byte, so that a
    // flood of parameters cannot grow the buffer.
    static constexpr size_t kMaxSequence = 256;

    explicit TermDecoder(TermFlavor flavor = TermFlavor::Xterm) : flavor_(flavor) {}

    // Bytes that arrived at the time given (milliseconds, any steady origin).
    void feed(const uint8_t* data, size_t size, uint64_t nowMs);
    void feed(std::string_view bytes, uint64_t nowMs) {
        feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMs);
    }
    // Decides what is held back once its wait is over (a lone Esc).
    void tick(uint64_t nowMs);
    // Milliseconds until tick() has something to decide; -1 when nothing is held.
    int msUntilDecision(uint64_t nowMs) const;
    bool holding() const { return !buf_.empty(); }
    // Bytes held back for the rest of a sequence: at most kMaxSequence + 1
    // (an Esc before a sequence gives Alt).
    size_t heldBytes() const { return buf_.size(); }

    bool hasEvent() const { return !events_.empty(); }
    TermEvent next();
    std::deque<TermEvent>& events() { return events_; }

    // Kitty keyboard reports are on: modifier keys and releases come as
    // events, so the shift flags are the real ones.
    void setKitty(bool on) { kitty_ = on; }
    bool kitty() const { return kitty_; }
    // The shift flags as the decoder knows them.
    uint16_t shiftFlags() const { return shift_; }

private:
    // Decodes one item of buf_ starting at the offset given: the offset
    // after it, or 0 when more bytes are needed.
    size_t decodeOne(size_t at, bool final);
    size_t decodeEsc(size_t at, bool final, bool alt);
    size_t decodeCsi(size_t at, bool final, bool alt);
    size_t decodeSs3(size_t at, bool final, bool alt);
    size_t decodeUtf8(size_t at, bool final, bool alt);
    size_t decodeReplyString(size_t at, bool final);
    size_t skipString(size_t at, bool final);
    void emitAltByte(uint8_t c);
    void process(bool final);
    size_t tooLong(size_t at);
    void endOfWait(uint64_t nowMs);

    void emitKey(uint16_t key, int mods);
    void emitNamed(int name, int mods);
    void emitChar(uint32_t codePoint, int mods);
    void emitMouse(int b, int x, int y, bool release);
    void kittyKey(uint32_t code, uint32_t shifted, uint32_t text, int mods, int event);
    void kittyTrackMods(int rawMods);
    void setShift(uint16_t flags, bool notify);

    TermFlavor flavor_;
    std::string buf_;
    uint64_t lastByteMs_ = 0;
    bool skipping_ = false;  // dropping the rest of a sequence that cannot be read
    bool inString_ = false;  // dropping the rest of a reply string too long to read
    std::deque<TermEvent> events_;
    bool kitty_ = false;
    uint16_t shift_ = 0;
    bool leftCtrl_ = false, rightCtrl_ = false, leftAlt_ = false, rightAlt_ = false;
    int mouseButtons_ = 0;
};

// The BIOS code of a printable or control character typed with modifiers
// (kMod* bits), as a US keyboard gives it: 'a' 1E61h, Ctrl+A 1E01h,
// Alt+A 1E00h, Alt+1 7800h. Characters 80h-FFh (code page 437) have no scan
// code.
uint16_t biosCharKey(uint8_t ch, int mods);

// The Linux console sends the same bytes for a cursor, editing or function
// key whatever modifiers are held. Given the console's shift state at the
// time, a key that came without modifiers gets them: Left with Ctrl held is
// Ctrl+Left. Other keys are returned as they are.
uint16_t withConsoleModifiers(uint16_t key, uint16_t shiftFlags);

}  // namespace kvp
