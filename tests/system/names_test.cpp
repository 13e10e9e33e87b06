/*
 * Checks the conversions between dotted file names, the fixed form of eight name and three
 * extension bytes, and wildcard patterns, together with the byte and text helpers beside them. The
 * small functions at the top build the expected fixed form and wrap the calls that fill a caller's
 * buffer, so the tests can compare whole strings. Those strings carry their NUL padding and are 11
 * bytes long whatever the name, which makes a wrong padding byte fail a comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/names.h"

namespace {

// Builds the fixed form by hand: name from byte 0, extension from byte 8, NUL in the unused
// places. Parts longer than 8 or 3 characters are cut here too.
std::string n11(const char* name, const char* ext) {
    std::string s(11, '\0');
    for (size_t i = 0; i < 8 && name[i]; ++i) s[i] = name[i];
    for (size_t i = 0; i < 3 && ext[i]; ++i) s[8 + i] = ext[i];
    return s;
}

std::string toName11(const std::string& dotted) {
    // The buffer is not initialised, so the function under test has to set all 11 bytes. The
    // explicit length in the return keeps the NUL bytes, where a plain C string would end at the
    // first one.
    char buf[11];
    kv::dottedToName11(dotted, buf);
    return std::string(buf, 11);
}

std::string pattern(const std::string& spec) {
    char buf[11];
    kv::specToPattern(spec, buf);
    return std::string(buf, 11);
}

// Goes from dotted to fixed form and back, and checks the length on the way. For "." and ".." the
// dots are the name itself, not a separator before an extension.
TEST(Names, DottedAndElevenByteFormsConvertBothWays) {
    struct Case { const char* dotted; std::string name11; };
    const Case cases[] = {
        {"README.TXT", n11("README", "TXT")},
        {"A", n11("A", "")},
        {"LONGNAME.C", n11("LONGNAME", "C")},
        {".", n11(".", "")},
        {"..", n11("..", "")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toName11(c.dotted), c.name11) << c.dotted;
        std::string back;
        EXPECT_EQ(kv::name11ToDotted(c.name11.data(), back), int(std::strlen(c.dotted)));
        EXPECT_EQ(back, c.dotted);
        EXPECT_EQ(kv::nameLength(c.name11.data()), int(std::strlen(c.dotted))) << c.dotted;
    }
    // Too-long parts are cut.
    EXPECT_EQ(toName11("ABCDEFGHIJ.TEXT"), n11("ABCDEFGH", "TEX"));
}

TEST(Names, BlankPaddingBecomesNulButNotInTheFirstCharacter) {
    char raw[11];
    std::memcpy(raw, "AB      C  ", 11);
    kv::blankToNul(raw);
    EXPECT_EQ(std::string(raw, 11), n11("AB", "C"));
    // Eight blanks and an extension: byte 0 keeps its blank while byte 1 turns to NUL.
    std::memcpy(raw, "        TXT", 11);  // the first position stays
    kv::blankToNul(raw);
    EXPECT_EQ(raw[0], ' ');
    EXPECT_EQ(raw[1], 0);
}

TEST(Names, SpecToPatternAndMatching) {
    EXPECT_EQ(pattern("*.*"), std::string(11, '?'));
    // Without a dot the extension stays NUL, so "*" matches only names that have no extension,
    // unlike "*.*".
    EXPECT_EQ(pattern("*"), std::string(8, '?') + std::string(3, '\0'));
    // An empty name part counts as eight question marks, as if "*.TXT" had been given.
    EXPECT_EQ(pattern(".TXT"), std::string(8, '?') + "TXT");
    EXPECT_EQ(pattern("A*.T*"), "A???????T??");
    // The characters past the eighth are dropped when there is no dot; they do not move into the
    // extension. With the dot, as in the next line, all eleven are kept.
    EXPECT_EQ(pattern("BACKUPDISK1"), n11("BACKUPDI", ""));
    EXPECT_EQ(pattern("BACKUPDI.SK1"), n11("BACKUPDI", "SK1"));

    std::string readme = n11("README", "TXT"), noext = n11("README", "");
    // A question mark also matches the NUL padding: README leaves two name bytes unused and still
    // compares equal, which is 0.
    EXPECT_EQ(kv::compareWithPattern(readme.data(), pattern("*.*").data()), 0);
    EXPECT_EQ(kv::compareWithPattern(readme.data(), pattern("*.TXT").data()), 0);
    EXPECT_EQ(kv::compareWithPattern(readme.data(), pattern(".TXT").data()), 0);
    EXPECT_NE(kv::compareWithPattern(readme.data(), pattern("*").data()), 0);
    EXPECT_EQ(kv::compareWithPattern(noext.data(), pattern("*").data()), 0);
    // The sign of the difference at the first mismatch.
    EXPECT_LT(kv::compareWithPattern(readme.data(), pattern("S*.*").data()), 0);
    // The sign is that of the name against the pattern: R comes after A, so the result is
    // positive, and before S, so it was negative above.
    EXPECT_GT(kv::compareWithPattern(readme.data(), pattern("A*.*").data()), 0);
}

// The two searches report differently. findChar gives a position from 1, with 0 for absent;
// findWord gives an index from 0, with the number of words (3 here) for absent.
TEST(Names, FindCharAndWord) {
    EXPECT_EQ(kv::findChar("ABC", 'B'), 2);
    EXPECT_EQ(kv::findChar("ABC", 'Z'), 0);
    // The value is compared whole: cut to a byte, 'A' + 256 would be 'A' and be found at 1.
    EXPECT_EQ(kv::findChar("ABC", 'A' + 256), 0);
    EXPECT_EQ(kv::findChar("\xC4X", 0xC4), 1);
    const uint16_t words[] = {5, 0x3B00, 7};
    EXPECT_EQ(kv::findWord(words, 0x3B00), 1u);
    EXPECT_EQ(kv::findWord(words, 9), 3u);
}

// An apostrophe does not start a new word, but a blank, a hyphen and a digit do, which is why
// "2nd" becomes "2Nd".
TEST(Names, ProperCaseTreatsApostropheAsPartOfAWord) {
    std::string s = "the o'NEIL DOG's bone-yard 2nd";
    kv::properCase(std::span(reinterpret_cast<uint8_t*>(s.data()), s.size()));
    EXPECT_EQ(s, "The O'neil Dog's Bone-Yard 2Nd");
}

// Only a CR directly followed by LF survives. The lone CR, the tab, the lone LF and the 0x1A each
// become a dot, so the length stays the same.
TEST(Names, ReplaceControlKeepsCrLfPairs) {
    std::string s = "a\rb\r\nc\td\n\x1A";
    kv::replaceControl(std::span(reinterpret_cast<uint8_t*>(s.data()), s.size()), '.');
    EXPECT_EQ(s, "a.b\r\nc.d..");
}

TEST(Names, TranslateUsesTheTable) {
    uint8_t table[256];
    // The reversed table maps no byte to itself, so a byte that was left untranslated would show.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    uint8_t buf[3] = {0, 1, 255};
    kv::translate(buf, table);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[1], 254);
    EXPECT_EQ(buf[2], 0);
}

// The three words start at 0, 6 and 12, and the last argument makes the search ignore case. A
// forward search takes the offset to begin at, a backward one the offset to look back from; both
// return an offset from the start of the text, or -1.
TEST(Names, TextSearchFourWays) {
    const std::string text = "Hello hello HELLO";
    std::span b(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::span p(reinterpret_cast<const uint8_t*>("hello"), 5);
    EXPECT_EQ(kv::searchForward(b, 0, p, false), 6);
    EXPECT_EQ(kv::searchForward(b, 0, p, true), 0);
    EXPECT_EQ(kv::searchForward(b, 7, p, true), 12);
    EXPECT_EQ(kv::searchForward(b, 13, p, true), -1);
    EXPECT_EQ(kv::searchBackward(b, text.size(), p, false), 6);
    EXPECT_EQ(kv::searchBackward(b, text.size(), p, true), 12);
    EXPECT_EQ(kv::searchBackward(b, 11, p, true), 6);
    // Only "Hello" lies before offset 5, and with exact case it does not match.
    EXPECT_EQ(kv::searchBackward(b, 5, p, false), -1);
    // Only A-Z fold: a code page 437 letter must match exactly.
    const std::string cp = "\x80X";
    // In code page 437 these bytes are the small and capital C with cedilla. The x would fold, so
    // the first byte alone decides the result.
    auto pc = reinterpret_cast<const uint8_t*>("\x87x");
    EXPECT_EQ(kv::searchForward(std::span(reinterpret_cast<const uint8_t*>(cp.data()), 2), 0, std::span(pc, 2), true), -1);
}

}  // namespace
