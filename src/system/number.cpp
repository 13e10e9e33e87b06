/*
 * Reads a number in two passes: the first settles the base, the second accumulates digits and
 * applies a K or M suffix, holding the result at the ceiling. Parsing stops at the first foreign
 * character, and text without digits gives 0.
 */
#include "system/number.h"

#include <cctype>

namespace kv {

namespace {
int digitValue(unsigned char c) {
    c = uint8_t(std::toupper(c));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

uint64_t parseNumberUpTo(const std::string& text, uint64_t ceiling) {
    size_t pos = 0;
    bool hex = false;
    if (!text.empty() && (text[0] == 'X' || text[0] == 'x')) {
        hex = true;
        pos = 1;
    } else {
        // Hexadecimal when a letter A-F occurs before the number ends.
        for (unsigned char c : text) {
            if (c == '.' || c == ',') continue;
            int d = digitValue(c);
            if (d < 0) break;
            if (d >= 10) { hex = true; break; }
        }
    }
    const uint64_t base = hex ? 16 : 10;
    uint64_t result = 0;
    bool overflow = false;
    for (; pos < text.size(); ++pos) {
        unsigned char c = uint8_t(text[pos]);
        if (c == '.' || c == ',') continue;
        int d = digitValue(c);
        if (d < 0 || uint64_t(d) >= base) break;
        // Tests before multiplying, so nothing wraps: with ceiling 4294967295 and result
        // 429496729, a digit 5 still fits and a 6 overflows. The loop goes on after an overflow
        // and consumes the remaining digits.
        if (result > (ceiling - uint64_t(d)) / base) {
            overflow = true;
            result = ceiling;
        } else {
            result = result * base + uint64_t(d);
        }
    }
    if (pos < text.size()) {
        unsigned char c = uint8_t(std::toupper(uint8_t(text[pos])));
        const uint64_t by = c == 'K' ? (hex ? 1024 : 1000) : c == 'M' ? (hex ? 1048576 : 1000000) : 1;
        // Dividing the ceiling avoids an overflowing product: 5000M exceeds 4294967295 / 1000000 =
        // 4294.
        if (result > ceiling / by) overflow = true;
        else result *= by;
    }
    return overflow ? ceiling : result;
}

uint32_t parseNumber(const std::string& text) { return uint32_t(parseNumberUpTo(text, 0xFFFFFFFFull)); }

}  // namespace kv
