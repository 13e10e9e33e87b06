// What a command is handed when it runs and what it tells the main loop when
// it ends. Commands live in their subsystems' folders; the main loop finds
// them by name in its registry and acts on the typed result.
#pragma once

#include <cstdint>

namespace kv {

// View flag bits a Copy or Move command leaves for the commands after it.
constexpr int kViewCopy = 0x10;
constexpr int kViewMove = 0x20;

// The loop state a command reads: the key that ran it and the one-shot
// flags of the command about to run.
struct CommandCall {
    uint16_t key = 0;          // the key that ran it (the raw key for the DOS gateway)
    int number = 0;            // the sort level (F2), the help topic (F1)
    bool singleItem = false;   // only the highlighted file
    bool duplicate = false;    // Copy makes an exact duplicate of the highlighted file
    bool combine = false;      // Copy joins the tagged files into one
    int viewFlags = 0;         // kViewCopy, kViewMove
};

enum class Outcome : uint8_t {
    Done,        // finished; the loop redraws what changed
    Cancelled,   // the user left it with Esc
    PassKey,     // the command did not take the key: the loop acts on key next
    Redraw,      // the whole window must be drawn again
};

struct CommandResult {
    Outcome outcome = Outcome::Done;
    uint16_t key = 0;   // PassKey: the key to act on

    static constexpr CommandResult done() { return {}; }
    static constexpr CommandResult cancelled() { return {Outcome::Cancelled, 0}; }
    static constexpr CommandResult redraw() { return {Outcome::Redraw, 0}; }
    static constexpr CommandResult passKey(uint16_t k) { return {Outcome::PassKey, k}; }
    constexpr bool isCancelled() const { return outcome == Outcome::Cancelled; }
    constexpr bool operator==(const CommandResult&) const = default;
};

// The one place where the DOS result codes of a dialog or an older routine
// become a typed result: 011Bh (Esc) is cancelled, 0202h is "not taken"
// (the loop acts on key, the key that ran the command), anything else is
// done.
CommandResult resultOfKeyCode(int code, uint16_t key);

}  // namespace kv
