// The viewer on the whole program: the View command and its "Tip" boxes,
// the text filters and line ends, the hex rows, movement, auto-scroll, the
// stepping to other files and leaving.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/keys.h"
#include "scenario/scenario.h"
#include "viewer/view_command.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct ViewerScenario : Scenario {
    void begin() {
        m.pushKey(kKeyDown);   // past the title box
        start("C:\\WORK");
        ASSERT_FALSE(exited);
    }
    // Views the named file with the keys after it. The script ends inside
    // the viewer (the screen stays as the viewer left it) unless a key
    // leaves it; each view starts a new viewing.
    void view(const std::string& name, std::initializer_list<uint16_t> after = {}) {
        highlight(name);
        m.pushKey('V');
        m.pushKeys(after);
        resume();
    }
    // Text row i (0-based) of the viewer: screen row T + 4 + i, T = 1.
    std::string textRow(int i) const { return m.line(5 + i); }
    // The text rows without their trailing blanks.
    std::string shown(int i) const {
        std::string s = textRow(i);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    int textRows() const { return m.rows() - 5; }
    bool inViewer() const { return m.line(3).rfind("Viewing ", 0) == 0; }
    std::string ruler() const { return m.line(4); }
};

}  // namespace

TEST_F(ViewerScenario, EmptyFileAndDirectoryGiveTheTipBoxAndNoViewer) {
    file("WORK/EMPTY.TXT", "");
    subdir("WORK/SUB");
    begin();
    view("EMPTY.TXT");
    EXPECT_TRUE(onScreen("Tip")) << m.screenText();
    EXPECT_TRUE(onScreen("This file is empty, so there is"));
    EXPECT_TRUE(onScreen("nothing to show."));
    EXPECT_FALSE(inViewer());
    keys({kKeyEsc});
    view("SUB");
    EXPECT_TRUE(onScreen("You must first pick one or more files")) << m.screenText();
    EXPECT_FALSE(inViewer());
}

TEST_F(ViewerScenario, TitleMenuRulerAndBottomRow) {
    file("WORK/A.TXT", "hello\r\nworld\r\n");
    begin();
    view("A.TXT");
    ASSERT_TRUE(inViewer()) << m.screenText();
    EXPECT_EQ(m.line(1).substr(0, 12), "Again  Block");
    EXPECT_EQ(m.line(1).substr(73), "F8=Menu");
    EXPECT_EQ(m.line(2).substr(0, 45), "Change to next display filter (same as [TAB])");
    EXPECT_NE(m.line(3).find("Viewing A.TXT  (CR/LF filtered)"), std::string::npos);
    EXPECT_EQ(m.line(3).substr(58), "Line:                1");
    EXPECT_EQ(uint8_t(ruler()[4]), 197);
    EXPECT_EQ(ruler()[9], '1');
    EXPECT_EQ(ruler()[79], '8');
    EXPECT_EQ(uint8_t(ruler()[0]), 194);
    EXPECT_EQ(m.line(25).substr(0, 79),
              "[F1]:HELP  [Esc]:Leave  [+,-]:tabstop(8)  [123456789]:Scroll speed  Case:Ignore");
    EXPECT_EQ(shown(0), "hello");
    EXPECT_EQ(shown(1), "world");
    EXPECT_EQ(shown(2), "");
    view("A.TXT", {kKeyEsc});
    EXPECT_FALSE(inViewer());
    EXPECT_FALSE(exited);
}

TEST_F(ViewerScenario, ShortFileIsHeldWholeEndAndHomeNeverReadAgain) {
    std::string text;
    for (int i = 1; i <= 500; ++i) text += "line " + std::to_string(i) + "\r\n";
    file("WORK/A.TXT", text);
    begin();
    int before = m.reads();
    view("A.TXT");
    ASSERT_TRUE(inViewer());
    const int opening = m.reads() - before;
    EXPECT_EQ(app->viewer.bufferSize(), text.size());
    view("A.TXT", {kKeyEnd});
    EXPECT_EQ(shown(textRows() - 2), "line 500");
    EXPECT_EQ(m.line(3).substr(58, 9), "Position:");
    view("A.TXT", {kKeyEnd, kKeyHome});
    EXPECT_EQ(shown(0), "line 1");
    before = m.reads();
    view("A.TXT", {kKeyEnd, kKeyHome, kKeyPgDn, kKeyEnd, kKeyHome});
    EXPECT_EQ(m.reads() - before, opening);
}

TEST_F(ViewerScenario, NulInTheFirstBufferWrapsAndDropsTheRuler) {
    std::string text(200, 'a');
    text[100] = '\0';
    file("WORK/BIN.DAT", text);
    begin();
    view("BIN.DAT");
    ASSERT_TRUE(inViewer());
    EXPECT_TRUE(app->viewer.nulFlag());
    EXPECT_EQ(m.line(4), std::string(80, ' '));
    EXPECT_EQ(textRow(0), std::string(80, 'a'));
    EXPECT_EQ(textRow(1).substr(0, 20), std::string(20, 'a'));
    EXPECT_EQ(textRow(1)[20], ' ');   // the NUL: a blank cell
    EXPECT_EQ(textRow(2).substr(0, 40), std::string(40, 'a'));
}

TEST_F(ViewerScenario, LongLinesWithWrapOffAreCutAndTheNextRowShowsTheNextLine) {
    const std::string longLine = std::string(70, 'x') + std::string(30, 'y');
    const std::string huge = std::string(1100, 'h') + "TAIL";
    file("WORK/A.TXT", longLine + "\r\nnext\r\n" + huge + "\r\nlast\r\n");
    begin();
    view("A.TXT");
    EXPECT_EQ(textRow(0), std::string(70, 'x') + std::string(10, 'y'));
    EXPECT_EQ(shown(1), "next");
    // A line longer than 1,000 columns past the screen goes on on the next row.
    EXPECT_EQ(textRow(2), std::string(80, 'h'));
    EXPECT_EQ(shown(3), std::string(20, 'h') + "TAIL");
    EXPECT_EQ(shown(4), "last");
    // Right moves the menu in arrow mode; F8 lets it move the text.
    view("A.TXT", {kKeyF8, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight});
    EXPECT_EQ(app->viewer.horizontalOffset(), 70);
    EXPECT_EQ(shown(0), std::string(30, 'y'));
    EXPECT_EQ(shown(1), "");   // shorter than the offset: an empty row
    EXPECT_EQ(ruler().substr(0, 10), std::string("\xc2\xc2\xc2\xc2\xc5\xc2\xc2\xc2\xc2") + "8");
}

TEST_F(ViewerScenario, LineEndsInEveryTextFilterAndTheOrphanFilter) {
    file("WORK/A.TXT", "one\r\ntwo\nthree\rfour\vfive\r\n");
    begin();
    for (int f = 1; f <= 5; ++f) {
        SCOPED_TRACE(f);
        app->settings[kDisplayFilter] = int16_t(f);
        view("A.TXT");
        EXPECT_EQ(shown(0), "one");
        EXPECT_EQ(shown(1), "two");
        // A lone CR and a VT do not end a line without the orphan filter.
        EXPECT_EQ(textRow(2).substr(0, 5), "three");
        EXPECT_EQ(textRow(2).substr(6, 4), "four");
        EXPECT_EQ(textRow(2).substr(11, 4), "five");
    }
    app->settings[kDisplayFilter] = 1;
    view("A.TXT");
    EXPECT_EQ(uint8_t(textRow(2)[5]), 0x0D);   // shown as its character
    EXPECT_EQ(uint8_t(textRow(2)[10]), 0x0B);
    view("A.TXT", {'D', 'D'});   // filter 3: blank
    EXPECT_EQ(uint8_t(textRow(2)[5]), ' ');
    app->settings[kDisplayFilter] = 1;
    view("A.TXT", {'O'});
    EXPECT_NE(m.line(3).find("[O]"), std::string::npos);
    EXPECT_EQ(shown(2), "three");
    EXPECT_EQ(shown(3), "four");
    EXPECT_EQ(shown(4), "five");
    EXPECT_EQ(shown(5), "");
}

TEST_F(ViewerScenario, RowAsWideAsTheScreenFollowedByCrLfGivesNoEmptyRow) {
    file("WORK/A.TXT", std::string(80, 'w') + "\r\nafter\r\n" + std::string(80, 'v') + "\nend\n");
    begin();
    view("A.TXT");
    EXPECT_EQ(textRow(0), std::string(80, 'w'));
    EXPECT_EQ(shown(1), "after");
    EXPECT_EQ(textRow(2), std::string(80, 'v'));
    EXPECT_EQ(shown(3), "end");
    view("A.TXT", {'W'});   // the same with wrapping
    EXPECT_EQ(shown(1), "after");
    EXPECT_EQ(shown(3), "end");
}

TEST_F(ViewerScenario, TabStopOneShowsEachTabAsOneBlankAndTabStopsStep) {
    file("WORK/A.TXT", "a\tb\t\tc\r\n");
    begin();
    view("A.TXT");
    EXPECT_EQ(shown(0), "a       b               c");
    view("A.TXT", {uint16_t(kKeyAlt1)});   // Alt+1: tab stop 1
    EXPECT_EQ(shown(0), "a b  c");
    EXPECT_NE(m.line(25).find("tabstop(1)"), std::string::npos);
    view("A.TXT", {'-'});                  // 1 wraps to 8
    EXPECT_EQ(app->settings[kTabStop], 8);
    view("A.TXT", {'T'});                  // expansion off: the TAB shown as its character
    EXPECT_EQ(uint8_t(textRow(0)[1]), 0x09);
    EXPECT_NE(m.line(25).find("tabstop(0)"), std::string::npos);
}

TEST_F(ViewerScenario, HexRowsShowTheirOffsetAndEndLandsOnAMultipleOfSixteen) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += char(i & 0xFF);
    file("WORK/B.BIN", bytes);
    begin();
    app->settings[kDisplayFilter] = 0;
    view("B.BIN");
    EXPECT_NE(m.line(3).find("(Displayed in HEX)"), std::string::npos);
    EXPECT_EQ(textRow(0).substr(0, 11), "00000000   ");
    EXPECT_EQ(textRow(0).substr(11, 24), "00 01 02 03 04 05 06 07 ");
    EXPECT_EQ(textRow(0).substr(35, 23), "  08 09 0A 0B 0C 0D 0E ");
    EXPECT_EQ(textRow(1).substr(0, 8), "00000010");
    EXPECT_EQ(textRow(1)[63 + 1], char(0x11));
    view("B.BIN", {kKeyEnd});
    // 1000 = 62 * 16 + 8: the last row, on the bottom row, starts at 3E0h.
    const int last = textRows() - 1;
    EXPECT_EQ(textRow(last).substr(0, 8), "000003E0") << m.screenText();
    EXPECT_EQ(textRow(last).substr(11, 23), "E0 E1 E2 E3 E4 E5 E6 E7");
    EXPECT_EQ(textRow(last).substr(35, 2), "  ");
}

TEST_F(ViewerScenario, UpOnTheFirstRowSetsTheRowNumberToOneAndMovesNothing) {
    file("WORK/A.TXT", "first\r\nsecond\r\n");
    begin();
    view("A.TXT", {kKeyUp});
    EXPECT_EQ(app->viewer.rowNumber(), 1u);
    EXPECT_EQ(app->viewer.topOffset(), 0u);
    EXPECT_EQ(shown(0), "first");
    view("A.TXT", {kKeyDown, kKeyDown, kKeyUp});
    EXPECT_EQ(shown(0), "second");
    EXPECT_EQ(app->viewer.rowNumber(), 2u);
}

TEST_F(ViewerScenario, AutoScrollStopsAtTheEndAndADigitThenScrollsUp) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "row " + std::to_string(i) + "\r\n";
    file("WORK/A.TXT", text);
    begin();
    // The user waits while it scrolls: it runs to the end and stops there.
    highlight("A.TXT");
    m.pushKeys({'V', kKeyF8, '9'});
    m.pushWait(10000);
    resume();
    EXPECT_TRUE(inViewer());
    EXPECT_TRUE(onScreen("row 60")) << m.screenText();
    EXPECT_NE(shown(0), "row 1");
    EXPECT_EQ(m.line(4).find("Press 1..9"), std::string::npos) << "the scrolling ended";
    // A digit again scrolls back up to the top.
    app->settings[kArrowMode] = 1;
    highlight("A.TXT");
    m.pushKeys({'V', kKeyF8, '9'});
    m.pushWait(10000);
    m.pushKey('9');
    m.pushWait(10000);
    resume();
    EXPECT_EQ(shown(0), "row 1") << m.screenText();
    EXPECT_EQ(app->viewer.topOffset(), 0u);
    EXPECT_EQ(m.line(4).find("Press 1..9"), std::string::npos);
}

TEST_F(ViewerScenario, CtrlPgDnStepsOverEmptyFilesAndLeavesAfterTheLast) {
    file("WORK/A.TXT", "alpha");
    file("WORK/B.TXT", "");
    file("WORK/C.TXT", "gamma");
    begin();
    view("A.TXT", {kKeyCtrlPgDn});
    EXPECT_TRUE(inViewer());
    EXPECT_EQ(shown(0), "gamma");
    EXPECT_EQ(highlighted(), "C.TXT");
    view("A.TXT", {kKeyCtrlPgDn, kKeyCtrlPgDn});
    EXPECT_FALSE(inViewer()) << m.screenText();
    EXPECT_EQ(highlighted(), "C.TXT");
    EXPECT_FALSE(exited);
}

TEST_F(ViewerScenario, PgDnPgUpAndTheLineNumber) {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "n" + std::to_string(i) + "\n";
    file("WORK/A.TXT", text);
    begin();
    view("A.TXT", {kKeyPgDn});
    const int N = textRows();
    EXPECT_EQ(shown(0), "n" + std::to_string(N + 1));
    EXPECT_EQ(app->viewer.rowNumber(), uint64_t(N + 1));
    view("A.TXT", {kKeyPgDn, kKeyPgUp});
    EXPECT_EQ(shown(0), "n1");
    EXPECT_EQ(app->viewer.rowNumber(), 1u);
    view("A.TXT", {kKeyDown, kKeyDown, kKeyF9});
    EXPECT_EQ(shown(0), "n1");
}

// A sparse file past 4 GiB: End reads only the last buffer and shows the
// real end, hex offsets grow to nine digits, Home comes back.
TEST_F(ViewerScenario, FileLargerThanFourGigabytesIsViewedToItsRealEnd) {
    const uint64_t size = (uint64_t(1) << 32) + 4096 + 13;
    file("WORK/BIG.DAT", "first line\r\n");
    {
        std::filesystem::resize_file(dir.path() + "/WORK/BIG.DAT", size);
        FILE* f = std::fopen((dir.path() + "/WORK/BIG.DAT").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, off_t(size - 13), SEEK_SET), 0);
        std::fputs("\r\nTHE END ZZ\r\n", f);
        std::fclose(f);
    }
    begin();
    int before = m.reads();
    view("BIG.DAT", {kKeyEnd});
    EXPECT_LE(m.reads() - before, 4) << "End reads only the last buffer";
    EXPECT_EQ(app->viewer.bufferSize(), kViewBufferSize);
    EXPECT_TRUE(onScreen("THE END ZZ")) << m.screenText();
    EXPECT_GT(app->viewer.topPosition(), uint64_t(1) << 32);
    app->settings[kDisplayFilter] = 0;
    view("BIG.DAT", {kKeyEnd});
    // The last row starts at the length less its remainder modulo 16.
    const uint64_t lastRow = size - size % 16;
    char want[16];
    std::snprintf(want, sizeof want, "%09llX", static_cast<unsigned long long>(lastRow));
    EXPECT_EQ(textRow(textRows() - 1).substr(0, 9), want) << m.screenText();
    app->settings[kDisplayFilter] = 1;
    view("BIG.DAT", {kKeyEnd, kKeyHome});
    EXPECT_EQ(shown(0), "first line");
    EXPECT_EQ(app->viewer.bufferStart(), 1u);
}

TEST_F(ViewerScenario, ViewerAssociationSetsTheFilterTabStopAndWrap) {
    file("KARNOVA/VIEWERS.KAR", "TXT =D4T4W\r\n");
    file("WORK/A.TXT", "a\tb\x01" "c\r\n");
    file("WORK/A.DOC", "a\tb\r\n");
    begin();
    view("A.TXT");
    EXPECT_NE(m.line(3).find("(Text Only)"), std::string::npos) << m.screenText();
    EXPECT_EQ(shown(0), "a   b c");
    EXPECT_EQ(m.line(4), std::string(80, ' '));   // wrapping: no ruler
    EXPECT_EQ(app->settings[kWrap], 1);
}

TEST_F(ViewerScenario, KeyHelpPagesTurnAndEnterCarriesOutTheHighlightedItem) {
    file("WORK/A.TXT", "text\r\n");
    begin();
    view("A.TXT", {kKeyF1});
    EXPECT_TRUE(onScreen("Page 1 of 2.....[PgDn] for page 2")) << m.screenText();
    view("A.TXT", {'?', kKeyPgDn});
    EXPECT_TRUE(onScreen("Page 2 of 2.....[PgDn] for page 1")) << m.screenText();
    EXPECT_TRUE(onScreen("[S] - Set # of letters to show per line"));
    // Enter: "Display", the highlighted item, steps the filter.
    view("A.TXT", {'/', kKeyEnter});
    EXPECT_FALSE(onScreen("Page 1 of 2"));
    EXPECT_EQ(app->settings[kDisplayFilter], 2);
}

TEST_F(ViewerScenario, DelErasesTheViewedFileAfterItsQuestion) {
    file("WORK/A.TXT", "alpha");
    file("WORK/B.TXT", "beta");
    file("WORK/C.TXT", "gamma");
    begin();
    // Declined: the viewing goes on.
    view("B.TXT", {kKeyDel, 'N'});
    EXPECT_TRUE(inViewer()) << m.screenText();
    EXPECT_TRUE(dir.exists("WORK/B.TXT"));
    view("B.TXT", {kKeyDel, 'Y'});
    EXPECT_FALSE(inViewer()) << m.screenText();
    EXPECT_FALSE(dir.exists("WORK/B.TXT"));
    EXPECT_EQ(indexOf("B.TXT"), -1);
    EXPECT_EQ(highlighted(), "C.TXT");
    EXPECT_EQ(indexOf("A.TXT") >= 0 && indexOf("C.TXT") >= 0, true);
}
