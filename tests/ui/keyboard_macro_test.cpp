/*
 * Checks how the keyboard layer turns what the machine reports into the keys the program reads.
 * The first test calls the key translation directly; the others queue taps, keys or macro text and
 * look at what is read or left in the BIOS buffer. Taps of Ctrl or Alt change later keys under two
 * settings, and compiled key text either plays back in the program or goes into the BIOS buffer,
 * depending on its second argument. Locks, playback and waiting keys stay in the fixture from one
 * read to the next, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ui_fixture.h"

namespace {

using namespace kv;
using kvtest::UiFixture;

TEST(KeyboardNormaliser, Table) {
    struct Case {
        uint16_t key;
        uint16_t all;      // the whole table
        uint16_t viewer;   // only the Ctrl keys (viewer, help)
    };
    // Only the digits and '.' differ between the two columns: they are translated in general but
    // stay themselves in viewer and help. Shifted function keys fall back to the plain key, except
    // for the Ctrl ones listed unchanged.
    const Case cases[] = {
        {'5', 0x4C00, '5'},
        {'1', kKeyEnd, '1'},
        {'9', kKeyPgUp, '9'},
        {'.', 0x1910, '.'},
        {kKeyCtrlS, kKeyLeft, kKeyLeft},
        {kKeyCtrlD, kKeyRight, kKeyRight},
        {kKeyCtrlE, kKeyUp, kKeyUp},
        {kKeyCtrlX, kKeyDown, kKeyDown},
        {kKeyCtrlR, kKeyPgUp, kKeyPgUp},
        {kKeyCtrlC, kKeyPgDn, kKeyPgDn},
        {kKeyCtrlF, kKeyHome, kKeyHome},
        {kKeyCtrlJ, kKeyEnd, kKeyEnd},
        {'a', 'A', 'A'},
        {'z', 'Z', 'Z'},
        {'A', 'A', 'A'},
        {0x5600, kKeyF3, kKeyF3},          // Shift+F3
        {0x5D00, kKeyF10, kKeyF10},        // Shift+F10
        {0x6200, kKeyF5, kKeyF5},          // Ctrl+F5
        {0x7100, kKeyF10, kKeyF10},        // Alt+F10
        {0x6800, kKeyF1, kKeyF1},          // Alt+F1
        {kKeyCtrlF6, kKeyCtrlF6, kKeyCtrlF6},
        {kKeyCtrlF2, kKeyCtrlF2, kKeyCtrlF2},
        {kKeyCtrlF10, kKeyCtrlF10, kKeyCtrlF10},
        {kKeyEsc, kKeyEsc, kKeyEsc},
        {kKeyF11, kKeyF11, kKeyF11},
    };
    UiFixture f;
    for (const auto& c : cases) {
        f.keyboard.viewerActive = false;
        EXPECT_EQ(f.keyboard.normalize(c.key), c.all) << std::hex << c.key;
        f.keyboard.viewerActive = true;
        EXPECT_EQ(f.keyboard.normalize(c.key), c.viewer) << std::hex << c.key;
        // The viewer flag goes off before the help flag comes on, so that help is shown to choose
        // the shorter table by itself. One fixture serves all rows, so both flags must end up off.
        f.keyboard.viewerActive = false;
        f.keyboard.helpActive = true;
        EXPECT_EQ(f.keyboard.normalize(c.key), c.viewer) << std::hex << c.key;
        f.keyboard.helpActive = false;
    }
}

TEST(KeyboardLock, TwoAltTapsLockAltAndAThirdUnlocks) {
    UiFixture f;
    f.settings[kAltCtrlLock] = 1;
    f.screen.clearScreen(0x07);
    f.machine.tap(kvp::kShiftAlt);
    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('x');
    EXPECT_EQ(f.read(), kKeyAltX);
    // The state uses the BIOS shift bits: 8 for Alt and 4 for Ctrl.
    EXPECT_EQ(f.keyboard.lockState(), 8);
    EXPECT_EQ(f.machine.charAt(80, 25), 'A') << "the lock letter";

    // The lock stays across reads.
    f.machine.pushKeys({'1', kKeyF1, '='});
    EXPECT_EQ(f.read(), 0x7800);
    EXPECT_EQ(f.read(), 0x6800);
    EXPECT_EQ(f.read(), 0x8300);

    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('x');
    EXPECT_EQ(f.read(), 'x');
    EXPECT_EQ(f.keyboard.lockState(), 0);
    EXPECT_EQ(f.machine.charAt(80, 25), ' ');
}

TEST(KeyboardLock, CtrlLockAndSwitchingModifiers) {
    UiFixture f;
    f.settings[kAltCtrlLock] = 1;
    f.machine.tap(kvp::kShiftCtrl);
    f.machine.tap(kvp::kShiftCtrl);
    f.machine.pushWait(200);
    f.machine.pushKey(kKeyHome);
    EXPECT_EQ(f.read(), kKeyCtrlHome);
    EXPECT_EQ(f.keyboard.lockState(), 4);

    // An Alt tap unlocks Ctrl and counts one toward Alt; one more locks Alt.
    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('x');
    EXPECT_EQ(f.read(), 'x');
    EXPECT_EQ(f.keyboard.lockState(), 0);
    f.machine.tap(kvp::kShiftAlt);
    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('q');
    EXPECT_EQ(f.read(), kKeyAltQ);
}

TEST(KeyboardLock, OneTapOrLockOffDoesNothing) {
    UiFixture f;
    f.settings[kAltCtrlLock] = 1;
    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('x');
    EXPECT_EQ(f.read(), 'x');

    // The second fixture leaves the setting at its default, and then even two taps lock nothing.
    UiFixture g;
    g.machine.tap(kvp::kShiftAlt);
    g.machine.tap(kvp::kShiftAlt);
    g.machine.pushWait(200);
    g.machine.pushKey('x');
    EXPECT_EQ(g.read(), 'x');
    EXPECT_EQ(g.keyboard.lockState(), 0);
}

// Unlike the lock, one tap is enough, and one key uses it up: the first Home reads as Ctrl+Home,
// the second as plain Home.
TEST(KeyboardTamber, ATapAppliesToTheNextKey) {
    UiFixture f;
    f.settings[kTamberTouch] = 1;
    f.machine.tap(kvp::kShiftCtrl);
    f.machine.pushWait(200);
    f.machine.pushKey(kKeyHome);
    EXPECT_EQ(f.read(), kKeyCtrlHome);
    f.machine.pushKey(kKeyHome);
    EXPECT_EQ(f.read(), kKeyHome) << "only the next key";

    f.machine.tap(kvp::kShiftAlt);
    f.machine.pushWait(200);
    f.machine.pushKey('f');
    EXPECT_EQ(f.read(), 0x2100);
}

TEST(KeyboardTamber, ModifierUsedWithAKeyIsNotATap) {
    UiFixture f;
    f.settings[kTamberTouch] = 1;
    // Ctrl held together with A: the BIOS gives Ctrl+A; Ctrl is then released.
    f.machine.pushKey(kKeyCtrlA, kvp::kShiftCtrl);
    EXPECT_EQ(f.read(), kKeyCtrlA);
    // Zero means that no modifier is down any more. A press and release with a key in between must
    // not count as a tap, or Home would read as Ctrl+Home.
    f.machine.shiftSteps.push_back(0);
    f.machine.pushWait(200);
    f.machine.pushKey(kKeyHome);
    EXPECT_EQ(f.read(), kKeyHome);
}

TEST(KeyboardMacro, PlaysBackWithPause) {
    UiFixture f;
    // Each character is one entry here, and the pause '?' counts as well, so the result is 5; '~'
    // stands for Enter.
    EXPECT_EQ(f.keyboard.compileKeyText("ab?c~", true), 5);
    EXPECT_TRUE(f.keyboard.playing());
    EXPECT_TRUE(f.screen.macroPlayback());
    EXPECT_EQ(f.read(), 'a');
    EXPECT_EQ(f.read(), 'b');
    EXPECT_EQ(f.read(), kKeyNotTaken) << "the macro waits for the user";
    EXPECT_TRUE(f.keyboard.paused());
    // During the pause the user's keys pass through up to Enter, which is returned too and lets
    // the macro go on with 'c'.
    f.machine.pushKeys({'x', 'y', kKeyEnter});
    EXPECT_EQ(f.read(), 'x');
    EXPECT_EQ(f.read(), 'y');
    EXPECT_EQ(f.read(), kKeyEnter);
    EXPECT_FALSE(f.keyboard.paused());
    EXPECT_EQ(f.read(), 'c');
    EXPECT_EQ(f.read(), kKeyEnter);
    f.machine.pushKey('k');
    EXPECT_EQ(f.read(), 'k');
    EXPECT_FALSE(f.keyboard.playing());
    EXPECT_FALSE(f.screen.macroPlayback());
}

TEST(KeyboardMacro, EscDuringPauseEndsThePlayback) {
    UiFixture f;
    f.keyboard.compileKeyText("?abc", true);
    EXPECT_EQ(f.read(), kKeyNotTaken);
    f.machine.pushKeys({kKeyEsc, 'k'});
    // Esc drops the rest of the macro, so the next read gives the user's 'k' and not 'a'.
    EXPECT_EQ(f.read(), kKeyEsc);
    EXPECT_FALSE(f.keyboard.playing());
    EXPECT_EQ(f.read(), 'k');
}

TEST(KeyboardMacro, MacroKeysAreNotTranslatedAndNoAnimationPlays) {
    UiFixture f;
    f.settings[kAltCtrlLock] = 1;
    // ')' makes the next letter an Alt key and '=' makes the next digit a function key, so these
    // four characters give two keys.
    f.keyboard.compileKeyText(")x=1", true);
    EXPECT_EQ(f.read(), kKeyAltX);
    EXPECT_EQ(f.screen.openPopup("", 10, 5, 60, 15), 0);
    f.screen.closePopup();
    EXPECT_EQ(f.machine.sleptMs(), 0u);
    EXPECT_EQ(f.read(), kKeyF1);
}

TEST(KeyboardMacro, CutAtTheBufferCapacity) {
    UiFixture f;
    ASSERT_TRUE(f.keyboard.allocateMacroBuffer(3));
    EXPECT_EQ(f.keyboard.compileKeyText("abcdef", true), 3);
    // Each word has the BIOS form, scan code in the high byte and character in the low one: 0x1E61
    // is 'a', scan code 0x1E and ASCII 0x61.
    EXPECT_EQ(f.keyboard.macroKeys(), (std::vector<uint16_t>{0x1E61, 0x3062, 0x2E63}));
    // A capacity of 0 is accepted: the call succeeds, but no key can be stored and playback does
    // not start.
    ASSERT_TRUE(f.keyboard.allocateMacroBuffer(0));
    EXPECT_EQ(f.keyboard.compileKeyText("abc", true), 0);
    EXPECT_FALSE(f.keyboard.playing());
}

TEST(KeyboardStuff, NewKeysGoBeforeTheWaitingOnes) {
    UiFixture f;
    f.machine.typeAhead('p');
    f.machine.typeAhead('q');
    // Eight characters give six keys, since !1 is End and =1 is F1; ~ is Enter and @ is Esc.
    EXPECT_EQ(f.keyboard.compileKeyText("ab!1=1~@", false), 6);
    const std::deque<uint16_t> want = {0x1E61, 0x3062, 0x4F00, 0x3B00, 0x1C0D, 0x011B, 'p', 'q'};
    EXPECT_EQ(f.machine.biosBuffer(), want);
    EXPECT_FALSE(f.keyboard.playing()) << "no playback in the program";
}

TEST(KeyboardStuff, NeverMoreThanTheBiosBufferHolds) {
    UiFixture f;
    // The BIOS buffer has 16 places, one of which stays empty to tell full from empty, so 15 keys
    // fit and 'o' is the last letter taken.
    EXPECT_EQ(f.keyboard.compileKeyText("abcdefghijklmnopqrstuvwxyz", false), 15);
    EXPECT_EQ(f.machine.biosBuffer().size(), 15u);
    EXPECT_EQ(f.machine.biosBuffer().back(), 0x186F);  // "o"

    UiFixture g;
    for (uint16_t k : {'1', '2', '3'}) g.machine.typeAhead(k);
    // Three waiting and 13 new keys make 16, one too many. The new ones all go in, and the last
    // waiting key, '3', is lost.
    EXPECT_EQ(g.keyboard.compileKeyText("abcdefghijklm", false), 13);
    ASSERT_EQ(g.machine.biosBuffer().size(), 15u);
    EXPECT_EQ(g.machine.biosBuffer()[13], '1');
    EXPECT_EQ(g.machine.biosBuffer()[14], '2');
}

}  // namespace
