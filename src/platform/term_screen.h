// The terminal renderer: draws a VGA text buffer (cells of character and
// attribute) on an ANSI terminal. It keeps a copy of what the terminal shows
// and sends only the cells that changed, with as few cursor moves and
// attribute changes as it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvp {

// Where the renderer's bytes go (the terminal, or a string in tests).
class TermOutput {
public:
    virtual ~TermOutput() = default;
    virtual void write(std::string_view bytes) = 0;
};

// Collects everything written; tests read and clear it.
class StringOutput : public TermOutput {
public:
    void write(std::string_view bytes) override { data.append(bytes); }
    std::string data;
};

// What one render shows.
struct ScreenFrame {
    const uint16_t* cells = nullptr;   // columns x rows, (attribute << 8) | character
    int columns = 80;
    int rows = 25;
    int cursorColumn = 1, cursorRow = 1;   // 1-based
    int shapeStart = 6, shapeEnd = 7;      // BIOS cursor scan lines; start bit 5 hides
    // The colour (0..7) of the terminal's cells beyond the frame, as the
    // border around a VGA's text; -1 leaves them as the terminal has them.
    int border = -1;
};

class TermScreen {
public:
    // truecolor: the VGA palette as 24-bit colours, else the 16 ANSI colours.
    TermScreen(TermOutput& out, bool truecolor);

    // The terminal's size; a change redraws everything at the next render.
    void setTerminalSize(int columns, int rows);
    int terminalColumns() const { return termColumns_; }
    int terminalRows() const { return termRows_; }
    // The smallest terminal the frame fits on; smaller shows a notice.
    void setMinimumSize(int columns, int rows);

    // Forgets what the terminal shows: the next render clears and redraws.
    void invalidate();
    // Sends the changes since the last render (nothing when nothing changed).
    void render(const ScreenFrame& frame);
    // The bell.
    void beep();

    // The cursor style (DECSCUSR number) the terminal had before, as its
    // reply to the query told; -1 when it did not say.
    void setSavedCursorStyle(int style) { savedStyle_ = style; }
    int savedCursorStyle() const { return savedStyle_; }
    // A cursor style has been sent since the terminal was taken.
    bool cursorStyleChanged() const { return styleSent_; }

    // Sequences that take over the terminal (alternate screen, no autowrap)
    // and give it back (default attributes, the cursor visible in the style
    // it had -- sent only where a style of ours was sent --, main screen).
    static std::string enterSequence();
    std::string leaveSequence() const;
    // The terminal has been given back: its cursor style is its own again.
    void gaveBack();
    // Everything a drawing program may have switched on (kitty keys, mouse
    // reports, keypad and Alt modes, the alternate screen, the cursor
    // style), switched off: for a program that ended without tidying up.
    static std::string resetSequence();

    // SGR parameters of an attribute byte (without CSI and "m"), as sent
    // after a reset; exposed for tests.
    std::string sgrFor(uint8_t attribute) const;

private:
    void moveTo(std::string& o, int column, int row);   // 0-based
    void setAttribute(std::string& o, uint8_t attribute);
    void putCell(std::string& o, uint16_t cell);
    void showNotice(std::string& o, const ScreenFrame& frame);
    void paintBorder(std::string& o, const ScreenFrame& frame);

    TermOutput& out_;
    bool truecolor_;
    int termColumns_ = 80, termRows_ = 25;
    int minColumns_ = 80, minRows_ = 25;
    // What the terminal shows: one entry per terminal cell of the drawn area;
    // kUnknown where it is not known.
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    std::vector<uint32_t> shadow_;
    int shadowColumns_ = 0, shadowRows_ = 0;
    bool fullRedraw_ = true;
    bool noticeShown_ = false;
    int curX_ = -1, curY_ = -1;   // terminal cursor, 0-based; -1 unknown
    int attr_ = -1;               // attribute in force; -1 unknown (after a reset)
    int cursorShape_ = -1;        // DECSCUSR value sent; -1 unknown
    int cursorVisible_ = -1;      // -1 unknown
    int savedStyle_ = -1;         // the terminal's own cursor style; -1 unknown
    bool styleSent_ = false;      // a style of ours is in force
    int borderShown_ = -1;        // border colour painted beyond the frame; -1 none
};

}  // namespace kvp
