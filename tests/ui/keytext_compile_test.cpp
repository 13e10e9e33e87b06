/*
 * Pins down the conversions between text, characters and 16-bit key words, which hold the scan
 * code in the high byte and the character in the low byte. compileKeyCodes turns a notation string
 * into such words, altKeyOf and ctrlKeyOf give the word for a key with that modifier, and
 * scanCodeOf gives the scan code of a character. The cases are plain tables without shared state,
 * so a row can be added or moved freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "ui/keytext.h"

namespace {

using Codes = std::vector<uint16_t>;

struct TextCase {
    const char* text;
    Codes codes;
};

TEST(KeyText, CompilesEachNotation) {
    // A prefix and the character after it are looked up as a pair. If there is no such pair, the
    // prefix becomes its own key and the next character is read afresh: "=x" gives 0D3Dh, then
    // 2D78h. After the function key prefixes, 0 means F10. "(" before a letter keeps the low five
    // bits of the character: m is 6Dh, so "(m" ends in 0Dh.
    const TextCase cases[] = {
        {"!1", {0x4F00}},                    // keypad End
        {"!0", {0x5200}},                    // Ins
        {"!5", {0x4C00}},
        {"!9", {0x4900}},
        {"=0", {0x4400}},                    // F10
        {"=1", {0x3B00}},
        {"+1", {0x5400}},                    // Shift+F1
        {"(3", {0x6000}},                    // Ctrl+F3
        {")0", {0x7100}},                    // Alt+F10
        {"(~", {0x1C0A}},                    // one Ctrl+Enter
        {")q", {0x1000}},                    // Alt+Q
        {")Q", {0x1000}},
        {")m", {0x3200}},
        {"(m", {0x320D}},                    // Ctrl+M: 0Dh with scan 32h
        {"(A", {0x1E01}},
        {"!x", {0x0221, 0x2D78}},            // "!" stands for itself
        {"~`@", {0x1C0D, 0x0F09, 0x011B}},
        {"[0", {0x9200}},
        {"[5", {0x8F00}},
        {"[8", {0x8D00}},
        {"(.", {0x9300}},
        {"!.", {0x5300}},
        {"!=", {0x0E08}},
        {"([", {0x1A1B}},
        {"(\\", {0x2B1C}},
        {"(]", {0x1B1D}},
        {"(-", {0x0C1F}},
        {"=x", {0x0D3D, 0x2D78}},
        {"[", {0x1A5B}},                     // a prefix at the end stands for itself
        {"a A", {0x1E61, 0x3920, 0x1E41}},
        {"?", {0x353F}},
        {"\x82", {0x0082}},                  // no scan code above 7Fh
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::compileKeyCodes(c.text, 100), c.codes) << "text \"" << c.text << "\"";
    }
}

TEST(KeyText, StopsAtTheLimit) {
    // The limit counts codes produced, not characters read: 3 stops after c here, while 2 below
    // takes four characters of the text.
    EXPECT_EQ(kv::compileKeyCodes("abcdef", 3), (Codes{0x1E61, 0x3062, 0x2E63}));
    // A two-character notation counts once.
    EXPECT_EQ(kv::compileKeyCodes("=1=2=3", 2), (Codes{0x3B00, 0x3C00}));
    EXPECT_TRUE(kv::compileKeyCodes("abc", 0).empty());
}

struct MapCase {
    uint16_t key;
    uint16_t alt;
    uint16_t ctrl;
};

TEST(KeyText, AltAndCtrlTables) {
    // A key without a modified form comes back unchanged, as '1' does for Ctrl and '!' for both.
    // Letter case makes no difference: 'Q' gives the same Alt word as ")q" above. Ctrl+[ is 011Bh
    // here, although "([" compiles to 1A1Bh, so the two tables cannot simply be merged.
    const MapCase cases[] = {
        {'1', 0x7800, '1'},
        {'2', 0x7900, 0x0300},
        {'6', 0x7D00, 0x071E},
        {'=', 0x8300, '='},
        {'-', 0x8200, 0x0C1F},
        {'x', 0x2D00, 0x2D18},
        {'Q', 0x1000, 0x1011},
        {'z', 0x2C00, 0x2C1A},
        {kv::kKeyF1, 0x6800, 0x5E00},
        {kv::kKeyF10, 0x7100, 0x6700},
        {kv::kKeyF11, 0x8B00, 0x8900},
        {kv::kKeyF12, 0x8C00, 0x8A00},
        {kv::kKeyHome, kv::kKeyHome, 0x7700},
        {kv::kKeyDown, kv::kKeyDown, 0x9100},
        {kv::kKeyDel, kv::kKeyDel, 0x9300},
        {kv::kKeyTab, 0xA500, 0x9400},
        {kv::kKeyEnter, 0x1C00, 0x1C0A},
        {kv::kKeyBackspace, 0x0E00, 0x007F},
        {'[', 0x1A00, 0x011B},
        {']', 0x1B00, 0x1B1D},
        {'\\', 0x2B00, 0x2B1C},
        {'/', 0x3500, '/'},
        {'*', 0x3700, '*'},
        {'+', 0x4E00, '+'},
        {',', 0x3300, ','},
        {'.', 0x3400, '.'},
        {';', 0x2700, ';'},
        {'\'', 0x2800, '\''},
        {'`', 0x2900, '`'},
        {'!', '!', '!'},
        {kv::kKeyAltX, kv::kKeyAltX, kv::kKeyAltX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::altKeyOf(c.key), c.alt) << std::hex << "Alt " << c.key;
        EXPECT_EQ(kv::ctrlKeyOf(c.key), c.ctrl) << std::hex << "Ctrl " << c.key;
    }
}

TEST(KeyText, ScanCodesOfCharacters) {
    // Both characters of one key share its scan code, such as '1' and '!' with 02h. 01h and E0h
    // belong to no key in this table and give 0.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {'a', 0x1E}, {'A', 0x1E}, {'1', 0x02}, {'!', 0x02}, {'0', 0x0B}, {')', 0x0B},
        {'~', 0x29}, {'?', 0x35}, {' ', 0x39}, {0x08, 0x0E}, {0x7F, 0x0E}, {0x09, 0x0F},
        {0x0D, 0x1C}, {0x1B, 0x01}, {0x01, 0x00}, {0xE0, 0x00}, {'|', 0x2B}, {'"', 0x28},
    };
    for (auto [c, scan] : cases) EXPECT_EQ(kv::scanCodeOf(c), scan) << int(c);
}

}  // namespace
