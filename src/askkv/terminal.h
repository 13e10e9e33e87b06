// The utility's own few terminal calls: it shares no code with KARNOVA.
#pragma once

#include <string>

namespace kv::askkv {

// Keeps the terminal in raw mode (no echo, no line editing, Ctrl-C as a
// key) while it lives, so that keys typed while the prompt is printed are
// neither echoed nor held back; restores it when destroyed, and also when a
// signal ends the program. Does nothing when standard input is no terminal.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    bool active_ = false;
};

// Reads one key: the ASCII code, 27 for Esc alone, 0 for keys that send
// sequences or characters beyond ASCII, -1 at the end of input. Standard
// input that is no terminal is read byte by byte.
int readTerminalKey();
// Writes bytes to standard output at once.
void writeTerminal(const std::string& bytes);

}  // namespace kv::askkv
