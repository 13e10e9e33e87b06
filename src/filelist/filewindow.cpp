/*
 * Lays out and paints the file list window in text cells, and loads, reloads and refreshes the
 * list behind it. computeLayout turns the screen size and the settings into row and column numbers
 * that the drawing methods read, so it must run before them. redrawWindow then paints frames, path
 * line and file area in that order; there buildLine makes a record's text and drawLine puts it in
 * its cell. The current path is held by reference, so a change made while drawing or loading is
 * seen by the caller too.
 */
#include "filelist/filewindow.h"
#include "filelist/sorting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "system/critical.h"
#include "system/names.h"

namespace kv {

namespace {

// Joint characters of each File Border Type: left T, right T, down T, up T, cross.
const uint8_t kJoints[10][5] = {
    {0x20, 0x20, 0x20, 0x20, 0x20}, {0xC3, 0xB4, 0xC2, 0xC1, 0xC5}, {0xCC, 0xB9, 0xCB, 0xCA, 0xCE},
    {0xC6, 0xB5, 0xD1, 0xCF, 0xD8}, {0xC7, 0xB6, 0xD2, 0xD0, 0xD7}, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2}, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1}, {0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {'|', '|', '+', '+', '+'},
};

// Overwrites part of line without ever changing its length: text that runs past either end is
// clipped, and a negative at drops the leading characters. Callers can therefore place fields
// without checking the width first.
void put(std::string& line, int at, const std::string& text) {
    for (size_t i = 0; i < text.size() && at + int(i) < int(line.size()); ++i)
        if (at + int(i) >= 0) line[size_t(at) + i] = text[i];
}

// The names are one string of three-letter groups, so month 3 is taken from offset 6. A month
// outside 1 to 12, or a string too short for it, gives three blanks, which keeps the fields after
// it in their columns.
std::string monthName(const Settings& s, int m) {
    if (m < 1 || m > 12 || s.monthNames.size() < size_t(m * 3)) return "   ";
    return s.monthNames.substr(size_t(m - 1) * 3, 3);
}

}  // namespace

std::string formatDate(uint16_t date, int format, const Settings& s) {
    // The DOS date packs the day in bits 0-4, the month in bits 5-8 and the years since 1980 above
    // them. 0x58A7 gives day 7, month 5 and 1980 + 44 = 2024, shown as 24; with '-' as separator
    // the default format makes " 5-07-24" and format 1 "24-05-07".
    int m = (date >> 5) & 15, d = date & 31, y = (1980 + (date >> 9)) % 100;
    char buf[48];
    char sep = s.dateSeparator;
    std::string mon = monthName(s, m);
    switch (format) {
    case 1: std::snprintf(buf, sizeof buf, "%2d%c%02d%c%02d", y, sep, m, sep, d); break;
    case 2: std::snprintf(buf, sizeof buf, "%2d%c%02d%c%02d", d, sep, m, sep, y); break;
    case 3: std::snprintf(buf, sizeof buf, "%.3s\xfa%2d\xfa%02d", mon.c_str(), d, y); break;
    case 4: std::snprintf(buf, sizeof buf, "%2d\xfa%.3s\xfa%2d", y, mon.c_str(), d); break;
    case 5: std::snprintf(buf, sizeof buf, "%2d\xfa%.3s\xfa%2d", d, mon.c_str(), y); break;
    default: std::snprintf(buf, sizeof buf, "%2d%c%02d%c%02d", m, sep, d, sep, y); break;
    }
    return buf;
}

std::string formatTime(uint16_t time, int format, const Settings& s) {
    // The DOS time keeps seconds halved, so odd seconds cannot occur. 0x6D2F gives hour 13, minute
    // 41 and 15 * 2 = 30 seconds: "13:41:30" in format 1, " 1:41:30p" in format 2 and " 1:41p"
    // otherwise.
    int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    char sep = s.timeSeparator;
    char buf[32];
    if (format == 1) {
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", hour, sep, minute, sep, second);
        return buf;
    }
    // Midnight and noon both show as 12; only the letter, taken from the 24-hour value, tells them
    // apart.
    int h = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    char letter = hour < 12 ? 'a' : 'p';
    if (format == 2)
        std::snprintf(buf, sizeof buf, "%2d%c%02d%c%02d%c", h, sep, minute, sep, second, letter);
    else
        std::snprintf(buf, sizeof buf, "%2d%c%02d%c", h, sep, minute, letter);
    return buf;
}

// Writes value right-aligned into field, from the last digit to the first. Cells it does not need
// are left as they are and no NUL is added, so the caller must blank the field beforehand and
// carry its length separately.
void formatNumber(char* field, int width, uint64_t value, char separator, const char* label,
                  const char* suffix) {
    int pos = width - 1, digits = 0;
    // The body runs at least once, so that zero shows as "0". A value too wide for the field loses
    // its leading digits: 1234567 in five cells with ',' becomes "4,567".
    do {
        if (digits && digits % 3 == 0 && pos >= 0) field[pos--] = separator;
        if (pos < 0) break;
        field[pos--] = char('0' + value % 10);
        value /= 10;
        ++digits;
    } while (value && pos >= 0);
    // The label goes in last, from the left edge, and covers digits that reach that far. The
    // caller has to choose a width that holds label, colon and number together.
    if (label) {
        size_t n = std::strlen(label);
        for (size_t i = 0; i < n && int(i) < width; ++i) field[i] = label[i];
        if (int(n) < width) field[n] = ':';
    }
    // The suffix lands behind the field, so the buffer needs room for width plus the suffix
    // length.
    if (suffix) std::memcpy(field + width, suffix, std::strlen(suffix));
}

std::string clockText(const kvp::DateTime& t, const Settings& s) {
    int tf = s[kTimeFormat], df = s[kDateFormat];
    int h = t.hour;
    // From here h is the hour as shown, while t.hour keeps the 24-hour value that decides between
    // a and p below.
    if (tf != 1) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
    char letter = tf == 1 ? ' ' : (t.hour < 12 ? 'a' : 'p');
    std::string day = s.dayNames.size() >= size_t(t.weekday * 3 + 3) ? s.dayNames.substr(size_t(t.weekday) * 3, 3) : "   ";
    std::string mon = monthName(s, t.month);
    char datePart[32];
    if (df == 2 || df == 5) std::snprintf(datePart, sizeof datePart, "%d %.3s ", t.day, mon.c_str());
    else std::snprintf(datePart, sizeof datePart, "%.3s %d", mon.c_str(), t.day);
    char buf[64];
    // The cells before the day name are fixed, and the steps below patch them by position: hour in
    // 0-1, separator in 2, minutes in 3-4, a blank in 5, then the letter and 'm' in 6-7.
    std::snprintf(buf, sizeof buf, "%2d:%02d %cm  %.3s %s", h, t.minute, letter, day.c_str(), datePart);
    std::string text = buf;
    text[2] = s.timeSeparator;
    // With seconds shown, four characters replace cells 5 to 8, the "am" or "pm" included: " 1:41
    // pm  Tue" becomes " 1:41:30p Tue". The day name at cell 10 does not move.
    if (tf == 1 || tf == 2) {
        char sec[8];
        std::snprintf(sec, sizeof sec, "%c%02d%c", s.timeSeparator, t.second, letter);
        for (int i = 0; i < 4; ++i) text[size_t(5 + i)] = sec[i];
    } else if (t.second & 1) {
        // Without seconds the separator is blanked in odd seconds, so it blinks when the clock is
        // redrawn each second.
        text[2] = ' ';
    }
    return text;
}

FileWindow::FileWindow(Screen& screen, Settings& settings, FileList& list, std::string& currentPath)
    : scr_(screen), s_(settings), list_(list), path_(currentPath) {}

char FileWindow::separator() const {
    int i = s_[kThousandsIndex];
    // An index outside the table of three falls back to the first separator.
    if (i < 0 || i > 2) i = 0;
    return s_.thousandsSeparators[i];
}

// Recomputes every position from the settings, in screen coordinates that start at 1. With 25
// rows, a border, column lines and no mouse, M is 1, the headings are in row 6, the files in rows
// 8 to 22 and the totals in row 24. It also passes the menu row to the screen and the number of
// visible files to the list, so it must run again after a change of display mode, border or mouse
// setting.
void FileWindow::computeLayout() {
    FileLayout& l = layout;
    int R = scr_.rows();
    int mode = s_[kDisplayMode] & 3;
    bool mouse = s_[kMouse] != 0 && mousePresent;
    l.border = scr_.fileBorderType() != 0;
    // Mode 3 never has column lines, because its notes or directories run across the places where
    // they would stand.
    l.columnLines = l.border && s_[kFileColumns] != 0 && mode != 3;
    l.mouse = mouse;
    l.M = mouse ? 2 : 1;
    l.descRow = l.M + 1;
    if (l.border) {
        l.pathRow = l.M + 3;
        l.H = l.M + 5;
        l.underline = l.columnLines ? l.H + 1 : 0;
        l.F = l.columnLines ? l.M + 7 : l.M + 6;
        l.L = R - 3;
        l.X0 = 2;
        l.X1 = 79;
    } else {
        l.pathRow = l.M + 2;
        l.H = l.M + 3;
        l.underline = 0;
        l.F = l.M + 4;
        l.L = R - 2;
        l.X0 = 1;
        l.X1 = 80;
    }
    l.totalsRow = R - 1;
    if (l.columnLines) {
        l.areaLeft = 2;
        l.areaRight = 79;
    } else {
        l.areaLeft = 1;
        l.areaRight = mouse ? 79 : 80;
    }
    static const int kColumns[4] = {1, 2, 5, 1};
    l.columns = kColumns[mode];
    l.columnWidth = mode == 0 ? l.areaRight - l.areaLeft + 1 : mode == 1 ? 39 : 16;
    // At least one row is kept even on a very low screen, since position() and paintFileArea()
    // divide by this number.
    l.rowsPerColumn = std::max(1, l.L - l.F + 1);
    l.filesPerScreen = l.rowsPerColumn * l.columns;
    // Offsets within the built line, counted from 0, for each display mode. Mode 2 needs them too,
    // because the details of its highlighted file are shown in the bottom row.
    static const int kPos[4][4] = {{17, 35, 51, 65}, {15, 29, 43, 53}, {17, 31, 43, 53}, {17, 31, 43, 53}};
    l.sizePos = kPos[mode][0];
    l.datePos = kPos[mode][1];
    l.timePos = kPos[mode][2];
    l.attrPos = kPos[mode][3];
    // Line positions count from 0, so drawing adds 1 to get the screen column. The first and last
    // are the outer edges; loops over the inner lines skip both.
    if (l.columns == 2) l.linePositions = {0, 39, 79};
    else l.linePositions = {0, 16, 32, 48, 64, 79};
    l.slackHeading = s_[kSlackDisplay] != 0;
    scr_.setMenuRow(l.M);
    list_.fileRows = l.filesPerScreen;
}

std::string FileWindow::buildLine(int index) const { return buildLine(index, (s_[kDisplayMode] & 3) != 2); }

std::string FileWindow::buildLine(int index, bool withDetails) const {
    const FileLayout& l = layout;
    const FileRecord& r = list_.at(index);
    // The line is made long enough for the attributes even where the column is narrower. In mode 1
    // it has 53 + 6 = 59 cells for a column of 39; drawLine shows the start in the column and the
    // rest in the details row.
    std::string line(size_t(std::max(l.columnWidth, l.attrPos + 6)), ' ');
    if (r.tag == kRetagged) line[0] = char(s_[kRetagChar]);
    else if (r.tag == kTagged) line[0] = char(s_[kTagChar]);
    int n = 0;
    while (n < 8 && r.name[n]) {
        line[size_t(1 + n)] = char(r.name[n]);
        ++n;
    }
    if (r.name[8]) {
        // The extension either follows the name directly or stands in a fixed column: for a
        // four-letter name the dot is in cell 5 or in cell 9.
        int at = s_[kShowNameExt] ? 1 + n : 9;
        line[size_t(at)] = '.';
        for (int i = 0; i < 3 && r.name[8 + i]; ++i) line[size_t(at + 1 + i)] = char(r.name[8 + i]);
    }
    // The trailing blanks matter: the twelve characters cover cells 1 to 12 and so wipe out the
    // dots copied there as the name.
    if (r.name[0] == '.') put(line, 1, "<PARENT>    ");
    if (withDetails) {
        // Directories and labels show no number here, as the size field of a directory holds its
        // first cluster.
        if (r.isPlain()) {
            char field[13];
            std::memset(field, ' ', sizeof field);
            formatNumber(field, 13, r.size, separator());
            put(line, l.sizePos, std::string(field, 13));
        }
        // A month of zero means that no date is stored; the time is then left out as well.
        if (((r.date >> 5) & 15) != 0) {
            put(line, l.datePos, formatDate(r.date, s_[kDateFormat], s_) + " ");
            put(line, l.timePos, formatTime(r.time, s_[kTimeFormat], s_));
        }
        if (r.isLabel()) put(line, l.sizePos + 6, "<LABEL>");
        else if (r.isDir()) put(line, l.sizePos + 8, "<DIR>");
        if (!s_[kSlackDisplay]) {
            static const uint8_t bits[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
            static const char letters[6] = {'R', 'H', 'S', 'L', 'D', 'A'};
            for (int i = 0; i < 6; ++i)
                if (r.attr & bits[i]) line[size_t(l.attrPos + i)] = letters[i];
        } else if (r.isPlain()) {
            // Until a cluster size has been read, the slack is reckoned with 512 bytes.
            const int pct = slackPercent(r.size, slackCluster_ ? slackCluster_ : 512);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%3d%%", pct);
            put(line, l.attrPos, buf);
        }
    }
    line.resize(size_t(l.attrPos + 6));
    if (int(line.size()) < l.columnWidth) line.resize(size_t(l.columnWidth), ' ');
    return line;
}

// Files run down a column before going on to the next one. With 15 rows per column and top 0,
// index 17 lands in the second column, third row. The index must not be below top.
void FileWindow::position(int index, int& x, int& y) const {
    int rel = index - list_.top;
    x = layout.areaLeft + (rel / layout.rowsPerColumn) * layout.columnWidth;
    y = layout.F + rel % layout.rowsPerColumn;
}

// Draws one record if it is in the visible range and returns -1 if it is not, which ends the loop
// in paintFileArea. For the highlighted record it also updates the bottom row and, in a
// multi-directory list, the current path and the path line.
int FileWindow::drawLine(int index, int highlighted) {
    const FileLayout& l = layout;
    if (index < list_.top || index >= list_.count() || index >= list_.top + l.filesPerScreen) return -1;
    int x, y;
    position(index, x, y);
    int mode = s_[kDisplayMode] & 3;
    // The highlighted line of mode 2 is built with its details for the
    // details row; they lie beyond its 15 cells in the column.
    std::string line = buildLine(index, mode != 2 || index == highlighted);
    const FileRecord& r = list_.at(index);
    const std::string* note = (!list_.multi && noteOf) ? noteOf(index) : nullptr;
    if (mode != 2 && note && !note->empty())
        line[size_t(l.sizePos)] = s_[kShowNoteLetter] ? (*note)[0] : char(0x14);
    uint8_t attr = r.isDir() ? scr_.directoryColor() : scr_.fileAreaColor();
    int R = scr_.rows();
    if (index == highlighted) {
        attr = r.isDir() ? scr_.dirHilightColor() : scr_.hilightedColor();
        // Clearing the top bit of the attribute keeps the colours but drops blinking, or the
        // bright background, for the text in the bottom row.
        uint8_t steady = attr & 0x7F;
        // Where columns are narrow the bottom row repeats the whole line without its tag cell.
        // Mode 0 already shows every detail in the list, so there the row holds the note, or a
        // blank that clears the previous one.
        if (l.columnWidth < 78) scr_.writeField(2, R, std::string_view(line).substr(1), 63, steady);
        if (list_.multi) {
            path_ = list_.directoryOf(index, path_);
            drawPathLine();
        }
        if (mode == 0) scr_.writeField(2, R, note ? *note : std::string(" "), 63, steady);
    }
    if (l.columnLines && mode == 0) {
        uint8_t v = borderChars(scr_.fileBorderType()).vertical;
        for (size_t i = 1; i + 1 < l.linePositions.size(); ++i) {
            // Converts a line position to an index in this text: position 16 with the text
            // starting in column 2 gives index 15. The full-width field would otherwise overwrite
            // the inner lines.
            int at = l.linePositions[i] - (x - 1);
            if (at >= 0 && at < int(line.size())) line[size_t(at)] = char(v);
        }
    }
    // The last cell of the column is left out, as it is the gap or the line before the next
    // column.
    scr_.writeField(x, y, line, l.columnWidth - 1, attr);
    if (mode == 3) {
        if (list_.multi) scr_.writeField(18, y, list_.directoryOf(index, path_), 63, attr);
        else scr_.writeField(18, y, note ? *note : std::string(), s_[kNoteType] != 0 ? 40 : 52, attr);
    } else if (l.columnLines) {
        drawColumnLines(y);
    }
    return 0;
}

void FileWindow::drawColumnLines(int row) {
    const FileLayout& l = layout;
    if (!l.columnLines) return;
    uint8_t v = borderChars(scr_.fileBorderType()).vertical;
    bool fileRow = row >= l.F && row <= l.L;
    for (int p : l.linePositions) {
        // With a mouse, column 80 is left alone beside the file rows, while the heading row still
        // gets its right edge.
        if (p == 79 && fileRow && l.mouse) continue;
        scr_.putChar(p + 1, row, v, scr_.lineBorderColor());
    }
}

void FileWindow::drawHeadings() {
    const FileLayout& l = layout;
    uint8_t a = scr_.totalsTextColor();
    scr_.writeField(l.X0, l.pathRow, "Current Path>", 13, a);
    scr_.writeField(l.X1 - 7, l.pathRow, "? - Help", 8, a);
    int mode = s_[kDisplayMode] & 3;
    std::string h(80, ' ');
    put(h, 1, "Name    .Ext");
    if (mode == 3) {
        put(h, 17, list_.multi ? "Directory" : "Notes");
    } else {
        // The number of headings that fit, the name included: mode 1 goes as far as the date, mode
        // 2 has room for the name only.
        int shown = mode == 0 ? 5 : mode == 1 ? 3 : 1;
        if (shown > 1) put(h, l.sizePos + 9, "Size");
        if (shown > 2) put(h, l.datePos + 3, "Date");
        if (shown > 3) put(h, l.timePos + 2, "Time");
        if (shown > 4) put(h, l.attrPos, l.slackHeading ? "% Slack" : "Attributes");
    }
    // In the notes mode the heading runs on over the notes.
    const int fieldWidth = mode == 3 ? l.areaRight - l.areaLeft + 1 : l.columnWidth;
    for (int c = 0; c < l.columns; ++c) {
        int x = l.areaLeft + c * l.columnWidth;
        int w = std::min(fieldWidth, scr_.columns() - x + 1);
        scr_.writeField(x, l.H, std::string_view(h).substr(0, size_t(std::max(0, w))), w, a);
    }
    drawColumnLines(l.H);
}

void FileWindow::drawPathLine() {
    const FileLayout& l = layout;
    uint8_t a = scr_.hilightedColor() & 0x7F;
    // The width left between the 13-character prompt and the help text: with a border 79 - 2 - 20
    // = 57 cells, columns 15 to 71. The ident is right-aligned in the same cells and covers the
    // end of a long path.
    int width = l.X1 - l.X0 - 20;
    int x = l.X0 + 13;
    scr_.writeField(x, l.pathRow, path_, width, a);
    if (!ident.empty()) {
        int len = std::min(int(ident.size()), width);
        scr_.writeField(x + width - len, l.pathRow, std::string_view(ident).substr(0, size_t(len)), len, a);
    }
}

void FileWindow::drawFileSpec() {
    const FileLayout& l = layout;
    // The spec is written into the upper line of the bottom frame. Without a border there is no
    // such line, and whenever the frame is redrawn the spec has to be written again after it.
    if (!l.border || !s_[kShowFileSpec]) return;
    const std::string& spec = list_.multi ? s_.searchSpec : s_.fileSpec;
    scr_.writeLines(spec.empty() ? std::string("*.*") : spec, 2, l.totalsRow - 1);
}

void FileWindow::drawTotals() {
    const FileLayout& l = layout;
    uint8_t a = scr_.totalsTextColor();
    int row = l.totalsRow;
    char f[20];
    // A count of 100,000 or more is wider than its field leaves room for
    // beside the label: the field then widens into the gap after it.
    auto countWidth = [](int width, int labelLength, uint32_t count) {
        // Adds up label, colon, digits and separators: "Files" with 100,000 needs 5 + 1 + 6 + 1 =
        // 13 cells. Even 1,000,000 files take 15, which ends just before the size field.
        int digits = 1;
        for (uint32_t v = count; v >= 10; v /= 10) ++digits;
        return std::max(width, labelLength + 1 + digits + (digits - 1) / 3);
    };
    // The buffer is blanked before each number because formatNumber leaves unused cells untouched.
    std::memset(f, ' ', sizeof f);
    const int filesWidth = countWidth(12, 5, uint32_t(list_.fileCount()));
    formatNumber(f, filesWidth, uint32_t(list_.fileCount()), separator(), "Files");
    scr_.writeField(l.X0, row, std::string_view(f, size_t(filesWidth)), filesWidth, a);
    std::memset(f, ' ', sizeof f);
    formatNumber(f, 20, list_.fileBytes(), separator(), "Size");
    scr_.writeField(l.X0 + 15, row, std::string_view(f, 20), 20, a);
    scr_.clearRect(l.X1 - 40, row, l.X1, row, a);
    char shrink = s_[kProgramShrink] == 0 ? '2' : '0';
    std::string modeWord = s_[kMode] ? "Immediate" : "Delay";
    if (list_.taggedCount() == 0) {
        std::string t = "        Shrink: %K  Mode: %";
        put(t, 0, "v3.20 ");
        // Each find takes the first '%' still left, so the shrink digit must be put in before the
        // mode word.
        t.replace(t.find('%'), 1, 1, shrink);
        t.replace(t.find('%'), 1, modeWord);
        scr_.writeText(l.X1 - 35, row, t, a);
    } else {
        std::memset(f, ' ', sizeof f);
        const int taggedWidth = countWidth(13, 6, uint32_t(list_.taggedCount()));
        formatNumber(f, taggedWidth, uint32_t(list_.taggedCount()), separator(), "Tagged");
        scr_.writeField(l.X1 - 36, row, std::string_view(f, size_t(taggedWidth)), taggedWidth, a);
        std::memset(f, ' ', sizeof f);
        formatNumber(f, 20, list_.taggedBytes(), separator(), "Size");
        scr_.writeField(l.X1 - 19, row, std::string_view(f, 20), 20, a);
        // With tagged files there is no room for the words, so two characters stand for both
        // settings, such as "2I" or "0D".
        std::string code{shrink, modeWord[0]};
        scr_.writeText(l.X1 - 40, row, code, a);
    }
    drawFileSpec();
}

void FileWindow::drawFrames() {
    const FileLayout& l = layout;
    if (!l.border) return;
    int style = scr_.fileBorderType();
    uint8_t a = scr_.lineBorderColor();
    int R = scr_.rows();
    scr_.drawFrame(1, l.M + 2, 80, l.M + 4, style, a);
    scr_.drawFrame(1, R - 2, 80, R, style, a);
    if (!l.columnLines) return;
    // The joints are drawn over the finished frames, so drawFrame has to come first.
    const uint8_t* j = kJoints[std::clamp(style, 0, 9)];
    uint8_t hz = borderChars(style).horizontal;
    auto jointLine = [&](int row, uint8_t left, uint8_t inner, uint8_t right) {
        for (int x = 1; x <= 80; ++x) scr_.putChar(x, row, hz, a);
        scr_.putChar(1, row, left, a);
        scr_.putChar(80, row, right, a);
        for (size_t i = 1; i + 1 < l.linePositions.size(); ++i) scr_.putChar(l.linePositions[i] + 1, row, inner, a);
    };
    jointLine(l.M + 4, j[0], j[2], j[1]);
    drawColumnLines(l.H);
    jointLine(l.underline, j[0], j[4], j[1]);
    for (int y = l.F; y <= l.L; ++y) drawColumnLines(y);
    for (size_t i = 1; i + 1 < l.linePositions.size(); ++i) scr_.putChar(l.linePositions[i] + 1, R - 2, j[3], a);
}

void FileWindow::paintFileArea() {
    const FileLayout& l = layout;
    drawHeadings();
    drawTotals();
    // The cluster size is read once per drive.
    const char drive = path_.empty() ? 0 : path_[0];
    // Only a drive change discards the cluster size. slackDrive_ is set when a size is read, so a
    // reading of 0 is tried again at the next paint.
    if (drive != slackDrive_) slackCluster_ = 0;
    if (s_[kSlackDisplay] && !slackCluster_ && clusterSize) {
        slackCluster_ = clusterSize();
        slackDrive_ = drive;
    }
    int end = std::min(list_.count(), list_.top + l.filesPerScreen);
    int i = list_.top;
    for (; i < end; ++i)
        if (drawLine(i, list_.highlight) < 0) break;
    // Clears what the files did not fill, so that no old lines stay behind. With 17 files in two
    // columns of 15 rows, clearing starts at the third row of the second column; any later column
    // is cleared from its top.
    if (i - list_.top < l.filesPerScreen) {
        int rel = i - list_.top;
        int col = rel / l.rowsPerColumn, row = rel % l.rowsPerColumn;
        uint8_t a = scr_.fileAreaColor();
        const int mode = s_[kDisplayMode] & 3;
        for (int c = col; c < l.columns; ++c) {
            int x1 = l.areaLeft + c * l.columnWidth;
            // The whole column, the cells between the columns included (the
            // column lines are drawn again below); in mode 3 the notes too.
            int x2 = mode == 3 ? l.areaRight : std::min(l.areaRight, x1 + l.columnWidth - 1);
            int y1 = c == col ? l.F + row : l.F;
            if (y1 <= l.L) scr_.clearRect(x1, y1, x2, l.L, a);
        }
        // Without records no highlighted file owns the details row.
        if (list_.count() == 0 && !l.border) scr_.clearRect(2, scr_.rows(), 64, scr_.rows(), a);
    }
    for (int y = l.F; y <= l.L; ++y) drawColumnLines(y);
    if (list_.count() == 0 && l.border) {
        drawFrames();
        drawFileSpec();   // it lives in the frame line just drawn again
    }
}

void FileWindow::drawClock() {
    if (saverRunning) return;
    std::string t = clockText(scr_.machine().now(), s_);
    scr_.writeField(scr_.columns() - 20, layout.M + 1, t, 21, scr_.descriptionColor());
}

void FileWindow::redrawWindow(bool withReload) {
    computeLayout();
    // A pending start action ends the redraw before the screen is cleared; the layout is already
    // up to date by then.
    if (startActionPending && startActionPending()) return;
    const FileLayout& l = layout;
    scr_.clearScreen(scr_.fileAreaColor());
    if (drawMouseBar) drawMouseBar();
    scr_.clearRect(1, l.pathRow, l.areaRight, l.H, scr_.totalsTextColor());
    scr_.clearRect(1, l.totalsRow, 80, l.totalsRow, scr_.totalsTextColor());
    if (drawMenu) drawMenu();
    drawClock();
    if (withReload) {
        // The reload may move or drop records, so the highlighted file is remembered by name
        // rather than by index. If the name is gone, the highlight stays where the load left it.
        uint8_t name[11] = {};
        bool had = list_.highlight < list_.count();
        if (had) std::memcpy(name, list_.at(list_.highlight).name, 11);
        reloadKeepingTags();
        if (had) {
            int i = list_.findName(name);
            if (i >= 0) {
                list_.highlight = i;
                // Keep the file on the screen.
                if (i < list_.top || i >= list_.top + l.filesPerScreen) list_.top = std::max(0, i - l.filesPerScreen + 1);
            }
        }
    }
    // The frames must come before paintFileArea, which writes the file spec into one of their
    // lines.
    drawFrames();
    drawPathLine();
    paintFileArea();
}

// Returns what the list's load returns, or -1 when nothing could be opened. The current path is
// assigned here only when a fallback directory opens.
int FileWindow::loadDirectory(const std::string& path) {
    computeLayout();
    const std::string wanted = path;   // path may be the current path, which a fallback changes
    kvp::Machine& m = scr_.machine();
    // The DOS directory is noted before the load, since the load may change it; it stays empty if
    // it cannot be read, and then nothing is restored.
    std::string before;
    if (m.getCurrentDir(0, before) == 0) before = std::string(1, char('A' + m.currentDrive())) + ":\\" + before;
    else before.clear();
    auto load = [this](const std::string& dir) {
        return list_.load(dir, s_.fileSpec, s_[kReverseSpec] != 0, uint16_t(s_[kVisibleAttrMask]));
    };
    int n = load(wanted);
    // A failure without a DOS error means that a critical error is pending, so no message is shown
    // for it here.
    if (n >= 0 || list_.loadError == 0) {
        listed_ = listed_ || n >= 0;
        return n;
    }
    // A directory that cannot be listed says why; DOS goes back to where it was.
    const size_t slash = wanted.find_last_of('\\');
    const std::string name = isRootPath(wanted) || slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    const std::string why = "\r Can't read directory " + name + "\r " + dosErrorText(list_.loadError);
    if (!before.empty() && list_.hooks.changeTo) list_.hooks.changeTo(before);
    if (list_.hooks.message) list_.hooks.message(why);
    if (listed_) return -1;   // the list shown so far stays
    // Nothing is shown yet (the start-up directory): the nearest directory
    // above it that can be listed opens instead, else the one DOS was in.
    std::vector<std::string> instead;
    // Collects the parents from the nearest up to the root: C:\A\B gives C:\A, then C:\. The root
    // keeps its backslash, and the loop relies on isRootPath recognising that form to end.
    for (std::string up = wanted; !isRootPath(up);) {
        const size_t s = up.find_last_of('\\');
        if (s == std::string::npos) break;
        up = s <= 2 ? up.substr(0, 3) : up.substr(0, s);
        instead.push_back(up);
    }
    if (!before.empty()) instead.push_back(before);
    for (const std::string& dir : instead) {
        n = load(dir);
        if (n >= 0) {
            path_ = dir;
            listed_ = true;
            return n;
        }
        if (list_.loadError == 0) break;   // a critical error: the main loop shows it
    }
    return -1;
}

// The tagged count must be noted before the load starts, as it tells that load how many tagged
// records to keep.
void FileWindow::reloadKeepingTags() {
    list_.keepTagsOnReload();
    loadDirectory(path_);
}

// Looks the records up again while a pop-up is shown, then redraws the window however the run
// ended, since records may have changed or gone even after an early stop.
RefreshEnd FileWindow::refresh() {
    kvp::Machine& m = scr_.machine();
    uint16_t waiting = 0;
    // A key typed ahead of the command must not count as an interruption.
    const bool typedAhead = m.keyWaiting(waiting);
    auto openBox = [this] {
        if (scr_.openPopup("", 30, 10, 55, 14) != 0) return false;
        scr_.writeText(32, 12, "Refreshing Files...", scr_.totalsTextColor());
        return true;
    };
    bool boxUp = openBox();
    // An empty check means that the refresh is never interrupted. The lambda refers to local
    // variables, so it must not be kept beyond this call.
    std::function<int()> check;
    if (!typedAhead && resumeCheck) {
        check = [&] {
            const int quit = resumeCheck();
            // The question box took the pop-up's place.
            if (!quit && boxUp && !scr_.popupUp()) boxUp = openBox();
            return quit;
        };
    }
    const RefreshEnd result = list_.refresh(m, path_, check);
    // The pop-up may already have been replaced by the question box, so it is closed only if it is
    // still up.
    if (boxUp && scr_.popupUp()) scr_.closePopup();
    redrawWindow();
    list_.redrawAll = true;
    return result;
}

}  // namespace kv
