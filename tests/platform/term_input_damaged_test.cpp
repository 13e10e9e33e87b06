// The terminal input decoder fed with hostile, broken and flooding bytes: no
// sequence may crash it, grow its buffer without end, swallow the keys after
// it or make up keys it did not mean.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/term_input.h"

using kvp::TermDecoder;
using kvp::TermEvent;
using kvp::TermFlavor;

namespace {

using Keys = std::vector<uint16_t>;

// The high byte is the scan code and the low byte the character: 0x1E61 is scan 0x1E with 'a'
// (0x61). Up has no character, so its low byte is 0.
constexpr uint16_t kA = 0x1E61, kB = 0x3062, kUp = 0x4800, kEsc = 0x011B;

std::string repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// Takes the events in the order they were queued and leaves the queue empty, so a second drain()
// returns just what came in between.
std::vector<TermEvent> drain(TermDecoder& d) {
    std::vector<TermEvent> out;
    while (d.hasEvent()) out.push_back(d.next());
    return out;
}

Keys keysIn(const std::vector<TermEvent>& events) {
    Keys keys;
    for (const TermEvent& e : events)
        if (e.kind == TermEvent::Key) keys.push_back(e.key);
    return keys;
}

// Feeds the bytes at once, lets every wait run out, returns all events.
std::vector<TermEvent> eventsOf(const std::string& bytes, TermFlavor flavor = TermFlavor::Xterm, bool kitty = false) {
    TermDecoder d(flavor);
    d.setKitty(kitty);
    d.feed(bytes, 1000);
    // This is 99 seconds after the feed, far past the wait, so a sequence left open is settled
    // here as keys or dropped. The next line checks that for each row.
    d.tick(100000);
    EXPECT_EQ(d.heldBytes(), 0u);
    return drain(d);
}

Keys keysOf(const std::string& bytes, TermFlavor flavor = TermFlavor::Xterm, bool kitty = false) {
    return keysIn(eventsOf(bytes, flavor, kitty));
}

struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
};

// Each row gets its own decoder through keysOf(), so no state passes between rows. EXPECT lets the
// rows after a failing one still run.
void runTable(const std::vector<Case>& cases, TermFlavor flavor = TermFlavor::Xterm, bool kitty = false) {
    for (const Case& c : cases) EXPECT_EQ(keysOf(c.bytes, flavor, kitty), c.keys) << c.what;
}

// Every code the decoder may give: the characters with any modifiers, the
// cursor, editing and function keys in their plain, Shift, Ctrl and Alt forms.
const std::set<uint16_t>& legitimateKeys() {
    static const std::set<uint16_t> keys = [] {
        std::set<uint16_t> s;
        // Taken from biosCharKey() itself, with all eight mixes of the low three modifier bits, so
        // a change to that table also changes what counts as legitimate here.
        for (int c = 0; c < 256; ++c)
            for (int m = 0; m < 8; ++m) s.insert(kvp::biosCharKey(uint8_t(c), m));
        // The cursor keys stand in threes of plain, Ctrl and Alt: 0x4800, 0x8D00 and 0x9800 are
        // Up, Ctrl+Up and Alt+Up. Shift+Up has no code of its own; it is 0x4800 too.
        const uint16_t named[] = {
            0x4800, 0x8D00, 0x9800, 0x5000, 0x9100, 0xA000, 0x4B00, 0x7300, 0x9B00, 0x4D00, 0x7400, 0x9D00,
            0x4700, 0x7700, 0x9700, 0x4F00, 0x7500, 0x9F00, 0x4900, 0x8400, 0x9900, 0x5100, 0x7600, 0xA100,
            0x5200, 0x9200, 0xA200, 0x5300, 0x9300, 0xA300, 0x4C00, 0x8F00, 0x0F09, 0x0F00, 0x9400, 0xA500,
            0x1C0D, 0x1C0A, 0x1C00, 0x011B, 0x0100, 0x0E08, 0x0E7F, 0x0E00,
        };
        s.insert(std::begin(named), std::end(named));
        for (int scan = 0x3B; scan <= 0x44; ++scan) s.insert(uint16_t(scan << 8));  // F1..F10
        // Three runs of ten: 0x54..0x5D with Shift, 0x5E..0x67 with Ctrl, 0x68..0x71 with Alt.
        // Ctrl+F1, for example, is 0x5E00.
        for (int scan = 0x54; scan <= 0x71; ++scan) s.insert(uint16_t(scan << 8));  // with Shift, Ctrl, Alt
        for (int scan = 0x85; scan <= 0x8C; ++scan) s.insert(uint16_t(scan << 8));  // F11, F12
        const uint16_t keypad[] = {0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F, 0x5230, 0x4F31, 0x5032,
                                   0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
        s.insert(std::begin(keypad), std::end(keypad));
        return s;
    }();
    return keys;
}

}  // namespace

// Some numbers would become working keys if they wrapped at 32 bits: 4294967393 is 2^32 + 97, an
// 'a', and 4294967299 is 2^32 + 3, the number of Del. Where a wrap would give 'a', the key that
// follows is 'b', so the two cannot be confused. A modifier field is 1 plus the bits: 256 sets all
// eight and still reads, with Alt winning, while 258 is too large.
TEST(TermDecoderDamaged, HugeNumbersNeitherWrapNorMakeUpKeys) {
    runTable({
        {"kitty code past any integer", "\x1b[99999999999999999999;1u" "a", {kA}},
        {"kitty code 2^32 + 'a' is no 'a'", "\x1b[4294967393u" "b", {kB}},
        {"kitty code past Unicode", "\x1b[1114112u", {}},
        {"kitty code a surrogate", "\x1b[55296u", {}},
        {"kitty text past Unicode", "\x1b[97;1;99999999999u" "b", {kB}},
        {"kitty modifiers past any integer", "\x1b[97;99999999999u" "b", {kB}},
        {"kitty modifiers past the eight bits", "\x1b[97;258u" "b", {kB}},
        {"cursor key modifiers past any integer", "\x1b[1;99999999999A" "a", {kA}},
        {"cursor key modifiers 2^32 + 5", "\x1b[1;4294967301A" "a", {kA}},
        {"tilde key number 2^32 + 3", "\x1b[4294967299~" "a", {kA}},
        {"tilde key modifiers past any integer", "\x1b[3;99999999999~" "a", {kA}},
        {"SS3 modifiers past any integer", "\x1bO99999999999P" "a", {kA}},
        {"modifyOtherKeys with a huge character", "\x1b[27;5;99999999999~" "a", {kA}},
        {"the largest modifiers still read", "\x1b[1;256A", {0x9800}},
    });
}

// The rest of a sequence that is too long must go as well, final byte included, or its tail would
// be typed as text. Esc and Enter still get through: the row cut by Enter gives 0x1C0D, the one
// cut by Esc a plain Up.
TEST(TermDecoderDamaged, OverlongSequencesAreDroppedWhole) {
    runTable({
        {"thousands of ';' in a kitty report", "\x1b[97" + repeat(";", 5000) + "u" "b", {kB}},
        {"thousands of ':'", "\x1b[97" + repeat(":", 5000) + "u" "b", {kB}},
        {"thousands of digits", "\x1b[" + repeat("1", 10000) + "~" "a", {kA}},
        {"thousands of fields before a cursor key", "\x1b[" + repeat("1;", 3000) + "5A" "a", {kA}},
        {"thousands of intermediates", "\x1b[" + repeat(" ", 3000) + "A" "a", {kA}},
        {"a device reply too long to be one", "\x1b[?" + repeat("1;", 2000) + "c" "a", {kA}},
        {"SS3 with thousands of digits", "\x1bO" + repeat("5", 3000) + "P" "a", {kA}},
        {"Alt before a long sequence", "\x1b\x1b[" + repeat("9", 3000) + "A" "a", {kA}},
        {"a long one cut by Esc", "\x1b[" + repeat("1;", 1000) + "\x1b[A", {kUp}},
        {"a long one cut by Enter", "\x1b[" + repeat("7", 1000) + "\r", {0x1C0D}},
        {"a long one at the end", "a\x1b[" + repeat("2", 1000), {kA}},
    });
    // A long sequence is not a key, also when it would be well formed.
    EXPECT_EQ(keysOf("\x1b[1" + repeat("0", 400) + "1;5A"), Keys{});
}

// An Esc inside a sequence starts a new one and nothing carries over: Esc[1;5 cut by Esc[A gives
// plain Up, not Ctrl+Up. A complete but unknown sequence is eaten up to its final byte. Esc bytes
// alone are not dropped: a thousand of them are a thousand keys.
TEST(TermDecoderDamaged, BrokenSequencesKeepTheNextKeys) {
    runTable({
        {"lone Esc at the end", "a\x1b", {kA, kEsc}},
        {"Esc cuts a sequence", "\x1b[1;5\x1b[A", {kUp}},
        {"Enter cuts a sequence", "\x1b[12\r", {0x1C0D}},
        {"a parameter after an intermediate goes with the sequence", "\x1b[1 5A" "a", {kA}},
        {"Esc after an intermediate", "\x1b[1 \x1b[A", {kUp}},
        {"SS3 cut by Esc", "\x1bO\x1b[A", {kUp}},
        {"SS3 with parameters cut by Esc", "\x1bO5\x1b[A", {kUp}},
        {"SS3 cut by a character", "\x1bO\xc3\xa9", {0x0082}},
        {"SS3 cut by Enter", "\x1bO\r", {0x1C0D}},
        {"unknown SS3 key", "\x1bOz" "a", {kA}},
        {"unknown CSI key", "\x1b[99z" "a", {kA}},
        {"private sequence", "\x1b[>4;2m" "a", {kA}},
        {"old mouse report", "\x1b[M !!" "a", {kA}},
        {"old mouse report cut by Esc", "\x1b[M\x1b[A", {kUp}},
        {"old mouse report cut after a byte", "\x1b[M \x1b[A", {kUp}},
        {"Esc Esc Esc", "\x1b\x1b\x1b", {kEsc, kEsc, kEsc}},
        {"a thousand Esc", repeat("\x1b", 1000), Keys(1000, kEsc)},
        {"Esc Esc before a broken sequence", "\x1b\x1b[1\x1b[A", {kUp}},
        {"8-bit CSI is no sequence", "\x9b" "A", {0x1E41}},
        {"nothing but '['", repeat("\x1b[", 500) + "\r", {0x1C0D}},
    });
}

// F1 to F5 have a second '[' before the letter, so one more byte must be read after it. An Esc or
// a text character there cuts the sequence and is itself decoded.
TEST(TermDecoderDamaged, LinuxConsoleSequences) {
    runTable(
        {
            {"F1..F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
            {"unknown [[ key", "\x1b[[Z" "a", {kA}},
            {"[[ cut by Esc", "\x1b[[\x1b[A", {kUp}},
            {"[[ cut by a character", "\x1b[[\xc3\xa9", {0x0082}},
            {"[[ at the end", "a\x1b[[", {kA}},
            {"keypad 5 and F13", "\x1b[G\x1b[25~", {0x4C00, 0x5400}},
            {"device reply", "\x1b[?6c" "a", {kA}},
        },
        TermFlavor::Linux);
}

// An overlong form spends more bytes on a character than it needs: C0 9B would come out as 0x1B
// and start a sequence, E0 80 8D as Enter. The literals are split before 'a' because it is a hex
// digit and would join the escape.
TEST(TermDecoderDamaged, BrokenUtf8MakesNoKeys) {
    runTable({
        {"overlong NUL", "\xc0\x80" "a", {kA}},
        {"overlong Esc", "\xc0\x9b" "a", {kA}},
        {"overlong Enter (3 bytes)", "\xe0\x80\x8d", {}},
        {"overlong 'A' (3 bytes)", "\xe0\x81\x81", {}},
        {"overlong '!' (4 bytes)", "\xf0\x80\x80\xa1", {}},
        {"overlong e acute", "\xe0\x83\xa9", {}},
        {"surrogate", "\xed\xa0\x80" "a", {kA}},
        {"past Unicode", "\xf4\x90\x80\x80" "a", {kA}},
        {"lead F5", "\xf5\x80\x80\x80" "a", {kA}},
        {"five-byte form", "\xf8\x88\x80\x80\x80" "a", {kA}},
        {"lead FF", "\xff" "a", {kA}},
        {"cut by a letter", "\xe2\x94" "a", {kA}},
        {"cut by Esc", "\xe2\x94\x1b[A", {kUp}},
        {"cut at the end", "a\xe2\x94", {kA}},
        {"continuation bytes alone", "\x80\x81\xbf" "a", {kA}},
        {"Alt with an overlong NUL", "\x1b\xc0\x80" "a", {kA}},
        {"Alt with a cut character", "\x1b\xe2" "a", {kA}},
        {"good ones around bad ones", "\xc3\xa9\xc0\xaf\xc3\xbc", {0x0082, 0x0081}},
    });
}

// Fields are parted by ';' and sub-fields by ':'. Empty ones after the key code take their
// defaults, so the first row is a plain 'a'. A shifted key that is a control character is ignored:
// 97:1 with Shift still gives 'A'.
TEST(TermDecoderDamaged, KittyReportsWithOddFields) {
    runTable(
        {
            {"empty sub-fields", "\x1b[97:::::;;;;u", {kA}},
            {"empty key", "\x1b[;5u" "a", {kA}},
            {"unknown event type", "\x1b[97;1:9u", {kA}},
            {"shifted key a control", "\x1b[97:1;2u", {0x1E41}},
            {"text a control", "\x1b[97;1;27u", {kA}},
            {"modifier key with a huge code after it", "\x1b[57441;2:99999999999u" "a", {kA}},
            {"keypad code past the table", "\x1b[57428;5u\x1b[57454u" "a", {kA}},
            {"release of a plain key", "\x1b[97;1:3u" "b", {kB}},
        },
        TermFlavor::Xterm, true);
    // A modifier field too large to be one leaves the shift flags alone.
    TermDecoder d;
    d.setKitty(true);
    d.feed("\x1b[57441;99999999999u", 0);
    drain(d);
    EXPECT_EQ(d.shiftFlags(), 0);
}

TEST(TermDecoderDamaged, MouseReportsStayOnTheScreen) {
    // Positions count from 1, so a zero or empty one is raised to 1 and the report still counts.
    // 4294967297 is 2^32 + 1, which a wrap would turn into row 1.
    struct MouseCase {
        const char* what;
        std::string bytes;
        int events;      // mouse events given
        bool huge;       // the position is past any screen (the machine clamps it)
    } cases[] = {
        {"zero position", "\x1b[<0;0;0M", 1, false},
        {"empty position", "\x1b[<0;;M", 1, false},
        {"huge position does not wrap", "\x1b[<0;99999999999;4294967297M", 1, true},
        {"negative position is no report", "\x1b[<0;-5;-3M", 0, false},
        {"button past the eight bits", "\x1b[<4294967360;1;1M", 0, false},
        {"button 256", "\x1b[<256;1;1M", 0, false},
        {"unknown final", "\x1b[<0;1;1X", 0, false},
        {"thousands of fields", "\x1b[<0" + repeat(";5", 3000) + "M", 0, false},
    };
    for (const MouseCase& c : cases) {
        // Comparing all keys with the one 'a' added here also catches a button that wraps:
        // 4294967360 is 2^32 + 64, and 64 is the wheel, which gives an Up key.
        std::vector<TermEvent> ev = eventsOf(c.bytes + "a");
        int mice = 0;
        for (const TermEvent& e : ev) {
            if (e.kind != TermEvent::Mouse) continue;
            ++mice;
            EXPECT_GE(e.column, 1) << c.what;
            EXPECT_GE(e.row, 1) << c.what;
            EXPECT_EQ(e.buttons & ~7, 0) << c.what;
            if (c.huge) {
                EXPECT_GE(e.column, 100000) << c.what;
                EXPECT_GE(e.row, 100000) << c.what;
            }
        }
        EXPECT_EQ(mice, c.events) << c.what;
        EXPECT_EQ(keysIn(ev), Keys{kA}) << c.what;
    }
}

TEST(TermDecoderDamaged, BracketedPaste) {
    EXPECT_EQ(keysOf("\x1b[200~ab\x1b[201~"), (Keys{kA, kB}));
    EXPECT_EQ(keysOf("\x1b[201~\x1b[200~\x1b[200~a"), Keys{kA});
    EXPECT_EQ(keysOf("\x1b[200~\x1b[201"), Keys{});

    // A large paste read in pieces: one key per byte, nothing held.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += char('a' + i % 26);
    std::string paste = "\x1b[200~" + text + "\x1b[201~";
    TermDecoder d;
    size_t keys = 0;
    for (size_t at = 0; at < paste.size(); at += 4096) {
        d.feed(paste.substr(at, 4096), 10 + at / 4096);
        // Checked after each read: pasted text must turn into keys at once instead of piling up
        // until the end marker.
        EXPECT_LE(d.heldBytes(), TermDecoder::kMaxSequence + 1);
        for (const TermEvent& e : drain(d)) keys += e.kind == TermEvent::Key;
    }
    d.tick(1000000);
    // Keys released by the last tick count too, so the total is exact: a lost byte or a marker
    // typed as text would change it.
    keys += keysIn(drain(d)).size();
    EXPECT_EQ(keys, text.size());

    // The same paste in one read.
    TermDecoder once;
    once.feed(paste, 10);
    EXPECT_EQ(once.heldBytes(), 0u);
    EXPECT_EQ(keysIn(drain(once)).size(), text.size());
}

TEST(TermDecoderDamaged, TerminalRepliesAreNoKeys) {
    std::vector<TermEvent> ev = eventsOf("\x1b[?62;1;2;6;7;8;9;15;18;21;22;28;29c\x1b[?99999999999u\x1b[?u" "a");
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, TermEvent::DeviceReply);
    EXPECT_EQ(ev[1].kind, TermEvent::KittyReply);
    EXPECT_GE(ev[1].value, 0);
    EXPECT_EQ(ev[2].kind, TermEvent::KittyReply);
    EXPECT_EQ(ev[3].key, kA);
    EXPECT_EQ(keysOf("\x1b[>0;95;0c\x1b[?1;2$y\x1b[=1;2c" "a"), Keys{kA});
}

// A flood that never pauses long enough for the wait to run out keeps the
// buffer bounded, and what follows it still decodes.
TEST(TermDecoderDamaged, FloodKeepsTheBufferBounded) {
    const std::string floods[] = {repeat("1", 60000), repeat(";", 60000), repeat(":", 60000),
                                  repeat(" ", 60000), repeat("<", 60000)};
    for (const std::string& body : floods) {
        for (const char* start : {"\x1b[", "\x1b\x1b[", "\x1bO", "\x1b[<"}) {
            TermDecoder d;
            uint64_t t = 0;
            d.feed(start, t);
            for (size_t at = 0; at < body.size(); at += 7) {
                // Seven bytes each millisecond make 8572 feeds without a gap near the wait, so the
                // buffer can only be bounded by length, not by time.
                d.feed(body.substr(at, 7), ++t);
                ASSERT_LE(d.heldBytes(), TermDecoder::kMaxSequence + 1) << int(body[0]) << " after " << at;
            }
            // 'X' is a final byte and ends the sequence that the flood kept open; 'a' and Up must
            // then read as usual.
            d.feed("Xa\x1b[A", ++t);
            d.tick(t + 1000);
            Keys keys = keysIn(drain(d));
            ASSERT_GE(keys.size(), 2u);
            // Only the last two keys are compared, since the flood itself is allowed to give some.
            // The ASSERT above makes end() - 2 valid.
            EXPECT_EQ(Keys(keys.end() - 2, keys.end()), (Keys{kA, kUp})) << int(body[0]) << " " << start;
        }
    }
}

// A sequence cut off and given up does not hold back what comes after the
// wait, also when no tick came between.
TEST(TermDecoderDamaged, TheWaitEndsWhatWasHeld) {
    {
        TermDecoder d;
        d.feed("\x1b[" + repeat("5", 1000), 0);  // too long: the rest of it is dropped
        d.feed("5", 1000);                        // long after: a key of its own
        // 0x0635 is the key '5': the late byte is not taken as one more digit of the dropped
        // sequence.
        EXPECT_EQ(keysIn(drain(d)), Keys{0x0635});
    }
    {
        TermDecoder d;
        d.feed("\x1b[" + repeat("5", 1000), 0);
        d.tick(1000);
        d.feed("5", 1001);
        EXPECT_EQ(keysIn(drain(d)), Keys{0x0635});
    }
    {
        TermDecoder d;
        d.feed("\x1b[12;", 0);
        d.feed("a", 1000);  // no tick between: the old sequence is given up first
        EXPECT_EQ(keysIn(drain(d)), Keys{kA});
    }
    {
        TermDecoder d;
        d.feed("\x1b", 0);
        d.feed("a", 1000);  // Esc and then 'a', not Alt+A
        EXPECT_EQ(keysIn(drain(d)), (Keys{kEsc, kA}));
    }
    {
        // A clock that steps back never makes the wait longer than it is.
        TermDecoder d;
        d.feed("\x1b", 1u << 30);
        // The clock reads 5 here, far before the feed at 2^30. An unsigned difference would wrap,
        // so the answer is only required to stay between 0 and kEscWaitMs.
        int ms = d.msUntilDecision(5);
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, TermDecoder::kEscWaitMs);
    }
}

// Random bytes rich in the pieces of sequences, fed in random pieces at
// random times: every key is one a keyboard has, the mouse is on the screen,
// the buffer stays bounded, and an ordinary key after it all still decodes.
TEST(TermDecoderDamaged, RandomGarbage) {
    // The fixed seed repeats the same rounds on each run of a build, so the round number in a
    // failure leads back to its bytes.
    std::mt19937 rng(0x5EED1234u);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    // A byte listed more often is picked more often: '[' stands four times, 'O' three. The pick
    // uses sizeof minus 1 to leave out the closing NUL.
    static const char kPieces[] = "[[[[OOO0123456789;;;;:<<u~~MmABCDPQRSZ$^@?>= c";
    static const char* kWhole[] = {"\x1b[A", "\x1b[<0;5;5M", "\x1b[<35;1;1m", "\x1b[97;5u", "\x1b[57441;2u",
                                   "\x1b[57441;1:3u", "\x1b[200~", "\x1b[201~", "\x1b[?62c", "\x1b[?1u",
                                   "\x1b[M", "\x1b[[", "\x1bO", "\x1b[27;5;13~", "\xc3\xa9", "\xe2\x94\x82"};
    const std::set<uint16_t>& legit = legitimateKeys();
    uint64_t now = 1000;
    for (int round = 0; round < 1500; ++round) {
        TermDecoder d(pick(4) == 0 ? TermFlavor::Linux : TermFlavor::Xterm);
        d.setKitty(pick(2) == 0);
        std::string junk;
        size_t len = 1 + pick(400);
        while (junk.size() < len) {
            uint32_t r = pick(100);
            if (r < 20) junk += '\x1b';
            else if (r < 60) junk += kPieces[pick(sizeof kPieces - 1)];
            else if (r < 68) junk += char(0xC0 + pick(0x38));  // UTF-8 leads
            else if (r < 76) junk += char(0x80 + pick(0x40));  // continuation bytes
            else if (r < 84) junk += kWhole[pick(sizeof kWhole / sizeof kWhole[0])];
            else if (r < 90) junk += std::to_string(rng());
            else if (r < 93) junk += std::string(1 + pick(300), "1;: "[pick(4)]);
            else junk += char(pick(256));
        }
        // A failed ASSERT leaves only this lambda and not the test, so each call is followed by
        // HasFatalFailure(). Shift events and replies are drained without a check.
        auto check = [&](const char* when) {
            ASSERT_LE(d.heldBytes(), TermDecoder::kMaxSequence + 1) << "round " << round << " " << when;
            for (const TermEvent& e : drain(d)) {
                if (e.kind == TermEvent::Key) {
                    EXPECT_TRUE(legit.count(e.key)) << "round " << round << " key " << std::hex << e.key;
                } else if (e.kind == TermEvent::Mouse) {
                    EXPECT_GE(e.column, 1) << "round " << round;
                    EXPECT_GE(e.row, 1) << "round " << round;
                    EXPECT_EQ(e.buttons & ~7, 0) << "round " << round;
                }
            }
        };
        for (size_t at = 0; at < junk.size();) {
            size_t n = 1 + pick(32);
            d.feed(junk.substr(at, n), now);
            at += n;
            // One read in four is followed by 0 to 119 ms, the others by 0 to 4. Ticks are rarer,
            // so feed() often has to notice by itself that a wait is over.
            now += pick(4) == 0 ? pick(120) : pick(5);
            if (pick(8) == 0) d.tick(now);
            check("feeding");
            if (testing::Test::HasFatalFailure()) return;
        }
        d.tick(now + 1000);
        check("after the wait");
        if (testing::Test::HasFatalFailure()) return;
        now += 2000;
        d.feed("a\x1b[A", now);
        d.tick(now + 1000);
        now += 2000;
        // check() has emptied the queue, so these two keys must be all there is, also when the
        // junk opened a paste and did not close it.
        EXPECT_EQ(keysIn(drain(d)), (Keys{kA, kUp})) << "round " << round;
        if (testing::Test::HasFailure()) return;
    }
}
