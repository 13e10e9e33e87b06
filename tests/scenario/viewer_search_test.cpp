// Search, replace, jump and blocks in the viewer on the whole program, with
// the file checked on disk afterwards.
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "scenario/scenario.h"
#include "support/fat_images.h"
#include "system/dos_file.h"

using namespace kv;
using kvtest::Scenario;

namespace {

constexpr uint16_t kAltR = 0x1300;

struct ViewerSearch : Scenario {
    void begin() {
        m.pushKey(kKeyDown);   // past the title box
        start("C:\\WORK");
        ASSERT_FALSE(exited);
    }
    // Views the file and runs the keys and typing of a session: each item
    // is either a key or, when text is set, typed text.
    struct Step {
        uint16_t key = 0;
        std::string text;
        Step(uint16_t k) : key(k) {}
        Step(const char* t) : text(t) {}
        Step(std::string t) : text(std::move(t)) {}
    };
    void view(const std::string& name, std::initializer_list<Step> steps) {
        highlight(name);
        m.pushKey('V');
        for (const Step& s : steps) {
            if (s.text.empty()) {
                m.pushKey(s.key);
                continue;
            }
            m.pushKey(kKeyCtrlBackspace);   // the prompt may hold the last answer
            m.pushText(s.text);
        }
        resume();
    }
    uint64_t hitPosition() const { return app->viewer.bufferStart() - 1 + uint64_t(app->viewer.hitOffset()); }
    std::string shown(int i) const {
        std::string s = m.line(5 + i);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

}  // namespace

TEST_F(ViewerSearch, SmartCaseRespectsCaseOnlyForMixedText) {
    file("WORK/A.TXT", "abc ABC Abc abc\r\n");
    begin();
    app->settings[kViewerCase] = 3;
    view("A.TXT", {'F', "Abc", kKeyEnter});
    EXPECT_EQ(hitPosition(), 8u) << m.screenText();
    view("A.TXT", {'F', "ABC", kKeyEnter});
    EXPECT_EQ(hitPosition(), 0u);
    view("A.TXT", {'F', "abc", kKeyEnter, 'A'});   // again: the next one
    EXPECT_EQ(hitPosition(), 4u);
    app->settings[kViewerCase] = 0;
    view("A.TXT", {'F', "ABC", kKeyEnter});
    EXPECT_EQ(hitPosition(), 4u);
    view("A.TXT", {'F', "xyz", kKeyEnter});
    EXPECT_TRUE(onScreen("xyz")) << m.screenText();
    EXPECT_TRUE(onScreen("was not found."));
    EXPECT_EQ(app->viewer.hitOffset(), -1);
}

TEST_F(ViewerSearch, HexSearchFindsCrLfAndASingleDigitByte) {
    file("WORK/A.BIN", std::string("ab\x04" "cd\r\nef", 9));
    file("WORK/B.TXT", "zz 0G yy");
    begin();
    view("A.BIN", {'F', "0D 0A", kKeyF10});
    EXPECT_EQ(hitPosition(), 5u) << m.screenText();
    view("A.BIN", {'F', "4", kKeyF10});
    EXPECT_EQ(hitPosition(), 2u);
    // A non-hex character: the text is searched as it stands.
    view("B.TXT", {'F', "0G", kKeyF10});
    EXPECT_EQ(hitPosition(), 3u);
}

TEST_F(ViewerSearch, MatchRunningPastTheEndOfABufferIsFound) {
    std::string text;
    while (text.size() < 100000) text += std::string(99, '.') + "\n";
    const size_t at = 28672 - 3;
    text.replace(at, 6, "NEEDLE");
    const size_t at2 = 28672 - 200 + 28672 - 200 - 40;   // across the second buffer's end, 40 bytes before it
    const std::string longNeedle = "0123456789012345678901234567890123456789012345678";
    text.replace(at2, longNeedle.size(), longNeedle);
    file("WORK/BIG.TXT", text);
    begin();
    view("BIG.TXT", {'F', "NEEDLE", kKeyEnter});
    EXPECT_EQ(hitPosition(), at) << m.screenText();
    EXPECT_TRUE(onScreen("NEEDLE")) << m.screenText();
    view("BIG.TXT", {'F', longNeedle, kKeyEnter});
    EXPECT_EQ(hitPosition(), at2);
    // Backward from the end finds the last one.
    view("BIG.TXT", {kKeyEnd, uint16_t(0x2100), "NEEDLE", kKeyEnter});
    EXPECT_EQ(hitPosition(), at);
}

TEST_F(ViewerSearch, ReplacementIsPaddedWithBlanksOrCutToTheSearchLength) {
    file("WORK/A.TXT", "xxABCDxx\r\nyyABCyy\r\n");
    begin();
    view("A.TXT", {'F', "ABCD", kKeyEnter, 'R', "XY", kKeyEnter, kAltR, kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "xxXY  xx\r\nyyABCyy\r\n");
    view("A.TXT", {'F', "ABC", kKeyEnter, 'R', "123456", kKeyEnter, kAltR, kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "xxXY  xx\r\nyy123yy\r\n");
    // Undo writes the bytes found back.
    view("A.TXT", {'F', "123", kKeyEnter, 'R', "999", kKeyEnter, kAltR, 'U', kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "xxXY  xx\r\nyy123yy\r\n");
}

TEST_F(ViewerSearch, ReadOnlyFileRefusesTheReplacementAndStaysAsItWas) {
    file("WORK/RO.TXT", "keep ABC here\r\n");
    ::chmod((dir.path() + "/WORK/RO.TXT").c_str(), 0444);
    begin();
    view("RO.TXT", {'F', "ABC", kKeyEnter, 'R', "XYZ", kKeyEnter, kAltR});
    EXPECT_TRUE(onScreen("DOS Error")) << m.screenText();
    EXPECT_EQ(dir.read("WORK/RO.TXT"), "keep ABC here\r\n");
    ::chmod((dir.path() + "/WORK/RO.TXT").c_str(), 0644);
}

TEST_F(ViewerSearch, JumpGoesToATypedPosition) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    file("WORK/A.TXT", text);
    begin();
    const size_t at = text.find("line 4000");
    view("A.TXT", {'J', std::to_string(at + 1), kKeyEnter});
    EXPECT_EQ(app->viewer.topPosition(), at + 1);
    EXPECT_EQ(shown(0), "line 4000") << m.screenText();
    view("A.TXT", {'J', "X10", kKeyEnter});   // hexadecimal
    EXPECT_EQ(app->viewer.topPosition(), 16u);
    view("A.TXT", {'J', "999999999", kKeyEnter});   // past the end: the last byte
    EXPECT_EQ(app->viewer.topPosition(), text.size());
}

TEST_F(ViewerSearch, BlockMarkedBackwardsIsTheSameBlock) {
    file("WORK/A.TXT", "one\r\ntwo\r\nthree\r\nfour\r\n");
    begin();
    // From the start of "three" back to the start of "two": UPPER Case.
    view("A.TXT", {kKeyDown, kKeyDown, 'B', kKeyUp, 'B', 'C', 'Y', kKeyEsc, kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "one\r\nTWO\r\nThree\r\nfour\r\n");
}

TEST_F(ViewerSearch, DeletingABlockThatReachesTheEndOnlyShortensTheFile) {
    const std::string text = "keep this\r\ndrop this\r\nand this\r\n";
    file("WORK/A.TXT", text);
    begin();
    view("A.TXT", {kKeyDown, 'B', 'J', std::to_string(text.size()), kKeyEnter, 'B', 'J', 'Y', kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "keep this\r\n");
    EXPECT_EQ(files().at(indexOf("A.TXT")).size, 11u);
    EXPECT_EQ(files().fileBytes(), 11u);
}

// On a full disk the file without the block cannot be written: the file
// stays as it was.
TEST_F(ViewerSearch, BlockDeleteOnAFullDiskLeavesTheFile) {
    fattest::TempDir tmp;
    fattest::Image img = fattest::makeImage(tmp, fattest::Kind::Floppy12);
    kvtest::mountHost(m, dir.path(), 2, "", "A: " + img.file);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
    int h = -1;
    uint32_t done = 0;
    ASSERT_EQ(m.create("A:\\A.TXT", 0, h), 0);
    ASSERT_EQ(m.write(h, text.data(), uint32_t(text.size()), done), 0);
    ASSERT_EQ(m.close(h), 0);
    fattest::fillDisk(m, "A:\\FILL");
    m.pushKey(kKeyDown);
    ASSERT_EQ(m.selectDrive(0), 0);
    start("A:\\");
    view("A.TXT", {kKeyDown, 'B', kKeyDown, 'B', 'J', 'Y'});
    EXPECT_TRUE(onScreen("DOS Error")) << m.screenText();
    std::string back;
    ASSERT_EQ(kv::readDosFile(m, "A:\\A.TXT", back, 1 << 20), 0);
    EXPECT_EQ(back, text);
}

TEST_F(ViewerSearch, F5MarksTheWholeFileForTheBlockMenu) {
    file("WORK/A.TXT", "Hello there, o'neil MCDONALD\r\n\x01\x02 \xC1\r\n");
    begin();
    view("A.TXT", {kKeyF5, 'E', 'Y', 'I', 'Y', 'H', kKeyEnter, 'Y', kKeyEsc, kKeyEsc});
    EXPECT_EQ(dir.read("WORK/A.TXT"), "Hello There, O'neil Mcdonald\r\n   A\r\n");
}

// Files of any bytes (every value, 0x1A, NULs, long lines, line ends of
// every kind) are viewed, searched and dumped in hex without a fault.
TEST_F(ViewerSearch, RandomFilesViewSearchAndDumpWithoutAFault) {
    std::mt19937 rng(20261221);
    const int kFiles = 300;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes(1 + rng() % (i % 10 == 0 ? 70000 : 3000), '\0');
        const int kind = int(rng() % 4);
        for (char& c : bytes) {
            const uint32_t r = rng();
            c = kind == 0 ? char(r) : kind == 1 ? "ab\r\n\t\v\x1a\0 Z"[r % 10] : kind == 2 ? char(r % 4 ? 'x' : '\n')
                                                                                      : char(r % 256 < 8 ? 0 : 'q');
        }
        const std::string name = "R" + std::to_string(i) + ".DAT";
        file("WORK/" + name, bytes);
        names.push_back(name);
    }
    begin();
    const uint16_t moves[] = {kKeyDown, kKeyUp,  kKeyPgDn, kKeyPgUp, kKeyEnd,  kKeyHome, kKeyRight, kKeyLeft,
                              'H',      'D',     'W',      'O',      'I',      'T',      '+',       kKeyF9,
                              kKeyF8,   kKeyTab, 'L',      'C',      kKeyCtrlHome, kKeyShiftTab, kKeyCtrlF};
    for (int i = 0; i < kFiles; ++i) {
        highlight(names[size_t(i)]);
        m.pushKey('V');
        for (int k = 0; k < 12; ++k) m.pushKey(moves[rng() % std::size(moves)]);
        // A search for text that may or may not be there, in text and hex.
        m.pushKey(rng() % 2 ? 'F' : uint16_t(0x2100));
        m.pushKey(kKeyCtrlBackspace);
        m.pushText(rng() % 2 ? "q\x1a" : "ab");
        m.pushKey(rng() % 2 ? kKeyEnter : kKeyF10);
        m.pushKey(kKeyCtrlF);   // closes the "not found" box, or drops the mark
        for (int k = 0; k < 6; ++k) m.pushKey(moves[rng() % std::size(moves)]);
        m.pushKeys({'B', kKeyDown, 'B', 'X'});   // a block, and back out of its menu
        m.pushKey(kKeyEsc);
        resume();
        ASSERT_FALSE(exited);
        ASSERT_FALSE(app->keyboard.viewerActive) << names[size_t(i)] << "\n" << m.screenText();
    }
}

TEST_F(ViewerSearch, BlockAppendedToAnotherFileTranslatedAsViewed) {
    file("WORK/A.TXT", "\xC1\xC2\xC3\x40\xF1\xF2");   // "ABC 12" in EBCDIC
    file("WORK/OUT.TXT", "before:");
    begin();
    view("A.TXT", {'I', kKeyF5, 'B', "C:\\WORK\\OUT.TXT", kKeyEnter, 'X', kKeyEsc});
    EXPECT_EQ(dir.read("WORK/OUT.TXT"), "before:ABC 12");
    // A new file is made; the viewed file itself is refused.
    view("A.TXT", {kKeyF5, 'B', "C:\\WORK\\NEW.TXT", kKeyEnter, 'B', "a.txt", kKeyEnter, 'X', kKeyEsc});
    EXPECT_EQ(dir.read("WORK/new.txt"), "\xC1\xC2\xC3\x40\xF1\xF2");
    EXPECT_EQ(dir.read("WORK/A.TXT"), "\xC1\xC2\xC3\x40\xF1\xF2");
}

TEST_F(ViewerSearch, AskCaseSettingAsksBeforeSearching) {
    file("WORK/A.TXT", "xx Abc abc\r\n");
    begin();
    app->settings[kViewerCase] = 2;
    view("A.TXT", {'F', "abc", kKeyEnter, 'N'});
    EXPECT_EQ(hitPosition(), 7u) << m.screenText();
    view("A.TXT", {'F', "abc", kKeyEnter, 'Y'});
    EXPECT_EQ(hitPosition(), 3u);
}

TEST_F(ViewerSearch, EbcdicTranslationAndLettersPerLine) {
    file("WORK/A.TXT", "\xC8\x85\x93\x93\x96\x25" "abcdefghij\r\n");
    begin();
    view("A.TXT", {'I'});
    EXPECT_NE(m.line(3).find("EBCDIC=>ASCII"), std::string::npos) << m.screenText();
    EXPECT_EQ(shown(0), "Hello");
    view("A.TXT", {'S', "4", kKeyEnter});
    EXPECT_EQ(shown(0).substr(0, 4), "\xC8\x85\x93\x93");
    EXPECT_EQ(shown(1).substr(2, 2), "ab");   // rows of four bytes, line ends or not
    EXPECT_EQ(shown(2), "cdef");
}
