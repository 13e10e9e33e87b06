/*
 * Feeds the terminal input decoder the bytes that terminals send and compares the key codes, mouse
 * positions, shift flags and replies that come out. The tables go through keysOf(), which gives
 * each row a fresh decoder, one read and a clock moved far ahead, so a row shows the final result
 * but not when it came. Timing, split reads and state kept between keys are tested on a decoder
 * driven by hand with feed(), tick(), hasEvent() and next(). The terminal families use
 * runFamily(), which also puts each form between two other keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/term_input.h"

using kvp::TermDecoder;
using kvp::TermEvent;
using kvp::TermFlavor;

namespace {

// Feeds the bytes, lets every wait run out, and returns the key codes.
std::vector<uint16_t> keysOf(const std::string& bytes, TermFlavor flavor = TermFlavor::Xterm, bool kitty = false) {
    TermDecoder d(flavor);
    d.setKitty(kitty);
    d.feed(bytes, 1000);
    d.tick(100000);
    std::vector<uint16_t> keys;
    while (d.hasEvent()) {
        TermEvent e = d.next();
        if (e.kind == TermEvent::Key) keys.push_back(e.key);
    }
    return keys;
}

// The bytes go in as one read, and the keys must match whole and in order. A literal is split
// where a hex digit follows an escape, as in "\x80" "a", because the digit would otherwise be read
// as part of it.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> keys;
};

void runTable(const std::vector<Case>& cases, TermFlavor flavor = TermFlavor::Xterm, bool kitty = false) {
    for (const Case& c : cases) {
        EXPECT_EQ(keysOf(c.bytes, flavor, kitty), c.keys) << c.what;
    }
}

}  // namespace

// A key code is the scan code in the high byte and the character in the low one, so 'a' and 'A'
// share 0x1E and end in 0x61 and 0x41. Byte 0x0A is Ctrl+J, not Enter, which is 0x0D. The NUL for
// Ctrl+Space is built by count, since a string made from a literal would stop at it and be empty.
TEST(TermDecoder, PlainAndControlCharacters) {
    runTable({
        {"a", "a", {0x1E61}},
        {"A", "A", {0x1E41}},
        {"space", " ", {0x3920}},
        {"1", "1", {0x0231}},
        {"!", "!", {0x0221}},
        {"/", "/", {0x352F}},
        {"Enter", "\r", {0x1C0D}},
        {"Tab", "\t", {0x0F09}},
        {"Backspace DEL", "\x7f", {0x0E08}},
        {"Backspace BS", "\x08", {0x0E08}},
        {"Ctrl+A", "\x01", {0x1E01}},
        {"Ctrl+Z", "\x1a", {0x2C1A}},
        {"Ctrl+C", "\x03", {0x2E03}},
        {"Ctrl+J", "\n", {0x240A}},
        {"Ctrl+Space", std::string(1, '\0'), {0x0300}},
        {"Ctrl+backslash", "\x1c", {0x2B1C}},
        {"several", "ab\r", {0x1E61, 0x3062, 0x1C0D}},
    });
}

// The modifier field is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4, so 2 is Shift, 3 Alt and 5
// Ctrl. Shift+Up keeps the plain code, while function keys change theirs: F1 is 0x3B00, Shift+F1
// 0x5400. In 27;5;13~ the last number is the character, here Enter with Ctrl, hence 0x1C0A.
TEST(TermDecoder, XtermCursorEditingAndFunctionKeys) {
    runTable({
        {"Up", "\x1b[A", {0x4800}},
        {"Down SS3", "\x1bOB", {0x5000}},
        {"Shift+Up", "\x1b[1;2A", {0x4800}},
        {"Ctrl+Up", "\x1b[1;5A", {0x8D00}},
        {"Alt+Up", "\x1b[1;3A", {0x9800}},
        {"Ctrl+Left", "\x1b[1;5D", {0x7300}},
        {"Ctrl+Right", "\x1b[1;5C", {0x7400}},
        {"Home", "\x1b[H", {0x4700}},
        {"Ctrl+Home", "\x1b[1;5H", {0x7700}},
        {"End SS3", "\x1bOF", {0x4F00}},
        {"Ctrl+End", "\x1b[1;5F", {0x7500}},
        {"keypad 5", "\x1b[E", {0x4C00}},
        {"Ins", "\x1b[2~", {0x5200}},
        {"Del", "\x1b[3~", {0x5300}},
        {"Ctrl+Del", "\x1b[3;5~", {0x9300}},
        {"PgUp", "\x1b[5~", {0x4900}},
        {"Ctrl+PgUp", "\x1b[5;5~", {0x8400}},
        {"Ctrl+PgDn", "\x1b[6;5~", {0x7600}},
        {"F1", "\x1bOP", {0x3B00}},
        {"F4", "\x1bOS", {0x3E00}},
        {"Shift+F1", "\x1b[1;2P", {0x5400}},
        {"Ctrl+F1", "\x1b[1;5P", {0x5E00}},
        {"Alt+F1", "\x1b[1;3P", {0x6800}},
        {"Shift+F3 (R)", "\x1b[1;2R", {0x5600}},
        {"old xterm Ctrl+F1", "\x1bO5P", {0x5E00}},
        {"F5", "\x1b[15~", {0x3F00}},
        {"Shift+F5", "\x1b[15;2~", {0x5800}},
        {"F10", "\x1b[21~", {0x4400}},
        {"Alt+F10", "\x1b[21;3~", {0x7100}},
        {"F11", "\x1b[23~", {0x8500}},
        {"F12", "\x1b[24~", {0x8600}},
        {"Shift+F11", "\x1b[23;2~", {0x8700}},
        {"Ctrl+F12", "\x1b[24;5~", {0x8A00}},
        {"Alt+F12", "\x1b[24;3~", {0x8C00}},
        {"Shift+Tab", "\x1b[Z", {0x0F00}},
        {"keypad Enter", "\x1bOM", {0x1C0D}},
        {"keypad 7 application mode", "\x1bOw", {0x4737}},
        {"modifyOtherKeys Ctrl+Enter", "\x1b[27;5;13~", {0x1C0A}},
        {"keys around a sequence", "a\x1b[Ab", {0x1E61, 0x4800, 0x3062}},
    });
}

// rxvt names the modifier by the final character: '^' is Ctrl, '$' Shift and '@' both, where Ctrl
// wins, so 12@ gives 0x5F00, Ctrl+F2. On cursor keys a small letter does it, after '[' for Shift
// and after 'O' for Ctrl. An Esc before the whole sequence is Alt. F13 and F20 become Shift with
// the key ten lower, so 25~ is 0x5600.
TEST(TermDecoder, Vt220RxvtAndTmuxForms) {
    runTable({
        {"VT220 F1", "\x1b[11~", {0x3B00}},
        {"VT220 F4", "\x1b[14~", {0x3E00}},
        {"Home 1~", "\x1b[1~", {0x4700}},
        {"End 4~", "\x1b[4~", {0x4F00}},
        {"rxvt Home", "\x1b[7~", {0x4700}},
        {"rxvt End", "\x1b[8~", {0x4F00}},
        {"rxvt Ctrl+Home", "\x1b[7^", {0x7700}},
        {"rxvt Ctrl+PgUp", "\x1b[5^", {0x8400}},
        {"rxvt Ctrl+F1", "\x1b[11^", {0x5E00}},
        {"rxvt Ctrl+Shift+F2", "\x1b[12@", {0x5F00}},
        {"rxvt Shift+F11", "\x1b[23$", {0x8700}},
        {"rxvt Shift+Del", "\x1b[3$", {0x5300}},
        {"rxvt Shift+Up", "\x1b[a", {0x4800}},
        {"rxvt Ctrl+Up", "\x1bOa", {0x8D00}},
        {"rxvt Ctrl+Left", "\x1bOd", {0x7300}},
        {"rxvt Alt+Up", "\x1b\x1b[A", {0x9800}},
        {"rxvt Alt+F1", "\x1b\x1b[11~", {0x6800}},
        {"F13 is Shift+F3", "\x1b[25~", {0x5600}},
        {"F20 is Shift+F10", "\x1b[34~", {0x5D00}},
        {"tmux Ctrl+Right", "\x1b[1;5C", {0x7400}},
        {"tmux PgDn", "\x1b[6~", {0x5100}},
    });
}

// The same numbers mean other keys than under Xterm: F13 is Shift with the key twelve lower, so
// 25~ is 0x5400 here and 0x5600 there. The bytes alone cannot tell, which is why the decoder is
// given a flavor.
TEST(TermDecoder, LinuxConsoleForms) {
    runTable(
        {
            {"F1", "\x1b[[A", {0x3B00}},
            {"F5", "\x1b[[E", {0x3F00}},
            {"F6", "\x1b[17~", {0x4000}},
            {"Shift+F1 (F13)", "\x1b[25~", {0x5400}},
            {"Shift+F8 (F20)", "\x1b[34~", {0x5B00}},
            {"Home", "\x1b[1~", {0x4700}},
            {"End", "\x1b[4~", {0x4F00}},
            {"keypad 5", "\x1b[G", {0x4C00}},
        },
        TermFlavor::Linux);
}

// Alt clears the character and leaves the scan code: 'x' is 0x2D78 and Alt+X 0x2D00, with or
// without Shift. Digits move to codes of their own, 0x7800 for 1 and 0x8100 for 0. '[' and 'O'
// also begin sequences, so their rows rely on the wait running out. A second Esc is a key, not a
// character with Alt.
TEST(TermDecoder, EscPrefixGivesAlt) {
    runTable({
        {"Alt+X", "\x1bx", {0x2D00}},
        {"Alt+Shift+X", "\x1bX", {0x2D00}},
        {"Alt+Q", "\x1bq", {0x1000}},
        {"Alt+1", "\x1b" "1", {0x7800}},
        {"Alt+0", "\x1b" "0", {0x8100}},
        {"Alt+=", "\x1b=", {0x8300}},
        {"Alt+-", "\x1b-", {0x8200}},
        {"Alt+,", "\x1b,", {0x3300}},
        {"Alt+Enter", "\x1b\r", {0x1C00}},
        {"Alt+Backspace", "\x1b\x7f", {0x0E00}},
        {"Alt+Tab", "\x1b\t", {0xA500}},
        {"Ctrl+Alt+A", "\x1b\x01", {0x1E00}},
        {"Esc Esc", "\x1b\x1b", {0x011B, 0x011B}},
        {"Alt+[ alone", "\x1b[", {0x1A00}},
        {"Alt+O alone", "\x1bO", {0x1800}},
    });
}

TEST(TermDecoder, LoneEscIsDecidedAfterTheWait) {
    TermDecoder d;
    d.feed("\x1b", 1000);
    EXPECT_FALSE(d.hasEvent());
    EXPECT_EQ(d.msUntilDecision(1000), TermDecoder::kEscWaitMs);
    EXPECT_EQ(d.msUntilDecision(1030), TermDecoder::kEscWaitMs - 30);
    // The edge of the wait: one millisecond short, the Esc could still begin a sequence; at
    // exactly kEscWaitMs it becomes a key.
    d.tick(1000 + TermDecoder::kEscWaitMs - 1);
    EXPECT_FALSE(d.hasEvent());
    d.tick(1000 + TermDecoder::kEscWaitMs);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().key, 0x011B);
    // -1 means that nothing is pending, so there is no deadline to wake up for.
    EXPECT_EQ(d.msUntilDecision(2000), -1);

    // The rest of a sequence arriving within the wait completes it.
    d.feed("\x1b[1;", 3000);
    // 20 ms later is within the wait, so this joins the held part and gives Ctrl+Up. Had the first
    // part been given up, '5' and 'A' would be typed.
    d.feed("5A", 3020);
    d.tick(3100);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().key, 0x8D00);
    EXPECT_FALSE(d.hasEvent());

    // An incomplete sequence given up is dropped, and what follows is read.
    d.feed("\x1b[12;", 4000);
    d.tick(4100);
    EXPECT_FALSE(d.hasEvent());
    d.feed("z", 4200);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().key, 0x2C7A);
}

// These characters have no scan code, so the key is the code page 437 byte alone: e acute is
// 0x0082, and Alt leaves it as it is. A character without a place in the code page, such as the
// euro sign E2 82 AC, gives no key.
TEST(TermDecoder, Utf8BecomesCodePage437) {
    runTable({
        {"e acute", "\xc3\xa9", {0x0082}},
        {"u umlaut", "\xc3\xbc", {0x0081}},
        {"sharp s", "\xc3\x9f", {0x00E1}},
        {"pound", "\xc2\xa3", {0x009C}},
        {"box line", "\xe2\x94\x82", {0x00B3}},
        {"not in the code page", "\xe2\x82\xac", {}},
        {"stray continuation byte", "\x80" "a", {0x1E61}},
        {"Alt+e acute", "\x1b\xc3\xa9", {0x0082}},
    });
    // A character split over two reads is one key.
    TermDecoder d;
    d.feed("\xc3", 10);
    EXPECT_FALSE(d.hasEvent());
    d.feed("\xa9", 12);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().key, 0x0082);
}

// The flags come from the modifiers sent with each key, which do not tell the side, so the left
// one is reported. Ctrl and Alt set two bits, a general and a left one; Shift sets just its left
// bit. The last 'x' shows that the flags fall back to 0.
TEST(TermDecoder, ShiftFlagsFollowTheLastKeyWithoutKitty) {
    TermDecoder d;
    d.feed("\x1b[1;5A", 0);
    ASSERT_TRUE(d.hasEvent());
    TermEvent e = d.next();
    EXPECT_EQ(e.shift, kvp::kShiftCtrl | kvp::kShiftLeftCtrl);
    d.feed("\x1b[1;2B", 0);
    EXPECT_EQ(d.next().shift, kvp::kShiftLeft);
    d.feed("\x1bx", 0);
    EXPECT_EQ(d.next().shift, kvp::kShiftAlt | kvp::kShiftLeftAlt);
    d.feed("x", 0);
    EXPECT_EQ(d.next().shift, 0);
}

TEST(TermDecoder, SgrMouseReports) {
    TermDecoder d;
    d.feed("\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;12;6m\x1b[<2;1;2M\x1b[<2;1;2m\x1b[<1;3;3M", 0);
    struct Want {
        int column, row, buttons;
    };
    // Button numbers and the bits given for them differ: 0 is left and gives 1, 2 is right and
    // gives 2, 1 is middle and gives 4. Adding 32 marks movement, so the report at 12;6 still has
    // left held. A small 'm' is a release and leaves 0.
    std::vector<Want> want = {{10, 5, 1}, {12, 6, 1}, {12, 6, 0}, {1, 2, 2}, {1, 2, 0}, {3, 3, 4}};
    for (const Want& w : want) {
        ASSERT_TRUE(d.hasEvent());
        TermEvent e = d.next();
        ASSERT_EQ(e.kind, TermEvent::Mouse);
        EXPECT_EQ(e.column, w.column);
        EXPECT_EQ(e.row, w.row);
        EXPECT_EQ(e.buttons, w.buttons);
    }
    EXPECT_FALSE(d.hasEvent());
    // The wheel scrolls like the cursor keys.
    EXPECT_EQ(keysOf("\x1b[<64;5;5M\x1b[<65;5;5M"), (std::vector<uint16_t>{0x4800, 0x5000}));
    // The back and forward buttons (8, 9) are no left or middle button.
    TermDecoder extra;
    // Judged by their low bits alone, 128 and 129 would be a left and a middle press, so the
    // higher bit has to count. No event comes, not even for the release.
    extra.feed("\x1b[<128;4;4M\x1b[<129;4;4M\x1b[<128;4;4m", 0);
    EXPECT_FALSE(extra.hasEvent());
}

// The Linux console sends one sequence per key whatever is held; the
// console's shift state adds the modifiers.
TEST(TermDecoder, ConsoleShiftStateAddsModifiers) {
    const uint16_t ctrl = kvp::kShiftCtrl | kvp::kShiftLeftCtrl, alt = kvp::kShiftAlt | kvp::kShiftLeftAlt,
                   shift = kvp::kShiftLeft;
    // 'key' is what the bytes alone gave, 'flags' what is held. Plain cursor, editing and function
    // keys change, as Shift+F9 does from 0x4300 to 0x5C00. Codes that already carry a modifier do
    // not: 0x7300 stays with Ctrl and Alt held, and 0x5400 from F13 is not shifted again. Letters
    // stay as the bytes gave them.
    struct Row {
        const char* what;
        uint16_t key, flags, want;
    } rows[] = {
        {"Ctrl+Left", 0x4B00, ctrl, 0x7300},
        {"Ctrl+Right", 0x4D00, ctrl, 0x7400},
        {"Ctrl+Home", 0x4700, ctrl, 0x7700},
        {"Ctrl+PgDn", 0x5100, ctrl, 0x7600},
        {"Alt+Up", 0x4800, alt, 0x9800},
        {"Ctrl+Del", 0x5300, ctrl, 0x9300},
        {"Shift+F9", 0x4300, shift, 0x5C00},
        {"Ctrl+F1", 0x3B00, ctrl, 0x5E00},
        {"Alt+F12", 0x8600, alt, 0x8C00},
        {"Ctrl+Enter", 0x1C0D, ctrl, 0x1C0A},
        {"Shift+Tab", 0x0F09, shift, 0x0F00},
        {"Shift+Left stays", 0x4B00, shift, 0x4B00},
        {"nothing held", 0x4B00, 0, 0x4B00},
        {"a letter stays", 0x1E61, ctrl, 0x1E61},
        {"Ctrl+A stays", 0x1E01, ctrl, 0x1E01},
        {"Esc stays", 0x011B, alt, 0x011B},
        {"already modified", 0x7300, ctrl | alt, 0x7300},
        {"Shift+F1 from F13 stays", 0x5400, shift, 0x5400},
    };
    for (const Row& r : rows) EXPECT_EQ(kvp::withConsoleModifiers(r.key, r.flags), r.want) << r.what;
}

// A report is the key code with an optional shifted code, then 1 plus the modifier bits with an
// event type, then the text. 97:65;2u takes 'A' from the shifted code; 97;65u gives it too, as 65
// - 1 is 64, the Caps Lock bit. Event type 2, a repeat, gives a key and 3, a release, none. The
// final character matters: 13u is Enter, 13~ is F3.
TEST(TermDecoder, KittyKeys) {
    runTable(
        {
            {"a", "\x1b[97u", {0x1E61}},
            {"Shift+a with shifted key", "\x1b[97:65;2u", {0x1E41}},
            {"Shift+1 with shifted key", "\x1b[49:33;2u", {0x0221}},
            {"Shift+a without shifted key", "\x1b[97;2u", {0x1E41}},
            {"text field wins", "\x1b[97;1;233u", {0x0082}},
            {"Caps Lock", "\x1b[97;65u", {0x1E41}},
            {"Ctrl+A", "\x1b[97;5u", {0x1E01}},
            {"Alt+X", "\x1b[120;3u", {0x2D00}},
            {"Alt+1", "\x1b[49;3u", {0x7800}},
            {"Ctrl+2", "\x1b[50;5u", {0x0300}},
            {"Enter", "\x1b[13u", {0x1C0D}},
            {"Ctrl+Enter", "\x1b[13;5u", {0x1C0A}},
            {"Alt+Enter", "\x1b[13;3u", {0x1C00}},
            {"Esc", "\x1b[27u", {0x011B}},
            {"Shift+Tab", "\x1b[9;2u", {0x0F00}},
            {"Ctrl+Tab", "\x1b[9;5u", {0x9400}},
            {"Backspace", "\x1b[127u", {0x0E08}},
            {"release ignored", "\x1b[97;1:3u", {}},
            {"repeat counts", "\x1b[97;1:2u", {0x1E61}},
            {"Ctrl+Up", "\x1b[1;5A", {0x8D00}},
            {"Up release", "\x1b[1;1:3A", {}},
            {"Del", "\x1b[3~", {0x5300}},
            {"Del release", "\x1b[3;1:3~", {}},
            {"F3", "\x1b[13~", {0x3D00}},
            {"Ctrl+F3", "\x1b[13;5~", {0x6000}},
            {"keypad 0", "\x1b[57399u", {0x5230}},
            {"keypad Enter", "\x1b[57414u", {0x1C0D}},
            {"keypad Home", "\x1b[57423u", {0x4700}},
            {"modifier key alone", "\x1b[57441;2u", {}},
            {"media key", "\x1b[57428u", {}},
        },
        TermFlavor::Xterm, true);
}

TEST(TermDecoder, KittyShiftFlagsAreReal) {
    TermDecoder d;
    d.setKitty(true);
    // Returns the flags of the Shift events and drops the other events. The decoder is shared, so
    // each step builds on the keys that earlier ones left held, and the order of the checks
    // matters.
    auto shiftEvents = [&](const std::string& bytes) {
        d.feed(bytes, 0);
        std::vector<uint16_t> out;
        while (d.hasEvent()) {
            TermEvent e = d.next();
            if (e.kind == TermEvent::Shift) out.push_back(e.shift);
        }
        return out;
    };
    using V = std::vector<uint16_t>;
    // Both Shift keys down: both bits, then each goes with its key.
    EXPECT_EQ(shiftEvents("\x1b[57441;2u"), V{kvp::kShiftLeft});
    EXPECT_EQ(shiftEvents("\x1b[57447;2u"), V{kvp::kShiftLeft | kvp::kShiftRight});
    // The modifier field still says 2, Shift held, because the right key is down; the key code
    // tells which side to clear. V{0} in the next check is one event with no flags, not an empty
    // list.
    EXPECT_EQ(shiftEvents("\x1b[57441;2:3u"), V{kvp::kShiftRight});
    EXPECT_EQ(shiftEvents("\x1b[57447;1:3u"), V{0});
    // An Alt tap and a Ctrl tap.
    EXPECT_EQ(shiftEvents("\x1b[57443;3u\x1b[57443;1:3u"), (V{kvp::kShiftAlt | kvp::kShiftLeftAlt, 0}));
    EXPECT_EQ(shiftEvents("\x1b[57448;5u\x1b[57448;1:3u"), (V{kvp::kShiftCtrl, 0}));
    // A key carries the flags held with it.
    d.feed("\x1b[57442;5u\x1b[97;5u", 0);
    TermEvent e;
    // Left Ctrl going down gives a Shift event of its own, so the loop skips ahead to the key.
    do {
        ASSERT_TRUE(d.hasEvent());
        e = d.next();
    } while (e.kind != TermEvent::Key);
    EXPECT_EQ(e.key, 0x1E01);
    EXPECT_EQ(e.shift, kvp::kShiftCtrl | kvp::kShiftLeftCtrl);
    // Caps Lock pressed alone types nothing, but its light shows at once.
    EXPECT_EQ(shiftEvents("\x1b[57358;69u"), (V{kvp::kShiftCtrl | kvp::kShiftLeftCtrl | kvp::kShiftCapsLock}));
    // Ctrl is still down from the step above, as its release was not sent. 69 is 1 + 4 + 64, Ctrl
    // with Caps Lock, and 5 is 1 + 4, so only the Caps Lock flag goes.
    EXPECT_EQ(shiftEvents("\x1b[57358;5u"), (V{kvp::kShiftCtrl | kvp::kShiftLeftCtrl}));
    // A key report without Ctrl clears a Ctrl whose release was missed.
    d.feed("\x1b[98u", 0);
    while (d.hasEvent()) e = d.next();
    EXPECT_EQ(e.shift, 0);
    EXPECT_EQ(d.shiftFlags(), 0);

    // Right Alt held, a key report says Alt is up (its release was missed):
    // a later Left Alt tap ends with Alt up, not held by the stale right side.
    shiftEvents("\x1b[57449;3u\x1b[98u");
    EXPECT_EQ(shiftEvents("\x1b[57443;3u\x1b[57443;1:3u"), (V{kvp::kShiftAlt | kvp::kShiftLeftAlt, 0}));
}

TEST(TermDecoder, TerminalRepliesAreNotKeys) {
    TermDecoder d;
    d.feed("\x1b[?1u\x1b[?62;22c", 0);
    ASSERT_TRUE(d.hasEvent());
    TermEvent e = d.next();
    EXPECT_EQ(e.kind, TermEvent::KittyReply);
    EXPECT_EQ(e.value, 1);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().kind, TermEvent::DeviceReply);
    EXPECT_FALSE(d.hasEvent());
    EXPECT_EQ(keysOf("\x1b[>1;10;0c\x1b[?1;2$y"), std::vector<uint16_t>{});
}

TEST(TermDecoder, BiosCharKeyTable) {
    EXPECT_EQ(kvp::biosCharKey('z', 0), 0x2C7A);
    EXPECT_EQ(kvp::biosCharKey('z', kvp::kModAlt), 0x2C00);
    // Ctrl keeps the letter's scan code: Ctrl+M has the character 0x0D like Enter, but 0x320D is
    // not Enter's 0x1C0D.
    EXPECT_EQ(kvp::biosCharKey('m', kvp::kModCtrl), 0x320D);
    EXPECT_EQ(kvp::biosCharKey('/', kvp::kModAlt), 0x3500);
    EXPECT_EQ(kvp::biosCharKey('*', kvp::kModAlt), 0x3700);
    EXPECT_EQ(kvp::biosCharKey(0x82, kvp::kModAlt), 0x0082);
}

// ---------------------------------------------------------------------------
// Each terminal family's keys, in every form the family sends them: with the
// cursor and keypad keys in normal mode and in application mode (which the
// machine switches on while it owns the terminal, so that st sends its
// editing keys as VT220 keys), and Alt as an Esc prefix.

namespace {

struct KeyForms {
    const char* key;
    uint16_t bios;
    std::vector<std::string> forms;
};

void runFamily(const char* family, const std::vector<KeyForms>& keys, TermFlavor flavor = TermFlavor::Xterm) {
    for (const KeyForms& k : keys) {
        for (const std::string& form : k.forms) {
            // Alone, and between two keys read in the same batch.
            EXPECT_EQ(keysOf(form, flavor), std::vector<uint16_t>{k.bios}) << family << " " << k.key;
            // Between 'a' and 'b' the form has to be recognised without a wait to end it, and must
            // not take the 'b' as part of itself.
            EXPECT_EQ(keysOf("a" + form + "b", flavor), (std::vector<uint16_t>{0x1E61, k.bios, 0x3062}))
                << family << " " << k.key << " between keys";
        }
    }
}

}  // namespace

// The 8-bit forms are the letter with its top bit set: 0xE3 is 'c' (0x63) plus 0x80. Capital and
// small letters share an Alt code, so 0xC1 and 0xE1 both give 0x1E00. Esc P is Alt+Shift+P here,
// although it also begins the replies fed in CursorStyleReplyIsNoKey.
TEST(TermKeyFamilies, Xterm) {
    runFamily("xterm", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Down", 0x5000, {"\x1b[B", "\x1bOB"}},
        {"Right", 0x4D00, {"\x1b[C", "\x1bOC"}},
        {"Left", 0x4B00, {"\x1b[D", "\x1bOD"}},
        {"Home", 0x4700, {"\x1b[H", "\x1bOH"}},
        {"End", 0x4F00, {"\x1b[F", "\x1bOF"}},
        {"keypad 5", 0x4C00, {"\x1b[E", "\x1bOE"}},
        {"Ins", 0x5200, {"\x1b[2~"}},
        {"Del", 0x5300, {"\x1b[3~"}},
        {"PgUp", 0x4900, {"\x1b[5~"}},
        {"PgDn", 0x5100, {"\x1b[6~"}},
        {"Shift+Del", 0x5300, {"\x1b[3;2~"}},
        {"Ctrl+Ins", 0x9200, {"\x1b[2;5~"}},
        {"Ctrl+Del", 0x9300, {"\x1b[3;5~"}},
        {"Ctrl+Home", 0x7700, {"\x1b[1;5H"}},
        {"Ctrl+End", 0x7500, {"\x1b[1;5F"}},
        {"Ctrl+Up", 0x8D00, {"\x1b[1;5A"}},
        {"Alt+Left", 0x9B00, {"\x1b[1;3D"}},
        {"F1", 0x3B00, {"\x1bOP"}},
        {"F4", 0x3E00, {"\x1bOS"}},
        {"F5", 0x3F00, {"\x1b[15~"}},
        {"Shift+F1", 0x5400, {"\x1b[1;2P"}},
        {"Ctrl+F10", 0x6700, {"\x1b[21;5~"}},
        {"keypad +", 0x4E2B, {"\x1bOk"}},
        {"keypad -", 0x4A2D, {"\x1bOm"}},
        {"keypad *", 0x372A, {"\x1bOj"}},
        {"keypad /", 0x352F, {"\x1bOo"}},
        {"keypad Enter", 0x1C0D, {"\r", "\x1bOM"}},
        // Alt+C: Esc-prefixed, and with the eighth bit set in an 8-bit locale.
        {"Alt+C", 0x2E00, {"\x1b" "c", "\xe3"}},
        {"Alt+A", 0x1E00, {"\x1b" "a", "\xe1", "\xc1"}},
        {"Alt+Z", 0x2C00, {"\x1bz", "\xfa"}},
        {"Alt+Shift+P", 0x1900, {"\x1bP"}},
    });
}

// Case and introducer both matter: Esc[A is Up, Esc[a Shift+Up and EscOa Ctrl+Up. EscOx is keypad
// 8, while Esc x without the 'O' is Alt+X.
TEST(TermKeyFamilies, Urxvt) {
    runFamily("urxvt", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Left", 0x4B00, {"\x1b[D", "\x1bOD"}},
        {"Home", 0x4700, {"\x1b[7~"}},
        {"End", 0x4F00, {"\x1b[8~"}},
        {"Ins", 0x5200, {"\x1b[2~"}},
        {"Del", 0x5300, {"\x1b[3~"}},
        {"Shift+Up", 0x4800, {"\x1b[a"}},
        {"Ctrl+Up", 0x8D00, {"\x1bOa"}},
        {"Ctrl+Right", 0x7400, {"\x1bOc"}},
        {"Shift+Del", 0x5300, {"\x1b[3$"}},
        {"Ctrl+Del", 0x9300, {"\x1b[3^"}},
        {"Ctrl+Home", 0x7700, {"\x1b[7^"}},
        {"Ctrl+End", 0x7500, {"\x1b[8^"}},
        {"Alt+Up", 0x9800, {"\x1b\x1b[A", "\x1b\x1bOA"}},
        {"F1", 0x3B00, {"\x1b[11~"}},
        {"Shift+F3", 0x5600, {"\x1b[25~"}},
        {"Ctrl+F1", 0x5E00, {"\x1b[11^"}},
        {"keypad 8", 0x4838, {"\x1bOx"}},
        {"Alt+X", 0x2D00, {"\x1bx"}},
    });
}

// Several forms differ by little: Esc[P is Del but EscOP is F1, and Esc[4h, Esc[4l and Esc[4~ are
// Ins, Shift+Ins and End. Esc[M for Ctrl+Del is also how an old mouse report begins, so the 'b'
// that runFamily() puts after it must stay a key and not be taken as report data.
TEST(TermKeyFamilies, St) {
    // Without keypad application mode st sends the editing sequences of a
    // terminal for its editing keys; with it, VT220 keys.
    runFamily("st", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Home", 0x4700, {"\x1b[H", "\x1b[1~"}},
        {"End", 0x4F00, {"\x1b[4~"}},
        {"Del", 0x5300, {"\x1b[P", "\x1b[3~"}},
        {"Ins", 0x5200, {"\x1b[4h", "\x1b[2~"}},
        {"Shift+Ins", 0x5200, {"\x1b[4l", "\x1b[2;2~"}},
        {"Ctrl+Ins", 0x9200, {"\x1b[L", "\x1b[2;5~"}},
        {"Shift+Del", 0x5300, {"\x1b[2K", "\x1b[3;2~"}},
        {"Ctrl+Del", 0x9300, {"\x1b[M", "\x1b[3;5~"}},
        {"Shift+Home", 0x4700, {"\x1b[2J", "\x1b[1;2H"}},
        {"Shift+End", 0x4F00, {"\x1b[K", "\x1b[1;2F"}},
        {"Ctrl+End", 0x7500, {"\x1b[J", "\x1b[1;5F"}},
        {"PgDn", 0x5100, {"\x1b[6~"}},
        {"F1", 0x3B00, {"\x1bOP"}},
        {"Shift+F1", 0x5400, {"\x1b[1;2P"}},
        {"F12", 0x8600, {"\x1b[24~"}},
        {"keypad Enter", 0x1C0D, {"\x1bOM"}},
        {"Alt+X", 0x2D00, {"\x1bx"}},
    });
}

// Alt+F4 has 3 in the modifier field and 'S' for F4. Its code is Alt+F1's 0x6800 plus three,
// 0x6B00.
TEST(TermKeyFamilies, Vte) {
    runFamily("VTE", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Home", 0x4700, {"\x1b[H", "\x1bOH"}},
        {"End", 0x4F00, {"\x1b[F", "\x1bOF"}},
        {"Ins", 0x5200, {"\x1b[2~"}},
        {"Del", 0x5300, {"\x1b[3~"}},
        {"Ctrl+Del", 0x9300, {"\x1b[3;5~"}},
        {"Ctrl+PgUp", 0x8400, {"\x1b[5;5~"}},
        {"Ctrl+Left", 0x7300, {"\x1b[1;5D"}},
        {"F1", 0x3B00, {"\x1bOP"}},
        {"Alt+F4", 0x6B00, {"\x1b[1;3S"}},
        {"keypad -", 0x4A2D, {"\x1bOm"}},
        {"Alt+X", 0x2D00, {"\x1bx"}},
    });
}

// Needs the Linux flavor, since 25~ would be Shift+F3 under Xterm.
TEST(TermKeyFamilies, LinuxConsole) {
    runFamily("Linux console", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Home", 0x4700, {"\x1b[1~"}},
        {"End", 0x4F00, {"\x1b[4~"}},
        {"Ins", 0x5200, {"\x1b[2~"}},
        {"Del", 0x5300, {"\x1b[3~"}},
        {"keypad 5", 0x4C00, {"\x1b[G"}},
        {"F1", 0x3B00, {"\x1b[[A"}},
        {"F5", 0x3F00, {"\x1b[[E"}},
        {"F6", 0x4000, {"\x1b[17~"}},
        {"Shift+F1", 0x5400, {"\x1b[25~"}},
        {"Alt+X", 0x2D00, {"\x1bx"}},
    }, TermFlavor::Linux);
}

// Home and End come either as numbered keys or after 'O', and both forms must end in the same
// code.
TEST(TermKeyFamilies, TmuxAndScreen) {
    runFamily("tmux/screen", {
        {"Up", 0x4800, {"\x1b[A", "\x1bOA"}},
        {"Home", 0x4700, {"\x1b[1~", "\x1bOH"}},
        {"End", 0x4F00, {"\x1b[4~", "\x1bOF"}},
        {"Del", 0x5300, {"\x1b[3~"}},
        {"Ctrl+Del", 0x9300, {"\x1b[3;5~"}},
        {"Ctrl+Right", 0x7400, {"\x1b[1;5C"}},
        {"F1", 0x3B00, {"\x1bOP"}},
        {"Shift+F1", 0x5400, {"\x1b[1;2P"}},
        {"F10", 0x4400, {"\x1b[21~"}},
        {"keypad 8", 0x4838, {"\x1bOx"}},
        {"Alt+X", 0x2D00, {"\x1bx"}},
    });
}

TEST(TermDecoder, EighthBitMetaOnlyWhereNoTextIsMeant) {
    runTable({
        // UTF-8 text stays text: e acute, and Alt with it as Esc-prefixed.
        {"e acute", "\xc3\xa9", {0x0082}},
        {"Alt+e acute", "\x1b\xc3\xa9", {0x0082}},
        // A lead byte that a continuation byte follows is broken text, never Alt.
        {"cut character", "\xe3\x81" "a", {0x1E61}},
        // Only letters: 8-bit digits and signs are continuation bytes of text.
        {"8-bit 1", "\xb1", {}},
        {"8-bit @", "\xc0", {}},
    });
    // The letter waits for its wait, since a continuation byte may follow.
    TermDecoder d;
    d.feed("\xe3", 10);
    EXPECT_FALSE(d.hasEvent());
    d.feed("\xa3", 12);
    EXPECT_FALSE(d.hasEvent()) << "U+00E3 has no code page 437 form";
    d.feed("\xe3", 100);
    // At the end of the wait, with no byte after it, 0xE3 is taken as Alt with a letter: without
    // the top bit it is 0x63, 'c', so the code is 0x2E00.
    d.tick(100 + TermDecoder::kEscWaitMs);
    ASSERT_TRUE(d.hasEvent());
    EXPECT_EQ(d.next().key, 0x2E00);
}

// The reply is Esc P, then 1$r, the setting "2 q" and the end mark, Esc with a backslash. The
// number before the 'q' becomes the event's value.
TEST(TermDecoder, CursorStyleReplyIsNoKey) {
    TermDecoder d;
    d.feed("\x1bP1$r2 q\x1b\\", 0);
    ASSERT_TRUE(d.hasEvent());
    TermEvent e = d.next();
    EXPECT_EQ(e.kind, TermEvent::CursorStyleReply);
    EXPECT_EQ(e.value, 2);
    EXPECT_FALSE(d.hasEvent());

    // Split over reads, with keys around it.
    TermDecoder s;
    s.feed("a\x1bP1$", 0);
    // The cut falls inside the end mark: the Esc at 10 is held until the backslash comes at 20,
    // and must not be given as an Esc key or as Alt with the backslash.
    s.feed("r0 q\x1b", 10);
    s.feed("\\b", 20);
    std::vector<int> kinds, values;
    while (s.hasEvent()) {
        TermEvent x = s.next();
        kinds.push_back(x.kind);
        // Keys and replies keep their number in different fields, so the one that fits the kind is
        // taken.
        values.push_back(x.kind == TermEvent::Key ? x.key : x.value);
    }
    EXPECT_EQ(kinds, (std::vector<int>{TermEvent::Key, TermEvent::CursorStyleReply, TermEvent::Key}));
    EXPECT_EQ(values, (std::vector<int>{0x1E61, 0, 0x3062}));

    // How far the bytes match decides what becomes of them. Once 1$r has been read they are a
    // reply, so one cut short or too long is dropped and the 600 'x' are not typed. Esc P 1 and
    // Esc P 1$x do not get that far, so the held bytes are given back as keys, starting with
    // Alt+Shift+P. An Esc that does not end the reply starts a new sequence.
    runTable({
        {"request refused", "\x1bP0$r\x1b\\" "a", {0x1E61}},
        {"another setting", "\x1bP1$r0;1m\x1b\\" "a", {0x1E61}},
        {"capability reply", "\x1bP1+r544e=787465726d\x1b\\" "a", {0x1E61}},
        {"broken by an Esc", "\x1bP1$r2 q\x1b[A", {0x4800}},
        {"cut at the end", "a\x1bP1$r2 ", {0x1E61}},
        {"too long", "\x1bP1$r" + std::string(600, 'x') + "\x1b\\" "a", {0x1E61}},
        {"Alt+Shift+P then a digit", "\x1bP" "1", {0x1900, 0x0231}},
        {"Alt+Shift+P then $", "\x1bP1$x", {0x1900, 0x0231, 0x0524, 0x2D78}},
    });
}
