/*
 * Checks how number text becomes a value, and the upper limit for switch values.
 */
#include <gtest/gtest.h>

#include "system/number.h"

namespace {

TEST(NumberSyntax, Values) {
    struct Case { const char* text; uint32_t value; };
    // A leading X or a digit A to F makes the number hexadecimal, and K and M then count in 1024s:
    // 1FK is 31 * 1024, but 2K is 2000. Commas and dots are skipped, 12Z9 stops at the Z, and too
    // large a value becomes the 32-bit maximum.
    const Case cases[] = {
        {"2K", 2000},        {"X1000", 4096},     {"1,000", 1000},      {"1.000.000", 1000000},
        {"30", 30},          {"1F", 31},          {"10A", 0x10A},       {"1FK", 31 * 1024},
        {"2M", 2000000},     {"XAM", 10 * 1048576u}, {"x10", 16},       {"12Z9", 12},
        {"", 0},             {"Q", 0},            {"99999", 99999},     {"99999999999", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::parseNumber(c.text), c.value) << c.text;
}

TEST(NumberSyntax, SwitchValuesStopAt16384) {
    EXPECT_EQ(kv::parseSwitchNumber("99999"), 16384);
    EXPECT_EQ(kv::parseSwitchNumber("16383"), 16383);
    // Hexadecimal 4000 is exactly the limit.
    EXPECT_EQ(kv::parseSwitchNumber("X4000"), 16384);
}

}  // namespace
