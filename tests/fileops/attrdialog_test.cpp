/*
 * Drives the attribute dialog with queued keystrokes and checks the closing key, the attribute
 * mask and the bits reported as changed. The table cases and the layout and help tests call
 * attributeDialog directly, while the last two go through attribQuestions, which takes its
 * starting states from a file list and stores the choice in the settings. AttrDialogState carries
 * input and output: the mask passed in is overwritten, and changed tells which of its bits to
 * apply. Keys must be queued before the call, because it returns only once the dialog closes.
 */
#include "fileops/attrdialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ui_dialog_fixture.h"
#include "platform/keys.h"

using namespace kv;

namespace {

struct AttrCase {
    const char* what;
    // Number of attribute lines: 4 covers Archive 0x20, Read Only 0x01, Hidden 0x02 and System
    // 0x04 (together 0x27); 7 adds 0x08, 0x10 and 0x40 (together 0x7F).
    int count;
    uint16_t mask;        // the mask the dialog opens on
    bool tagged;          // count 4: files are tagged
    uint8_t entryAttr;    // count 4: the highlighted entry
    // Has to end in Enter or Esc, the keys that close the dialog.
    std::vector<uint16_t> keys;
    uint16_t result;
    // Checked after Esc too: pressing 'a' and then Esc still leaves 0x20 here, so a caller must
    // look at the result before using the mask.
    uint16_t maskAfter;
    // Without N/C states this covers every line shown, touched or not; with tagged files it holds
    // just the lines moved off N/C.
    uint16_t changed;
};

// A tagged line cycles N/C, No, Yes and back to N/C. From mask 0x22, 'r' twice makes Read Only
// Yes, giving 0x23 with changed 0x01; a third press would leave nothing changed, and Enter then
// counts as Esc.
const AttrCase kCases[] = {
    // Count 4 on a single entry starts from that entry, not from the setting.
    {"entry states, Enter keeps them", 4, 0x00, false, 0x21, {kKeyEnter}, kKeyEnter, 0x21, 0x27},
    {"Space cycles No to Yes and moves down", 4, 0x00, false, 0x00, {kKeySpace, kKeySpace, kKeyEnter},
     kKeyEnter, 0x21, 0x27},
    {"letter keys cycle their line", 4, 0x00, false, 0x00, {'h', 's', kKeyEnter}, kKeyEnter, 0x06, 0x27},
    {"minus sets No, plus and equals Yes", 4, 0x00, false, 0x27, {'-', kKeyDown, '+', kKeyEnd, '=', kKeyEnter},
     kKeyEnter, 0x07, 0x27},
    // Count 4 with tagged files: every line at N/C; N/C keeps the opened bit.
    {"tagged: only Read Only set to Yes", 4, 0x22, true, 0x00, {'r', 'r', kKeyEnter}, kKeyEnter, 0x23, 0x01},
    {"tagged: three presses cycle back to N/C", 4, 0x00, true, 0x00, {'r', 'r', 'r', kKeyEnter}, kKeyEsc, 0x00,
     0x00},
    {"tagged: plus on the current line", 4, 0x00, true, 0x00, {kKeyDown, kKeyDown, '+', kKeyEnter}, kKeyEnter,
     0x02, 0x02},
    {"tagged: Enter with everything N/C is Esc", 4, 0x05, true, 0x00, {kKeyEnter}, kKeyEsc, 0x05, 0x00},
    {"tagged: N/C cycles to No", 4, 0x20, true, 0x00, {'a', kKeyEnter}, kKeyEnter, 0x00, 0x20},
    {"Esc after a change is Esc", 4, 0x00, false, 0x00, {'a', kKeyEsc}, kKeyEsc, 0x20, 0x27},
    // Count 7 only toggles, and its extra letters work.
    {"seven: L D N letters toggle", 7, 0x00, false, 0x00, {'l', 'd', 'n', kKeyEnter}, kKeyEnter, 0x58, 0x7F},
    {"seven: Space twice is back to No", 7, 0x01, false, 0x00, {kKeyDown, kKeySpace, kKeyUp, kKeySpace, kKeyEnter},
     kKeyEnter, 0x01, 0x7F},
    {"four: L is no letter there", 4, 0x00, false, 0x00, {'l', kKeyEnter}, kKeyEnter, 0x00, 0x27},
    {"Up from the first line wraps to the last", 4, 0x00, false, 0x00, {kKeyUp, '+', kKeyEnter}, kKeyEnter, 0x04,
     0x27},
    {"Home and PgUp go to the first line", 4, 0x00, false, 0x00, {kKeyPgDn, kKeyHome, '+', kKeyEnter}, kKeyEnter,
     0x20, 0x27},
};

class AttrDialogTable : public ::testing::TestWithParam<AttrCase> {};

}  // namespace

TEST_P(AttrDialogTable, StatesKeysAndResult) {
    const AttrCase& c = GetParam();
    kvtest::UiDialogFixture f;
    for (uint16_t k : c.keys) f.machine.pushKey(k);
    AttrDialogState st;
    st.count = c.count;
    st.mask = c.mask;
    st.tagged = c.tagged;
    st.entryAttr = c.entryAttr;
    EXPECT_EQ(attributeDialog(f.screen, f.keyboard, st), c.result) << c.what;
    EXPECT_EQ(st.mask, c.maskAfter) << c.what;
    EXPECT_EQ(st.changed, c.changed) << c.what;
    // Expected for Esc as well as Enter.
    EXPECT_TRUE(st.redraw);
    EXPECT_FALSE(f.screen.popupUp());
}

INSTANTIATE_TEST_SUITE_P(Cases, AttrDialogTable, ::testing::ValuesIn(kCases));

TEST(AttrDialog, BoxLinesAndHelpText) {
    for (int count : {4, 7}) {
        kvtest::UiDialogFixture f;
        f.pause();
        f.machine.pushKey(kKeyEsc);
        AttrDialogState st;
        st.count = count;
        st.tagged = count == 4;
        st.mask = 0x01;
        attributeDialog(f.screen, f.keyboard, st);
        ASSERT_TRUE(f.shot.taken);
        // The checks read the captured shot because the box is gone from the live screen once the
        // call returns.
        const kvtest::ScreenShot& s = f.shot;
        EXPECT_NE(s.line(9).find("Attributes"), std::string::npos) << s.line(9);
        // Frame corners at columns 33 and 50, rows 9 and count + 16.
        EXPECT_NE(s.charAt(33, count + 16), ' ');
        EXPECT_NE(s.charAt(50, count + 16), ' ');
        const std::string first = count == 4 ? "N/C  Archive" : " No  Archive";
        EXPECT_EQ(s.text(34, 10, 12), first);
        EXPECT_EQ(s.text(34, 11, 14), count == 4 ? "N/C  Read Only" : "Yes  Read Only");
        // Directory is the sixth line, so it lands on row 15; with four lines that row already
        // holds help text.
        if (count == 7) {
            EXPECT_EQ(s.text(34, 15, 14), " No  Directory");
        }
        // The help text under the lines.
        const int h = count + 10;
        // The attribute lines end at row count + 9, so this rule is on row 14 or 17. Its 16
        // characters fill the space between the frame columns 33 and 50.
        EXPECT_EQ(s.text(34, h, 16), std::string(16, char(0xC4)));
        EXPECT_EQ(s.text(34, h + 1, 14), "[Space]:Toggle");
        EXPECT_EQ(s.text(34, h + 2, 12), "  [Esc]:Quit");
        EXPECT_EQ(s.text(34, h + 3, 12), "[Enter]:Keep");
        EXPECT_EQ(s.text(34, h + 4, 16), std::string("  [\x18,\x19]:Up, Down"));
        EXPECT_EQ(s.text(34, h + 5, 15), "  [+,-]:Yes, No");
        // The current line is highlighted, the next is not.
        EXPECT_NE(s.attrAt(34, 10), s.attrAt(34, 11));
    }
}

TEST(AttrDialog, F1AsksForTopicThirteen) {
    kvtest::UiDialogFixture f;
    f.machine.pushKeys({kKeyF1, kKeyEsc});
    AttrDialogState st;
    std::vector<int> topics;
    attributeDialog(f.screen, f.keyboard, st, [&](int t) { topics.push_back(t); });
    // F1 reports its topic once and keeps the dialog open, so the queued Esc is still needed to
    // end it.
    EXPECT_EQ(topics, std::vector<int>{13});
}

TEST(AttribQuestions, TaggedFilesStartAtNoChangeAndTheSettingKeepsTheChoice) {
    kvtest::UiDialogFixture f;
    FileList list;
    FileRecord a, b;
    a.attr = 0x20;
    b.attr = 0x21;
    list.rec = {a, b};
    // One tagged file is enough to open at N/C; otherwise changed would come back as 0x27.
    list.setTag(1, kTagged);
    f.settings[kAttributeSetting] = 0x04;
    f.machine.pushKeys({'r', 'r', kKeyEnter});
    AttrDialogState st;
    EXPECT_EQ(attribQuestions(f.screen, f.keyboard, f.settings, list, st), kKeyEnter);
    EXPECT_EQ(f.settings[kAttributeSetting], 0x05);
    EXPECT_EQ(st.changed, 0x01);
    // Only Read Only changes; hidden, system and archive stay as they were.
    EXPECT_EQ(attributesToSet(0x22, uint16_t(f.settings[kAttributeSetting]), st.changed), 0x23);
    // The file's own System bit 0x04 stays, Read Only is added, and the directory bit 0x10 is left
    // out of the result: 0x14 becomes 0x05.
    EXPECT_EQ(attributesToSet(0x10 | 0x04, uint16_t(f.settings[kAttributeSetting]), st.changed), 0x05);

    // Esc leaves the setting alone.
    f.machine.pushKeys({'a', kKeyEsc});
    EXPECT_EQ(attribQuestions(f.screen, f.keyboard, f.settings, list, st), kKeyEsc);
    EXPECT_EQ(f.settings[kAttributeSetting], 0x05);
}

TEST(AttribQuestions, HighlightedEntryGivesTheStartingStates) {
    kvtest::UiDialogFixture f;
    FileList list;
    FileRecord a;
    a.attr = 0x02;   // hidden only
    list.rec = {a};
    // Shares no bit with the entry's 0x02, so a dialog opened on the setting instead of the entry
    // would fail the checks below.
    f.settings[kAttributeSetting] = 0x21;
    f.machine.pushKey(kKeyEnter);
    AttrDialogState st;
    EXPECT_EQ(attribQuestions(f.screen, f.keyboard, f.settings, list, st), kKeyEnter);
    EXPECT_EQ(f.settings[kAttributeSetting], 0x02);
    EXPECT_EQ(st.changed, 0x27);
}
