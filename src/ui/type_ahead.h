// Finding a record by name: the type-ahead search ("=") with its prompt on
// the menu row, and the Alt+letter jump. The file window and the tree window
// share them; each hands in its records as a NameSearchList and a way to
// compile a file spec into a name matcher.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

// The records a search runs over: their 11-byte names and which of them may
// match at all (empty: every record).
struct NameSearchList {
    int count = 0;
    std::function<const uint8_t*(int index)> name;
    std::function<bool(int index)> eligible;
};

using NameMatcher = std::function<bool(const uint8_t name[11])>;
// Compiles a file spec ("AB*:AB*.*") into a matcher; may complete the text.
using NameMatcherCompiler = std::function<NameMatcher(std::string& spec)>;

// The character an Alt+letter key (Alt letter table) or Alt+1..Alt+0,
// Alt+- and Alt+= (7800h to 8300h) stands for; 0 for any other key.
char altJumpChar(uint16_t key);

// The Alt+letter jump: the next record after the highlight whose name
// begins with c, wrapping to the top. True when the highlight changed.
bool altJump(char c, const NameSearchList& list, int& highlight);

class TypeAheadSearch {
public:
    static constexpr int kMaxText = 12;
    enum class State : uint8_t { Off, Starting, Active };
    // What a key did: nothing, moved the highlight, changed the text without
    // a new match, or ended the search.
    enum class Step : uint8_t { Ignored, Moved, Stayed, Ended };

    State state() const { return state_; }
    bool active() const { return state_ != State::Off; }
    const std::string& text() const { return text_; }
    const std::string& keptText() const { return kept_; }

    // "=": starts the search over a list of count records (none when the
    // list is empty or the search is already on). True when it started.
    bool start(int count);
    // Draws the prompt on the menu row and reads the next key (lower-case
    // letters come back upper-cased). The cursor stands after the text.
    uint16_t prompt(Screen& screen, Keyboard& keyboard, int row);
    // Acts on a key the prompt read; highlight may move.
    Step handle(uint16_t key, const NameSearchList& list, int& highlight, const NameMatcherCompiler& compile);

    // The spec a text is looked for with: the text followed by "*", and, when
    // it holds no ".", also by "*.*".
    static std::string patternOf(const std::string& text);
    // Characters that can never stand in a file name and end the spec syntax.
    static bool excluded(uint8_t c);

private:
    Step findFrom(const std::string& text, const NameSearchList& list, int& highlight,
                  const NameMatcherCompiler& compile);
    Step step(const NameSearchList& list, int& highlight, const NameMatcherCompiler& compile, int direction);

    State state_ = State::Off;
    std::string text_;
    std::string kept_;
};

}  // namespace kv
