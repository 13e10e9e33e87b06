// The line editor's keys, flags and end rules on a scripted host.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "platform/keys.h"
#include "ui/lineedit.h"

namespace {

using kv::LineEditor;

// Stands in for screen, keyboard and help at once. The editor draws through showField, takes its
// keys from readKey and asks insertOn for the typing mode, so a test needs nothing but this object
// and can read beeps, helps and cursor after run().
struct FakeHost : kv::LineEditHost {
    std::deque<uint16_t> keys;
    std::deque<kv::MouseClick> clicks;  // one per key, when given
    bool insert = false;
    int beeps = 0;
    std::vector<int> helps;
    std::string shown;
    int cursor = 0;

    void showField(int, int, const std::string& text, int, uint8_t, int cursorColumn) override {
        shown = text;
        // Holds the position of the latest drawing. It is a screen column, not an offset in the
        // text: a field at column 2 with six characters before the cursor gives 8.
        cursor = cursorColumn;
    }
    uint16_t readKey(kv::MouseClick& click) override {
        // An editor that misses its ending key asks for one more and fails here instead of waiting
        // forever.
        if (keys.empty()) throw std::runtime_error("editor wants more keys");
        uint16_t k = keys.front();
        keys.pop_front();
        // Clears what the caller passed in, so a click from an earlier key cannot be taken for a
        // new one.
        click = {};
        // Clicks are used up in step with the keys, so a key typed without the mouse needs an
        // empty entry to hold its place.
        if (!clicks.empty()) {
            click = clicks.front();
            clicks.pop_front();
        }
        return k;
    }
    bool insertOn() override { return insert; }
    void beep() override { ++beeps; }
    void help(int topic) override { helps.push_back(topic); }
};

// Keys as the key reader gives them: characters without scan code, except
// the named control keys.
std::deque<uint16_t> typed(const std::string& s) {
    std::deque<uint16_t> out;
    // Going through unsigned char keeps characters above 7Fh from being sign-extended into FFxxh
    // key words.
    for (unsigned char c : s) out.push_back(c);
    return out;
}

struct EditResult {
    std::string text;
    int key;
    int beeps;
};

EditResult edit(std::string text, int width, int flags, std::deque<uint16_t> keys, bool insert = false,
         bool startAtEnd = false) {
    FakeHost host;
    host.keys = std::move(keys);
    host.insert = insert;
    kv::DialogFlags f;
    f.startAtEnd = startAtEnd;
    // The editor works on this string itself and not on a copy, so the string has to outlive it.
    LineEditor ed(text, width, flags);
    // Column 10 and row 5 place the field, and 3 is the help topic. The key is stored first, so
    // that text already holds the final result when the struct below is built.
    int key = ed.run(host, 10, 5, 0x70, 3, f);
    return {text, key, host.beeps};
}

// Joins key sequences for the tables. The left side is taken by value, so shared pieces such as
// kEnter stay unchanged.
std::deque<uint16_t> operator+(std::deque<uint16_t> a, const std::deque<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::deque<uint16_t> kEnter{kv::kKeyEnter};

// Covers what a typed character does, depending on field flags, width, insert mode and cursor
// position. Keys that a field refuses leave the text alone and beep.
TEST(LineEditor, TypingTable) {
    struct Case {
        const char* what;
        // The first key typed replaces the old text unless it equals the first character. '/' is
        // turned into '\' before that comparison and so keeps "\DOS", but 'o' is compared before
        // it is upper-cased and so replaces "OLD.TXT". A cursor key beforehand switches the
        // replacing off: Home, then N gives "NLD.TXT".
        std::string start;
        // 20h marks a path field: it upper-cases and turns ';' into ':', '/' and '|' into '\', and
        // '>' into '.'. At width 12 it holds an 8.3 name: the ninth character gets a dot put
        // before it, and ':' and '\' are refused, hence two beeps for "a;b/c". 04h only
        // upper-cases, and 08h takes digits.
        int width, flags;
        std::deque<uint16_t> keys;
        // In a name field insert keeps both parts within their size. X at the start of
        // "NAMEFILE.TXT" pushes the E out and leaves the extension alone. A dot after NAME makes
        // the rest of the name the new extension, cut to FIL; without insert the same dot drops
        // everything behind it.
        bool insert;
        std::string result;
        // A blank in an 08h field is not refused but deletes at the cursor, so "123" becomes "23"
        // without a beep. In a full field insert mode beeps and changes nothing, while overwriting
        // still works.
        int key, beeps;
    } cases[] = {
        {"8.3 name gets its dot", "", 12, 0x20, typed("NAMEFILEX") + kEnter, false, "NAMEFILE.X", kv::kKeyEnter, 0},
        {"8.3 name, insert on", "", 12, 0x20, typed("namefilex") + kEnter, true, "NAMEFILE.X", kv::kKeyEnter, 0},
        {"path characters", "", 59, 0x20, typed("c;/dos|x>y") + kEnter, false, "C:\\DOS\\X.Y", kv::kKeyEnter, 0},
        {"short path field refuses : and \\", "", 12, 0x20, typed("a;b/c") + kEnter, false, "ABC", kv::kKeyEnter, 2},
        {"upper-case flag", "", 20, 0x04, typed("abc") + kEnter, false, "ABC", kv::kKeyEnter, 0},
        {"no flags keep case", "", 20, 0x00, typed("aBc;/") + kEnter, false, "aBc;/", kv::kKeyEnter, 0},
        {"first key replaces", "OLD.TXT", 12, 0x20, typed("N") + kEnter, false, "N", kv::kKeyEnter, 0},
        {"first key equal to first char keeps", "OLD.TXT", 12, 0x20, typed("O") + kEnter, false, "OLD.TXT", kv::kKeyEnter, 0},
        {"same first char, insert", "OLD", 12, 0x20, typed("O") + kEnter, true, "OOLD", kv::kKeyEnter, 0},
        {"lower case of the first char replaces", "OLD.TXT", 12, 0x20, typed("o") + kEnter, false, "O", kv::kKeyEnter, 0},
        {"translated first char equal keeps", "\\DOS", 59, 0x20, typed("/") + kEnter, false, "\\DOS", kv::kKeyEnter, 0},
        {"first char equal in a plain field keeps", "abc", 20, 0, typed("a") + kEnter, false, "abc", kv::kKeyEnter, 0},
        {"after Home the old text stays", "OLD.TXT", 12, 0x20, std::deque<uint16_t>{kv::kKeyHome} + typed("N") + kEnter, false, "NLD.TXT", kv::kKeyEnter, 0},
        {"after End the old text stays", "AB", 20, 0, std::deque<uint16_t>{kv::kKeyEnd} + typed("C") + kEnter, false, "ABC", kv::kKeyEnter, 0},
        {"typing past the end pads with blanks", "AB", 20, 0,
         std::deque<uint16_t>{kv::kKeyRight, kv::kKeyRight, kv::kKeyRight, kv::kKeyRight} + typed("X") + kEnter, false, "AB  X", kv::kKeyEnter, 0},
        {"digits only", "", 3, 0x08, typed("1a2") + kEnter, false, "12", kv::kKeyEnter, 1},
        {"blank deletes in a 08h field", "123", 3, 0x08, std::deque<uint16_t>{kv::kKeyHome, ' '} + kEnter, false, "23", kv::kKeyEnter, 0},
        {"full field refuses in insert mode", "ABCD", 4, 0, std::deque<uint16_t>{kv::kKeyHome} + typed("X") + kEnter, true, "ABCD", kv::kKeyEnter, 1},
        {"overwrite in a full field", "ABCD", 4, 0, std::deque<uint16_t>{kv::kKeyHome} + typed("X") + kEnter, false, "XBCD", kv::kKeyEnter, 0},
        {"insert moves the rest", "ACD", 10, 0, std::deque<uint16_t>{kv::kKeyRight} + typed("B") + kEnter, true, "ABCD", kv::kKeyEnter, 0},
        {"dot with insert cuts the extension", "NAMEFILE.TXT", 12, 0x20,
         std::deque<uint16_t>{kv::kKeyHome, kv::kKeyRight, kv::kKeyRight, kv::kKeyRight, kv::kKeyRight} + typed(".") + kEnter, true, "NAME.FIL", kv::kKeyEnter, 0},
        {"dot without insert clears the rest", "NAMEFILE.TXT", 12, 0x20,
         std::deque<uint16_t>{kv::kKeyHome, kv::kKeyRight, kv::kKeyRight, kv::kKeyRight, kv::kKeyRight} + typed(".") + kEnter, false, "NAME.", kv::kKeyEnter, 0},
        {"insert keeps the name part at eight", "NAMEFILE.TXT", 12, 0x20,
         std::deque<uint16_t>{kv::kKeyHome} + typed("X") + kEnter, true, "XNAMEFIL.TXT", kv::kKeyEnter, 0},
        {"typing at the dot skips it", "NAMEFILE.TXT", 12, 0x20,
         std::deque<uint16_t>{kv::kKeyHome, kv::kKeyEnd, kv::kKeyHome} +
             std::deque<uint16_t>(8, kv::kKeyRight) + typed("E") + kEnter, false, "NAMEFILE.EXT", kv::kKeyEnter, 0},
        {"Alt+Z types the Escape character", "", 10, 0, std::deque<uint16_t>{kv::kKeyAltZ} + kEnter, false, "\x1b", kv::kKeyEnter, 0},
        {"Alt+R repeats the previous key", "", 10, 0, typed("a") + std::deque<uint16_t>{0x1300, 0x1300} + kEnter, false, "aaa", kv::kKeyEnter, 0},
        {"Tab types a tab", "", 10, 0, std::deque<uint16_t>{kv::kKeyTab} + kEnter, false, "\t", kv::kKeyEnter, 0},
    };
    for (const Case& c : cases) {
        EditResult r = edit(c.start, c.width, c.flags, c.keys, c.insert);
        EXPECT_EQ(r.text, c.result) << c.what;
        EXPECT_EQ(r.key, c.key) << c.what;
        EXPECT_EQ(r.beeps, c.beeps) << c.what;
    }
}

// Every row opens with Home or End. Besides placing the cursor, this keeps a letter typed later
// from replacing the whole text.
TEST(LineEditor, EditingKeys) {
    using D = std::deque<uint16_t>;
    struct Case {
        const char* what;
        std::string start;
        // Word moves stop after a dot as well as after a blank. In "copy a.txt b", Ctrl+Left goes
        // from the end to offset 11 and then to 7, where X overwrites the first t. Ctrl+Right from
        // the start of "ab cd" goes to 3, then to 5 behind the last letter, so X is appended.
        D keys;
        std::string result;
    } cases[] = {
        {"Del removes at the cursor", "ABCD", D{kv::kKeyHome, kv::kKeyRight, kv::kKeyDel, kv::kKeyEnter}, "ACD"},
        {"Backspace removes before the cursor", "ABCD", D{kv::kKeyEnd, kv::kKeyBackspace, kv::kKeyBackspace, kv::kKeyEnter}, "AB"},
        {"Backspace at the start does nothing", "AB", D{kv::kKeyHome, kv::kKeyBackspace, kv::kKeyEnter}, "AB"},
        {"Ctrl+Backspace clears", "ABCD", D{kv::kKeyEnd, kv::kKeyCtrlBackspace, 'x', kv::kKeyEnter}, "x"},
        {"Ctrl+End clears to the end", "ABCD", D{kv::kKeyHome, kv::kKeyRight, kv::kKeyCtrlEnd, kv::kKeyEnter}, "A"},
        {"Alt+K is Ctrl+End", "ABCD", D{kv::kKeyHome, kv::kKeyRight, 0x2500, kv::kKeyEnter}, "A"},
        {"Ctrl+S and Ctrl+D move", "ABCD", D{kv::kKeyEnd, kv::kKeyCtrlS, kv::kKeyCtrlS, kv::kKeyCtrlD, 'x', kv::kKeyEnter}, "ABCx"},
        {"Ctrl+Left goes to the word start", "copy a.txt b", D{kv::kKeyEnd, kv::kKeyCtrlLeft, kv::kKeyCtrlLeft, 'X', kv::kKeyEnter}, "copy a.Xxt b"},
        {"Ctrl+A is Ctrl+Left", "copy abc", D{kv::kKeyEnd, kv::kKeyCtrlA, 'X', kv::kKeyEnter}, "copy Xbc"},
        {"Ctrl+Right goes past the delimiters", "copy abc", D{kv::kKeyHome, kv::kKeyCtrlRight, 'X', kv::kKeyEnter}, "copy Xbc"},
        {"Ctrl+F is Ctrl+Right", "ab cd", D{kv::kKeyHome, kv::kKeyCtrlF, kv::kKeyCtrlF, 'X', kv::kKeyEnter}, "ab cdX"},
        {"unknown keys are ignored", "AB", D{kv::kKeyEnd, kv::kKeyF11, kv::kKeyCtrlPgUp, 'C', kv::kKeyEnter}, "ABC"},
    };
    for (const Case& c : cases) {
        // Width 20 with no flags leaves the characters as typed, and no row comes near the last
        // cell, which would end the editing by itself.
        EditResult r = edit(c.start, 20, 0, c.keys);
        EXPECT_EQ(r.text, c.result) << c.what;
        EXPECT_EQ(r.key, kv::kKeyEnter) << c.what;
    }
}

TEST(LineEditor, EndingKeysReturnAtOnce) {
    const uint16_t ending[] = {kv::kKeyEnter, kv::kKeyEsc, kv::kKeyPgUp, kv::kKeyPgDn, kv::kKeyUp,
                               kv::kKeyDown, kv::kKeyF2, kv::kKeyF10, kv::keyAltF(1), kv::keyAltF(10),
                               0x1600, 0x2000, 0x2E00, 0x1900, kv::kKeyMouseSelect,
                               kv::kKeyCtrlE, kv::kKeyCtrlX};
    for (uint16_t k : ending) {
        FakeHost host;
        // The letter comes first to show that the text typed so far is kept for each of these
        // keys. This includes Esc: the editor does not bring back the old text, so a caller that
        // wants to cancel has to go by the returned key.
        host.keys = {'a', k};
        std::string text;
        kv::DialogFlags f;
        LineEditor ed(text, 10, 0);
        // Ctrl+E and Ctrl+X come back as Up and Down, so callers need no case of their own for
        // them.
        EXPECT_EQ(ed.run(host, 1, 1, 0, -1, f), (k == kv::kKeyCtrlE   ? kv::kKeyUp
                                                 : k == kv::kKeyCtrlX ? kv::kKeyDown
                                                                      : k))
            << std::hex << k;
        EXPECT_EQ(text, "a");
        EXPECT_TRUE(host.keys.empty());
    }
}

TEST(LineEditor, FillingTheLastCellEndsTheEditing) {
    // A printable character into the last cell ends as Enter.
    EditResult r = edit("", 3, 0, typed("abc"));
    EXPECT_EQ(r.text, "abc");
    EXPECT_EQ(r.key, kv::kKeyEnter);
    // A blank there ends with the blank's code.
    r = edit("", 3, 0, typed("ab "));
    EXPECT_EQ(r.text, "ab ");
    EXPECT_EQ(r.key, 0x0020);
    // Right from the last cell ends as Enter.
    r = edit("abc", 3, 0, {kv::kKeyEnd, kv::kKeyRight});
    EXPECT_EQ(r.key, kv::kKeyEnter);
    EXPECT_EQ(r.text, "abc");
}

TEST(LineEditor, FormTabMovesBetweenFields) {
    FakeHost host;
    host.keys = {kv::kKeyTab};
    std::string text = "X";
    kv::DialogFlags f;
    f.formTab = true;
    LineEditor a(text, 10, 0);
    EXPECT_EQ(a.run(host, 1, 1, 0, -1, f), kv::kKeyDown);
    // The first run has used up its only key, so the host can take a new script for the next
    // editor.
    host.keys = {kv::kKeyShiftTab};
    LineEditor b(text, 10, 0);
    EXPECT_EQ(b.run(host, 1, 1, 0, -1, f), kv::kKeyUp);
    // Without the flag Shift+Tab goes home.
    f.formTab = false;
    // Shift+Tab returns to offset 0 and Y overwrites the A. Had it counted as a first key, the
    // result would be "Y" alone.
    host.keys = {kv::kKeyEnd, kv::kKeyShiftTab, 'Y', kv::kKeyEnter};
    std::string t2 = "AB";
    LineEditor c(t2, 10, 0);
    EXPECT_EQ(c.run(host, 1, 1, 0, -1, f), kv::kKeyEnter);
    EXPECT_EQ(t2, "YB");
}

TEST(LineEditor, CheckBoxField) {
    // A typed character switches the cell between X and blank, and the cursor stays until Right
    // moves it. Cells 0 and 1 get an X from the blank and the q; the two blanks in cell 2 set it
    // and clear it again. Unlike in a plain field, marking the last cell does not end the editing.
    EditResult r = edit("", 3, 0x40, {' ', kv::kKeyRight, 'q', kv::kKeyRight, ' ', ' ', kv::kKeyEnter});
    EXPECT_EQ(r.text, "XX ");
}

TEST(LineEditor, StartAtEndPutsTheCursorAfterTheText) {
    FakeHost host;
    host.keys = {kv::kKeyEnter};
    // The trailing blank is part of the text and counts, so the cursor goes six columns past the
    // field's start.
    std::string text = "*.BAK ";
    kv::DialogFlags f;
    f.startAtEnd = true;
    LineEditor ed(text, 78, 0);
    ed.run(host, 2, 20, 0, 3, f);
    EXPECT_EQ(host.cursor, 2 + 6);
    // run() clears the flag in the caller's own struct, so a caller has to set it again before
    // each field that needs it.
    EXPECT_FALSE(f.startAtEnd);  // one-shot
}

TEST(LineEditor, F1ShowsTheHelpTopic) {
    FakeHost host;
    // F1 is dealt with inside the key loop: help is shown, the editing goes on, and Enter is what
    // ends it.
    host.keys = {kv::kKeyF1, kv::kKeyEnter};
    std::string text;
    kv::DialogFlags f;
    LineEditor ed(text, 10, 0);
    ed.run(host, 1, 1, 0, 17, f);
    EXPECT_EQ(host.helps, std::vector<int>{17});

    // Topic -1: no help, and F1 is no ending key either.
    FakeHost none;
    // If F1 ended the editing, run() would return before the 'a' and the text would stay empty.
    none.keys = {kv::kKeyF1, 'a', kv::kKeyEnter};
    std::string t2;
    LineEditor ed2(t2, 10, 0);
    EXPECT_EQ(ed2.run(none, 1, 1, 0, -1, f), kv::kKeyEnter);
    EXPECT_TRUE(none.helps.empty());
    EXPECT_EQ(t2, "a");
}

TEST(LineEditor, ClickOnTheFieldPlacesTheCursor) {
    FakeHost host;
    host.keys = {kv::kKeyEnter, 'X', kv::kKeyEnter};
    // The field starts at column 10 in row 5, so a click at column 12 means offset 2. The Enter
    // that comes with this click only places the cursor; the second Enter is the one that ends the
    // editing.
    host.clicks = {kv::MouseClick{true, 12, 5}, {}, {}};
    std::string text = "ABCDEF";
    kv::DialogFlags f;
    LineEditor ed(text, 20, 0);
    EXPECT_EQ(ed.run(host, 10, 5, 0, -1, f), kv::kKeyEnter);
    // Placing the cursor counts as "no previous key": X replaces the text
    // only at position 0, so here it overwrites at position 2.
    EXPECT_EQ(text, "ABXDEF");
    // A click elsewhere ends the editing.
    host.keys = {kv::kKeyMouseSelect};
    // Column 12 lies within the field's columns, but row 7 is not its row. The click counts as
    // outside, and its key goes back to the caller.
    host.clicks = {kv::MouseClick{true, 12, 7}};
    LineEditor ed2(text, 20, 0);
    EXPECT_EQ(ed2.run(host, 10, 5, 0, -1, f), kv::kKeyMouseSelect);
}

}  // namespace
