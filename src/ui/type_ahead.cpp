/*
 * Finds a record in a list of names, either by a jump to a first character given with Alt or by a
 * search that narrows as text is typed. For the typed search, start arms the state, prompt then
 * draws the row and returns one key, and that key goes to handle, which edits the text, moves the
 * caller's highlight or ends the search. The text, the state and the last kept text live in the
 * object between calls, while the list and the matcher compiler are passed in each time.
 */
#include "ui/type_ahead.h"

#include <cstring>
#include <string_view>

#include "platform/keys.h"

namespace kv {

namespace {

// The letters of Alt+letter by scan code from 10h; blanks are no letter.
constexpr std::string_view kAltLetters = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
// Alt+1 .. Alt+0, Alt+-, Alt+= (scan codes 78h .. 83h).
constexpr std::string_view kAltDigits = "1234567890-=";

constexpr const char* kPromptLabel = "Type name to look for:";
constexpr const char* kPromptKeys = "[Enter]-Keep  [\x18 \x19]-Prev/Next match";
// The label is 22 characters in a 23-cell field, so its padding covers column 23. The typed text
// must therefore be drawn after it, in columns 23 to 35.
constexpr int kTextColumn = 23;
constexpr int kTextWidth = 13;
// A click anywhere while a one-line prompt reads keys is Enter.
constexpr int kOneLinePromptContext = 6000;

// A list without an eligible callback accepts each record.
bool eligible(const NameSearchList& list, int i) { return !list.eligible || list.eligible(i); }

}  // namespace

// Only keys without a character code qualify. Scan code 1Eh gives index 14, which is 'A'; 81h
// gives index 9 of the digits, which is '0'.
char altJumpChar(uint16_t key) {
    if (keyChar(key) != 0) return 0;
    const size_t scan = keyScan(key);
    if (scan >= 0x10 && scan < 0x10 + kAltLetters.size()) {
        const char c = kAltLetters[scan - 0x10];
        return c == ' ' ? 0 : c;
    }
    if (scan >= 0x78 && scan < 0x78 + kAltDigits.size()) return kAltDigits[scan - 0x78];
    return 0;
}

bool altJump(char c, const NameSearchList& list, int& highlight) {
    const int n = list.count;
    if (n <= 0) return false;
    const int from = highlight >= 0 && highlight < n ? highlight : 0;
    // Starts after the highlight, wraps, and stops short of it: with 5 records and highlight 3 it
    // tries 4, 0, 1, 2.
    for (int step = 1; step < n; ++step) {
        const int k = (from + step) % n;
        if (eligible(list, k) && list.name(k)[0] == uint8_t(c)) {
            highlight = k;
            return true;
        }
    }
    return false;
}

// strchr also finds the terminating NUL, so zero has to be ruled out first.
bool TypeAheadSearch::excluded(uint8_t c) { return c != 0 && std::strchr("\"+,/:;<>=\\|[]", c) != nullptr; }

// "AB" becomes "AB*:AB*.*", while "AB.C" becomes just "AB.C*". Typed text cannot hold the ':'
// separator, because excluded rejects it.
std::string TypeAheadSearch::patternOf(const std::string& text) {
    std::string spec = text + "*";
    if (text.find('.') == std::string::npos) spec += ":" + text + "*.*";
    return spec;
}

bool TypeAheadSearch::start(int count) {
    if (count <= 0 || active()) return false;
    state_ = State::Starting;
    return true;
}

uint16_t TypeAheadSearch::prompt(Screen& scr, Keyboard& kb, int row) {
    // The old text is dropped only on the first prompt after start; later prompts keep what was
    // typed.
    if (state_ == State::Starting) {
        text_.clear();
        state_ = State::Active;
    }
    // The whole prompt is written each time: a window redrawn under the
    // search (a match far off the screen) has drawn its menu over it.
    const uint8_t menu = scr.normalMenuColor();
    scr.clearRect(1, row, scr.columns(), row, menu);
    scr.writeField(1, row, kPromptLabel, 23, menu);
    scr.writeField(38, row, kPromptKeys, 40, menu);
    scr.writeField(kTextColumn, row, text_, kTextWidth, scr.hilightedColor());
    scr.setCursor(kTextColumn + int(text_.size()), row);
    scr.showCursor(false);
    kb.mouseContext = kOneLinePromptContext;
    uint16_t key = kb.readKey(true, true, kb.clock);
    kb.mouseContext = 0;
    // The whole 16-bit code is compared, so only plain letters are folded to upper case, not keys
    // with a non-zero high byte.
    if (key >= 'a' && key <= 'z') key = uint16_t(key - 0x20);
    return key;
}

TypeAheadSearch::Step TypeAheadSearch::handle(uint16_t key, const NameSearchList& list, int& highlight,
                                              const NameMatcherCompiler& compile) {
    if (!active()) return Step::Ignored;
    if (key == kKeyLeft) key = kKeyBackspace;
    switch (key) {
    case kKeyEsc:
    case kKeyEnter:
        // Enter stores the text for F10 to recall in a later search; Esc leaves the earlier one in
        // place.
        if (key == kKeyEnter) kept_ = text_;
        state_ = State::Off;
        return Step::Ended;
    case kKeyCtrlEnter:
    case kKeyDown:
        return step(list, highlight, compile, 1);
    case kKeyUp:
        return step(list, highlight, compile, -1);
    case kKeyBackspace:
        if (text_.empty()) return Step::Ignored;
        text_.pop_back();
        return findFrom(text_, list, highlight, compile);
    case kKeyF10:
        text_ = kept_;
        return findFrom(text_, list, highlight, compile);
    default:
        break;
    }
    const uint8_t c = keyChar(key);
    if (c < 0x20 || excluded(c) || int(text_.size()) >= kMaxText) return Step::Ignored;
    // After eight name characters the extension begins.
    if (text_.size() == 8 && text_.find_first_of(".*?") == std::string::npos && c != '.') text_ += '.';
    text_ += char(c);
    // The character stays in the text even when no name matches.
    return findFrom(text_, list, highlight, compile);
}

// The first match from the highlighted record itself on, else the first one
// from the top.
TypeAheadSearch::Step TypeAheadSearch::findFrom(const std::string& text, const NameSearchList& list,
                                                int& highlight, const NameMatcherCompiler& compile) {
    const int n = list.count;
    if (n <= 0 || !compile) return Step::Stayed;
    std::string spec = patternOf(text);
    const NameMatcher match = compile(spec);
    const int from = highlight >= 0 && highlight < n ? highlight : 0;
    for (int i = 0; i < n; ++i) {
        const int k = (from + i) % n;
        if (!eligible(list, k) || !match(list.name(k))) continue;
        // Compared with highlight rather than from, so a highlight of -1 still moves to record 0
        // when that matches.
        if (k == highlight) return Step::Stayed;
        highlight = k;
        return Step::Moved;
    }
    return Step::Stayed;
}

// The next (direction 1) or previous (-1) match, without wrapping.
TypeAheadSearch::Step TypeAheadSearch::step(const NameSearchList& list, int& highlight,
                                            const NameMatcherCompiler& compile, int direction) {
    if (!compile) return Step::Ignored;
    std::string spec = patternOf(text_);
    const NameMatcher match = compile(spec);
    // Begins one past the highlight, so at either end of the list the loop does not run and the
    // highlight is left alone.
    for (int k = highlight + direction; k >= 0 && k < list.count; k += direction) {
        if (!eligible(list, k) || !match(list.name(k))) continue;
        highlight = k;
        return Step::Moved;
    }
    return Step::Ignored;
}

}  // namespace kv
