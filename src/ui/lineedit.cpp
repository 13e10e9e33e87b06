/*
 * Edits one line of text in a fixed-width field, key by key, and can place that field in a pop-up
 * with a prompt. Control runs from inputLine to edit, which works on a copy of the caller's
 * buffer, then to lineEditor and LineEditor::run. Each pass there clamps the position, draws the
 * field, reads a key and hands it to feed, until feed returns something other than kContinue. feed
 * carries out cursor and deleting keys itself and gives characters to typeChar. The shared flags
 * startAtEnd and emptyIsEsc are cleared once used.
 */
#include "ui/lineedit.h"

#include <algorithm>

#include "platform/keys.h"
#include "settings/settings.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

namespace {

// These keys leave the field and go back to the caller, so a key added here no longer reaches the
// editing switch in feed.
bool isEndingKey(uint16_t k) {
    switch (k) {
    case kKeyEnter: case kKeyPgUp: case kKeyPgDn: case kKeyUp: case kKeyDown: case kKeyEsc:
    case kKeyAltU: case kKeyAltD: case kKeyAltC: case kKeyAltP: case kKeyMouseSelect:
        return true;
    default:
        return (k >= kKeyF2 && k <= kKeyF10) || (k >= kKeyAltF1 && k <= kKeyAltF10);
    }
}

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 0x20) : c; }

}  // namespace

// The colon is not in the list, so the C: of C:\DIR is one word for Ctrl+Left and Ctrl+Right.
bool isWordDelimiter(uint8_t c) {
    switch (c) {
    case ' ': case '\t': case ',': case '.': case '/': case ';': case '\'': case '"':
    case '\\': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// The string is held by reference and must outlive the editor. A width below 1 is raised to 1,
// which keeps width_ - 1 a valid position.
LineEditor::LineEditor(std::string& text, int width, int flags)
    : text_(text), width_(std::max(1, width)), flags_(flags) {
    // The field never holds more than it can show.
    if (int(text_.size()) > width_) text_.resize(size_t(width_));
}

// startAtEnd counts only on the first pass. The clamp also brings back a cursor put after a full
// text: with 12 characters in 12 cells it lands on 11.
void LineEditor::beginPass(bool& startAtEnd) {
    if (firstPass_) {
        if (startAtEnd) pos_ = int(text_.size());
        startAtEnd = false;
        firstPass_ = false;
    }
    pos_ = std::clamp(pos_, 0, width_ - 1);
}

void LineEditor::refuse(LineEditHost* host) {
    if (host) host->beep();
}

// The stages run in a fixed order, because each tests the code the earlier ones produced. A Tab
// that formTab turns into Down, for example, is then an ending key.
int LineEditor::feed(uint16_t key, bool insertOn, bool formTab, const MouseClick& click,
                     LineEditHost* host) {
    const uint16_t prev = key_;
    uint16_t k = key;

    // WordStar cursor keys and Tab.
    switch (k) {
    case kKeyCtrlE: k = kKeyUp; break;
    case kKeyCtrlX: k = kKeyDown; break;
    case kKeyCtrlS: k = kKeyLeft; break;
    case kKeyCtrlD: k = kKeyRight; break;
    case kKeyCtrlA: k = kKeyCtrlLeft; break;
    case kKeyCtrlF: k = kKeyCtrlRight; break;
    case kKeyTab: k = formTab ? kKeyDown : 0x0009; break;
    case kKeyShiftTab: if (formTab) k = kKeyUp; break;
    default: break;
    }

    // A click on the field places the cursor there.
    if ((k == kKeyEnter || k == kKeyMouseSelect) && click.valid && click.row == row_ &&
        click.column >= column_ && click.column < column_ + width_) {
        // Column 14 in a field that starts at column 11 gives position 3, which may lie beyond the
        // text. With key_ at 0 the next key counts as the first one, so typing at position 0
        // replaces the text.
        pos_ = click.column - column_;
        key_ = 0;
        return kContinue;
    }

    if (k == ' ' && (flags_ & kFieldBlankDeletes)) k = kKeyDel;
    // Alt+K acts as Ctrl+End, Alt+Z types the character 1Bh without ending the field, and Alt+R
    // repeats the last key. With no last key Alt+R gives 0 and nothing happens.
    if (k == kKeyAltK) k = kKeyCtrlEnd;
    else if (k == kKeyAltZ) k = 0x001B;
    else if (k == kKeyAltR) k = prev;

    if ((flags_ & kFieldPath) && k < 0x100) {
        switch (k) {
        case ';': k = ':'; break;
        case '/': case '|': k = '\\'; break;
        case '>': case ',': case '<': k = '.'; break;
        default: break;
        }
        // A field under 14 cells holds a bare 8.3 name, so drive and directory marks are refused.
        if (width_ < 14 && (k == ':' || k == '\\')) {
            key_ = k;
            refuse(host);
            return kContinue;
        }
    }
    // Stored after translation, so Alt+R repeats the effect: after a blank that acted as Del it
    // deletes again.
    key_ = k;

    if (k == 0) return kContinue;
    if (isEndingKey(k)) return k;

    const int len = int(text_.size());
    auto delimAt = [&](int i) { return i >= len || isWordDelimiter(uint8_t(text_[size_t(i)])); };

    if (k >= 0x100 || k == kKeyCtrlBackspace) {
        switch (k) {
        case kKeyF1:
            // A negative topic means the field has no help.
            if (host && helpTopic_ >= 0) host->help(helpTopic_);
            break;
        case kKeyCtrlLeft:
            // Skips delimiters to the left, then the word before them. In C:\DIR\FILE the cursor
            // goes from 11 to 7, then to 3, then to 0.
            if (pos_ > 0) {
                int i = pos_;
                while (i > 0 && delimAt(i - 1)) --i;
                while (i > 0 && !delimAt(i - 1)) --i;
                pos_ = i;
            }
            break;
        case kKeyCtrlRight:
            if (pos_ <= len) {
                int i = pos_;
                while (i < len && !isWordDelimiter(uint8_t(text_[size_t(i)]))) ++i;
                while (i < len && isWordDelimiter(uint8_t(text_[size_t(i)]))) ++i;
                pos_ = std::min(i, width_ - 1);
            }
            break;
        case kKeyHome: case kKeyShiftTab: pos_ = 0; break;
        case kKeyLeft: pos_ = std::max(0, pos_ - 1); break;
        case kKeyRight:
            // The cursor may pass the end of the text; leaving the last cell ends the field like
            // Enter.
            ++pos_;
            if (pos_ >= width_) return kKeyEnter;
            break;
        case kKeyEnd: pos_ = std::min(width_ - 1, len); break;
        case kKeyDel:
            if (pos_ < len) text_.erase(size_t(pos_), 1);
            break;
        case kKeyBackspace:
            if (pos_ > 0) {
                if (pos_ <= len) text_.erase(size_t(pos_ - 1), 1);
                --pos_;
            }
            break;
        case kKeyCtrlBackspace: text_.clear(); pos_ = 0; break;
        case kKeyCtrlEnd:
            if (pos_ < len) text_.resize(size_t(pos_));
            break;
        default: break;  // other keys are ignored
        }
        return kContinue;
    }

    // A character. The previous key tells whether this is the first key of
    // the editing (typing then replaces the old text).
    const int stored = typeChar(uint8_t(k), insertOn, prev, host);
    // A full field ends by itself. A visible character reports Enter, but a blank or a control
    // character comes back as its own code, so callers can receive 20h here.
    if (stored && pos_ >= width_) {
        if (k >= 0x21 && k <= 0xFE) return kKeyEnter;
        return k;
    }
    return kContinue;
}

// Types one character at the edit position; returns 1 when it was stored.
int LineEditor::typeChar(uint8_t c, bool insertOn, uint16_t prev, LineEditHost* host) {
    const bool caseUp = (flags_ & (kFieldUpper | kFieldPath)) != 0;

    // The test is for equality, so 08h together with another flag takes other characters too. A
    // refused key leaves the old text intact.
    if (flags_ == kFieldBlankDeletes && !(c >= '0' && c <= '9')) {
        refuse(host);
        return 0;
    }
    // A blank toggles the cell and any other character sets it to X. Returning 0 keeps the cursor
    // where it is.
    if (flags_ & kFieldCheckBox) {
        if (int(text_.size()) <= pos_) text_.resize(size_t(pos_ + 1), ' ');
        char& cell = text_[size_t(pos_)];
        if (c == ' ') cell = (cell == 'X') ? ' ' : 'X';
        else cell = 'X';
        return 0;
    }

    // The first key typed replaces the old text, unless it is the text's own
    // first character exactly as typed (before any upper-casing).
    if (pos_ == 0 && prev == 0) {
        if (text_.empty() || uint8_t(text_[0]) != c) text_.clear();
    }

    auto charAt = [&](int i) { return i < int(text_.size()) ? text_[size_t(i)] : '\0'; };

    // A new dot moves the extension. At position 2 of FILE.TXT insert mode first reduces the text
    // to FILET, and storing the dot gives FI.LET. Overwrite mode cuts the text to FI, and the dot
    // becomes its last character.
    if ((flags_ & kFieldPath) && c == '.' && charAt(pos_) != '.') {
        if (insertOn) {
            // A new extension starts here: drop the old dots and keep at most
            // three characters after the new one.
            std::string tail = text_.size() > size_t(pos_) ? text_.substr(size_t(pos_)) : "";
            tail.erase(std::remove(tail.begin(), tail.end(), '.'), tail.end());
            text_.resize(std::min(text_.size(), size_t(pos_)));
            text_ += tail;
            if (int(text_.size()) > pos_ + 3) text_.resize(size_t(pos_ + 3));
        } else if (int(text_.size()) > pos_) {
            text_.resize(size_t(pos_));
        }
    }

    if (width_ < 14) {
        // 8.3 names: keep the name part at eight characters.
        size_t dot = text_.find('.');
        // A ninth character gets a dot before it: T typed after FILENAME gives FILENAME.T. If the
        // dot already stands at index 8, the cursor steps over it. The width test keeps the cursor
        // inside narrower fields.
        if (pos_ == 8 && c != '.' && pos_ + 1 < width_) {
            if (dot == std::string::npos && text_.size() == 8) {
                text_ += '.';
                pos_ = 9;
            } else if (dot == 8) {
                pos_ = 9;
            }
        }
        // Inserting into a full name part drops its eighth character. X typed before FILENAME.TXT
        // first leaves FILENAM.TXT and then gives XFILENAM.TXT.
        dot = text_.find('.');
        if (dot != std::string::npos && dot >= 8 && pos_ < 8 && insertOn)
            text_ = text_.substr(0, 7) + text_.substr(dot);
    }

    const int len = int(text_.size());
    if (insertOn && width_ > 1 && len >= width_) {
        refuse(host);
        return 0;
    }
    if (caseUp) c = upper(c);
    if (insertOn && width_ > 1 && pos_ < len) {
        text_.insert(size_t(pos_), 1, char(c));
    } else {
        // A cursor beyond the text pads it first: position 5 in AB stores three blanks and then
        // the character.
        if (pos_ > len) text_.resize(size_t(pos_), ' ');
        if (pos_ == int(text_.size())) text_ += char(c);
        else text_[size_t(pos_)] = char(c);
    }
    ++pos_;
    return 1;
}

int LineEditor::run(LineEditHost& host, int column, int row, uint8_t attr, int helpTopic,
                    DialogFlags& flags) {
    setField(column, row);
    helpTopic_ = helpTopic;
    for (;;) {
        beginPass(flags.startAtEnd);
        host.showField(column, row, text_, width_, attr, column + pos_);
        MouseClick click;
        const uint16_t k = host.readKey(click);
        const int r = feed(k, host.insertOn(), flags.formTab, click, &host);
        if (r != kContinue) return r;
    }
}

// ---------------- the input line table ----------------

namespace {

// After the texts come the pop-up corners, the prompt position, the field position, the width and
// the FieldFlag bits. The first entry spans (30, 8) to (63, 15) and has a path field of 12 cells
// at (49, 12). Entries are chosen by index, so their order must stay and the Input line must
// remain number 17.
const InputLineEntry kInputLines[kInputLineCount] = {
    {"Find File(s)", "Tell me what files you want\r\rme to look for:\r (DOS wildcards can be used)",
     30, 8, 63, 15, 33, 10, 49, 12, 12, 0x20},
    {"Find Directory", "Enter the name of the directory\rto look for\r  (wildcards can be used): ",
     23, 10, 57, 14, 25, 11, 41, 12, 12, 0x20},
    {"Name Directory", "Enter a name for the new\rdirectory:", 23, 10, 54, 14, 25, 11, 41, 12, 12, 0x20},
    {"", "Tell me what text to look for:\r\r\r[Enter]-Normal Search   [F10]-Hex Search",
     10, 9, 70, 14, 23, 10, 11, 12, 59, 0x00},
    {"Supply Editor Name", "Enter the complete name of your editor:", 10, 10, 70, 14, 19, 11, 11, 13, 59, 0x20},
    {"File Search Spec",
     "Enter search specification(s) to use on the line below:\r\r\r(Use colons or semicolons to "
     "separate multiple entries)\r[Esc]-Quit   [Enter]-Use Spec   [F10]-Use Reverse Spec",
     4, 10, 77, 17, 10, 12, 6, 14, 70, 0x20},
    {"Tag Spec",
     "Enter specification(s) to tag:\r\r\r(Use colons or semicolons to separate multiple entries)",
     1, 10, 80, 17, 5, 12, 2, 14, 78, 0x20},
    {"Rename Item", "Enter your new name for\r\rthis item:\r (DOS wildcards can be used)",
     30, 0, 63, 7, 33, 2, 44, 4, 12, 0x20},
    {"", "Enter new viewing position\r\rfor this file:", 30, 10, 63, 14, 31, 11, 50, 13, 10, 0x20},
    {"", "Enter editor parameters:", 10, 15, 70, 18, 11, 17, 35, 17, 35, 0x00},
    {"Change File Date/Time",
     "Enter date and time (leave a space between them):\r (e.g.: 12-31-89 12:00p)\r[F10] - Current date/time",
     10, 10, 70, 15, 12, 12, 44, 13, 25, 0x00},
    {"Disks", "What disks should be used?", 25, 15, 55, 19, 27, 17, 28, 18, 26, 0x20},
    {"", "Enter name of file to append to:", 10, 10, 70, 13, 12, 11, 11, 12, 59, 0x20},
    {"Supply Format Program Name", "Enter the complete name of your formatting program:",
     10, 10, 70, 14, 12, 11, 11, 13, 59, 0x20},
    {"", "Enter any format parameters you want to use:\r\r(If a menu, tap [F10] to show it)",
     13, 15, 60, 19, 15, 16, 14, 17, 35, 0x00},
    {"Save Files", "Save these files under\r what filename?", 20, 10, 49, 14, 21, 12, 40, 13, 8, 0x20},
    {"Search by Date",
     "Search between what dates? (leave a space between them):\r (e.g.: 12-31-89 1-1-90)\r[F10]-load current date",
     10, 10, 70, 15, 12, 12, 44, 13, 20, 0x00},
    {"Input", "", 1, 4, 80, 9, 2, 5, 2, 7, 78, 0x00},
    {"", "Enter filename to use:", 20, 10, 52, 13, 21, 12, 44, 12, 8, 0x20},
    {"Note String", "What string should be looked for?", 20, 10, 55, 13, 21, 11, 21, 12, 31, 0x00},
    {"Screen Saver", "Enter time to wait before\r activating screen saver:", 25, 10, 55, 13, 26, 11, 52, 12, 3, 0x08},
    {"", "Tell me what to replace it with:\r\r\r[Enter]-Normal Replace   [F10]-Hex Replace",
     10, 9, 70, 14, 23, 10, 11, 12, 59, 0x00},
    {"", "Enter line length to use\r\rfor this file:", 30, 10, 63, 14, 31, 11, 50, 13, 10, 0x20},
    {"", "Enter a note for this directory tree:", 13, 10, 67, 14, 14, 11, 14, 13, 52, 0x00},
    {"Duplicate Item", "Enter the name of the file\r\rto create:\r (DOS wildcards can be used)",
     30, 0, 63, 7, 33, 2, 44, 4, 12, 0x20},
};

}  // namespace

const char* const kInputLineHint = "[F3]-Current File  [PgUp]-<Parent>  [PgDn]-Current Path";

const InputLineEntry& inputLineEntry(int index) {
    return kInputLines[std::clamp(index, 0, kInputLineCount - 1)];
}

// ---------------- edit field and input line ----------------

namespace {
constexpr int kWorkTextMax = 100;
constexpr int kCallerDefaultContext = 109;
}  // namespace

// The line editor's view of the real screen and keyboard.
class EditField::Host : public LineEditHost {
public:
    Host(EditField& owner, int context) : o_(owner), context_(context) {}

    void showField(int column, int row, const std::string& text, int width, uint8_t attr,
                   int cursorColumn) override {
        o_.screen_.hideCursor();
        o_.screen_.writeField(column, row, text, width, attr);
        o_.screen_.setCursor(cursorColumn, row);
        o_.screen_.showCursor(insertOn());
    }
    uint16_t readKey(MouseClick& click) override {
        // The context is set again for each key, from the value found when the host was made. The
        // click is fetched after the key it belongs to.
        o_.keyboard_.mouseContext = context_;
        const uint16_t k = o_.keyboard_.readKey(true, true, o_.idle_ ? o_.idle_ : o_.keyboard_.clock);
        click = o_.clicks_ ? o_.clicks_() : MouseClick{};
        return k;
    }
    bool insertOn() override { return (o_.keyboard_.shiftFlags() & kvp::kShiftInsert) != 0; }
    void beep() override { o_.screen_.beep(); }
    void help(int topic) override {
        if (o_.help_) o_.help_(topic);
    }

private:
    EditField& o_;
    int context_;
};

EditField::EditField(Screen& screen, Keyboard& keyboard, Settings& settings, DialogFlags& flags)
    : screen_(screen), keyboard_(keyboard), settings_(settings), flags_(flags) {}

// The field stands where the cursor is, so the caller must place the cursor first, as edit does.
int EditField::lineEditor(std::string& text, int width, int flags, uint8_t attr, int helpTopic) {
    int column = 1, row = 1;
    screen_.getCursor(column, row);
    Host host(*this, keyboard_.mouseContext);
    LineEditor editor(text, width, flags);
    return editor.run(host, column, row, attr, helpTopic, flags_);
}

// Working on a copy lets Esc leave buffer untouched. The copy ends at the field width or at the
// first NUL, whichever comes first.
int EditField::edit(int column, int row, std::string& buffer, int width, int flags, int helpTopic) {
    width = std::clamp(width, 1, kWorkTextMax);
    std::string work = buffer.substr(0, std::min(buffer.size(), size_t(width)));
    const size_t nul = work.find('\0');
    if (nul != std::string::npos) work.resize(nul);
    screen_.setCursor(column, row);
    if (flags & kFieldPath)
        work.erase(std::remove_if(work.begin(), work.end(), [](char c) { return c == ' ' || c == '\t'; }),
                   work.end());
    // The width alone decides, so the Tag Spec entry, also 78 cells wide, starts the same way as
    // Input.
    if (width == 78) {
        // The command line: the cursor starts after a blank that follows the
        // text (added when there is room for it).
        if (!work.empty() && work.back() != ' ' && int(work.size()) < width) work += ' ';
        flags_.startAtEnd = true;
    }

    int key = lineEditor(work, width, flags, screen_.hilightedColor(), helpTopic);

    // Put back what the key reader's indicator drew over the last row.
    const auto& cells = screen_.indicatorCells();
    for (int i = 0; i < 11; ++i)
        screen_.putCell(screen_.columns() - 10 + i, screen_.indicatorRow(), cells[size_t(i)]);
    screen_.hideCursor();

    // Topic 17 and negative topics keep trailing blanks. The trim comes before the empty-answer
    // test, so for other topics blanks alone count as empty.
    if (helpTopic != 17 && helpTopic >= 0) {
        while (!work.empty() && (work.back() == ' ' || work.back() == '\t')) work.pop_back();
    }
    // F10 and Alt+F10 are passed on even without text. A key turned into Esc here also leaves
    // buffer unchanged, because the copy back follows.
    if (flags_.emptyIsEsc && work.empty() && key != kKeyF10 && key != kKeyAltF10) key = kKeyEsc;
    if (key != kKeyEsc) buffer = work;
    flags_.emptyIsEsc = false;
    return key;
}

int EditField::inputLine(std::string& buffer, int helpTopic, int index, int rowOffset) {
    const InputLineEntry& e = inputLineEntry(index);
    // Keep the pop-up on the screen whatever the offset asks for.
    int a = rowOffset;
    if (e.y1 + a < 1) a = 1 - e.y1;
    // The Input entry spans rows 4 to 9. An offset of 20 on 25 rows would reach row 29, so it
    // becomes 16 and the rows 20 to 25. In a pop-up taller than the screen the top row stays
    // visible.
    if (e.y2 + a > screen_.rows()) a = std::max(1 - e.y1, screen_.rows() - e.y2);
    const int context = keyboard_.mouseContext ? keyboard_.mouseContext : kCallerDefaultContext;
    if (screen_.openPopup(e.title, e.x1, e.y1 + a, e.x2, e.y2 + a) != 0) {
        // The one-shot flag was meant for this field; it must not reach the next one.
        flags_.emptyIsEsc = false;
        return kKeyEsc;
    }
    screen_.writeLines(e.prompt, e.promptX, e.promptY + a);
    // The key hint stands on the last inner row of the pop-up, wherever the
    // offset put it.
    if (index == kInputLineInput)
        screen_.writeText(e.promptX, e.y2 - 1 + a, kInputLineHint, screen_.totalsTextColor());
    // This must come before edit, since lineEditor takes the context from the keyboard.
    keyboard_.mouseContext = context;
    const int key = edit(e.fieldX, e.fieldY + a, buffer, e.width, e.flags, helpTopic);
    screen_.closePopup();
    return key;
}

}  // namespace kv
