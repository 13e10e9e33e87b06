// The utility's own few terminal calls: it shares no code with KARNOVA.
#pragma once

#include <string>

namespace kv::askkv {

// Reads one key with the terminal in raw mode for just that read: the ASCII
// code, 27 for Esc alone, 0 for keys that send sequences or characters
// beyond ASCII, -1 at the end of input. Standard input that is no terminal
// is read byte by byte.
int readTerminalKey();
// Writes bytes to standard output at once.
void writeTerminal(const std::string& bytes);

}  // namespace kv::askkv
