// VIEWERS.KAR: patterns, option letters, the limits of the file, and
// damaged or hostile files that must never break the reader.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "viewer/associations.h"

using namespace kv;

// Blanks pad a short pattern, so "C  " takes C but not CPP. A question mark needs a character: T?T
// refuses TT, and three of them refuse an empty extension. A star also covers nothing, so "T* "
// takes both T and TEX.
TEST(ViewerAssociations, PatternsMatchExtensions) {
    struct Case {
        const char* pattern;
        const char* ext;
        bool match;
    } cases[] = {
        {"TXT", "TXT", true}, {"TXT", "txt", true}, {"TXT", "TX", false}, {"T?T", "TOT", true},
        {"T?T", "TT", false}, {"T* ", "T", true}, {"T* ", "TEX", true}, {"*  ", "", true},
        {"   ", "", true}, {"   ", "A", false}, {"??? ", "ABC", true}, {"??? ", "", false},
        {"C  ", "C", true}, {"C  ", "CPP", false}, {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(extensionMatches(c.pattern, c.ext), c.match) << c.pattern << "/" << c.ext;
}

// Letters work from left to right on top of what the struct already holds, in either case and with
// blanks allowed between them. A minus after a letter switches its setting off.
TEST(ViewerAssociations, OptionLettersSetTheViewerSettings) {
    ViewerOptions o;
    applyViewerOptions("D4T4W", o);
    EXPECT_EQ(o.filter, 4);
    EXPECT_EQ(o.tabStop, 4);
    EXPECT_EQ(o.tabExpansion, 4);
    EXPECT_TRUE(o.wrap);
    ViewerOptions p;
    applyViewerOptions("c3hL-m-O i2 t0 d9 w-", p);
    EXPECT_EQ(p.caseSetting, 3);
    EXPECT_EQ(p.filter, 5);     // D9 is cut to 5 (after H)
    EXPECT_FALSE(p.lineLabel);
    EXPECT_FALSE(p.arrowMode);
    EXPECT_TRUE(p.orphan);
    EXPECT_EQ(p.ebcdic, 2);
    EXPECT_EQ(p.tabExpansion, 0);
    EXPECT_EQ(p.tabStop, 8);    // T0 keeps the stop
    EXPECT_FALSE(p.wrap);
    ViewerOptions q;
    applyViewerOptions("H", q);   // H at the end: nothing follows
    EXPECT_EQ(q.filter, 0);
    // q still holds filter 0 from the H before, so the 1 shows that H- really leaves the hex
    // display.
    applyViewerOptions("H-I-", q);
    EXPECT_EQ(q.filter, 1);
    EXPECT_EQ(q.ebcdic, 0);
}

TEST(ViewerAssociations, LinesAreStoredAndLookedUpInFileOrder) {
    // CR LF, LF and a lone CR each close a line. The empty line is dropped, so five lines leave
    // four entries.
    const std::string file =
        "txt =D4T4W\r\n"
        "\r\n"
        "GIF myview.exe /Quiet File\n"
        "T?? =H\r"
        "*   =D3\n";
    AssociationTable t = parseAssociations(file);
    ASSERT_EQ(t.lines.size(), 4u);
    EXPECT_EQ(t.lines[0], "TXT =D4T4W");
    EXPECT_EQ(t.lines[1], "GIF MYVIEW.EXE /Quiet File");   // upper case up to the first blank from column 6
    ViewerAssociation a = lookUpViewer(t, "txt");
    EXPECT_EQ(a.kind, ViewerAssociation::Options);
    EXPECT_EQ(a.text, "D4T4W");
    a = lookUpViewer(t, "GIF");
    EXPECT_EQ(a.kind, ViewerAssociation::Outside);
    EXPECT_EQ(a.text, "MYVIEW.EXE /Quiet File");
    EXPECT_EQ(lookUpViewer(t, "TEX").text, "H");
    EXPECT_EQ(lookUpViewer(t, "DOC").text, "D3");
    EXPECT_EQ(lookUpViewer(AssociationTable{}, "TXT").kind, ViewerAssociation::None);
}

TEST(ViewerAssociations, DamagedFilesAreTakenAsFarAsTheyGo) {
    // The NUL case gives its length, because a string built from a plain literal would stop at the
    // first NUL. In the 3,200-byte case, 3,190 line ends and the seven bytes of the TXT line leave
    // room for three more, just DOC.
    struct Case {
        const char* what;
        std::string bytes;
        size_t lines;
    } cases[] = {
        {"empty", "", 0},
        {"only line ends", "\r\n\n\r\r\r\n", 0},
        {"no final line end", "TXT =W", 1},
        {"short lines", "T\nTX\nTXT\nTXT \nTXT =", 5},
        {"NUL bytes", std::string("TXT =\0W\nDOC\0\0\0=D4\n", 18), 2},
        {"one huge line", std::string(10000, 'A'), 1},
        {"many lines", [] {
             std::string s;
             // The hundred lines make 10 * 8 + 90 * 9 = 890 bytes, far below 3,200, so it is the
             // limit on lines that stops at 40.
             for (int i = 0; i < 100; ++i) s += "X" + std::to_string(i) + "  =W\r\n";
             return s;
         }(), 40},
        {"past 3,200 bytes", std::string(3190, '\n') + "TXT =W\nDOC =D\n", 2},   // the second line cut to "DOC"
        {"high bytes", "\xff\xfe\xfd =\x80\x90\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssociationTable t = parseAssociations(c.bytes);
        EXPECT_EQ(t.lines.size(), c.lines);
        // An overlong line is cut, not split: 10,000 letters still give one entry.
        for (const std::string& l : t.lines) EXPECT_LE(l.size(), kAssociationWidth);
        ViewerOptions o;
        for (const char* ext : {"TXT", "", "DOC", "X1"}) {
            ViewerAssociation a = lookUpViewer(t, ext);
            if (a.kind == ViewerAssociation::Options) applyViewerOptions(a.text, o);
        }
        EXPECT_GE(o.filter, 0);
        EXPECT_LE(o.filter, 5);
        EXPECT_GE(o.tabStop, 1);
        EXPECT_LE(o.tabStop, 8);
        EXPECT_LE(o.caseSetting, 3);
        EXPECT_LE(o.ebcdic, 3);
    }
}

TEST(ViewerAssociations, RandomFilesNeverGiveAnOptionOutOfRange) {
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        std::string bytes(rng() % 4000, '\0');
        // About a third of the bytes come from characters the format uses, as pure noise would
        // seldom form a usable line. The literal has 24 characters, and index 24 picks its closing
        // NUL.
        for (char& c : bytes) c = rng() % 3 == 0 ? "\r\n =CDHILMOTW-0123456789"[rng() % 25] : char(rng());
        AssociationTable t = parseAssociations(bytes);
        ASSERT_LE(t.lines.size(), kAssociationLines);
        ViewerOptions o;
        std::string ext;
        for (int k = 0; k < 3; ++k) ext += char(rng());
        for (const std::string& line : t.lines) {
            ASSERT_LE(line.size(), kAssociationWidth);
            ViewerAssociation a = lookUpViewer(t, line.substr(0, std::min<size_t>(3, line.size())));
            if (a.kind == ViewerAssociation::Options) applyViewerOptions(a.text, o);
        }
        (void)lookUpViewer(t, ext);
        ASSERT_TRUE(o.filter >= 0 && o.filter <= 5);
        ASSERT_TRUE(o.tabStop >= 1 && o.tabStop <= 8);
        ASSERT_TRUE(o.tabExpansion >= 0 && o.tabExpansion <= 8);
        ASSERT_TRUE(o.caseSetting >= 0 && o.caseSetting <= 3);
        ASSERT_TRUE(o.ebcdic >= 0 && o.ebcdic <= 3);
    }
}
