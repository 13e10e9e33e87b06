// Answer rules, button sets and button layout, without a screen.
#include <gtest/gtest.h>

#include "ui/dialogs.h"

namespace {

using kv::ButtonKind;
using kv::ButtonRecord;

const std::string kYN = "YN\x1b";

// typeAheadAnswer needs only the key string and one key. A result of 0 means that the key is
// refused; a string that begins with a blank, as message boxes use, accepts other keys too, so 'x'
// gives 0 with kYN but 'x' with " ALL".
TEST(TypeAheadAnswer, FollowsTheAnswerRules) {
    struct Case {
        std::string keys;
        uint16_t key;
        uint16_t answer;
    } cases[] = {
        {kYN, kv::kKeyEnter, 'Y'},          // Enter: the default answer
        {"NY\x1b", kv::kKeyEnter, 'N'},
        {kYN, kv::kKeyEsc, kv::kKeyEsc},
        {kYN, 'y', 'Y'},                    // upper-cased when in the key string
        {kYN, 'N', 'N'},
        {kYN, 'x', 0},                      // not an answer
        {kYN, kv::kKeyAltQ, 'Q'},           // Alt+letter gives its letter, in S or not
        {kYN, kv::kKeyAltZ, 'Z'},
        {kYN, 0x1E00, 'A'},                 // Alt+A
        {kYN, 0x1A00, 0x1A00},              // Alt+[ has no letter: the key itself
        {kYN, kv::kKeyF5, kv::kKeyF5},      // any other key is itself
        {kYN, kv::kKeyLeft, kv::kKeyLeft},
        {" ALL", kv::kKeyEnter, ' '},       // message box: Enter gives the blank
        {" ALL", 'x', 'x'},                 // and every other key itself
        {" ALL", kv::kKeyF5, kv::kKeyF5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv::typeAheadAnswer(c.keys, c.key), c.answer)
            << "keys " << c.keys << " key " << std::hex << c.key;
}

TEST(ButtonSets, KeyStringChoosesTheLabels) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kv::buttonSetFor("", "TH\x1b", false).labels, (V{"Tagged", "Hilighted", "Cancel"}));
    EXPECT_EQ(kv::buttonSetFor("", "NYW\x1b", false).labels, (V{"No", "Yes", "Wipe", "Cancel"}));
    // YNCO gives buttons though it has no Esc character, and its C is Current, not Cancel.
    EXPECT_EQ(kv::buttonSetFor("", "YNCO", false).labels, (V{"Yes", "No", "Current", "Original"}));
    EXPECT_EQ(kv::buttonSetFor("", "R\x1b", false).labels, (V{"Resume", "Cancel"}));
    EXPECT_EQ(kv::buttonSetFor("", "YN\x1b", false).kind, ButtonKind::Framed);
    // The retry flag turns any question into Retry/Skip/Cancel.
    EXPECT_EQ(kv::buttonSetFor("", "YN\x1b", true).labels, (V{"Retry", "Skip", "Cancel"}));
    // Without the Esc character there is no button set.
    EXPECT_EQ(kv::buttonSetFor("", "YN", false).kind, ButtonKind::None);
    EXPECT_EQ(kv::buttonSetFor("", "NFOSY", false).kind, ButtonKind::None);

    auto words = kv::buttonSetFor("Permission Requested", "NACELORVY", false);
    ASSERT_EQ(words.kind, ButtonKind::Labels);
    // The labels do not follow the key string: Yes moves up to second place, so O, at index 5 of
    // NACELORVY, has its label at index 6.
    ASSERT_EQ(words.labels.size(), 9u);
    EXPECT_EQ(words.labels[6], "\xFAOverwrite\xFA");

    auto disks = kv::buttonSetFor("Disk, Please", "AC.\x1b", false);
    ASSERT_EQ(disks.kind, ButtonKind::Labels);
    EXPECT_EQ(disks.labels, (V{"[A]", "[C]", "[.]", "[\x1b]"}));
}

// The answer is worked out from the label alone: its first letter, after a leading \xFA or bracket
// is passed over. Cancel is an exception, since it must give Esc and not 'C'.
TEST(ButtonSets, AnswerKeys) {
    EXPECT_EQ(kv::buttonAnswerKey("Cancel"), kv::kKeyEsc);
    EXPECT_EQ(kv::buttonAnswerKey("Hilighted"), 'H');
    EXPECT_EQ(kv::buttonAnswerKey("Original"), 'O');
    EXPECT_EQ(kv::buttonAnswerKey("\xFAOverwrite\xFA"), 'O');
    EXPECT_EQ(kv::buttonAnswerKey("[C]"), 'C');
    EXPECT_EQ(kv::buttonAnswerKey("[.]"), kv::kKeyParentDir);
    EXPECT_EQ(kv::buttonAnswerKey("[\x1b]"), kv::kKeyEsc);
}

// A record holds the first and last column, the first and last row, and the answer key. A framed
// button is four columns wider than its label and fills rows top + 6 to top + 8. Three buttons
// start at left + 3 with two free columns between them: Yes fills 23 to 29, No begins at 32. Four
// start at left + 2 with one free column: 7 to 12, then 14.
TEST(ButtonLayout, FramedButtonsUseTheGapOfTheirCount) {
    auto three = kv::layoutButtons(kv::buttonSetFor("", kYN, false), 20, 63, 10);
    EXPECT_EQ(three, (std::vector<ButtonRecord>{{23, 29, 16, 18, 'Y'},
                                                 {32, 37, 16, 18, 'N'},
                                                 {40, 49, 16, 18, kv::kKeyEsc}}));
    auto four = kv::layoutButtons(kv::buttonSetFor("", "NYL\x1b", false), 5, 48, 3);
    EXPECT_EQ(four, (std::vector<ButtonRecord>{{7, 12, 9, 11, 'N'},
                                                {14, 20, 9, 11, 'Y'},
                                                {22, 30, 9, 11, 'L'},
                                                {32, 41, 9, 11, kv::kKeyEsc}}));
}

// Word buttons start at left + 2 in row top + 5. After the fifth ends at 61, the next, seven
// columns wide, would run from 64 to 70, past the right edge at 63, so it goes to column 22 one
// row down.
TEST(ButtonLayout, WordButtonsWrapBeforeTheRightEdge) {
    auto b = kv::layoutButtons(kv::buttonSetFor("", "NACELORVY", false), 20, 63, 10);
    EXPECT_EQ(b, (std::vector<ButtonRecord>{
                     {22, 25, 15, 15, 'N'}, {28, 32, 15, 15, 'Y'}, {35, 42, 15, 15, 'A'},
                     {45, 53, 15, 15, 'C'}, {56, 61, 15, 15, 'E'}, {22, 28, 16, 16, 'L'},
                     {31, 41, 16, 16, 'O'}, {44, 51, 16, 16, 'R'}, {54, 59, 16, 16, 'V'}}));
}

// Each letter button is three columns wide and begins five after the one before, so the seventh
// stands at 22 + 6 * 5 = 52. All seven fit in one row, which is top + 5 for them but top + 6 for
// three.
TEST(ButtonLayout, LetterButtonsStandOneRowLowerUnlessMany) {
    auto few = kv::layoutButtons(kv::buttonSetFor("Disk, Please", "ABC", false), 20, 63, 10);
    ASSERT_EQ(few.size(), 3u);
    EXPECT_EQ(few[0], (ButtonRecord{22, 24, 16, 16, 'A'}));
    EXPECT_EQ(few[1], (ButtonRecord{27, 29, 16, 16, 'B'}));
    auto many = kv::layoutButtons(kv::buttonSetFor("Disk, Please", "ABCDEFG", false), 20, 63, 10);
    ASSERT_EQ(many.size(), 7u);
    EXPECT_EQ(many[0].y1, 15);
    EXPECT_EQ(many[6], (ButtonRecord{52, 54, 15, 15, 'G'}));
}

}  // namespace
