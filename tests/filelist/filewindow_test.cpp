#include <gtest/gtest.h>

#include "filelist/filewindow.h"
#include "platform/test_machine.h"

using namespace kv;

namespace {

uint16_t packTime(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }
uint16_t packDate(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }

struct WindowFixture : ::testing::Test {
    kvp::TestMachine m{80, 25};
    Settings s;
    Screen screen{m, s};
    FileList list;
    std::string path = "C:\\WORK";
    FileWindow win{screen, s, list, path};
    WindowFixture() {
        s.setDefaults();
        s.applyColorFallbacks();
        screen.initVideo();
    }
    FileRecord& add(const char* dotted, uint8_t attr, uint32_t size, uint16_t date = 0, uint16_t time = 0) {
        FileRecord r;
        toName11(dotted, r.name);
        r.attr = attr;
        r.size = size;
        r.date = date;
        r.time = time;
        list.rec.push_back(r);
        list.recount();
        return list.rec.back();
    }
};

}  // namespace

TEST(FileWindowFormats, DateFormats) {
    Settings s;
    s.setDefaults();
    uint16_t d = packDate(2026, 3, 7);
    const char* want[6] = {" 3-07-26", "26-03-07", " 7-03-26", "Mar\xfa 7\xfa" "26", "26\xfaMar\xfa 7", " 7\xfaMar\xfa" "26"};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(formatDate(d, f, s), want[f]) << f;
    s.dateSeparator = '.';
    EXPECT_EQ(formatDate(d, 2, s), " 7.03.26");
}

TEST(FileWindowFormats, TimeFormatsAtMidnightAndOneInTheAfternoon) {
    Settings s;
    s.setDefaults();
    struct Case {
        int hour, format;
        const char* text;
    } cases[] = {
        {0, 0, "12:05a"}, {13, 0, " 1:05p"}, {12, 0, "12:05p"}, {9, 0, " 9:05a"},
        {0, 1, "00:05:30"}, {13, 1, "13:05:30"},
        {0, 2, "12:05:30a"}, {13, 2, " 1:05:30p"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatTime(packTime(c.hour, 5, 30), c.format, s), c.text) << c.hour << "/" << c.format;
}

TEST(FileWindowFormats, ClockText) {
    Settings s;
    s.setDefaults();
    kvp::DateTime t;
    t.year = 2026; t.month = 12; t.day = 20; t.weekday = 0;
    t.hour = 13; t.minute = 5; t.second = 30;
    EXPECT_EQ(clockText(t, s), " 1:05 pm  Sun Dec 20");
    t.second = 31;   // the colon blinks in odd seconds
    EXPECT_EQ(clockText(t, s), " 1 05 pm  Sun Dec 20");
    s[kTimeFormat] = 1;
    EXPECT_EQ(clockText(t, s), "13:05:31  Sun Dec 20");
    s[kTimeFormat] = 2;
    s[kDateFormat] = 2;
    EXPECT_EQ(clockText(t, s), " 1:05:31p Sun 20 Dec ");
}

TEST_F(WindowFixture, LineOfAFileInModeZero) {
    add("REPORT.TXT", 0x21, 1200000, packDate(2026, 12, 20), packTime(13, 5, 0));
    win.computeLayout();
    std::string line = win.buildLine(0);
    EXPECT_EQ(line.substr(1, 12), "REPORT  .TXT");
    EXPECT_EQ(line.substr(17, 13), "    1,200,000");
    EXPECT_EQ(line[29], '0');           // the last digit at offset 29
    EXPECT_EQ(line.substr(35, 8), "12-20-26");
    EXPECT_EQ(line.substr(51, 6), " 1:05p");
    EXPECT_EQ(line.substr(65, 6), "R    A");
    s[kShowNameExt] = 1;
    EXPECT_EQ(win.buildLine(0).substr(1, 12), "REPORT.TXT  ");
}

TEST_F(WindowFixture, ParentDirectoryLabelAndUndatedFile) {
    add("..", 0x10, 0, packDate(2026, 1, 1));
    add("NODATE", 0x20, 0, 0);
    add("VOLUME", 0x08, 0);
    win.computeLayout();
    EXPECT_EQ(win.buildLine(0).substr(1, 12), "<PARENT>    ");
    EXPECT_EQ(win.buildLine(0).substr(25, 5), "<DIR>");
    std::string undated = win.buildLine(1);
    EXPECT_EQ(undated.substr(29, 1), "0");
    EXPECT_EQ(undated.substr(35, 22), std::string(22, ' '));
    EXPECT_EQ(win.buildLine(2).substr(23, 7), "<LABEL>");
    EXPECT_EQ(win.buildLine(1).substr(1, 12).find('.'), std::string::npos);
}

TEST_F(WindowFixture, LayoutRows) {
    struct Case {
        int mode, border, columns, rows;
        int F, L, perColumn, perScreen;
    } cases[] = {
        {2, 2, 0, 25, 7, 22, 16, 80},   // five columns with a border, no column lines
        {0, 2, 0, 25, 7, 22, 16, 16},
        {0, 2, 1, 25, 8, 22, 15, 15},   // column lines add the heading underline
        {1, 0, 0, 25, 5, 23, 19, 38},   // no border
        {2, 2, 0, 50, 7, 47, 41, 205},
    };
    for (const Case& c : cases) {
        s[kDisplayMode] = int16_t(c.mode);
        s[kFileBorderType] = int16_t(c.border);
        s[kFileColumns] = int16_t(c.columns);
        m.pushResize(c.rows);
        m.waitInput(0);
        screen.syncGeometry();
        win.computeLayout();
        EXPECT_EQ(win.layout.F, c.F) << c.mode << "/" << c.rows;
        EXPECT_EQ(win.layout.L, c.L);
        EXPECT_EQ(win.layout.rowsPerColumn, c.perColumn);
        EXPECT_EQ(win.layout.filesPerScreen, c.perScreen);
    }
}

TEST_F(WindowFixture, PaintedWindowShowsPathHeadingsAndTotals) {
    add("A.TXT", 0x20, 1234, packDate(2026, 12, 20), packTime(9, 30, 0));
    add("B.TXT", 0x20, 10, packDate(2026, 12, 20), packTime(9, 30, 0));
    list.setTag(1, kTagged);
    s[kFileColumns] = 0;   // no column lines: the first file row is 7
    win.computeLayout();
    win.redrawWindow();
    EXPECT_NE(m.line(4).find("Current Path>C:\\WORK"), std::string::npos) << m.line(4);
    EXPECT_NE(m.line(6).find("Name    .Ext"), std::string::npos);
    EXPECT_NE(m.line(6).find("Size"), std::string::npos);
    EXPECT_NE(m.line(6).find("Attributes"), std::string::npos);
    EXPECT_NE(m.line(7).find(" A       .TXT            1,234"), std::string::npos) << m.line(7);
    EXPECT_EQ(m.charAt(1, 8), 4);   // the tag mark
    EXPECT_NE(m.line(24).find("Files:"), std::string::npos) << m.line(24);
    EXPECT_NE(m.line(24).find("Tagged:"), std::string::npos) << m.line(24);
    EXPECT_EQ(m.attrAt(2, 7), screen.hilightedColor());
    EXPECT_EQ(m.attrAt(2, 8), screen.fileAreaColor());
}
