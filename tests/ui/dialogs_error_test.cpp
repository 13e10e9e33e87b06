// The DOS Error box, the interruption checks and the text screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/ui_dialog_fixture.h"

namespace {

using kvtest::UiDialogFixture;
constexpr uint8_t kHilighted = 112;

// Puts a not-ready error of drive 0 on record without any disk access; the box names that drive A.
void notReady(kv::CriticalState& c) {
    kvp::CriticalEvent e;
    e.code = kvp::kCritNotReady;
    e.drive = 0;
    c.record(e);
}

// Each answer must also clear the pending error, its message and the retry flag, or the next
// question would still offer Retry, Skip and Cancel.
TEST(DosErrorBox, RetryChoiceWithAPendingError) {
    struct Case {
        uint16_t key;
        int answer;
    } cases[] = {
        {kv::kKeyEnter, 'R'}, {'s', 'S'}, {'r', 'R'}, {kv::kKeyEsc, kv::kKeyEsc},
        {kv::kKeyRight, 'S'},  // followed by Enter below
    };
    for (const Case& c : cases) {
        UiDialogFixture f;
        notReady(f.critical);
        ASSERT_TRUE(f.critical.pending());
        // The pause has to come before the key: a key that already waits is taken as the answer
        // and no box opens, so there would be no shot to look at.
        f.pause();
        f.machine.pushKey(c.key);
        if (c.key == kv::kKeyRight) f.machine.pushKey(kv::kKeyEnter);
        EXPECT_EQ(f.dialogs.dosErrorBox(true), c.answer) << std::hex << c.key;
        EXPECT_FALSE(f.critical.pending());
        EXPECT_TRUE(f.critical.message.empty());
        EXPECT_FALSE(f.dialogs.flags().retry);

        const auto& s = f.shot;
        ASSERT_TRUE(s.taken);
        EXPECT_EQ(s.text(37, 10, 9), "DOS Error");
        EXPECT_EQ(s.text(21, 12, 22), " No disk detected in A");
        EXPECT_EQ(s.text(25, 17, 5), "Retry");
        EXPECT_EQ(s.charAt(23, 16), 0xC9);
        EXPECT_EQ(s.attrAt(25, 17), kHilighted);
        EXPECT_EQ(s.text(36, 17, 4), "Skip");
        EXPECT_EQ(s.text(46, 17, 6), "Cancel");
    }
}

// Without the retry choice the box only informs: 'r' just closes it, and the result is -1 rather
// than 'R'.
TEST(DosErrorBox, WithoutRetryItIsAMessageBox) {
    UiDialogFixture f;
    notReady(f.critical);
    f.pause();
    f.machine.pushKey('r');
    EXPECT_EQ(f.dialogs.dosErrorBox(false), -1);
    EXPECT_FALSE(f.critical.pending());
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(28, 18, 21), "Tap a key to continue");
    EXPECT_EQ(f.dialogs.buttonCount(), 0);

    // The next question is an ordinary one again.
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("", "YN\x1b", "x"), 'Y');
}

// There is no pause here, so the 's' already waits when the box is asked for. It answers without a
// box, yet the pending error must be cleared all the same.
TEST(DosErrorBox, RetryTypedAhead) {
    UiDialogFixture f;
    notReady(f.critical);
    f.machine.pushText("s");
    EXPECT_EQ(f.dialogs.dosErrorBox(true), 'S');
    EXPECT_FALSE(f.shot.taken);
    EXPECT_FALSE(f.critical.pending());
}

TEST(InterruptionChecks, NothingHappensUnlessEscOrSpaceWaits) {
    UiDialogFixture f;
    EXPECT_EQ(f.dialogs.resumeCheck(), 0);
    EXPECT_EQ(f.dialogs.continueCheck(), 0);
    // A waiting key other than Esc or Space is only looked at, so both checks can run one after
    // the other and still leave it in place.
    f.machine.typeAhead('a');
    EXPECT_EQ(f.dialogs.continueCheck(), 0);
    EXPECT_EQ(f.dialogs.resumeCheck(), 0);
    // The key is left for its reader.
    EXPECT_EQ(f.keyboard.checkKey(), 'a');
    EXPECT_FALSE(f.shot.taken);
}

// The waiting key only opens the box; the key after the pause answers it. Skip gives -1, Continue
// 0 and Esc its own key code, so a caller has three outcomes to tell apart.
TEST(InterruptionChecks, ContinueCheckAnswers) {
    struct Case {
        uint16_t waiting, answer;
        int result;
    } cases[] = {
        {kv::kKeyEsc, 's', -1},
        {kv::kKeySpace, 'c', 0},
        {kv::kKeySpace, 'q', 0},
        {kv::kKeyEsc, kv::kKeyEsc, kv::kKeyEsc},
        {kv::kKeyEsc, kv::kKeyEnter, 0},  // the default: Continue
    };
    for (const Case& c : cases) {
        UiDialogFixture f;
        f.machine.typeAhead(c.waiting);
        f.machine.typeAhead('x');  // thrown away with the rest of the buffer
        f.pause();
        f.machine.pushKey(c.answer);
        EXPECT_EQ(f.dialogs.continueCheck(), c.result) << std::hex << c.answer;
        ASSERT_TRUE(f.shot.taken);
        EXPECT_EQ(f.shot.text(36, 10, 11), "Interrupted");
        EXPECT_EQ(f.shot.text(21, 13, 32), " [C]ontinue, [S]kip, [Esc]: Quit");
        EXPECT_EQ(f.shot.text(25, 17, 8), "Continue");
        EXPECT_EQ(f.keyboard.checkKey(), 0);
    }
}

// Here there are just two outcomes, 0 to go on and 1 to quit, so Esc gives 1 and not its key code
// as in continueCheck.
TEST(InterruptionChecks, ResumeCheckAnswers) {
    struct Case {
        uint16_t answer;
        int result;
    } cases[] = {{'r', 0}, {kv::kKeyEnter, 0}, {kv::kKeyEsc, 1}, {kv::kKeyRight, 1}};
    for (const Case& c : cases) {
        UiDialogFixture f;
        f.machine.typeAhead(kv::kKeySpace);
        f.pause();
        f.machine.pushKey(c.answer);
        // Right selects Cancel; Enter then answers it.
        if (c.answer == kv::kKeyRight) f.machine.pushKey(kv::kKeyEnter);
        EXPECT_EQ(f.dialogs.resumeCheck(), c.result) << std::hex << c.answer;
        ASSERT_TRUE(f.shot.taken);
        EXPECT_EQ(f.shot.text(21, 13, 25), "    [R]esume, [Esc]: Quit");
        EXPECT_EQ(f.shot.text(25, 17, 6), "Resume");
        EXPECT_EQ(f.shot.text(37, 17, 6), "Cancel");
    }
}

// The text screen reads its key without the clock: look at the screen when
// the key reader asks the mouse layer for a key.
void shootOnMouseQuery(UiDialogFixture& f, int& context) {
    // The hook keeps references to the fixture and to the caller's context variable, so both must
    // live as long as the keyboard may call it. It returns 0, no key from the mouse, and the
    // reader goes on to the pushed key.
    f.keyboard.mouseKey = [&f, &context](int c) {
        context = c;
        f.onIdle();
        return uint16_t(0);
    };
}

TEST(TextScreen, ShowsTheTextAndReturnsTheKey) {
    UiDialogFixture f;
    int context = 0;
    shootOnMouseQuery(f, context);
    f.pause();
    f.machine.pushKey('x');
    EXPECT_EQ(f.dialogs.textScreen("Line one\rLine two"), 'x');
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(35, 2, 11), "Active Keys");
    EXPECT_EQ(f.shot.text(10, 3, 8), "Line one");
    EXPECT_EQ(f.shot.text(10, 4, 8), "Line two");
    EXPECT_EQ(f.shot.charAt(5, 2), 0xDB);
    EXPECT_EQ(f.shot.charAt(76, 24), 0xDB);
    EXPECT_EQ(f.machine.line(2), std::string(80, ' '));
    EXPECT_EQ(context, 5300);

    // Esc comes back as kKeyNotTaken, while the 'x' above came back unchanged.
    f.machine.pushKey(kv::kKeyEsc);
    EXPECT_EQ(f.dialogs.textScreen("x"), kv::kKeyNotTaken);
}

TEST(TextScreen, SettingsTitleAfterF2) {
    UiDialogFixture f;
    int context = 0;
    shootOnMouseQuery(f, context);
    f.dialogs.lastKey = [] { return kv::kKeyF2; };
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.textScreen("x"), kv::kKeyEnter);
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(33, 2, 16), "Current Settings");
}

}  // namespace

namespace {

// Held message boxes open only when they are let go, in the order they
// came, each closed by its own key; a box with the retry choice is never
// held, since its caller needs the answer.
TEST(HeldMessages, WaitUntilShownThenOpenInOrder) {
    UiDialogFixture f;
    f.dialogs.holdMessages();
    // A held box returns at once with -1, the same value as a box closed by a key, so no key is
    // pushed for it.
    EXPECT_EQ(f.dialogs.messageBox("", "\r First"), -1);
    EXPECT_EQ(f.dialogs.messageBox("Directory Error", "\r Second"), -1);
    EXPECT_EQ(f.machine.screenText().find("First"), std::string::npos);
    EXPECT_EQ(f.machine.screenText().find("Second"), std::string::npos);

    notReady(f.critical);
    f.pause();
    f.machine.pushKey('s');
    EXPECT_EQ(f.dialogs.dosErrorBox(true), 'S');   // answered at once
    f.shot.taken = false;

    std::vector<std::string> seen;
    // Both boxes open inside the one showHeldMessages call below, so the keys for both are queued
    // beforehand, each after its own pause.
    for (int i = 0; i < 2; ++i) {
        f.pause();
        f.machine.pushKey(kv::kKeyEnter);
    }
    // Takes the place of the hook that makes the shot. One shot could not show an order, so each
    // call notes which text is on the screen, and "both" would mean that the two boxes overlapped.
    f.keyboard.clock = [&] {
        const std::string text = f.machine.screenText();
        const bool first = text.find("First") != std::string::npos;
        const bool second = text.find("Second") != std::string::npos;
        if (first || second) seen.push_back(first && second ? "both" : first ? "First" : "Second");
    };
    f.dialogs.showHeldMessages();
    // A box can be seen many times while it waits for its key. unique drops only neighbouring
    // repeats, so First, Second, First would stay three entries and fail.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(f.machine.screenText().find("Second"), std::string::npos);   // both closed

    // No longer held: the next box opens at once.
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    f.shot.taken = false;
    // The shooting hook goes back in, since the one above only fills seen and would leave taken
    // false.
    f.keyboard.clock = [&f] { f.onIdle(); };
    f.dialogs.messageBox("", "\r Third");
    ASSERT_TRUE(f.shot.taken);
    EXPECT_NE(f.shot.line(12).find("Third"), std::string::npos);
}

}  // namespace
