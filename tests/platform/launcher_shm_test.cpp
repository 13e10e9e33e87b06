// The launcher's host services: outside text made safe for the terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/launcher_shm.h"

namespace {

TEST(PrintableText, ControlBytesAndBrokenUtf8AreEscaped) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"C:\\WORK /home/u/file.txt", "C:\\WORK /home/u/file.txt"},  // backslashes stay
        {"a\x1b[31mb", "a\\x1B[31mb"},
        {"\x1b]0;t\x07", "\\x1B]0;t\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"del\x7f", "del\\x7F"},
        {"\x9b" "2J", "\\x9B2J"},                 // a raw C1 control byte
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},       // the same control in UTF-8
        {"\xc2\xa0\xc3\xbc" "ber", "\xc2\xa0\xc3\xbc" "ber"},  // no-break space, u umlaut
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // the last code point
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond it
        {"\xc0\x80", "\\xC0\\x80"},              // an overlong NUL
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},     // an overlong slash
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},     // a surrogate
        {"\xc3", "\\xC3"},                        // cut short at the end
        {"\xe2\x82x", "\\xE2\\x82x"},             // cut short before ASCII
        {"\xff\xfe", "\\xFF\\xFE"},
    };
    for (const Case& c : cases) EXPECT_EQ(kvp::printableText(c.in), c.out) << c.out;
}

}  // namespace
