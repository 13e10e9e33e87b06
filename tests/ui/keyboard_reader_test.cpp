/*
 * Checks how the keyboard reader turns raw key words, shift flags and mouse clicks into the codes
 * its callers get, and what it does while it waits. A test scripts its fixture's machine with
 * keys, pauses and resizes, and a read works through that script. Callbacks such as clock,
 * screenSaver and mouseKey are set before the read, because the reader calls them during its
 * waits. The outcome is then checked in the returned code, in callback counters and in the
 * simulated screen. A wait with nothing left in the script throws kvp::ScriptEnded, which the
 * ASCII table test uses to look at the screen in mid-wait.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiFixture;

TEST(KeyboardReader, CharactersLoseTheirScanCodeControlKeysKeepIt) {
    UiFixture f;
    // The high byte is the scan code, the low byte the character: 1E61h comes back as 0061h. A low
    // byte of E0h is a prefix only beside a scan code, so 48E0h becomes kKeyUp while 00E0h stays a
    // character.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x1E61, 0x0061}, {0x2D58, 0x0058}, {0x3920, 0x0020}, {kKeyEnter, kKeyEnter},
        {kKeyTab, kKeyTab}, {kKeyEsc, kKeyEsc}, {kKeyBackspace, kKeyBackspace},
        {0x48E0, kKeyUp},      // grey cursor key with its E0h prefix
        {0xE00D, kKeyEnter},   // grey Enter
        {0x00E0, 0x00E0},      // the character E0h typed on the keypad
        {kKeyF1, kKeyF1},
    };
    // The whole script is queued before the first read, so a key swallowed or doubled would shift
    // every later comparison.
    for (auto [in, out] : cases) f.machine.pushKey(in);
    for (auto [in, out] : cases) EXPECT_EQ(f.read(), out) << std::hex << in;
}

TEST(KeyboardReader, InsertIsNeverReturned) {
    UiFixture f;
    // Blanks row 25 first; the second half below relies on this when it expects three blanks
    // there.
    f.screen.clearScreen(0x07);
    f.machine.pushKey(kKeyIns, kvp::kShiftInsert);
    f.machine.pushKey('a', kvp::kShiftInsert);
    // One call passes over Insert and goes on to the next key, yet still acts on the flags that
    // came with it: indicator and cursor change.
    EXPECT_EQ(f.keyboard.readKey(true, true, {}), 'a');
    EXPECT_EQ(f.machine.line(25).substr(70, 3), "INS") << "the full indicator shows INS";
    int a, b;
    f.machine.getCursorShape(a, b);
    EXPECT_EQ(a, 1) << "block cursor for Insert on";

    UiFixture g;
    g.screen.clearScreen(0x07);
    g.machine.pushKey(kKeyIns, kvp::kShiftInsert);
    g.machine.pushKey('b', kvp::kShiftInsert);
    EXPECT_EQ(g.read(), 'b');
    EXPECT_EQ(g.machine.line(25).substr(70, 3), "   ") << "only the lock letter without full indicator";
}

TEST(KeyboardReader, ShiftBitsFollowTheLettersCase) {
    struct Case {
        uint16_t key;
        uint16_t flags;
        bool shifted;
    };
    // The expected value is upper case XOR Caps Lock: "A" typed with Caps Lock on needs no Shift.
    // The last row pairs "A" with scan code 02h to show that the character decides, not the scan
    // code.
    const Case cases[] = {
        {0x1E41, 0, true},                       // "A"
        {0x1E61, 0, false},                      // "a"
        {0x1E61, kvp::kShiftCapsLock, true},     // "a" with Caps Lock
        {0x1E41, kvp::kShiftCapsLock, false},
        {0x0241, 0, true},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps the flags of the previous key out of the result.
        UiFixture f;
        f.machine.pushKey(c.key, c.flags);
        f.read();
        // Shifted means that both low bits are set; one bit alone would count as not shifted here.
        EXPECT_EQ((f.keyboard.lastShiftFlags() & 3) == 3, c.shifted) << std::hex << c.key << " " << c.flags;
    }
}

TEST(KeyboardReader, IdleCallbackOncePerSecondWithoutSpinning) {
    UiFixture f;
    f.machine.setTime(10, 0, 0);
    // Starts just past a full second. The wait then runs from 10:00:00.1 to 10:00:03.6 and crosses
    // three second changes, hence three calls.
    f.machine.advance(100);
    f.machine.pushWait(3500);
    f.machine.pushKey('z');
    int calls = 0;
    EXPECT_EQ(f.keyboard.readKey(false, false, [&] { ++calls; }), 'z');
    EXPECT_EQ(calls, 3);
    // Three second changes and the key need about four waits, so 8 leaves some room, while a
    // polling loop would go far beyond it.
    EXPECT_LE(f.machine.waits(), 8) << "the reader blocks until the next second";
}

TEST(KeyboardReader, GetKeyPassesTheClockOnlyInModesZeroAndOne) {
    for (int mode : {0, 1, 2, 4}) {
        UiFixture f;
        int ticks = 0;
        f.keyboard.clock = [&] { ++ticks; };
        // 2.5 seconds cross at least two second changes from any starting time, so a clock that is
        // passed on must tick before the key.
        f.machine.pushWait(2500);
        f.machine.pushKey('q');
        uint16_t k = f.keyboard.getKey(mode);
        // Bit 0 of the mode asks for upper case: mode 1 gives 'Q', modes 0, 2 and 4 give 'q'.
        EXPECT_EQ(k, (mode & 1) ? 'Q' : 'q');
        EXPECT_EQ(ticks > 0, mode < 2) << "mode " << mode;
    }
}

TEST(KeyboardReader, RowCountChangeIsReportedWhenAsked) {
    UiFixture f;
    f.keyboard.watchRows = true;
    f.machine.pushWait(100);
    f.machine.pushResize(30);
    EXPECT_EQ(f.read(), kKeyRowsChanged);
    // The key code carries no row count, so the new one is asked from the screen after
    // syncGeometry().
    f.screen.syncGeometry();
    EXPECT_EQ(f.screen.rows(), 30);
    // Pushed only after the report: the next read must give this key and not report the same
    // change again.
    f.machine.pushKey('a');
    EXPECT_EQ(f.read(), 'a');

    UiFixture g;  // not asked: the key comes
    g.machine.pushWait(100);
    g.machine.pushResize(30);
    // Gives the reader one more wait after the resize, in which a wrong report could still come up
    // before the key.
    g.machine.pushWait(100);
    g.machine.pushKey('a');
    EXPECT_EQ(g.read(), 'a');
}

TEST(KeyboardReader, TitleBoxClosesAfterFiveIdleSecondsOrAtTheFirstKey) {
    UiFixture f;
    int closed = 0;
    uint64_t closedAt = 0;
    f.keyboard.firstRun = true;
    f.keyboard.closeTitleBox = [&] { ++closed; closedAt = f.machine.elapsedMs(); };
    // The pause outlasts the five seconds. If only the key closed the box, closedAt would be about
    // 8000 and fail the upper bound.
    f.machine.pushWait(8000);
    f.machine.pushKey('a');
    f.read();
    // Still one after the key has arrived too: the time limit and the first key must not both
    // close the box.
    EXPECT_EQ(closed, 1);
    EXPECT_GE(closedAt, 4000u);
    EXPECT_LE(closedAt, 6000u);
    EXPECT_FALSE(f.keyboard.firstRun);

    UiFixture g;
    int gclosed = 0;
    g.keyboard.firstRun = true;
    g.keyboard.closeTitleBox = [&] { ++gclosed; };
    // One second is short of the limit, so here it is the key that closes the box.
    g.machine.pushWait(1000);
    g.machine.pushKey('a');
    g.read();
    EXPECT_EQ(gclosed, 1);
    EXPECT_FALSE(g.keyboard.firstRun);
}

TEST(KeyboardReader, ScreenSaverByIdleTimeAndByBothShiftKeys) {
    struct Case {
        int minutes;
        bool bothShift;
        int idleMs;
        int runs;
    };
    // Minutes against milliseconds: 1 minute is 60000, so 61000 starts the saver and 30000 does
    // not. A setting of 0 turns off both ways, even after ten idle minutes.
    const Case cases[] = {
        {1, false, 61000, 1},
        {1, false, 30000, 0},
        {2, true, 500, 1},     // both Shift keys start it at once
        {0, true, 500, 0},     // Screen Save 0: nothing
        {0, false, 600000, 0},
    };
    for (const auto& c : cases) {
        UiFixture f;
        f.settings[kScreenSave] = int16_t(c.minutes);
        f.pattern();
        // The saver callback clears the screen, so finding these cells again afterwards proves
        // that the reader put them back.
        auto before = f.cells();
        int runs = 0;
        f.keyboard.screenSaver = [&] {
            ++runs;
            f.screen.clearScreen(0x00);
            // Lets go of both Shift keys. Left down, they could start the saver again, and the
            // count would not stay at 1.
            f.machine.setShiftFlags(0);
        };
        if (c.bothShift) f.machine.setShiftFlags(kvp::kShiftLeft | kvp::kShiftRight);
        f.machine.pushWait(c.idleMs);
        f.machine.pushKey('k');
        EXPECT_EQ(f.read(), 'k');
        EXPECT_EQ(runs, c.runs) << c.minutes << " " << c.bothShift << " " << c.idleMs;
        if (runs) {
            // The indicator cells are drawn over; the rest comes back.
            auto now = f.cells();
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + 24 * 80, before.begin()));
        }
    }
}

TEST(KeyboardReader, BothShiftKeysHeldAfterTheSaverStillBlock) {
    // The saver returns at once and both Shift keys stay down: the reader
    // starts it again, but only after a wait each time.
    UiFixture f;
    f.settings[kScreenSave] = 1;
    int runs = 0;
    f.keyboard.screenSaver = [&] {
        // This saver uses up no time, so a reader that restarted it without waiting would loop
        // forever; the throw turns that into a failure.
        if (++runs > 50) throw std::runtime_error("the reader spins");
    };
    f.machine.setShiftFlags(kvp::kShiftLeft | kvp::kShiftRight);
    f.machine.pushWait(3000);
    f.machine.pushKey('k');
    EXPECT_EQ(f.read(), 'k');
    EXPECT_GE(runs, 1);
    // Every start has to be paid for by at least one wait.
    EXPECT_LE(runs, f.machine.waits());
}

TEST(KeyboardReader, MouseKeysThroughTheMouseHook) {
    UiFixture f;
    std::vector<uint16_t> clicks = {'F', kKeyMouseSelect};
    std::vector<int> contexts;
    f.keyboard.mouseContext = 7;
    f.keyboard.mouseKey = [&](int ctx) -> uint16_t {
        contexts.push_back(ctx);
        // 0 tells the reader that there is no click.
        if (clicks.empty()) return 0;
        uint16_t k = clicks.front();
        clicks.erase(clicks.begin());
        return k;
    };
    EXPECT_EQ(f.keyboard.getKey(0), 'f') << "an upper-case letter from the mouse is lowered";
    EXPECT_EQ(f.keyboard.lastShiftFlags(), 0);
    EXPECT_EQ(f.keyboard.mouseContext, 0) << "Get key resets the context";
    EXPECT_EQ(contexts.front(), 7);
    f.machine.setShiftFlags(kvp::kShiftAlt);
    // Assigning replaces whatever the queue still holds, so the next read gets 'x' first.
    clicks = {'x'};
    EXPECT_EQ(f.read(), kKeyAltX) << "a click with Alt held counts as Alt";

    // The modifier goes down in the same wait as the click: the flags at the
    // click decide, not those the reader saw before.
    struct Case {
        uint16_t shift;
        uint16_t click, expect;
    };
    const Case cases[] = {
        {kvp::kShiftCtrl, kKeyHome, kKeyCtrlHome},
        {kvp::kShiftAlt, 'q', kKeyAltQ},
        {0, 'q', 'q'},
    };
    for (const auto& c : cases) {
        UiFixture g;
        bool given = false;
        g.keyboard.mouseKey = [&](int) -> uint16_t {
            if (given) return 0;
            given = true;
            g.machine.setShiftFlags(c.shift);
            return c.click;
        };
        EXPECT_EQ(g.read(), c.expect) << std::hex << c.shift << " " << c.click;
    }
}

TEST(KeyboardReader, IndicatorOverTheSavedCells) {
    UiFixture f;
    f.screen.clearScreen(0x1E);
    f.screen.writeText(70, 25, "abcdefghijk", 0x1E);
    // Must follow writeText: these saved cells are what drawIndicator shows wherever no flag
    // covers them.
    f.screen.saveIndicator();
    struct Case {
        uint16_t flags;
        const char* shown;
    };
    // INS, CL, NL and SL have fixed places. With a Shift key down the first cell shows 18h, and in
    // the third row CL and NL stay hidden, while the fourth still shows SL. The literals are split
    // after "\x18" because the hex escape would otherwise take in the following b, c, d, e and f.
    const Case cases[] = {
        {0, "abcdefghijk"},
        {kvp::kShiftInsert | kvp::kShiftCapsLock | kvp::kShiftNumLock | kvp::kShiftScrollLock, "aINSCLNLSLk"},
        {kvp::kShiftLeft | kvp::kShiftCapsLock | kvp::kShiftNumLock, "\x18" "bcdefghijk"},
        {kvp::kShiftRight | kvp::kShiftScrollLock, "\x18" "bcdefghSLk"},
    };
    // The cases share one screen on purpose: the third must bring back the letters that the second
    // covered.
    for (const auto& c : cases) {
        f.keyboard.drawIndicator(c.flags);
        EXPECT_EQ(f.machine.line(25).substr(69, 11), c.shown) << std::hex << c.flags;
        EXPECT_EQ(f.machine.attrAt(75, 25), 0x1E);
    }
}

TEST(KeyboardReader, AsciiTable) {
    UiFixture f;
    f.settings[kv::kFileAreaColor] = 0x1F;
    f.pattern();
    auto before = f.cells();
    EXPECT_THROW(f.keyboard.showAsciiTable(), kvp::ScriptEnded);  // look at it while it waits
    EXPECT_EQ(f.machine.line(1).substr(18, 42), "Table of ASCII and IBM Graphics Characters");
    EXPECT_EQ(f.machine.line(25).substr(30, 21), "Tap a key to continue");
    // 22 rows from row 3, 6 cells apart: 65 is in column 2, row 24.
    EXPECT_EQ(f.machine.line(24).substr(12, 5), " 65 A");
    // 242 is 11 x 22, so it opens column 11, counted from 0, at offset 11 x 6 = 66.
    EXPECT_EQ(f.machine.line(3).substr(66, 5), "242 \xF2");
    EXPECT_EQ(f.machine.attrAt(13, 24), 0x1F);

    UiFixture g;
    g.pattern();
    before = g.cells();
    // Ctrl+F6 opens the table inside getKey, 'q' closes it and is used up by that, and 'z' is the
    // first key the caller sees.
    g.machine.pushKeys({kKeyCtrlF6, 'q', 'z'});
    EXPECT_EQ(g.keyboard.getKey(2), 'z');
    auto after = g.cells();
    // Everything but the indicator cells comes back.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 24 * 80 + 69, before.begin()));

    // The table takes the screen height less three rows: 25 gives 22, 50 gives 47. As 100 is 2 x
    // 47 + 6, it stands at offset 2 x 8 = 16.
    UiFixture h(80, 50);
    EXPECT_THROW(h.keyboard.showAsciiTable(), kvp::ScriptEnded);
    // 47 rows, 8 cells apart: 100 is in column 3, row 3 + 6.
    EXPECT_EQ(h.machine.line(9).substr(16, 5), "100 d");
}

}  // namespace
