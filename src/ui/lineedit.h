// The line editor, the edit field and the input line.
//
// LineEditor is the editing state machine of one text field; it reaches the
// screen and the keyboard only through LineEditHost, so it can run on the
// real screen (EditField) or on a scripted host. EditField adds the work
// copy, trimming and the empty-answer rule around it; InputLine puts a
// prompt from the fixed table of 25 prompts in a pop-up above an edit field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

class Screen;
class Keyboard;
struct Settings;

// Field flags of the line editor.
enum FieldFlag : int {
    kFieldUpper = 0x04,         // typed letters are upper-cased
    kFieldBlankDeletes = 0x08,  // a blank deletes; exactly 08h: digits only
    kFieldPath = 0x20,          // path or file name
    kFieldCheckBox = 0x40,      // check-box field
};

// One-shot and mode flags shared by the boxes and the editor.
struct DialogFlags {
    bool retry = false;       // the DOS Error box asks whether to retry
    bool emptyIsEsc = false;  // an empty edit-field answer returns Esc
    bool startAtEnd = false;  // the line editor starts after the text
    bool formTab = false;     // Tab / Shift+Tab act as Down / Up
};

// Where the mouse clicked when the key just read came from a click.
struct MouseClick {
    bool valid = false;
    int column = 0, row = 0;
};

// What the line editor needs from the outside world.
class LineEditHost {
public:
    virtual ~LineEditHost() = default;
    // Writes the text as a field of width cells and puts the typing cursor
    // at cursorColumn.
    virtual void showField(int column, int row, const std::string& text, int width,
                           uint8_t attr, int cursorColumn) = 0;
    // Reads one key (the raw key reader: no normalising). click tells
    // whether the key came from a mouse click, and where.
    virtual uint16_t readKey(MouseClick& click) = 0;
    virtual bool insertOn() = 0;
    virtual void beep() = 0;
    virtual void help(int topic) = 0;
};

bool isWordDelimiter(uint8_t c);

class LineEditor {
public:
    static constexpr int kContinue = -1;

    // Edits text in place; width is the field width in cells.
    LineEditor(std::string& text, int width, int flags);

    // Runs the editor with the field at (column, row); returns the ending
    // key. flags.startAtEnd is honoured and cleared.
    int run(LineEditHost& host, int column, int row, uint8_t attr, int helpTopic,
            DialogFlags& flags);

    // The parts of one pass, exposed for hosts that drive the editor key by
    // key. beginPass applies the start-at-end flag on the first pass and
    // keeps the position inside the field.
    void beginPass(bool& startAtEnd);
    // Takes one key; returns kContinue or the ending key.
    int feed(uint16_t key, bool insertOn, bool formTab, const MouseClick& click,
             LineEditHost* host = nullptr);

    int position() const { return pos_; }
    void setPosition(int p) { pos_ = p; }
    void setField(int column, int row) { column_ = column; row_ = row; }
    void setHelpTopic(int topic) { helpTopic_ = topic; }

private:
    int typeChar(uint8_t c, bool insertOn, uint16_t prev, LineEditHost* host);
    void refuse(LineEditHost* host);

    std::string& text_;
    int width_;
    int flags_;
    int pos_ = 0;
    bool firstPass_ = true;
    uint16_t key_ = 0;       // the key of the last pass, after translation
    int column_ = 1, row_ = 1;
    int helpTopic_ = -1;
};

// ---------------- the input line table ----------------

struct InputLineEntry {
    const char* title;    // "" for none
    const char* prompt;   // lines separated by '\r'
    int x1, y1, x2, y2;   // the pop-up
    int promptX, promptY;
    int fieldX, fieldY;
    int width;
    int flags;
};

constexpr int kInputLineCount = 25;
constexpr int kInputLineInput = 17;  // the "Input" line with its key hint
const InputLineEntry& inputLineEntry(int index);

// The key hint of the "Input" line.
extern const char* const kInputLineHint;

// ---------------- edit field and input line on the real screen ----------

class EditField {
public:
    EditField(Screen& screen, Keyboard& keyboard, Settings& settings, DialogFlags& flags);

    // The idle callback (the clock painter) handed to the key reader.
    void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }
    // Shows a help topic on F1; without one F1 does nothing.
    void setHelp(std::function<void(int)> help) { help_ = std::move(help); }
    // Where the key just read came from a mouse click (none by default).
    void setClickSource(std::function<MouseClick()> source) { clicks_ = std::move(source); }

    // Edit field: edits buffer at (column, row); returns the ending key.
    // The buffer receives the edited text unless the key is Esc (011Bh).
    int edit(int column, int row, std::string& buffer, int width, int flags, int helpTopic);

    // The bare line editor at the cursor position found on entry.
    int lineEditor(std::string& text, int width, int flags, uint8_t attr, int helpTopic);

    // Input line: entry index of the table, moved rowOffset rows; returns
    // the ending key, 011Bh also when the pop-up cannot be opened.
    int inputLine(std::string& buffer, int helpTopic, int index, int rowOffset);

    DialogFlags& flags() { return flags_; }

private:
    class Host;

    Screen& screen_;
    Keyboard& keyboard_;
    Settings& settings_;
    DialogFlags& flags_;
    std::function<void()> idle_;
    std::function<void(int)> help_;
    std::function<MouseClick()> clicks_;
};

}  // namespace kv
