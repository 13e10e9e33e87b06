/*
 * Runs modal boxes over the screen and returns what the user pressed as key codes. The title and
 * key string choose the buttons, layoutButtons places them, and question loops over drawing,
 * reading through readAnswer and moving the selection or the box until an answer comes. Message
 * boxes, the DOS Error box and both interruption checks end in question. The box position is
 * changed in the settings themselves, while buttons_ and selected_ are shared with the mouse
 * layer.
 */
#include "ui/dialogs.h"

#include <algorithm>

namespace kv {

namespace {

// Indexed by scan code minus 10h, with blanks where a key in that range is no letter: scan 1Eh
// gives index 14, 'A'.
constexpr std::string_view kAltLetters = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
constexpr int kCallerDefaultContext = 109;
constexpr int kButtonContext = 7000;
constexpr int kMessageContext = 99;
constexpr int kTextScreenContext = 5300;
constexpr uint8_t kWordMark = 0xFA;

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 0x20) : c; }

std::string esc(std::string s) { return s + kEscChar; }

std::string word(const char* w) {
    std::string s(1, char(kWordMark));
    s += w;
    s += char(kWordMark);
    return s;
}

}  // namespace

// Enter stands for the first character of keys, so the order of a key string sets the default. A
// leading blank, as in kAnyKey, accepts every other key unchanged. Letters match as capitals: 'y'
// with "YN" gives 'Y'.
uint16_t typeAheadAnswer(std::string_view keys, uint16_t k) {
    if (k == kKeyEnter) return keys.empty() ? k : uint8_t(keys[0]);
    if (k == kKeyEsc || (!keys.empty() && keys[0] == ' ')) return k;
    if (k < 0x100) {
        const uint8_t c = upper(uint8_t(k));
        return keys.find(char(c)) != std::string_view::npos ? c : 0;
    }
    // Alt+letter counts as the plain letter: 1E00h answers 'A'. Only codes without a character
    // byte qualify, so kKeyParentDir (1910h), in the same scan range, passes through unchanged.
    // The range keeps the table index within 0 to 34.
    if (k >= 0x1000 && k <= 0x3200 && keyChar(k) == 0) {
        const char letter = kAltLetters[size_t(keyScan(k) - 0x10)];
        if (letter != ' ') return uint8_t(letter);
    }
    return k;
}

// retry wins over title and keys. Key strings are compared whole, so order and a trailing Escape
// matter, and one not listed yields no buttons; readAnswer then shows a prompt line instead.
ButtonSet buttonSetFor(std::string_view title, std::string_view keys, bool retry) {
    ButtonSet set;
    auto framed = [&set](std::initializer_list<const char*> labels) {
        set.kind = ButtonKind::Framed;
        for (const char* l : labels) set.labels.emplace_back(l);
    };
    if (retry) {
        framed({"Retry", "Skip", "Cancel"});
        return set;
    }
    if (title == "Disk, Please") {
        set.kind = ButtonKind::Labels;
        for (char c : keys) set.labels.push_back(std::string("[") + c + "]");
        if (set.labels.empty()) set.kind = ButtonKind::None;
        return set;
    }
    const std::string k(keys);
    // "YN" and "NY" offer the same answers but start on a different button, and the starting
    // button is what Enter takes.
    if (k == esc("TH")) framed({"Tagged", "Hilighted", "Cancel"});
    else if (k == esc("YN")) framed({"Yes", "No", "Cancel"});
    else if (k == esc("NY")) framed({"No", "Yes", "Cancel"});
    else if (k == esc("CSQ")) framed({"Continue", "Skip", "Cancel"});
    else if (k == esc("CM")) framed({"Copy", "Move", "Cancel"});
    else if (k == esc("FS")) framed({"Fast", "Slow", "Cancel"});
    else if (k == esc("NYL")) framed({"No", "Yes", "Later", "Cancel"});
    else if (k == esc("NYW")) framed({"No", "Yes", "Wipe", "Cancel"});
    else if (k == "YNCO") framed({"Yes", "No", "Current", "Original"});
    else if (k == esc("CO")) framed({"Current", "Original", "Cancel"});
    else if (k == esc("R")) framed({"Resume", "Cancel"});
    else if (k == "NACELORVY") {
        set.kind = ButtonKind::Labels;
        for (const char* w : {"No", "Yes", "Append", "Compare", "Edit", "Later", "Overwrite",
                              "Rename", "View"})
            set.labels.push_back(word(w));
    }
    return set;
}

uint16_t buttonAnswerKey(std::string_view label) {
    if (label.empty()) return 0;
    // Cancel has to be tested before the first letter is used, or it would answer 'C' like
    // Continue or Copy.
    if (label == "Cancel") return kKeyEsc;
    const uint8_t first = uint8_t(label[0]);
    // Bracketed and marked labels carry the answer in their second character: "[A]" gives 'A',
    // "[.]" gives kKeyParentDir.
    if ((first == '[' || first == kWordMark) && label.size() > 1) {
        const uint8_t c = uint8_t(label[1]);
        if (c == uint8_t(kEscChar)) return kKeyEsc;
        if (c == '.') return kKeyParentDir;
        return c;
    }
    return upper(first);
}

std::vector<ButtonRecord> layoutButtons(const ButtonSet& set, int left, int right, int top) {
    std::vector<ButtonRecord> out;
    const int count = int(set.labels.size());
    if (set.kind == ButtonKind::Framed) {
        // With left 10, the frames of Yes, No and Cancel span columns 13 to 19, 22 to 27 and 30 to
        // 39: each is four columns wider than its word.
        const int gap = count < 4 ? 3 : 2;
        int c = left + gap;
        for (const std::string& l : set.labels) {
            const int n = int(l.size());
            out.push_back({uint8_t(c), uint8_t(c + n + 3), uint8_t(top + 6), uint8_t(top + 8),
                           buttonAnswerKey(l)});
            c += n + 3 + gap;
        }
    } else if (set.kind == ButtonKind::Labels) {
        bool longLabels = count > 6;
        for (const std::string& l : set.labels) longLabels = longLabels || l.size() > 3;
        int row = top + (longLabels ? 5 : 6);
        int c = left + 2;
        for (const std::string& l : set.labels) {
            const int n = int(l.size());
            // A label whose last column would reach right - 1 moves to the next row, except the
            // first on a row, which would only leave an empty row behind.
            if (c + n - 1 >= right - 1 && c != left + 2) {
                ++row;
                c = left + 2;
            }
            out.push_back({uint8_t(c), uint8_t(c + n - 1), uint8_t(row), uint8_t(row),
                           buttonAnswerKey(l)});
            c += n + 2;
        }
    }
    return out;
}

// ---------------- Dialogs ----------------

Dialogs::Dialogs(Screen& screen, Keyboard& keyboard, Settings& settings, CriticalState& critical)
    : screen_(screen), keyboard_(keyboard), settings_(settings), critical_(critical),
      edit_(screen, keyboard, settings, flags_) {}

void Dialogs::writeText(std::string_view text, int x, int y, int maxWidth, int lastRow) {
    // Lines are cut at the inside of the box, so nothing lands outside the
    // cells the pop-up saved.
    size_t start = 0;
    // Only \r breaks lines, so a text starting with two of them leaves two blank rows. A NUL ends
    // its own line, not the text, and lines beyond lastRow are dropped.
    for (int row = y; row <= lastRow; ++row) {
        const size_t end = text.find('\r', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        const size_t nul = piece.find('\0');
        if (nul != piece.npos) piece = piece.substr(0, nul);
        const int n = std::min(int(piece.size()), maxWidth);
        if (n > 0) screen_.writeField(x, row, piece, n, screen_.totalsTextColor());
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void Dialogs::drawButtons(const ButtonSet& set, int top) {
    const int left = settings_[kBoxLeft], right = settings_[kBoxRight];
    // Rebuilt on each pass of question, since the box may have moved and the mouse layer needs the
    // positions now on the screen.
    buttons_ = layoutButtons(set, left, right, top);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const ButtonRecord& b = buttons_[i];
        const bool sel = int(i) == selected_;
        const uint8_t attr = sel ? screen_.hilightedColor() : screen_.totalsTextColor();
        if (set.kind == ButtonKind::Framed) {
            screen_.drawBox("", b.x1, b.y1, b.x2, b.y2, attr, sel ? 2 : 1, attr, nullptr);
            screen_.writeText(b.x1 + 2, b.y1 + 1, set.labels[i], attr);
        } else {
            screen_.writeText(b.x1, b.y1, set.labels[i], attr);
        }
    }
}

// Reads until typeAheadAnswer accepts a key, beeping at the rest. The prompt line is drawn only
// when there are no buttons.
int Dialogs::readAnswer(std::string_view keys, const std::string& prompt, int x, int y) {
    const bool withButtons = !buttons_.empty();
    if (!withButtons) {
        if (!prompt.empty()) {
            screen_.writeField(x, y, prompt, int(prompt.size()), screen_.totalsTextColor());
        } else if (y > 1 && y < screen_.rows()) {
            std::string tap = "Tap [Enter] for x";
            if (!keys.empty()) tap.back() = keys[0];
            screen_.writeField(x + 1, y, tap, 17, screen_.totalsTextColor());
        }
    }
    const int context = keyboard_.mouseContext;
    const int mode = (!keys.empty() && keys[0] == ' ') ? 0 : 1;
    for (;;) {
        keyboard_.mouseContext = context;
        uint16_t k = keyboard_.getKey(mode);
        // Enter and a mouse click both take the selected button's key, looked up after getKey
        // because a click may have changed selected_.
        if (withButtons && (k == kKeyEnter || k == kKeyMouseSelect))
            k = buttons_[size_t(std::clamp(selected_, 0, buttonCount() - 1))].key;
        const uint16_t a = typeAheadAnswer(keys, k);
        if (a != 0) return a;
        screen_.beep();
    }
}

int Dialogs::question(std::string_view title, std::string_view keysIn, std::string_view text,
                      int rowOffset) {
    const int16_t grow = settings_[kGrowPopups];
    bool message = keysIn == kAnyKey;
    const int callerContext = keyboard_.mouseContext ? keyboard_.mouseContext : kCallerDefaultContext;
    std::string keys(keysIn);
    const bool retry = flags_.retry;
    if (retry) {
        message = false;
        keys = "RS";
    }

    // Answers typed ahead are taken without showing the box.
    if (uint16_t waiting = keyboard_.checkKey()) {
        screen_.closePopup();
        // A waiting key is taken from the keyboard only when it is an answer; otherwise the box
        // opens and asks.
        const uint16_t a = typeAheadAnswer(keys, waiting);
        if (a != 0) {
            keyboard_.readBiosKey();
            return a;
        }
    }

    const ButtonSet set = buttonSetFor(title, keys, retry);
    // The box is ten rows high: on 25 rows the lowest top is 16, which ends it on row 25.
    const int lowest = std::max(3, screen_.rows() - 9);
    if (settings_[kBoxTop] > lowest) settings_[kBoxTop] = int16_t(lowest);
    selected_ = 0;
    buttons_.clear();

    bool first = true, open = false;
    uint16_t answer = 0;
    for (;;) {
        const int left = settings_[kBoxLeft], right = settings_[kBoxRight];
        const int top = std::max(3, std::min(lowest, settings_[kBoxTop] + rowOffset));
        if (!open) {
            if (screen_.openPopup(title, left, top, right, top + 9) != 0) {
                settings_[kGrowPopups] = grow;
                return kKeyEsc;
            }
            open = true;
        }
        writeText(text, left + 1, top + 1, right - left - 1, top + 8);
        drawButtons(set, top);
        std::string prompt;
        if (!buttons_.empty()) {
            keyboard_.mouseContext = kButtonContext;
        } else {
            keyboard_.mouseContext = callerContext;
            if (message) prompt = "Tap a key to continue";
        }
        if (first && placePointer) {
            if (!buttons_.empty()) {
                const ButtonRecord& b = buttons_[size_t(selected_)];
                placePointer((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2);
            } else {
                placePointer((left + right) / 2, top + 4);
            }
        }
        first = false;

        const int before = selected_;
        answer = uint16_t(readAnswer(keys, prompt, left + 8, top + 8));
        const int count = buttonCount();
        // Without buttons, or with Ctrl, the box moves and keeps its width; otherwise the
        // selection wraps, from 0 of 3 back to 2. All three keys become kKeyLeft, so the loop test
        // below needs one code for this direction.
        if (answer == kKeyShiftTab || answer == kKeyLeft || answer == kKeyCtrlLeft) {
            if (answer == kKeyCtrlLeft || count == 0) {
                if (settings_[kBoxLeft] > 1) {
                    --settings_[kBoxLeft];
                    --settings_[kBoxRight];
                }
            } else {
                selected_ = (selected_ + count - 1) % count;
            }
            answer = kKeyLeft;
        } else if (answer == kKeyTab || answer == kKeyRight || answer == kKeyCtrlRight) {
            if (answer == kKeyCtrlRight || count == 0) {
                if (settings_[kBoxRight] < screen_.columns()) {
                    ++settings_[kBoxLeft];
                    ++settings_[kBoxRight];
                }
            } else {
                selected_ = (selected_ + 1) % count;
            }
            answer = kKeyRight;
        } else if (answer == kKeyUp) {
            if (settings_[kBoxTop] > 3) --settings_[kBoxTop];
        } else if (answer == kKeyDown) {
            if (settings_[kBoxTop] < lowest) ++settings_[kBoxTop];
        }
        // A changed selection is redrawn in the open box. Otherwise the box may have moved or been
        // answered, so it is closed, and the next pass, if there is one, opens it at the current
        // position with kGrowPopups at 0.
        if (selected_ == before) {
            screen_.closePopup();
            open = false;
            settings_[kGrowPopups] = 0;
        }
        if (answer != kKeyLeft && answer != kKeyRight && answer != kKeyUp && answer != kKeyDown)
            break;
    }
    settings_[kGrowPopups] = grow;
    return answer;
}

int Dialogs::messageBox(std::string_view title, std::string_view text) {
    const bool retry = flags_.retry;
    // A retry box cannot wait, because its caller acts on the answer, so only plain messages are
    // queued.
    if (holding_ && !retry) {
        held_.emplace_back(title, text);
        return -1;
    }
    keyboard_.mouseContext = kMessageContext;
    const int a = question(title, kAnyKey, text, 0);
    return retry ? a : -1;
}

void Dialogs::showHeldMessages() {
    // Cleared first, or messageBox would queue every message again; the swap empties held_ before
    // the first box opens.
    holding_ = false;
    std::vector<std::pair<std::string, std::string>> held;
    held.swap(held_);
    for (const auto& [title, text] : held) messageBox(title, text);
}

int Dialogs::dosErrorBox(bool retry) {
    // The flag reaches question through messageBox and replaces the key string with "RS", so it is
    // set before the box and cleared after it. A held message keeps its own copy of the text,
    // which clear() does not touch.
    flags_.retry = retry;
    const std::string message = critical_.message;
    const int a = messageBox("DOS Error", message);
    flags_.retry = false;
    critical_.clear();
    return a;
}

int Dialogs::resumeCheck() {
    const uint16_t k = keyboard_.checkKey();
    if (k != kKeyEsc && k != kKeySpace) return 0;
    // Without the flush, question would take the waiting Esc as a typed-ahead answer and quit
    // without asking.
    screen_.machine().flushKeys();
    const int a = question("Interrupted", esc("R"), "\r\r    [R]esume, [Esc]: Quit", 0);
    return a == kKeyEsc ? 1 : 0;
}

int Dialogs::continueCheck() {
    const uint16_t k = keyboard_.checkKey();
    if (k != kKeyEsc && k != kKeySpace) return 0;
    screen_.machine().flushKeys();
    const int a = question("Interrupted", esc("CSQ"), "\r\r [C]ontinue, [S]kip, [Esc]: Quit", 0);
    // Continue is the first button, so Enter gives 'C', which returns 0 like the other remaining
    // answers.
    if (a == 'S') return -1;
    if (a == kKeyEsc) return kKeyEsc;
    return 0;
}

int Dialogs::textScreen(std::string_view text) {
    const bool settingsScreen = lastKey && lastKey() == kKeyF2;
    if (screen_.openPopup(settingsScreen ? "Current Settings" : "Active Keys", 5, 2, 76, 24) != 0)
        return kKeyNotTaken;
    // The text gets 66 columns from column 10 and rows 3 to 23, inside the pop-up's edges; lines
    // after the 21st are dropped.
    writeText(text, 10, 3, 76 - 10, 23);
    keyboard_.mouseContext = kTextScreenContext;
    const uint16_t k = keyboard_.getKey(2);
    screen_.closePopup();
    return k == kKeyEsc ? kKeyNotTaken : k;
}

}  // namespace kv
