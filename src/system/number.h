// The number syntax of switch values and of positions typed in the viewer:
// "X" prefix or any A-F digit makes the value hexadecimal, "." and "," are
// skipped, a "K" or "M" after the digits multiplies by 1000/1000000
// (decimal) or 1024/1048576 (hexadecimal).
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// The value of text in the number syntax. Upper or lower case. A value too
// large for 32 bits gives 0xFFFFFFFF.
uint32_t parseNumber(const std::string& text);
// The same with a ceiling: a value past it gives the ceiling (the viewer's
// positions go past 32 bits).
uint64_t parseNumberUpTo(const std::string& text, uint64_t ceiling);

// As a switch value: results of ceiling or more count as ceiling. The
// capacity switches take the highest capacity as their ceiling, every
// other switch 16384.
constexpr int kSwitchCeiling = 16384;
inline int parseSwitchNumber(const std::string& text, int ceiling = kSwitchCeiling) {
    uint32_t v = parseNumber(text);
    return v >= uint32_t(ceiling) ? ceiling : int(v);
}

}  // namespace kv
