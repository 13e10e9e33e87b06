// Fixed-format name and buffer routines. A record name is 11 bytes: the name
// part (8) and the extension part (3), each left-aligned and padded with NUL,
// no dot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

// "NAME.EXT" (no dot without an extension). Returns its length.
int name11ToDotted(const char name11[11], std::string& out);
std::string dottedName(const char name11[11]);
// Up to 8 characters before the ".", up to 3 after; the rest NUL. "." and
// ".." keep their dots.
void dottedToName11(const std::string& dotted, char name11[11]);
// Trailing blanks of the name part (down to position 2) and of the
// extension part of a raw directory entry name become NUL.
void blankToNul(char name11[11]);
// Displayed length: non-NUL bytes plus one for the dot of an extension.
int nameLength(const char name11[11]);
// A file spec element as an 11-character pattern: '*' fills the rest of the
// part with '?', the end of a part fills it with NUL, a leading "." stands
// for any name.
void specToPattern(const std::string& spec, char pattern[11]);
// 0 when every position matches ('?' matches anything), else the
// difference (unsigned bytes) at the first mismatch.
int compareWithPattern(const char name11[11], const char pattern[11]);

// Joins a DOS directory path and a name with one backslash ("C:\" + "A" =
// "C:\A", "C:\A" + "B" = "C:\A\B"; an empty directory gives the name).
std::string joinPath(const std::string& dir, const std::string& name);
// True for "X:\" (and "X:").
bool isRootPath(const std::string& path);

// 1-based position of ch in the NUL-terminated text, or 0. Values of 256 or
// more are never found.
int findChar(const char* text, int ch);
inline int findChar(const std::string& text, int ch) { return findChar(text.c_str(), ch); }
// Index of value in words, or words.size().
size_t findWord(std::span<const uint16_t> words, uint16_t value);

// Upper-cases the first letter of each word and lower-cases the others; an
// apostrophe does not start a word.
void properCase(std::span<uint8_t> buffer);
// Each byte becomes table[byte].
void translate(std::span<uint8_t> buffer, const uint8_t (&table)[256]);
// Every byte below 20h becomes `with`, except a CR directly followed by LF,
// which stays with its LF.
void replaceControl(std::span<uint8_t> buffer, uint8_t with);

// Text search in a buffer. Forward: the first hit at or after `from`;
// backward: the last hit starting at or before `from`. With ignoreCase,
// A-Z of the buffer count as a-z (and the pattern's A-Z are folded too).
// Returns the offset of the hit, or -1.
long searchForward(std::span<const uint8_t> buffer, size_t from, std::span<const uint8_t> pattern, bool ignoreCase);
long searchBackward(std::span<const uint8_t> buffer, size_t from, std::span<const uint8_t> pattern, bool ignoreCase);

}  // namespace kv
