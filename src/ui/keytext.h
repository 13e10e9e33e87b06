// Key text: the short notation the macro keywords use to describe keys
// ("~" Enter, "`" Tab, "@" Esc, "=1" F1, ")x" Alt+X ...), and the key
// translation tables shared with the keyboard (Alt and Ctrl combinations,
// the scan code of a character on a US keyboard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

// Compiles a key text into key codes, at most limit of them.
std::vector<uint16_t> compileKeyCodes(std::string_view text, size_t limit);

// Scan code of the US-keyboard key that types character c (c < 80h); 0 when
// there is none (control characters other than BS, Tab, Enter, Esc, DEL).
uint8_t scanCodeOf(uint8_t c);
// c with its scan code: (scanCodeOf(c) << 8) | c for c < 80h, else c.
uint16_t withScanCode(uint8_t c);

// The key as typed with Alt / Ctrl held, from the translation tables;
// the key itself when no table has it. key is a code as the key reader
// returns it (characters 20h and above without a scan code).
uint16_t altKeyOf(uint16_t key);
uint16_t ctrlKeyOf(uint16_t key);

}  // namespace kv
