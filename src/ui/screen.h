// The text screen: geometry and video modes, direct writes into the text
// buffer, frames and boxes, the pop-up window with its save buffer and the
// grow/shrink animation, the colour settings and schemes, the cursor, the
// beep and the indicator area of the last row.
//
// Coordinates are 1-based, column first. Every write is clipped to the
// buffer the machine really has, so a terminal that shrank between a resize
// and the next mode switch never sees a write outside its buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "platform/machine.h"

namespace kv {

// One entry of the video mode table (five 16-bit words).
struct VideoMode {
    uint16_t mode = 3;       // BIOS video mode number
    uint16_t rows = 25;      // 0 = take from the BIOS after the switch
    uint16_t columns = 80;   // 0 = take from the BIOS after the switch
    uint16_t font = 0;       // AX of the character-generator call (0 = none)
    uint16_t scanLines = 0;  // AX of the scan-line call (0 = none)
    bool operator==(const VideoMode&) const = default;
};

enum class Adapter { Plain, Ega, Vga };

constexpr int kMaxVideoModes = 15;

// The built-in entry named name ("VGA25", "VGA28", "VGA50", "EGA25",
// "EGA43"; case ignored) for the given BIOS mode; false when unknown.
bool builtinVideoMode(std::string_view name, uint16_t biosMode, VideoMode& out);
// The table an adapter starts with.
std::vector<VideoMode> builtinVideoModes(Adapter adapter, uint16_t biosMode);
// Parses the contents of VIDEO.KAR for the adapter in use. Returns the new
// table (at most 15 entries); an empty result means the file defined nothing.
std::vector<VideoMode> parseVideoKar(std::string_view bytes, Adapter adapter, uint16_t biosMode);

// The six frame characters of border style 0..9 (other values are clamped):
// vertical, horizontal, top-left, top-right, bottom-left, bottom-right.
struct BorderChars {
    uint8_t vertical, horizontal, topLeft, topRight, bottomLeft, bottomRight;
};
BorderChars borderChars(int style);

// The two attributes of colour scheme n (0..6): H for the highlight group,
// N for the normal group.
uint8_t schemeHighlight(int n);
uint8_t schemeNormal(int n);

// A saved copy of the whole screen (Save screen / Restore screen).
struct ScreenSave {
    int columns = 0, rows = 0;
    std::vector<uint16_t> cells;    // (attribute << 8) | character, row after row
    bool valid() const { return columns > 0 && rows > 0; }
};

// The current pop-up's rectangle; x1 == 0 means none is up.
struct PopupRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Screen {
public:
    Screen(kvp::Machine& machine, Settings& settings);

    kvp::Machine& machine() { return m_; }
    Settings& settings() { return s_; }

    // ---- Geometry and video ----
    // Reads mode, columns and page, detects EGA and VGA, takes the rows.
    void initVideo();
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int bytesPerRow() const { return columns_ * 2; }
    int biosModeAtStart() const { return biosModeAtStart_; }
    int activePage() const { return page_; }
    bool colorDisplay() const { return color_; }
    bool monoCursor() const { return monoCursor_; }
    void setMonoCursor(bool on) { monoCursor_ = on; }     // the /C switch clears it
    bool egaPresent() const { return ega_; }
    bool vgaPresent() const { return vga_; }
    Adapter adapter() const;
    // Takes the rows and columns the BIOS reports now (after a resize).
    void syncGeometry();

    // The video mode table.
    const std::vector<VideoMode>& modes() const { return modes_; }
    int modeIndex() const { return modeIndex_; }
    // Builds the table for the adapter (the notional single entry without
    // EGA, or where no mode switch sets the rows, as on a terminal).
    void buildModeTable();
    // Replaces the table (VIDEO.KAR); an empty list leaves it as it is.
    void setModeTable(std::vector<VideoMode> table);
    // Reads VIDEO.KAR at dosPath through the machine (only on EGA/VGA whose
    // modes set the rows; a missing file or one that defines nothing leaves
    // the table). Returns
    // true when the table was replaced.
    bool readVideoKar(const std::string& dosPath);
    void setVideoMode(int index);
    void nextVideoMode();
    int findMode(int rows, int columns) const;
    // Called after every mode switch (the screen layout is recomputed there).
    std::function<void()> onModeChanged;

    // ---- Cells ----
    uint16_t cell(int x, int y) const;               // 0 outside the screen
    uint8_t charAt(int x, int y) const { return uint8_t(cell(x, y) & 0xFF); }
    uint8_t attrAt(int x, int y) const { return uint8_t(cell(x, y) >> 8); }
    void putCell(int x, int y, uint16_t cell);
    void putChar(int x, int y, uint8_t ch, uint8_t attr);
    void putAttr(int x, int y, uint8_t attr);        // changes only the attribute
    void fillAttr(int x, int y, int count, uint8_t attr);

    // ---- Writing ----
    // Writes text up to its NUL or width cells; the rest of the width gets
    // character 0 in the same attribute.
    void writeField(int x, int y, std::string_view text, int width, uint8_t attr);
    // A field of the text's own length (up to its NUL).
    void writeText(int x, int y, std::string_view text, uint8_t attr);
    // Each "\r"-separated piece on its own row, in the Totals/Text Color.
    void writeLines(std::string_view text, int x, int y);
    // A menu item: mode 0 normal with the hot letter, 1 all highlighted,
    // 2+ highlighted with the hot letter. letterIndex < 0 = no hot letter.
    void writeMenuItem(int x, int y, std::string_view text, int mode, int letterIndex, int width);
    // The row of the menu line (the fill rule of writeMenuItem).
    void setMenuRow(int row) { menuRow_ = row; }
    int menuRow() const { return menuRow_; }

    // ---- Clearing and scrolling ----
    void clearRect(int x1, int y1, int x2, int y2, uint8_t attr);
    void clearRows(int y1, int y2, uint8_t attr);
    void scrollUp(int x1, int y1, int x2, int y2, int lines, uint8_t attr);
    void scrollDown(int x1, int y1, int x2, int y2, int lines, uint8_t attr);
    // attr < 0: the DOS screen attribute. Re-saves the indicator area and
    // puts the cursor at (1, 1).
    void clearScreen(int attr = -1);
    void setDosAttr(uint8_t attr) { dosAttr_ = attr; }
    uint8_t dosAttr() const { return dosAttr_; }

    // ---- Frames, boxes, pop-up ----
    void drawFrame(int x1, int y1, int x2, int y2, int style, uint8_t attr);
    // fillAttr < 0: only the frame and title. save (may be null) receives the
    // cells under the rectangle first.
    void drawBox(std::string_view title, int x1, int y1, int x2, int y2, uint8_t frameAttr,
                 int style, int fillAttr, std::vector<uint16_t>* save);
    // Closes any pop-up that is up (no animation), then draws the box in the
    // pop-up colours. 0, or -1 when the save buffer could not be had.
    int openPopup(std::string_view title, int x1, int y1, int x2, int y2);
    void closePopup();
    bool popupUp() const { return popup_.x1 != 0; }
    const PopupRect& popup() const { return popup_; }

    // ---- Save and restore ----
    void saveRect(int x1, int y1, int x2, int y2, std::vector<uint16_t>& buffer) const;
    // animate: with the shrink animation when it applies.
    void restoreRect(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer,
                     bool animate = false);
    ScreenSave saveScreen() const;
    // Restores (with the shrink animation when it applies) and empties save.
    // An invalid save does nothing.
    void restoreScreen(ScreenSave& save, bool animate = true);

    // ---- Animation ----
    // Set by the keyboard while a key macro plays back (no animation then).
    void setMacroPlayback(bool on) { macroPlayback_ = on; }
    bool macroPlayback() const { return macroPlayback_; }
    bool growPopups() const { return s_[kGrowPopups] != 0; }

    // ---- Colours (attribute bytes of the settings, with the fallbacks) ----
    uint8_t lineBorderColor() const;
    uint8_t normalMenuColor() const;
    uint8_t hilightedColor() const;
    uint8_t descriptionColor() const;
    uint8_t fileAreaColor() const;
    uint8_t totalsTextColor() const;
    uint8_t directoryColor() const;
    uint8_t menuHilightColor() const;   // 0 -> Hilighted
    uint8_t menuLetterColor() const;    // 0 -> Menu Hilight
    uint8_t dirHilightColor() const;    // 0 -> Hilighted
    uint8_t mouseBarColor() const;      // 0 -> Hilighted
    int boxBorderType() const;          // 0..9
    int fileBorderType() const;         // 0..9
    // Applies colour scheme n (0..6; others ignored).
    void applyScheme(int n);
    void applyColorFallbacks() { s_.applyColorFallbacks(); }

    // ---- Cursor ----
    void setCursor(int x, int y);
    void getCursor(int& x, int& y);
    void hideCursor();
    // Shows the typing cursor: block when insert is on, else line.
    void showCursor(bool insert);
    bool cursorHidden() const { return cursorHidden_; }
    void cursorShape(bool insert, int& start, int& end) const;

    // ---- Sound and time ----
    void beep();
    uint32_t secondsSinceMidnight();

    // ---- Indicator area (the last 11 cells of the last row) ----
    void saveIndicator();
    const std::array<uint16_t, 11>& indicatorCells() const { return indicator_; }
    int indicatorRow() const { return indicatorRow_; }

    // ---- Mouse pointer ----
    // Called with false before and true after every write into the buffer,
    // so that the pointer's cell is never overwritten while it shows.
    std::function<void(bool visible)> pointerHook;

private:
    struct PointerGuard;
    uint16_t* buf() const;
    bool inside(int x, int y) const;
    int liveRows() const;
    // Moves the window's rows up (or down) by lines, blanking what they leave.
    void scroll(int x1, int y1, int x2, int y2, int lines, uint8_t attr, bool up);
    int liveColumns() const;
    void copyBack(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer,
                  int fromCol, int toCol, int fromRow, int toRow);
    void shrink(int x1, int y1, int x2, int y2, const std::vector<uint16_t>& buffer);
    void afterRestore(int y2);

    kvp::Machine& m_;
    Settings& s_;
    int rows_ = 25, columns_ = 80, page_ = 0;
    int biosModeAtStart_ = 3;
    bool color_ = true, monoCursor_ = false, ega_ = false, vga_ = false;
    std::vector<VideoMode> modes_;
    int modeIndex_ = 0;
    int menuRow_ = 1;
    uint8_t dosAttr_ = 0x07;
    PopupRect popup_;
    std::vector<uint16_t> popupSave_;
    bool macroPlayback_ = false;
    bool cursorHidden_ = false;
    std::array<uint16_t, 11> indicator_{};
    int indicatorRow_ = 25;
};

}  // namespace kv
