// Question boxes on the test machine's screen: where they stand, their
// buttons, moving them, and answers typed ahead.
#include <gtest/gtest.h>

#include "support/ui_dialog_fixture.h"

namespace {

using kvtest::UiDialogFixture;
const std::string kYN = "YN\x1b";
constexpr uint8_t kSolid = 0xDB;  // the default box border (style 5)
constexpr uint8_t kHilighted = 112, kText = 15;

// The box is 44 columns wide and 10 rows high. The title is centred over that width: Confirm has 7
// letters, (44 - 7) / 2 rounds down to 18, and 20 + 18 gives column 38.
TEST(QuestionBox, YesNoBoxStandsAtTheSavedPlace) {
    UiDialogFixture f;
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("Confirm", kYN, "\r Erase the file?"), 'Y');
    ASSERT_TRUE(f.shot.taken);
    // The shot is the screen as it was while the box was open; f.machine shows it as it is now,
    // with the box closed.
    const auto& s = f.shot;
    // Rows 10..19, columns 20..63.
    EXPECT_EQ(s.charAt(20, 10), kSolid);
    EXPECT_EQ(s.charAt(63, 19), kSolid);
    EXPECT_NE(s.charAt(64, 10), kSolid);
    EXPECT_NE(s.charAt(20, 20), kSolid);
    EXPECT_EQ(s.text(38, 10, 7), "Confirm");
    EXPECT_EQ(s.attrAt(38, 10), kHilighted);
    // Text begins in row 11, just under the border; the leading '\r' moves it down to row 12.
    EXPECT_EQ(s.text(21, 12, 16), " Erase the file?");
    // The selected button "Yes" is framed double in the Hilighted Color.
    EXPECT_EQ(s.charAt(23, 16), 0xC9);
    EXPECT_EQ(s.charAt(29, 16), 0xBB);
    EXPECT_EQ(s.charAt(23, 18), 0xC8);
    EXPECT_EQ(s.charAt(29, 18), 0xBC);
    EXPECT_EQ(s.text(25, 17, 3), "Yes");
    EXPECT_EQ(s.attrAt(25, 17), kHilighted);
    // The others single in the Totals/Text Color.
    EXPECT_EQ(s.charAt(32, 16), 0xDA);
    EXPECT_EQ(s.charAt(37, 18), 0xD9);
    EXPECT_EQ(s.text(34, 17, 2), "No");
    EXPECT_EQ(s.attrAt(34, 17), kText);
    EXPECT_EQ(s.charAt(40, 16), 0xDA);
    EXPECT_EQ(s.charAt(49, 18), 0xD9);
    EXPECT_EQ(s.text(42, 17, 6), "Cancel");
    // No "Tap" line with buttons.
    EXPECT_EQ(s.line(18).find("Tap"), std::string::npos);
    // The box is gone afterwards.
    EXPECT_EQ(f.machine.line(10), std::string(80, ' '));
    EXPECT_EQ(f.dialogs.buttonCount(), 3);
}

// Plain letters outside the key string are refused with a beep and the box stays open, so 'x',
// 'q', 'y' beep twice. Alt+Q and F5 answer although they are not in the string. The selection runs
// in a ring: Shift+Tab twice from Yes passes Cancel and stops at No.
TEST(QuestionBox, KeysChooseAndSelectButtons) {
    struct Case {
        std::vector<uint16_t> keys;
        int answer;
        int beeps;
    } cases[] = {
        {{kv::kKeyEnter}, 'Y', 0},
        {{kv::kKeyRight, kv::kKeyEnter}, 'N', 0},
        {{kv::kKeyTab, kv::kKeyTab, kv::kKeyEnter}, kv::kKeyEsc, 0},
        {{kv::kKeyLeft, kv::kKeyEnter}, kv::kKeyEsc, 0},       // wraps to Cancel
        {{kv::kKeyShiftTab, kv::kKeyShiftTab, kv::kKeyEnter}, 'N', 0},
        {{'n'}, 'N', 0},
        {{kv::kKeyAltQ}, 'Q', 0},
        {{'x', 'q', 'y'}, 'Y', 2},                             // refused, then answered
        {{kv::kKeyEsc}, kv::kKeyEsc, 0},
        {{kv::kKeyF5}, kv::kKeyF5, 0},
    };
    for (const Case& c : cases) {
        UiDialogFixture f;
        f.pause();
        for (uint16_t k : c.keys) f.machine.pushKey(k);
        EXPECT_EQ(f.dialogs.question("", kYN, "\r Sure?"), c.answer) << "first key " << c.keys[0];
        EXPECT_EQ(f.beeps(), c.beeps);
        // Choosing buttons never moves the box.
        EXPECT_EQ(f.settings[kv::kBoxLeft], 20);
        EXPECT_EQ(f.settings[kv::kBoxTop], 10);
    }
}

TEST(QuestionBox, SelectionMovesTheDoubleFrame) {
    UiDialogFixture f;
    // Without this wait Right would count as typed ahead and, like other keys with no letter,
    // would itself be the answer before a box opened. The pause after it lets the shot show the
    // moved selection.
    f.machine.pushWait(200);
    f.machine.pushKey(kv::kKeyRight);
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("", kYN, "\r Sure?"), 'N');
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.charAt(23, 16), 0xDA);
    EXPECT_EQ(f.shot.charAt(32, 16), 0xC9);
    EXPECT_EQ(f.shot.attrAt(34, 17), kHilighted);
    EXPECT_EQ(f.dialogs.selectedButton(), 1);
}

TEST(QuestionBox, NineWordPermissionBox) {
    UiDialogFixture f;
    f.pause();
    // Right follows the buttons on the screen, not the key string: from No it passes Yes and
    // reaches 'A', where the order of NACELORVY would give 'C'.
    f.machine.pushKeys({kv::kKeyRight, kv::kKeyRight, kv::kKeyEnter});
    EXPECT_EQ(f.dialogs.question("Permission Requested", "NACELORVY", "\r File exists"), 'A');
    const auto& s = f.shot;
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.text(32, 10, 20), "Permission Requested");
    // Kept apart from the words because a hex escape takes in every hex digit after it: in a
    // single literal the E and d of Edit would become part of the escape.
    const std::string fa = "\xFA";
    EXPECT_EQ(s.text(22, 15, 4), fa + "No" + fa);
    EXPECT_EQ(s.attrAt(22, 15), kHilighted);
    EXPECT_EQ(s.text(28, 15, 5), fa + "Yes" + fa);
    EXPECT_EQ(s.attrAt(28, 15), kText);
    EXPECT_EQ(s.text(56, 15, 6), fa + "Edit" + fa);
    EXPECT_EQ(s.text(22, 16, 7), fa + "Later" + fa);
    EXPECT_EQ(s.text(31, 16, 11), fa + "Overwrite" + fa);
    EXPECT_EQ(s.text(54, 16, 6), fa + "View" + fa);
    // Unframed: nothing drawn around the labels.
    EXPECT_EQ(s.charAt(22, 14), ' ');

    UiDialogFixture g;
    g.pause();
    g.machine.pushKey('v');
    EXPECT_EQ(g.dialogs.question("Permission Requested", "NACELORVY", "x"), 'V');
}

TEST(QuestionBox, CtrlLeftMovesTheBoxForLaterBoxes) {
    UiDialogFixture f;
    f.machine.pushWait(200);
    // With buttons, plain Left and Right choose among them, so moving sideways needs Ctrl, while
    // Up moves the box as it is. Two steps take the edges from 20 and 63 to 18 and 61, one takes
    // the top from 10 to 9, and answering with Esc does not undo them.
    f.machine.pushKeys({kv::kKeyCtrlLeft, kv::kKeyCtrlLeft, kv::kKeyUp, kv::kKeyEsc});
    EXPECT_EQ(f.dialogs.question("", kYN, "\r Sure?"), kv::kKeyEsc);
    EXPECT_EQ(f.settings[kv::kBoxLeft], 18);
    EXPECT_EQ(f.settings[kv::kBoxRight], 61);
    EXPECT_EQ(f.settings[kv::kBoxTop], 9);
    // Nothing of the moved boxes is left behind.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.machine.line(r), std::string(80, ' ')) << r;

    // The same fixture goes on, since the new place is kept in its settings and the second box
    // must be drawn there.
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("", "NY\x1b", "\r Again?"), 'N');
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.charAt(18, 9), kSolid);
    EXPECT_EQ(f.shot.charAt(61, 18), kSolid);
    EXPECT_NE(f.shot.charAt(62, 9), kSolid);
    EXPECT_EQ(f.shot.text(19, 11, 7), " Again?");
    EXPECT_EQ(f.shot.charAt(21, 15), 0xC9);  // first button at left + 3
}

// The left edge stops at column 1: of three steps only the first counts, and the right edge goes
// with it from 45 to 44, so the width stays the same. The top stops at row 3 in the same way.
TEST(QuestionBox, BoxWithoutButtonsMovesWithPlainArrowsAndStopsAtTheEdges) {
    UiDialogFixture f;
    f.settings[kv::kBoxLeft] = 2;
    f.settings[kv::kBoxRight] = 45;
    f.machine.pushWait(200);
    f.machine.pushKeys({kv::kKeyLeft, kv::kKeyLeft, kv::kKeyLeft, kv::kKeyEnter});
    EXPECT_EQ(f.dialogs.question("", "NFOSY", "x"), 'N');
    EXPECT_EQ(f.settings[kv::kBoxLeft], 1);
    EXPECT_EQ(f.settings[kv::kBoxRight], 44);

    f.settings[kv::kBoxTop] = 4;
    f.machine.pushWait(200);
    f.machine.pushKeys({kv::kKeyUp, kv::kKeyUp, kv::kKeyUp, kv::kKeyEnter});
    f.dialogs.question("", "NFOSY", "x");
    EXPECT_EQ(f.settings[kv::kBoxTop], 3);
}

// The drawn top is the saved top plus the offset, held between 3 and rows - 9, so the ten-row box
// ends on the last row at the latest. With 25 rows, 10 + 30 becomes 16 and 10 - 20 becomes 3; with
// 50 rows, 45 becomes 41.
TEST(QuestionBox, TopRowStaysBetweenRowThreeAndRowsLessNine) {
    struct Case {
        int savedTop, offset, rows, drawnTop;
    } cases[] = {
        {40, 0, 25, 16}, {10, -20, 25, 3}, {10, 30, 25, 16}, {10, 4, 25, 14}, {30, 0, 50, 30},
        {45, 0, 50, 41},
    };
    for (const Case& c : cases) {
        UiDialogFixture f(c.rows);
        f.settings[kv::kBoxTop] = int16_t(c.savedTop);
        f.pause();
        f.machine.pushKey(kv::kKeyEnter);
        f.dialogs.question("", kYN, "x", c.offset);
        ASSERT_TRUE(f.shot.taken);
        EXPECT_EQ(f.shot.charAt(20, c.drawnTop), kSolid) << c.savedTop << " " << c.offset;
        EXPECT_EQ(f.shot.charAt(20, c.drawnTop + 9), kSolid);
        // No border one row higher shows that drawnTop is the top row and not a row further down
        // the side.
        EXPECT_NE(f.shot.charAt(20, c.drawnTop - 1), kSolid);
    }
}

TEST(QuestionBox, AnswerTypedAheadIsTakenWithoutABox) {
    UiDialogFixture f;
    f.machine.pushText("y");
    EXPECT_EQ(f.dialogs.question("", kYN, "\r Sure?"), 'Y');
    EXPECT_FALSE(f.shot.taken);
    EXPECT_EQ(f.machine.line(10), std::string(80, ' '));
    EXPECT_EQ(f.machine.pendingEvents(), 0u);

    // Enter typed ahead gives the default even with a button set.
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("", "NY\x1b", "\r Sure?"), 'N');
    EXPECT_FALSE(f.shot.taken);
}

// The 'x' is neither taken as an answer nor dropped silently: the box opens, beeps once for it,
// and waits for the 'n' that comes after the pause.
TEST(QuestionBox, KeyTypedAheadThatIsNoAnswerIsRefusedInTheBox) {
    UiDialogFixture f;
    f.machine.pushText("x");
    f.pause();
    f.machine.pushText("n");
    EXPECT_EQ(f.dialogs.question("", kYN, "\r Sure?"), 'N');
    EXPECT_TRUE(f.shot.taken);
    EXPECT_EQ(f.beeps(), 1);
}

TEST(QuestionBox, KeyStringWithoutButtonsShowsTheEnterHint) {
    UiDialogFixture f;
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("Overwrite", "NFOSY", "\r Target exists"), 'N');
    ASSERT_TRUE(f.shot.taken);
    // The hint names the first character of the key string, which is what Enter gives.
    EXPECT_EQ(f.shot.text(29, 18, 17), "Tap [Enter] for N");
    EXPECT_EQ(f.shot.attrAt(29, 18), kText);
    EXPECT_EQ(f.dialogs.buttonCount(), 0);
}

TEST(QuestionBox, MessageBoxAnyKeyCloses) {
    UiDialogFixture f;
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("Tip", kv::kAnyKey, "\r Hello"), ' ');
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(28, 18, 21), "Tap a key to continue");

    f.pause();
    f.machine.pushKey(kv::kKeyF7);
    EXPECT_EQ(f.dialogs.question("Tip", kv::kAnyKey, "\r Hello"), kv::kKeyF7);

    f.pause();
    f.machine.pushKey('z');
    // question hands back the key, but messageBox and errorBox give -1 for the same kind of key.
    EXPECT_EQ(f.dialogs.messageBox("Tip", "\r Hello"), -1);
    f.pause();
    f.machine.pushKey('z');
    EXPECT_EQ(f.dialogs.errorBox("\r Insufficient memory"), -1);
    EXPECT_EQ(f.beeps(), 0);
}

TEST(QuestionBox, LongTextLinesStayInsideTheBox) {
    UiDialogFixture f;
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    // Columns 21 to 62 lie inside the border, so 42 of the 70 letters fit in the row; the rest
    // must not overwrite the border at 63 or spill into 64.
    f.dialogs.question("", kYN, std::string(70, 'W'));
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.charAt(62, 11), 'W');
    EXPECT_EQ(f.shot.charAt(63, 11), kSolid);
    EXPECT_EQ(f.shot.charAt(64, 11), ' ');
}

TEST(QuestionBox, MouseSelectionAnswersWithTheChosenButton) {
    UiDialogFixture f;
    std::vector<int> contexts;
    f.keyboard.mouseContext = 42;
    // A click takes two steps: the hook selects the button, then returns kKeyMouseSelect, which
    // makes the box answer with the selected button. No key is pushed, so the 'N' can come only
    // from there.
    f.keyboard.mouseKey = [&](int context) -> uint16_t {
        contexts.push_back(context);
        if (contexts.size() == 1) {
            f.dialogs.selectButton(1);  // the mouse layer found the click on "No"
            return kv::kKeyMouseSelect;
        }
        return 0;
    };
    f.pause();
    EXPECT_EQ(f.dialogs.question("", kYN, "x"), 'N');
    ASSERT_FALSE(contexts.empty());
    // A box with buttons passes its own context, 7000, and not the 42 set by the caller.
    EXPECT_EQ(contexts[0], 7000);

    // Without buttons the caller's context is used.
    contexts.clear();
    f.keyboard.mouseContext = 42;
    f.keyboard.mouseKey = [&](int context) -> uint16_t {
        contexts.push_back(context);
        return 0;
    };
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.question("", "NFOSY", "x"), 'N');
    ASSERT_FALSE(contexts.empty());
    EXPECT_EQ(contexts[0], 42);
}

TEST(QuestionBox, GrowSettingIsKept) {
    UiDialogFixture f;
    f.settings[kv::kGrowPopups] = 1;
    f.machine.pushWait(200);
    // The move makes the box appear at a second place while the setting is on; the setting must
    // still be 1 afterwards and no trace of either box may remain.
    f.machine.pushKeys({kv::kKeyCtrlRight, kv::kKeyEnter});
    EXPECT_EQ(f.dialogs.question("", kYN, "x"), 'Y');
    EXPECT_EQ(f.settings[kv::kGrowPopups], 1);
    EXPECT_EQ(f.settings[kv::kBoxLeft], 21);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.machine.line(r), std::string(80, ' ')) << r;
}

}  // namespace
