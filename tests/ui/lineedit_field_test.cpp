// The edit field and the input line on the test machine's screen.
#include <gtest/gtest.h>

#include "support/ui_dialog_fixture.h"

namespace {

using kvtest::UiDialogFixture;
// 112 is 0x70, the attribute of the field's cells before any editing, blanks after the text
// included.
constexpr uint8_t kHilighted = 112;

TEST(InputLine, FindFilesPromptAndFirstKeyReplaces) {
    UiDialogFixture f;
    std::string buffer = "*.*";
    // The shot is asked for before the keys are pushed, so it holds the screen while the field
    // still shows its starting text.
    f.pause();
    f.machine.pushText("a\r");
    EXPECT_EQ(f.dialogs.inputLine(buffer, 17, 0), kv::kKeyEnter);
    // The one typed character takes the place of all of "*.*", and this entry turns it into upper
    // case.
    EXPECT_EQ(buffer, "A");
    const auto& s = f.shot;
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.charAt(30, 8), 0xDB);
    EXPECT_EQ(s.charAt(63, 15), 0xDB);
    EXPECT_EQ(s.text(41, 8, 12), "Find File(s)");
    EXPECT_EQ(s.text(33, 10, 27), "Tell me what files you want");
    EXPECT_EQ(s.text(33, 12, 15), "me to look for:");
    EXPECT_EQ(s.text(33, 13, 28), " (DOS wildcards can be used)");
    EXPECT_EQ(s.text(49, 12, 12), "*.*         ");
    EXPECT_EQ(s.attrAt(49, 12), kHilighted);
    // Column 60 is the last of the 12 field cells (49 + 12 - 1), so the highlight covers the
    // padding as well as the text.
    EXPECT_EQ(s.attrAt(60, 12), kHilighted);
    EXPECT_EQ(s.cursorColumn, 49);
    EXPECT_EQ(s.cursorRow, 12);
    // The pop-up is gone.
    EXPECT_EQ(f.machine.line(8), std::string(80, ' '));
}

TEST(InputLine, KeepsTheOldTextWhenTheFirstKeyIsItsFirstCharacter) {
    UiDialogFixture f;
    std::string buffer = "DATA";
    // 'D' equals the first character of "DATA", so it does not replace the text. End then goes
    // behind the last character, where X is added. Had 'D' replaced the text, the result would be
    // "DX".
    f.machine.pushKeys({'D', kv::kKeyEnd});
    f.machine.pushText("X\r");
    EXPECT_EQ(f.dialogs.inputLine(buffer, 17, 2), kv::kKeyEnter);
    EXPECT_EQ(buffer, "DATAX");
}

TEST(InputLine, EscLeavesTheBufferAlone) {
    UiDialogFixture f;
    std::string buffer = "OLD";
    // Text is typed before Esc, so the check covers an edited field and not just one that was
    // never touched.
    f.machine.pushText("new");
    f.machine.pushKey(kv::kKeyEsc);
    EXPECT_EQ(f.dialogs.inputLine(buffer, 17, 2), kv::kKeyEsc);
    EXPECT_EQ(buffer, "OLD");
}

TEST(InputLine, PathFieldDropsBlanksOfTheStartingText) {
    UiDialogFixture f;
    std::string buffer = "MY DIR";
    f.pause();
    // Enter is the only key, so the blank in "MY DIR" is lost when the field is set up and not
    // through editing. The shot below, taken before Enter, already shows the closed-up text.
    f.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(f.dialogs.inputLine(buffer, 17, 2), kv::kKeyEnter);
    EXPECT_EQ(buffer, "MYDIR");
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(41, 12, 6), "MYDIR ");
}

TEST(InputLine, InputEntryShowsItsKeyHintAndEndsOnF3) {
    UiDialogFixture f;
    std::string buffer = "copy ";
    f.pause();
    f.machine.pushKey(kv::kKeyF3);
    EXPECT_EQ(f.dialogs.inputLine(buffer, 17, kv::kInputLineInput), kv::kKeyF3);
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(38, 4, 5), "Input");
    EXPECT_EQ(f.shot.text(2, 8, 55), kv::kInputLineHint);
    // Help topic 17 keeps the trailing blank.
    EXPECT_EQ(buffer, "copy ");
}

TEST(InputLine, KeyHintMovesWithTheOffsetPopup) {
    for (int offset : {-3, 0, 5, 12}) {
        // A new fixture for each offset starts with a blank screen, so a hint left behind by one
        // offset cannot hide in the check of the next.
        UiDialogFixture f;
        std::string buffer;
        f.pause();
        f.machine.pushKey(kv::kKeyEsc);
        f.dialogs.inputLine(buffer, 17, kv::kInputLineInput, offset);
        ASSERT_TRUE(f.shot.taken);
        // The pop-up runs from row 4 + offset to 9 + offset; the hint on its
        // last inner row, nothing of it anywhere else.
        EXPECT_EQ(f.shot.charAt(1, 4 + offset), 0xDB) << offset;
        EXPECT_EQ(f.shot.text(2, 8 + offset, 55), kv::kInputLineHint) << offset;
        for (int r = 1; r <= 25; ++r) {
            if (r != 8 + offset) {
                EXPECT_EQ(f.shot.line(r).find("[F3]"), std::string::npos) << offset << " " << r;
            }
            // f.shot is the screen during the pause, while f.machine is the screen after inputLine
            // returned. Here the whole pop-up must be gone, whatever its offset.
            EXPECT_EQ(f.machine.line(r), std::string(80, ' ')) << offset << " " << r;
        }
    }
}

TEST(InputLine, RowOffsetMovesEverythingAndStaysOnTheScreen) {
    UiDialogFixture f;
    std::string buffer;
    f.pause();
    f.machine.pushKey(kv::kKeyEnter);
    f.dialogs.inputLine(buffer, 17, 2, 5);  // "Name Directory" from row 15
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.charAt(23, 15), 0xDB);
    EXPECT_EQ(f.shot.text(25, 16, 24), "Enter a name for the new");
    // Without an offset this entry has its field on row 12, and 12 + 5 = 17: the cursor moves by
    // the same amount as the frame.
    EXPECT_EQ(f.shot.cursorRow, 17);

    // "Rename Item" starts at row 0 in the table: kept on the screen.
    UiDialogFixture g;
    g.pause();
    g.machine.pushKey(kv::kKeyEnter);
    EXPECT_EQ(g.dialogs.inputLine(buffer, 17, 7, 0), kv::kKeyEnter);
    ASSERT_TRUE(g.shot.taken);
    // Rows count from 1, so a frame starting at row 0 would lose its top line. It is moved to row
    // 1, and the text and the cursor are checked against that position.
    EXPECT_EQ(g.shot.charAt(30, 1), 0xDB);
    EXPECT_EQ(g.shot.text(33, 3, 23), "Enter your new name for");
    EXPECT_EQ(g.shot.cursorColumn, 44);
    EXPECT_EQ(g.shot.cursorRow, 5);
}

TEST(EditField, EmptyAnswerIsEscWhenAsked) {
    // Only an empty answer ended with Enter becomes Esc, and then the old text stays. F10 and
    // Alt-F10 are returned as they are and store the empty text, even with the flag set.
    struct Case {
        bool flag;
        uint16_t endKey;
        int result;
        std::string buffer;
    } cases[] = {
        {true, kv::kKeyEnter, kv::kKeyEsc, "KEEP"},
        {true, kv::kKeyF10, kv::kKeyF10, ""},
        {true, kv::keyAltF(10), kv::keyAltF(10), ""},
        {false, kv::kKeyEnter, kv::kKeyEnter, ""},
    };
    for (const Case& c : cases) {
        UiDialogFixture f;
        std::string buffer = "KEEP";
        f.dialogs.flags().emptyIsEsc = c.flag;
        // Ctrl-Backspace empties the field, so the end key meets an empty answer while the
        // caller's buffer still holds "KEEP".
        f.machine.pushKeys({kv::kKeyCtrlBackspace, c.endKey});
        EXPECT_EQ(f.dialogs.editField(10, 5, buffer, 20, 0, 3), c.result);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_FALSE(f.dialogs.flags().emptyIsEsc);  // one-shot
    }
}

TEST(EditField, Width78StartsAfterAnAddedBlank) {
    UiDialogFixture f;
    std::string buffer = "*.BAK";
    f.pause();
    f.machine.pushText("X\r");
    EXPECT_EQ(f.dialogs.editField(2, 20, buffer, 78, 0, 3), kv::kKeyEnter);
    EXPECT_EQ(buffer, "*.BAK X");
    ASSERT_TRUE(f.shot.taken);
    EXPECT_EQ(f.shot.text(2, 20, 6), "*.BAK ");
    // "*.BAK" and the added blank fill columns 2 to 7, so the cursor waits in column 8 and X goes
    // behind the blank instead of replacing the text.
    EXPECT_EQ(f.shot.cursorColumn, 8);
    EXPECT_EQ(f.shot.cursorRow, 20);
    EXPECT_FALSE(f.dialogs.flags().startAtEnd);
}

TEST(EditField, TrailingBlanksAreTrimmedUnlessTopic17OrNone) {
    // Width 78 adds a blank to "*.BAK" in every case, and no other key than Enter is pressed.
    // Topic 3 takes the blank off again, while 17 and -1 hand it back to the caller.
    struct Case {
        int topic;
        std::string result;
    } cases[] = {{3, "*.BAK"}, {17, "*.BAK "}, {-1, "*.BAK "}};
    for (const Case& c : cases) {
        UiDialogFixture f;
        std::string buffer = "*.BAK";
        f.machine.pushKey(kv::kKeyEnter);
        f.dialogs.editField(2, 20, buffer, 78, 0, c.topic);
        EXPECT_EQ(buffer, c.result) << c.topic;
    }
}

TEST(EditField, TextLongerThanTheFieldIsCut) {
    UiDialogFixture f;
    std::string buffer = "ABCDEFGHIJ";
    f.machine.pushKey(kv::kKeyEnter);
    f.dialogs.editField(2, 20, buffer, 4, 0, 3);
    // The cut reaches the caller's buffer even though nothing was edited: a width of 4 loses
    // "EFGHIJ" on a plain Enter.
    EXPECT_EQ(buffer, "ABCD");
}

}  // namespace
