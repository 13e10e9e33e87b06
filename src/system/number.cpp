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

uint32_t parseNumber(const std::string& text) {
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
        result = result * base + uint64_t(d);
        if (result > 0xFFFFFFFFull) overflow = true, result = 0xFFFFFFFFull;
    }
    if (pos < text.size()) {
        unsigned char c = uint8_t(std::toupper(uint8_t(text[pos])));
        if (c == 'K') result *= hex ? 1024 : 1000;
        else if (c == 'M') result *= hex ? 1048576 : 1000000;
    }
    if (overflow || result > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return uint32_t(result);
}

}  // namespace kv
