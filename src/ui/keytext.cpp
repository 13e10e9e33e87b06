/*
 * Works out key codes in BIOS form, with the scan code in the high byte and the character in the
 * low one. altKeyOf and ctrlKeyOf turn a key already read into the one its Alt or Ctrl chord would
 * give, while compileKeyCodes turns macro text into a list of codes; both ways share the letter
 * helpers, which rest on the layout strings. No state is kept between calls, so their order does
 * not matter.
 */
#include "ui/keytext.h"

#include <cstring>

#include "platform/keys.h"

namespace kv {

namespace {

// Keypad digits 0..9: Ins End Down PgDn Left 5 Right Home Up PgUp.
constexpr uint16_t kPad[10] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00,
                               0x4C00, 0x4D00, 0x4700, 0x4800, 0x4900};
// The same with Ctrl.
constexpr uint16_t kCtrlPad[10] = {0x9200, 0x7500, 0x9100, 0x7600, 0x7300,
                                   0x8F00, 0x7400, 0x7700, 0x8D00, 0x8400};

// A letter's place, counted from 10h, is its scan code; the blanks fill the codes between the rows
// that belong to no letter.
constexpr const char* kQwerty = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
constexpr const char* kDigitRow = "1234567890-=";

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

uint16_t altLetter(uint8_t c) {
    // Needs a letter, which the callers check, as p would be null for a character not in the
    // string. 'A' stands at 14, and 14 + 1 + 0Fh = 1Eh gives 1E00h.
    const char* p = std::strchr(kQwerty, upper(c));
    return uint16_t((p - kQwerty + 1 + 0x0F) << 8);
}

uint16_t ctrlLetter(uint8_t c) {
    uint8_t u = upper(c);
    // For 's' the scan code is 1Fh and 53h - 40h = 13h, together 1F13h.
    return uint16_t((scanCodeOf(u) << 8) | (u - 0x40));
}

// Function key Fd (d = 1..10) from a base (3B00h, 5400h, 5E00h, 6800h).
uint16_t fkey(uint16_t base, int d) { return uint16_t(base + ((d == 0 ? 10 : d) - 1) * 0x100); }

}  // namespace

uint8_t scanCodeOf(uint8_t c) {
    // Plain and shifted characters of a row share the start code, so '[' and '{' both give 10h +
    // 10 = 1Ah.
    static const struct { const char* chars; uint8_t first; } rows[] = {
        {"1234567890-=", 0x02}, {"!@#$%^&*()_+", 0x02}, {"qwertyuiop[]", 0x10},
        {"QWERTYUIOP{}", 0x10}, {"asdfghjkl;'`", 0x1E}, {"ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", 0x2B}, {"|ZXCVBNM<>?", 0x2B},
    };
    switch (c) {
    case 0x08: case 0x7F: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    case 0x1B: return 0x01;
    case ' ': return 0x39;
    default: break;
    }
    // This also keeps a zero byte away from strchr, which would match the end of the string.
    if (c < 0x20 || c >= 0x80) return 0;
    for (const auto& r : rows) {
        const char* p = std::strchr(r.chars, c);
        if (p) return uint8_t(r.first + (p - r.chars));
    }
    return 0;
}

uint16_t withScanCode(uint8_t c) {
    if (c >= 0x80) return c;
    return uint16_t((scanCodeOf(c) << 8) | c);
}

uint16_t altKeyOf(uint16_t key) {
    uint8_t scan = keyScan(key), ch = keyChar(key);
    if (ch == 0) {
        // F1 moves from 3B00h to 6800h. F11 and F12 lie outside that run and need a step of their
        // own.
        if (scan >= 0x3B && scan <= 0x44) return uint16_t(key + 0x2D00);
        if (scan == 0x85 || scan == 0x86) return uint16_t(key + 0x0600);
        return key;
    }
    // '1' stands at 0, and 0 + 1 + 77h = 78h gives 7800h.
    if (const char* p = std::strchr(kDigitRow, ch); p && ch >= 0x20)
        return uint16_t((p - kDigitRow + 1 + 0x77) << 8);
    if (isLetter(ch)) return altLetter(ch);
    // These three must match with their scan code; the punctuation below is matched by character
    // alone.
    switch (key) {
    case kKeyTab: return 0xA500;
    case kKeyEnter: return 0x1C00;
    case kKeyBackspace: return 0x0E00;
    default: break;
    }
    switch (ch) {
    case '/': return 0x3500;
    case '*': return 0x3700;
    case '+': return 0x4E00;
    case '\\': return 0x2B00;
    case '[': return 0x1A00;
    case ']': return 0x1B00;
    case ',': return 0x3300;
    case '.': return 0x3400;
    case ';': return 0x2700;
    case '\'': return 0x2800;
    case '`': return 0x2900;
    default: return key;
    }
}

uint16_t ctrlKeyOf(uint16_t key) {
    uint8_t scan = keyScan(key), ch = keyChar(key);
    if (ch == 0) {
        if (scan >= 0x3B && scan <= 0x44) return uint16_t(key + 0x2300);
        if (scan == 0x85 || scan == 0x86) return uint16_t(key + 0x0400);
        switch (key) {
        case kKeyHome: return 0x7700;
        case kKeyEnd: return 0x7500;
        case kKeyPgUp: return 0x8400;
        case kKeyPgDn: return 0x7600;
        case kKeyLeft: return 0x7300;
        case kKeyRight: return 0x7400;
        case kKeyDel: return 0x9300;
        case kKeyUp: return 0x8D00;
        case kKeyDown: return 0x9100;
        default: return key;
        }
    }
    if (isLetter(ch)) return ctrlLetter(ch);
    switch (key) {
    // No scan code here, in line with readKey, which strips it from characters of 20h and above.
    case kKeyBackspace: return 0x007F;
    case kKeyEnter: return 0x1C0A;
    case kKeyTab: return 0x9400;
    default: break;
    }
    switch (ch) {
    case '2': return 0x0300;
    case '6': return 0x071E;
    case '-': return 0x0C1F;
    // Gives the scan code and character of Esc, whereas "([" in macro text compiles to 1A1Bh.
    case '[': return 0x011B;
    case ']': return 0x1B1D;
    case '\\': return 0x2B1C;
    default: return key;
    }
}

// Each pass makes one code from one or two characters. The limit counts codes, not characters, and
// text beyond it is dropped without notice. "dir~" gives 2064h, 1769h, 1372h and Enter.
std::vector<uint16_t> compileKeyCodes(std::string_view text, size_t limit) {
    std::vector<uint16_t> out;
    size_t i = 0;
    auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    while (i < text.size() && out.size() < limit) {
        uint8_t c = uint8_t(text[i]);
        // At the end of the text n is 0, which completes no pair, so a trailing prefix stands for
        // itself.
        uint8_t n = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
        uint16_t code = 0;
        bool pair = true;  // the code uses two characters
        switch (c) {
        case '~': code = kKeyEnter; pair = false; break;
        case '`': code = kKeyTab; pair = false; break;
        case '@': code = kKeyEsc; pair = false; break;
        case '!':
            if (isDigit(n)) code = kPad[n - '0'];
            else if (n == '.') code = kKeyDel;
            else if (n == '=') code = kKeyBackspace;
            else pair = false;
            break;
        case '[':
            if (isDigit(n)) code = kCtrlPad[n - '0'];
            else pair = false;
            break;
        case '=':
            // "=5" gives 3F00h, F5. The digit 0 stands for F10, so "=0" gives 4400h.
            if (isDigit(n)) code = fkey(0x3B00, n - '0');
            else pair = false;
            break;
        case '+':
            if (isDigit(n)) code = fkey(0x5400, n - '0');
            else pair = false;
            break;
        case '(':
            if (isDigit(n)) code = fkey(0x5E00, n - '0');
            else if (isLetter(n)) code = ctrlLetter(n);
            else if (n == '~') code = kKeyCtrlEnter;
            else if (n == '.') code = kKeyCtrlDel;
            else if (n == '[') code = 0x1A1B;
            else if (n == '\\') code = 0x2B1C;
            else if (n == ']') code = 0x1B1D;
            else if (n == '-') code = 0x0C1F;
            else pair = false;
            break;
        case ')':
            if (isDigit(n)) code = fkey(0x6800, n - '0');
            else if (isLetter(n)) code = altLetter(n);
            else pair = false;
            break;
        default:
            pair = false;
            break;
        }
        // A prefix without a valid partner is typed as itself: "=x" gives 0D3Dh and moves on by
        // one, so x is then read afresh as 2D78h. Single codes already set, such as Enter for "~",
        // are left alone.
        if (!pair && code == 0) code = withScanCode(c);
        out.push_back(code);
        i += pair ? 2 : 1;
    }
    return out;
}

}  // namespace kv
