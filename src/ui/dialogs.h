// Question boxes, message boxes, the "DOS Error" box, the interruption
// checks and the text screen.
//
// A question box is a 10-row pop-up at the box position of the settings
// (left column, right column, top row); the arrow keys move it and the move
// lasts for every later box. Answers typed ahead are taken without showing
// the box. Results are key codes: a character of the key string, 011Bh for
// Esc / cancelled, a button's answer key, or another key code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "system/critical.h"
#include "ui/keyboard.h"
#include "platform/keys.h"
#include "ui/lineedit.h"
#include "ui/screen.h"

namespace kv {

// The Escape character as it stands in key strings.
constexpr char kEscChar = '\x1B';
// The key string of message boxes (any key closes them).
constexpr std::string_view kAnyKey = " ALL";
// The parent-directory code of the drive chooser ("." letter button).
constexpr uint16_t kKeyParentDir = 0x1910;

// ---------------- pure parts ----------------

// The answer key k gives for key string keys, or 0 when k is not an answer.
uint16_t typeAheadAnswer(std::string_view keys, uint16_t k);

enum class ButtonKind {
    None,    // no buttons
    Framed,  // framed word buttons
    Labels,  // a row (or two) of unframed labels: letter or word buttons
};

struct ButtonSet {
    ButtonKind kind = ButtonKind::None;
    std::vector<std::string> labels;
};

// The buttons that a title and key string call for (retry: the DOS Error
// box's Retry/Skip/Cancel).
ButtonSet buttonSetFor(std::string_view title, std::string_view keys, bool retry);
// The answer key of a button label.
uint16_t buttonAnswerKey(std::string_view label);

// One button as drawn (for the mouse): columns and rows inclusive.
struct ButtonRecord {
    uint8_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    uint16_t key = 0;
    bool operator==(const ButtonRecord&) const = default;
};

// Where the buttons of set go in a box from column left to right whose top
// row is top.
std::vector<ButtonRecord> layoutButtons(const ButtonSet& set, int left, int right, int top);

// ---------------- the dialogs ----------------

class Dialogs {
public:
    Dialogs(Screen& screen, Keyboard& keyboard, Settings& settings, CriticalState& critical);

    // Question box: the answer key (see above); 011Bh also when the pop-up
    // cannot be opened. rowOffset moves the box from the saved top row.
    int question(std::string_view title, std::string_view keys, std::string_view text,
                 int rowOffset = 0);
    // Message box: any key closes it. Returns -1, or the key that closed it
    // when the retry flag was set on entry.
    int messageBox(std::string_view title, std::string_view text);
    // A message box without a title, for one-line failures.
    int errorBox(std::string_view text) { return messageBox("", text); }
    // While held, message boxes without a retry choice wait, in order, for
    // showHeldMessages() instead of opening at once: start-up holds them
    // until the file window they stand over is on the screen.
    void holdMessages() { holding_ = true; }
    void showHeldMessages();
    // Shows the pending critical-error message in a "DOS Error" box and
    // clears the critical-error state. With retry: Retry/Skip/Cancel, and the
    // answer 'R', 'S' or 011Bh is returned; otherwise -1.
    int dosErrorBox(bool retry);

    // Interruption checks between the steps of long operations: 0 at once
    // unless Esc or Space waits. resumeCheck returns 1 to quit, else 0.
    // continueCheck returns -1 to skip the current item, 011Bh to quit,
    // else 0.
    int resumeCheck();
    int continueCheck();

    // Shows a long text in a large pop-up; the key that closed it, 0202h for
    // Esc or when the pop-up cannot be opened.
    int textScreen(std::string_view text);

    // ---- input line and edit field ----
    int inputLine(std::string& buffer, int helpTopic, int index, int rowOffset = 0) {
        return edit_.inputLine(buffer, helpTopic, index, rowOffset);
    }
    int editField(int column, int row, std::string& buffer, int width, int flags, int helpTopic) {
        return edit_.edit(column, row, buffer, width, flags, helpTopic);
    }
    EditField& editor() { return edit_; }

    // ---- state the callers and the mouse layer see ----
    DialogFlags& flags() { return flags_; }
    const std::vector<ButtonRecord>& buttons() const { return buttons_; }
    int buttonCount() const { return int(buttons_.size()); }
    int selectedButton() const { return selected_; }
    // The mouse layer selects the clicked button before it delivers FF03h.
    void selectButton(int index) {
        if (index >= 0 && index < buttonCount()) selected_ = index;
    }

    // Places the mouse pointer (column, row) when a box opens; none by default.
    std::function<void(int column, int row)> placePointer;
    // The last key read from the keyboard (the text screen's title depends on
    // F2); none by default.
    std::function<uint16_t()> lastKey;

private:
    int readAnswer(std::string_view keys, const std::string& prompt, int x, int y);
    void drawButtons(const ButtonSet& set, int top);
    void writeText(std::string_view text, int x, int y, int maxWidth, int lastRow);

    Screen& screen_;
    Keyboard& keyboard_;
    Settings& settings_;
    CriticalState& critical_;
    DialogFlags flags_;
    bool holding_ = false;
    std::vector<std::pair<std::string, std::string>> held_;   // title, text
    EditField edit_;
    std::vector<ButtonRecord> buttons_;
    int selected_ = 0;
};

}  // namespace kv
