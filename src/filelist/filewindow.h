// The file window: the layout of the main screen for the current screen
// size and settings, the file lines in the four display modes, the date,
// time and number formats, headings, path line, frames, totals and clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "settings/settings.h"
#include "ui/screen.h"

namespace kv {

struct FileLayout {
    bool border = true;        // File Border Type not 0
    bool columnLines = false;
    bool mouse = false;       // the Mouse setting is on and a mouse is there (column 80: scroll bar)
    int M = 1, descRow = 2, pathRow = 4, H = 6, underline = 0, F = 7, L = 22, totalsRow = 24;
    int X0 = 2, X1 = 79;
    int areaLeft = 1, areaRight = 80;
    int columns = 1, columnWidth = 80, rowsPerColumn = 16, filesPerScreen = 16;
    int sizePos = 17, datePos = 35, timePos = 51, attrPos = 65;
    std::vector<int> linePositions;   // screen offsets (0-based) of the column lines
    bool slackHeading = false;
};

// The texts of the formats (the separators are the settings' country ones).
std::string formatDate(uint16_t date, int format, const Settings& s);
std::string formatTime(uint16_t time, int format, const Settings& s);
// Writes value right-aligned into field[0..width) with thousands separators
// (the field is not cleared first); with a label, the label and ":" are
// copied to the field's start; a suffix is copied right after the field
// (field must then have room for it).
void formatNumber(char* field, int width, uint64_t value, char separator, const char* label = nullptr,
                  const char* suffix = nullptr);
// The clock text for the given moment.
std::string clockText(const kvp::DateTime& t, const Settings& s);

class FileWindow {
public:
    FileWindow(Screen& screen, Settings& settings, FileList& list, std::string& currentPath);

    FileLayout layout;
    void computeLayout();

    // The line text of a record, as wide as the file area. The details
    // (size, date, time, attributes) are left out in mode 2 unless asked
    // for (the highlighted file's details row wants them).
    std::string buildLine(int index) const;
    std::string buildLine(int index, bool withDetails) const;
    // Draws one file line; -1 when the index is not shown.
    int drawLine(int index, int highlighted);
    void paintFileArea();
    void redrawWindow(bool reload = false);
    void drawPathLine();
    void drawTotals();
    void drawHeadings();
    void drawFrames();
    void drawColumnLines(int row);
    void drawFileSpec();
    void drawClock();
    // Loads a directory into the list with the visibility settings (the
    // file spec, its reverse flag, the attribute mask); the record count,
    // or -1 when the list was left as it was. A directory that cannot be
    // changed to or listed says why in an error box and DOS goes back to
    // the directory it was in; when no directory was listed yet, the
    // nearest one above it that can be listed opens instead and becomes the
    // current path.
    int loadDirectory(const std::string& path);
    // Reads the current directory again, keeping the tagged files.
    void reloadKeepingTags();
    // The "Refresh" command: looks the shown records up again in a
    // "Refreshing Files..." box, then redraws the window. Returns what
    // FileList::refresh returns.
    RefreshEnd refresh();

    // Screen position of a shown record.
    void position(int index, int& x, int& y) const;
    char separator() const;

    // ---- hooks ----
    std::function<void()> drawMenu;                       // the menu line and description
    std::function<const std::string*(int index)> noteOf;  // note text of a record, or null
    std::function<uint32_t()> clusterSize;                // bytes per cluster of the drive
    std::function<void()> drawMouseBar;
    std::function<bool()> startActionPending;
    // The interruption check between records of a refresh (Esc or Space
    // waiting: the "Interrupted" box); non-zero to quit.
    std::function<int()> resumeCheck;
    // Whether the mouse layer drives a mouse; until then the Mouse setting
    // changes nothing on the screen.
    bool mousePresent = false;
    bool saverRunning = false;
    std::string ident;       // KVIDENT

private:
    bool listed_ = false;    // a directory was listed (a failing load keeps it)
    uint32_t slackCluster_ = 0;
    char slackDrive_ = 0;    // the drive slackCluster_ belongs to
    Screen& scr_;
    Settings& s_;
    FileList& list_;
    std::string& path_;
};

}  // namespace kv
