/*
 * Checks the text formats of the file window and what it paints onto an 80-column test machine.
 * WindowFixture joins machine, settings, screen, list and window; a test adds records, changes
 * settings, calls computeLayout and then either builds a single line or paints and reads the cells
 * back. Painting relies on the layout, so computeLayout has to follow each change of mode, border,
 * columns or screen height. Rows and columns on the machine count from 1, while offsets into the
 * strings from line and buildLine count from 0.
 */
#include <gtest/gtest.h>
#include <cstring>

#include "filelist/filewindow.h"
#include "platform/test_machine.h"

using namespace kv;

namespace {

// The hour starts at bit 11, the minute at bit 5, and the low five bits count steps of two
// seconds, so an odd second is lost: 13:05:31 packs the same as 13:05:30.
uint16_t packTime(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }
// The year is kept as years since 1980 from bit 9 and the month from bit 5: 2026-03-07 gives 46, 3
// and 7. A year before 1980 cannot be held.
uint16_t packDate(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }

// Members are built in the order they are declared, and win is made from screen, s, list and path,
// so it has to stay last. The colours are settled before initVideo is called.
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
    // Records go straight into rec, so recount is needed to bring the counters up to date. The
    // returned reference holds only until the next add, which may move the vector's storage.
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
    // The literals are split after \xfa because a hex escape takes in all hex digits that follow,
    // and "\xfa26" would be read as a single character. Only the first number of a date is padded
    // with a blank; a later one gets a zero in the all-digit formats.
    const char* want[6] = {" 3-07-26", "26-03-07", " 7-03-26", "Mar\xfa 7\xfa" "26", "26\xfaMar\xfa 7", " 7\xfaMar\xfa" "26"};
    for (int f = 0; f < 6; ++f) EXPECT_EQ(formatDate(d, f, s), want[f]) << f;
    s.dateSeparator = '.';
    // Only the separator changes; the blank in front of the 7 stays.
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
    // The blink belongs to format 0, which shows no seconds. Formats 1 and 2 below keep their
    // colons at the same odd second 31.
    t.second = 31;   // the colon blinks in odd seconds
    EXPECT_EQ(clockText(t, s), " 1 05 pm  Sun Dec 20");
    s[kTimeFormat] = 1;
    EXPECT_EQ(clockText(t, s), "13:05:31  Sun Dec 20");
    s[kTimeFormat] = 2;
    // Date format 2 puts the day before the month here as well, giving "20 Dec" instead of "Dec
    // 20".
    s[kDateFormat] = 2;
    EXPECT_EQ(clockText(t, s), " 1:05:31p Sun 20 Dec ");
}

TEST_F(WindowFixture, LineOfAFileInModeZero) {
    add("REPORT.TXT", 0x21, 1200000, packDate(2026, 12, 20), packTime(13, 5, 0));
    win.computeLayout();
    std::string line = win.buildLine(0);
    EXPECT_EQ(line.substr(1, 12), "REPORT  .TXT");
    // The size ends at offset 29 whatever its length: the field covers offsets 17 to 29, and
    // 1,200,000 takes nine of its thirteen cells.
    EXPECT_EQ(line.substr(17, 13), "    1,200,000");
    EXPECT_EQ(line[29], '0');           // the last digit at offset 29
    EXPECT_EQ(line.substr(35, 8), "12-20-26");
    EXPECT_EQ(line.substr(51, 6), " 1:05p");
    // Attribute 0x21 is read-only plus archive, hence R in the first and A in the last of the six
    // cells.
    EXPECT_EQ(line.substr(65, 6), "R    A");
    // With this setting the extension follows the name directly and the padding moves behind it,
    // so the field stays twelve wide.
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
    // A date of 0 blanks the date and the time together: 22 cells from offset 35 up to the end of
    // the time at offset 56. The size is still printed, as a 0.
    EXPECT_EQ(undated.substr(35, 22), std::string(22, ' '));
    EXPECT_EQ(win.buildLine(2).substr(23, 7), "<LABEL>");
    EXPECT_EQ(win.buildLine(1).substr(1, 12).find('.'), std::string::npos);
}

TEST_F(WindowFixture, LayoutRows) {
    struct Case {
        int mode, border, columns, rows;
        // rowsPerColumn is L - F + 1, and filesPerScreen is that times the columns of the mode: 47
        // - 7 + 1 = 41 rows, and five columns make 205.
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
        // The new height has to arrive first: the resize is pushed, taken by waitInput and passed
        // on by syncGeometry. A layout computed earlier would still belong to the old height.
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
    // The highlight starts on the first record, so row 7 has the highlighted colour and the tagged
    // file in row 8 the ordinary one.
    EXPECT_EQ(m.attrAt(2, 7), screen.hilightedColor());
    EXPECT_EQ(m.attrAt(2, 8), screen.fileAreaColor());
}

// Counts of the sizes Linux directories reach keep all their digits beside
// the label, and the totals after them stay where they are.
TEST_F(WindowFixture, TotalsLineHoldsCountsOfLinuxDirectories) {
    struct Case {
        int files, tagged;
        const char* filesText;
        const char* taggedText;
    } cases[] = {
        {99999, 0, "Files:99,999", nullptr},
        {100000, 100000, "Files:100,000", "Tagged:100,000"},
        {1000000, 999999, "Files:1,000,000", "Tagged:999,999"},
    };
    win.computeLayout();
    for (const Case& c : cases) {
        // Fresh records carry neither attribute nor tag. Bit 0x20 makes them plain files, and
        // since tags are written without setTag, recount has to total them before painting.
        list.rec.assign(size_t(c.files), FileRecord{});
        for (FileRecord& r : list.rec) r.attr = 0x20;
        for (int i = 0; i < c.tagged; ++i) list.rec[size_t(i)].tag = kTagged;
        list.recount();
        win.redrawWindow();
        const std::string line = m.line(24);
        EXPECT_NE(line.find(c.filesText), std::string::npos) << line;
        // A null text marks the row without tagged files, where only the file count and the size
        // label are checked.
        if (c.taggedText) {
            EXPECT_NE(line.find(c.taggedText), std::string::npos) << line;
        }
        EXPECT_NE(line.find("Size:"), std::string::npos) << line;
    }
}

TEST(FileWindowFormats, NumberFieldWithLabelAndSuffix) {
    struct Case {
        int width;
        // The value is 64 bits wide so that totals above 4,294,967,295 fit; the last row needs
        // that.
        uint64_t value;
        char separator;
        const char* label;
        const char* suffix;
        const char* text;
    } cases[] = {
        {12, 0, ',', "Files", nullptr, "Files:     0"},
        {13, 1200000, ',', nullptr, nullptr, "    1,200,000"},
        {13, 1200000, '.', nullptr, nullptr, "    1.200.000"},
        {8, 999, ',', nullptr, "K", "     999K"},
        {20, 4294967295u, ',', "Size", nullptr, "Size:  4,294,967,295"},
        {20, 15000000000u, ',', "Size", nullptr, "Size: 15,000,000,000"},
    };
    for (const Case& c : cases) {
        char f[32];
        // The buffer starts as blanks with no terminator, so the check below takes exactly as many
        // characters as the expected text has.
        std::memset(f, ' ', sizeof f);
        formatNumber(f, c.width, c.value, c.separator, c.label, c.suffix);
        std::string want = c.text;
        EXPECT_EQ(std::string(f, want.size()), want) << c.value;
    }
}

TEST_F(WindowFixture, HighlightedFileDetailsRowByMode) {
    add("REPORT.TXT", 0x20, 1234, packDate(2026, 12, 20), packTime(13, 5, 0));
    std::string note = "Quarterly figures";
    // The window gets a pointer to note, so the string has to live until the last redraw.
    win.noteOf = [&](int) { return &note; };
    struct Case {
        int mode;
        const char* lastRow;   // from column 2
    } cases[] = {
        {0, "Quarterly figures"},
        {1, "REPORT  .TXT  \x14       1,234 12-20-26"},
        {2, "REPORT  .TXT            1,234 12-20-26"},   // details though the column shows the name only
        {3, "REPORT  .TXT    \x14       1,234"},
    };
    for (const Case& c : cases) {
        s[kDisplayMode] = int16_t(c.mode);
        win.computeLayout();
        win.redrawWindow();
        // Row 25 shows what the file's own line leaves out. Mode 0 already lists size, date and
        // attributes, so the note itself appears; the other modes show file details, with the mark
        // 0x14 for the note in modes 1 and 3.
        std::string row = m.line(25).substr(1);
        EXPECT_EQ(row.substr(0, std::strlen(c.lastRow)), c.lastRow) << c.mode;
        // The row uses the highlight colour with its top bit cleared.
        EXPECT_EQ(m.attrAt(2, 25), screen.hilightedColor() & 0x7F) << c.mode;
    }
}

TEST_F(WindowFixture, NoteMarkAndNotesColumn) {
    add("A.TXT", 0x20, 1);
    add("B.TXT", 0x20, 2);
    std::string longNote(70, 'n');
    // Only record 1 has a note. Null means none, so the row of record 0 must keep a blank in the
    // mark's cell.
    win.noteOf = [&](int i) -> const std::string* { return i == 1 ? &longNote : nullptr; };
    s[kFileColumns] = 0;
    win.computeLayout();
    win.redrawWindow();
    EXPECT_EQ(m.charAt(1 + 17, 8), 0x14);   // mode 0, Show Note Letter off
    s[kShowNoteLetter] = 1;
    win.drawLine(1, 0);
    // With the setting on, the cell holds the first letter of the note instead of the mark.
    EXPECT_EQ(m.charAt(1 + 17, 8), 'n');
    EXPECT_EQ(m.charAt(1 + 17, 7), ' ');
    // Mode 3: the note from column 18, 52 cells for the program's own notes
    // file, 40 for the others.
    s[kDisplayMode] = 3;
    for (int type : {0, 1}) {
        s[kNoteType] = int16_t(type);
        win.computeLayout();
        win.redrawWindow();
        std::string row = m.line(8);
        // Offset 17 leaves 63 cells of the row: 52 + 11 or 40 + 23. The note has 70 characters, so
        // both widths cut it, and the cells after the cut must be blank.
        EXPECT_EQ(row.substr(17), std::string(type ? 40 : 52, 'n') + std::string(type ? 23 : 11, ' ')) << type;
    }
    // A multi-directory list shows the directory and no note mark.
    list.multi = true;
    // Both records still have the order they were created with, which picks the first path entry.
    list.paths = {{2, "C:\\SOMEWHERE"}};
    win.computeLayout();
    win.redrawWindow();
    EXPECT_EQ(m.line(8).substr(17, 12), "C:\\SOMEWHERE");
    EXPECT_NE(m.line(6).find("Directory"), std::string::npos);
}

TEST_F(WindowFixture, PaintClearsWhatTheShorterListNoLongerCovers) {
    struct Case {
        int mode, before, after;
    } cases[] = {{0, 10, 3}, {2, 40, 18}, {3, 10, 2}, {1, 30, 0}};
    std::string note(50, 'q');
    win.noteOf = [&](int) { return &note; };
    for (const Case& c : cases) {
        list.rec.clear();
        for (int i = 0; i < c.before; ++i) add(("F" + std::to_string(i) + ".TXT").c_str(), 0x20, 5);
        s[kDisplayMode] = int16_t(c.mode);
        s[kFileColumns] = 0;
        win.computeLayout();
        win.redrawWindow();
        // The list shrinks without a full redraw, so the old lines are still on the screen and
        // paintFileArea has to wipe them itself.
        list.rec.resize(size_t(c.after));
        list.recount();
        win.paintFileArea();
        const FileLayout& l = win.layout;
        for (int y = l.F; y <= l.L; ++y) {
            std::string row = m.line(y);
            for (int x = 1; x <= 80; ++x) {
                // Files run down one column and then on to the next. With columns 16 wide and 16
                // rows high, x = 17 and y = F + 1 give 1 * 16 + 1 = 17, still shown when 18 files
                // remain.
                int rel = (x - 1) / l.columnWidth * l.rowsPerColumn + (y - l.F);
                // The last cell of each column is a gap and must be blank even beside a file that
                // is shown.
                bool shown = rel < c.after && (x - 1) % l.columnWidth < l.columnWidth - 1;
                // In mode 3 a note runs across the row, so a row with a file is skipped as a
                // whole.
                if (c.mode == 3) shown = (y - l.F) < c.after;
                if (!shown) {
                    ASSERT_EQ(row[size_t(x - 1)], ' ') << "mode " << c.mode << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(WindowFixture, ColumnLinesAndJointsForEachBorderType) {
    struct Case {
        int type;
        // The joints are written out here for each border type, while the plain vertical line is
        // taken from borderChars; it has to agree with them for the frame to close up.
        uint8_t leftT, rightT, downT, upT, cross;
    } cases[] = {
        {1, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5}, {2, 0xCC, 0xB9, 0xCB, 0xCA, 0xCE}, {3, 0xC6, 0xB5, 0xD1, 0xCF, 0xD8},
        {4, 0xC7, 0xB6, 0xD2, 0xD0, 0xD7}, {5, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB}, {6, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
        {7, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1}, {8, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}, {9, '|', '|', '+', '+', '+'},
    };
    add("A.TXT", 0x20, 1);
    s[kFileColumns] = 1;
    for (int mode : {0, 2, 1}) {
        s[kDisplayMode] = int16_t(mode);
        const int inner = mode == 1 ? 40 : 17;   // the first inner line column
        for (const Case& c : cases) {
            s[kFileBorderType] = int16_t(c.type);
            win.computeLayout();
            win.redrawWindow();
            const FileLayout& l = win.layout;
            const uint8_t v = borderChars(c.type).vertical;
            const std::string where = "type " + std::to_string(c.type) + " mode " + std::to_string(mode);
            // The line at M + 4 meets the frame at both sides, and the inner column line starts
            // there with a downward joint. It crosses the heading underline, passes through the
            // file rows and ends at row 23 in an upward joint.
            EXPECT_EQ(m.charAt(1, l.M + 4), c.leftT) << where;
            EXPECT_EQ(m.charAt(80, l.M + 4), c.rightT) << where;
            EXPECT_EQ(m.charAt(inner, l.M + 4), c.downT) << where;
            EXPECT_EQ(m.charAt(inner, l.H), v) << where;
            EXPECT_EQ(m.charAt(inner, l.underline), c.cross) << where;
            EXPECT_EQ(m.charAt(inner, l.F), v) << where;    // through the file line
            EXPECT_EQ(m.charAt(inner, l.L), v) << where;
            EXPECT_EQ(m.charAt(inner, 23), c.upT) << where;
            EXPECT_EQ(m.charAt(80, l.F), v) << where;
        }
    }
    // With the mouse, column 80 of the file rows carries the scroll bar.
    s[kDisplayMode] = 0;
    s[kFileBorderType] = 1;
    // Both the setting and mousePresent are switched on here. The scroll bar takes over column 80
    // in the file rows only, so the heading row must keep its border character.
    s[kMouse] = 1;
    win.mousePresent = true;
    win.computeLayout();
    win.redrawWindow();
    EXPECT_NE(m.charAt(80, win.layout.F + 1), borderChars(1).vertical);
    EXPECT_EQ(m.charAt(80, win.layout.H), borderChars(1).vertical);
}

TEST_F(WindowFixture, TotalsLineForms) {
    add("A.TXT", 0x20, 1000);
    add("B.TXT", 0x20, 2500);
    s[kFileBorderType] = 2;
    struct Case {
        int shrink, mode;
        bool tag;
        const char* text;
        // The column counts from 1, so the check below subtracts one to get the string offset.
        // Both long forms start at column 44 although their lengths differ.
        int column;
    } cases[] = {
        {0, 0, false, "v3.20   Shrink: 2K  Mode: Delay", 79 - 35},
        {1, 1, false, "v3.20   Shrink: 0K  Mode: Immediate", 79 - 35},
        {0, 1, true, "2I  Tagged:     1    Size:          2,500", 79 - 40},
    };
    for (const Case& c : cases) {
        s[kProgramShrink] = int16_t(c.shrink);
        s[kMode] = int16_t(c.mode);
        // The tag is set or cleared for each row, so no row depends on the one before it.
        list.setTag(1, c.tag ? kTagged : kUntagged);
        win.computeLayout();
        win.drawTotals();
        std::string row = m.line(24);
        EXPECT_EQ(row.substr(size_t(c.column - 1), std::strlen(c.text)), c.text) << row;
        EXPECT_EQ(row.substr(1, 12), "Files:     2");
        EXPECT_EQ(row.substr(16, 20), "Size:          3,500");
        EXPECT_EQ(m.attrAt(c.column, 24), screen.totalsTextColor());
    }
}

TEST_F(WindowFixture, FileSpecAndPathLine) {
    s[kShowFileSpec] = 1;
    s.fileSpec = "*.C:*.H";
    s.searchSpec = "*.BAK";
    win.ident = "HOME";
    win.computeLayout();
    win.redrawWindow();
    EXPECT_EQ(m.line(23).substr(1, 7), "*.C:*.H");
    EXPECT_EQ(m.attrAt(2, 23), screen.totalsTextColor());
    // The path field runs from column 15 to 71; KVIDENT ends at its end.
    std::string row = m.line(4);
    EXPECT_EQ(row.substr(14, 7), "C:\\WORK");
    // The ident ends at offset 70, the last cell of the path field: four characters from offset
    // 67.
    EXPECT_EQ(row.substr(67, 4), "HOME");
    EXPECT_EQ(row.substr(71, 8), "? - Help");
    EXPECT_EQ(m.attrAt(15, 4), screen.hilightedColor() & 0x7F);
    // The same row shows the search spec for a list over several directories and the file spec
    // otherwise. drawTotals alone is enough to bring it up to date.
    list.multi = true;
    win.drawTotals();
    EXPECT_EQ(m.line(23).substr(1, 5), "*.BAK");
    // Turning the setting off has to remove the text already painted in row 23, not merely stop
    // writing it.
    s[kShowFileSpec] = 0;
    list.multi = false;
    win.redrawWindow();
    EXPECT_EQ(m.line(23).find("*.C"), std::string::npos);
}

TEST_F(WindowFixture, ClockFieldAndScreenSaver) {
    m.setDate(2026, 12, 20);
    m.setTime(13, 5, 30);
    win.computeLayout();
    win.drawClock();
    EXPECT_EQ(m.line(2).substr(59, 21).substr(0, 8), " 1:05 pm");
    EXPECT_EQ(m.attrAt(60, 2), screen.descriptionColor());
    // The row is emptied first, so a clock drawn while the saver runs would show up in the blank
    // comparison.
    screen.clearScreen(0x07);
    win.saverRunning = true;
    win.drawClock();
    EXPECT_EQ(m.line(2), std::string(80, ' '));
}

TEST_F(WindowFixture, SlackOfAnEmptyFileAndClusterSizePerDrive) {
    add("EMPTY", 0x20, 0);
    add("HALF", 0x20, 1024);
    s[kSlackDisplay] = 1;
    int reads = 0;
    uint32_t cluster = 2048;
    // Counts how often the cluster size is asked for; the value may change between calls, as it
    // does with another drive.
    win.clusterSize = [&] {
        ++reads;
        return cluster;
    };
    win.computeLayout();
    win.paintFileArea();
    EXPECT_EQ(win.buildLine(0).substr(65, 4), "  0%");
    // 1,024 bytes leave half of a 2,048-byte cluster unused, and three quarters of the 4,096-byte
    // one further down. An empty file shows 0%.
    EXPECT_EQ(win.buildLine(1).substr(65, 4), " 50%");
    win.paintFileArea();
    // The second paint on the same drive must reuse the first answer. Only after the path moves to
    // D: is the size asked for again.
    EXPECT_EQ(reads, 1);
    path = "D:\\";
    cluster = 4096;
    win.paintFileArea();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(win.buildLine(1).substr(65, 4), " 75%");
}

TEST_F(WindowFixture, RedrawWithReloadKeepsTheFileOnTheScreen) {
    for (int i = 0; i < 40; ++i) add(("F" + std::to_string(100 + i)).c_str(), 0x20, 1);
    list.highlight = 30;
    // The directory holds the same files when it is read again (loading
    // puts the highlight back on the first of them).
    const std::vector<FileRecord> shown = list.rec;
    // Works from the copy because loading refills list.rec while this hook runs; walking over rec
    // itself would read a list that is being changed.
    list.hooks.enumerate = [&](const std::string&, uint16_t, const std::function<int(const DirEntryBuffer&, int&)>& add,
                               int&) {
        int counter = 0;
        for (const FileRecord& r : shown) {
            DirEntryBuffer e;
            e.set(r.name, r.attr, r.time, r.date, 0, r.size);
            add(e, counter);
        }
        return counter;
    };
    win.computeLayout();
    // The argument true asks for the directory to be read again before painting.
    win.redrawWindow(true);
    EXPECT_EQ(list.highlight, 30);
    // Together these two checks place record 30 between the first and the last file on the screen,
    // so the highlight is visible and not merely remembered.
    EXPECT_LE(list.top, 30);
    EXPECT_GT(list.top + win.layout.filesPerScreen, 30);
    EXPECT_EQ(list.count(), 40);
}
