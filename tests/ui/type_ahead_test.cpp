// The text of the type-ahead search as keys build it, the spec it is looked
// for with, and the keys the Alt+letter jump takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui/type_ahead.h"

using namespace kv;

namespace {

std::vector<uint16_t> keysOf(const std::string& text) {
    std::vector<uint16_t> out;
    for (char c : text) out.push_back(uint16_t(uint8_t(c)));
    return out;
}

// Three records named X, and a spec that matches no name.
NameSearchList threeX() {
    NameSearchList list;
    list.count = 3;
    static const uint8_t name[11] = {'X'};
    list.name = [](int) { return name; };
    return list;
}
const NameMatcherCompiler never = [](std::string&) { return [](const uint8_t*) { return false; }; };

// Types keys into a fresh search over a list that never matches.
std::string typed(const std::vector<uint16_t>& keys) {
    TypeAheadSearch s;
    EXPECT_TRUE(s.start(3));
    const NameSearchList none = threeX();
    int highlight = 0;
    for (uint16_t k : keys) s.handle(k, none, highlight, never);
    EXPECT_EQ(highlight, 0);
    return s.text();
}

}  // namespace

TEST(TypeAheadText, KeysBuildTheText) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"eight name characters, then a dot before the ninth", keysOf("ABCDEFGHI"), "ABCDEFGH.I"},
        {"a typed dot after eight is the only one", keysOf("ABCDEFGH.I"), "ABCDEFGH.I"},
        {"a wildcard in the name: no dot", keysOf("ABCDEF*GH"), "ABCDEF*GH"},
        {"a question mark in the name: no dot", keysOf("ABC?EFGHI"), "ABC?EFGHI"},
        {"an earlier dot: no second one", keysOf("AB.CDEFGHI"), "AB.CDEFGHI"},
        {"twelve characters at most", keysOf("ABCDEFGHIJKLMNOP"), "ABCDEFGH.IJK"},
        {"the thirteen excluded characters", keysOf("A\"+,/:;<>=\\|[]B"), "AB"},
        {"control characters are no text", {uint16_t('A'), kKeyTab, uint16_t(0x1E01), uint16_t('B')}, "AB"},
        {"characters above 127 are text", {uint16_t('A'), uint16_t(0x8E)}, "A\x8E"},
        {"Backspace and Left take one each", {'A', 'B', 'C', kKeyBackspace, kKeyLeft}, "A"},
        {"Backspace on nothing", {kKeyBackspace, 'A'}, "A"},
        {"other keys change nothing", {'A', kKeyHome, kKeyF1, kKeyRight, 'B'}, "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(typed(c.keys), c.text) << c.what;
}

TEST(TypeAheadText, EnterKeepsEscDropsF10BringsBack) {
    TypeAheadSearch s;
    const NameSearchList list = threeX();
    int h = 0;
    EXPECT_FALSE(s.start(0));   // an empty list has nothing to find
    ASSERT_TRUE(s.start(1));
    EXPECT_FALSE(s.start(1));   // already on
    for (uint16_t k : keysOf("AB")) s.handle(k, list, h, never);
    EXPECT_EQ(s.handle(kKeyEnter, list, h, never), TypeAheadSearch::Step::Ended);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.keptText(), "AB");
    EXPECT_EQ(s.handle('C', list, h, never), TypeAheadSearch::Step::Ignored);   // off: no text
    s.start(1);
    s.handle('Z', list, h, never);
    EXPECT_EQ(s.handle(kKeyEsc, list, h, never), TypeAheadSearch::Step::Ended);
    EXPECT_EQ(s.keptText(), "AB");
    s.start(1);
    s.handle(kKeyF10, list, h, never);
    EXPECT_EQ(s.text(), "AB");
}

TEST(TypeAheadText, PatternLooksForNamesWithAndWithoutExtension) {
    EXPECT_EQ(TypeAheadSearch::patternOf("AB"), "AB*:AB*.*");
    EXPECT_EQ(TypeAheadSearch::patternOf(""), "*:*.*");
    EXPECT_EQ(TypeAheadSearch::patternOf("ABCDEFGH.T"), "ABCDEFGH.T*");
}

TEST(AltJump, KeysAndTheirCharacters) {
    struct Case {
        uint16_t key;
        char c;
    };
    const Case cases[] = {
        {0x1000, 'Q'}, {0x1900, 'P'}, {0x1E00, 'A'}, {0x2600, 'L'}, {0x2C00, 'Z'}, {0x3200, 'M'},
        {0x7800, '1'}, {0x8000, '9'}, {0x8100, '0'}, {0x8200, '-'}, {0x8300, '='},
        // No letter: Alt+[ Alt+Enter Alt+; Alt+' Alt+` Alt+\ Alt+, Alt+/ and the
        // scan codes next to the digits.
        {0x1A00, 0}, {0x1C00, 0}, {0x2700, 0}, {0x2800, 0}, {0x2900, 0}, {0x2B00, 0}, {0x3300, 0},
        {0x3500, 0}, {0x7700, 0}, {0x8400, 0},
        // Keys with a character are never Alt keys.
        {0x3062, 0}, {0x1E41, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(altJumpChar(c.key), c.c) << std::hex << c.key;
}

TEST(AltJump, FromTheRecordAfterTheHighlightWrappingAndSkippingIneligible) {
    static const uint8_t names[5][11] = {{'B'}, {'A'}, {'B'}, {'C'}, {'B'}};
    NameSearchList list;
    list.count = 5;
    list.name = [](int i) { return names[i]; };
    int h = 0;
    EXPECT_TRUE(altJump('B', list, h));
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(altJump('B', list, h));
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(altJump('B', list, h));
    EXPECT_EQ(h, 0);   // wrapped
    EXPECT_FALSE(altJump('Z', list, h));
    EXPECT_EQ(h, 0);
    h = 1;
    EXPECT_FALSE(altJump('A', list, h));   // only the highlight itself
    EXPECT_EQ(h, 1);
    list.eligible = [](int i) { return i != 2; };
    h = 0;
    EXPECT_TRUE(altJump('B', list, h));
    EXPECT_EQ(h, 4);
    NameSearchList empty;
    EXPECT_FALSE(altJump('B', empty, h));
}
