// Code page 437 <-> Unicode for the terminal: the screen shows every cell
// byte as its CP437 glyph (the graphic glyphs of the control codes included),
// and typed Unicode characters become CP437 bytes where the code page has them.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

// The Unicode code point shown for a CP437 byte. Byte 0 shows as a blank.
uint32_t cp437ToUnicode(uint8_t byte);

// The UTF-8 text of a CP437 byte's glyph (1 to 3 bytes, no terminator).
// Returns the number of bytes written to out (which holds at least 4).
int cp437ToUtf8(uint8_t byte, char* out);

// The CP437 byte of a Unicode character typed at the keyboard, or -1 when
// the code page has no such character. ASCII maps to itself; the control
// codes' glyphs are not taken back (a typed control code is a key).
int unicodeToCp437(uint32_t codePoint);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace kvp
