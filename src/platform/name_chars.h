// The characters a DOS 8.3 name may hold once upper-cased: A-Z, 0-9,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and the code page 437 bytes above 127.
#pragma once

namespace kvp {

constexpr bool validNameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    if (c >= 128) return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

}  // namespace kvp
