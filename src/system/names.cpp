/*
 * Converts names between dotted text, the 11-byte NUL-padded record form and wildcard patterns,
 * and scans or rewrites byte buffers in place. A directory entry name goes through blankToNul
 * first, because the other name routines take NUL, not a blank, as the end of a part. A typed spec
 * becomes a pattern through specToPattern, and compareWithPattern then holds it against record
 * names byte by byte. The functions share no state; each works only on what its caller passes in.
 */
#include "system/names.h"

#include <algorithm>
#include <cstring>

namespace kv {

// The extension is tested at byte 8 alone, so a record with NUL there gets no dot. A full 8-byte
// name has no terminator, which is why the loops also stop on the index.
int name11ToDotted(const char name11[11], std::string& out) {
    out.clear();
    for (int i = 0; i < 8 && name11[i] != 0; ++i) out += name11[i];
    if (name11[8] != 0) {
        out += '.';
        for (int i = 8; i < 11 && name11[i] != 0; ++i) out += name11[i];
    }
    return int(out.size());
}

std::string dottedName(const char name11[11]) {
    std::string s;
    name11ToDotted(name11, s);
    return s;
}

void dottedToName11(const std::string& dotted, char name11[11]) {
    std::memset(name11, 0, 11);
    // This case must come before the split at the first dot, which would otherwise turn ".." into
    // an empty name with the extension ".".
    if (!dotted.empty() && dotted[0] == '.') {
        // "." and "..": the dots stay, the rest is NUL.
        for (size_t i = 0; i < dotted.size() && i < 8 && dotted[i] == '.'; ++i) name11[i] = '.';
        return;
    }
    size_t i = 0;
    int n = 0;
    // Characters past the eighth are dropped, but the scan runs on to the dot so that the
    // extension is still found: "LONGFILENAME.TEXT" gives "LONGFILE" and "TEX".
    for (; i < dotted.size() && dotted[i] != '.'; ++i)
        if (n < 8) name11[n++] = dotted[i];
    if (i < dotted.size()) {
        ++i;
        for (int e = 0; i < dotted.size() && e < 3; ++i, ++e) name11[8 + e] = dotted[i];
    }
}

void blankToNul(char name11[11]) {
    // Works from the right and stops at the first non-blank, so blanks inside a name stay. Byte 0
    // is left alone: an all-blank name part keeps one blank and does not look empty.
    for (int i = 7; i >= 1 && name11[i] == ' '; --i) name11[i] = 0;
    for (int i = 10; i >= 8 && name11[i] == ' '; --i) name11[i] = 0;
}

int nameLength(const char name11[11]) {
    int n = 0;
    for (int i = 0; i < 11; ++i)
        if (name11[i] != 0) ++n;
    if (name11[8] != 0) ++n;
    return n;
}

void specToPattern(const std::string& spec, char pattern[11]) {
    std::memset(pattern, 0, 11);
    size_t i = 0;
    if (!spec.empty() && spec[0] == '.') {
        std::memset(pattern, '?', 8);
    } else {
        int n = 0;
        for (; i < spec.size() && spec[i] != '.'; ++i) {
            if (spec[i] == '*') {
                while (n < 8) pattern[n++] = '?';
                // skip to the extension
                while (i < spec.size() && spec[i] != '.') ++i;
                break;
            }
            if (n < 8) pattern[n++] = spec[i];
        }
    }
    if (i < spec.size() && spec[i] == '.') {
        ++i;
        for (int e = 0; i < spec.size() && e < 3; ++i) {
            if (spec[i] == '*') {
                while (e < 3) pattern[8 + e++] = '?';
                break;
            }
            pattern[8 + e++] = spec[i];
        }
    }
}

int compareWithPattern(const char name11[11], const char pattern[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] == '?') continue;
        // NUL padding is compared like any other byte, so "AB" against the pattern "A" differs by
        // 66 at the second position. The unsigned casts make bytes from 80h up sort after ASCII
        // even where char is signed.
        int d = int(uint8_t(name11[i])) - int(uint8_t(pattern[i]));
        if (d != 0) return d;
    }
    return 0;
}

int findChar(const char* text, int ch) {
    // A search for 0 also ends in 0, since the loop stops at the terminator before comparing it.
    if (ch < 0 || ch >= 256) return 0;
    for (int i = 0; text[i] != 0; ++i)
        if (uint8_t(text[i]) == ch) return i + 1;
    return 0;
}

size_t findWord(std::span<const uint16_t> words, uint16_t value) {
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == value) return i;
    return words.size();
}

namespace {
// These three know ASCII letters only; bytes from 80h up pass through unchanged and count as
// non-letters.
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }
uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }
}  // namespace

void properCase(std::span<uint8_t> buffer) {
    // Starting with a blank makes the first byte a word start. Any non-letter except the
    // apostrophe starts a word too: "o'NEIL 3RD" becomes "O'neil 3Rd".
    uint8_t prev = ' ';
    for (uint8_t& c : buffer) {
        uint8_t was = c;
        if (isLetter(c)) c = (isLetter(prev) || prev == '\'') ? lower(c) : upper(c);
        prev = was;
    }
}

void translate(std::span<uint8_t> buffer, const uint8_t (&table)[256]) {
    for (uint8_t& c : buffer) c = table[c];
}

void replaceControl(std::span<uint8_t> buffer, uint8_t with) {
    const size_t n = buffer.size();
    for (size_t i = 0; i < n; ++i) {
        // In CR CR LF only the second CR is kept with its LF; the first is replaced, as is a lone
        // LF.
        if (buffer[i] == '\r' && i + 1 < n && buffer[i + 1] == '\n') {
            ++i;  // CR LF stays
            continue;
        }
        if (buffer[i] < 0x20) buffer[i] = with;
    }
}

namespace {
// The caller must ensure that at + pattern.size() does not pass the end of the buffer; nothing is
// checked here.
bool matchAt(std::span<const uint8_t> buffer, size_t at, std::span<const uint8_t> pattern, bool ignoreCase) {
    for (size_t k = 0; k < pattern.size(); ++k) {
        uint8_t b = buffer[at + k], p = pattern[k];
        if (ignoreCase) {
            b = lower(b);
            p = lower(p);
        }
        if (b != p) return false;
    }
    return true;
}
}  // namespace

long searchForward(std::span<const uint8_t> buffer, size_t from, std::span<const uint8_t> pattern, bool ignoreCase) {
    if (pattern.empty() || pattern.size() > buffer.size()) return -1;
    for (size_t at = from; at + pattern.size() <= buffer.size(); ++at)
        if (matchAt(buffer, at, pattern, ignoreCase)) return long(at);
    return -1;
}

long searchBackward(std::span<const uint8_t> buffer, size_t from, std::span<const uint8_t> pattern, bool ignoreCase) {
    // The size test also keeps the unsigned subtraction below from wrapping.
    if (pattern.empty() || pattern.size() > buffer.size()) return -1;
    // Moves the start back to the last offset where the pattern fits: 10 bytes, a pattern of 3 and
    // from = 9 start at 7.
    size_t at = std::min(from, buffer.size() - pattern.size());
    for (;;) {
        if (matchAt(buffer, at, pattern, ignoreCase)) return long(at);
        // Zero is tested before the decrement because an unsigned offset never goes negative.
        if (at == 0) return -1;
        --at;
    }
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '\\') return dir + name;
    return dir + "\\" + name;
}

bool isRootPath(const std::string& path) {
    return (path.size() == 3 && path[1] == ':' && path[2] == '\\') || (path.size() == 2 && path[1] == ':');
}

}  // namespace kv
