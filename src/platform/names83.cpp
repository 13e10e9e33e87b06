#include "platform/names83.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <tuple>

#include "platform/term_cp437.h"

namespace kvp::names83 {

// Aliases are built from the ASCII characters of a host name alone.
static bool hostChar(unsigned char c) { return c < 128 && validNameChar(c); }

namespace {

// Code page 437 letters in case pairs: lower case, upper case.
constexpr unsigned char kCasePairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                           {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
                                           {0xE5, 0xE4}, {0xED, 0xE8}};
// Lower-case letters the code page has no capital for: â à ê ë è ï î ì ô ò
// û ù ÿ ƒ á í ó ú α ß π µ τ δ ε ⁿ.
constexpr std::string_view kNoCapital =
    "\x83\x85\x88\x89\x8A\x8B\x8C\x8D\x93\x95\x96\x97\x98\x9F\xA0\xA1\xA2\xA3\xE0\xE1\xE3\xE6\xE7\xEB\xEE\xFC";

// The next code point of strict UTF-8 (no overlong forms, surrogates or
// values beyond 10FFFFh); false at a byte that starts none.
bool nextCodePoint(const std::string& s, size_t& i, uint32_t& cp) {
    const auto byte = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
    const unsigned lead = byte(i);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned c = byte(i + size_t(k));
        if ((c & 0xC0) != 0x80) return false;
        cp = cp << 6 | (c & 0x3F);
    }
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(extra) + 1;
    return true;
}

}  // namespace

namespace {

// Both case mappings as tables of all 256 bytes (every path and name
// character goes through them).
struct CaseTables {
    unsigned char upper[256], lower[256];
    constexpr CaseTables() : upper(), lower() {
        for (int c = 0; c < 256; ++c) upper[c] = lower[c] = (unsigned char)c;
        for (int c = 'a'; c <= 'z'; ++c) upper[c] = (unsigned char)(c - 'a' + 'A');
        for (int c = 'A'; c <= 'Z'; ++c) lower[c] = (unsigned char)(c - 'A' + 'a');
        for (const auto& p : kCasePairs) {
            upper[p[0]] = p[1];
            lower[p[1]] = p[0];
        }
    }
};
constexpr CaseTables kCase;

}  // namespace

unsigned char upperCp437(unsigned char c) { return kCase.upper[c]; }

unsigned char lowerCp437(unsigned char c) { return kCase.lower[c]; }

// A name of ASCII characters alone is valid exactly when its upper-case
// form is: every printable ASCII character is itself in the code page, and
// the control characters and DEL, which the code page shows as glyphs, are
// no name characters either way.
static bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool dosNameOfHost(const std::string& hostName, std::string& dosName) {
    if (isAscii(hostName)) return valid83(hostName, &dosName);
    std::string cp;
    for (size_t i = 0; i < hostName.size();) {
        uint32_t code = 0;
        if (!nextCodePoint(hostName, i, code)) return false;
        // Only a character the code page holds as itself (no look-alike,
        // no control code shown by its glyph).
        const int b = unicodeToCp437(code);
        if (b < 0 || cp437ToUnicode(uint8_t(b)) != code) return false;
        if (kNoCapital.find(char(b)) != std::string_view::npos) return false;
        cp.push_back(char(upperCp437(uint8_t(b))));
    }
    return valid83(cp, &dosName);
}

std::string hostNameOfDos(const std::string& dosName) {
    std::string host;
    for (unsigned char c : dosName) appendUtf8(host, cp437ToUnicode(lowerCp437(c)));
    return host;
}

// The UTF-8 form of a code page 437 name, its case kept.
static std::string utf8Of(const std::string& dosName) {
    std::string host;
    for (unsigned char c : dosName) appendUtf8(host, cp437ToUnicode(c));
    return host;
}

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string lower(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

static bool valid83With(std::string_view s, std::string* out, bool allowWild, bool (*ok)(unsigned char)) {
    const size_t dot = s.find('.');
    const size_t nameLen = dot == std::string_view::npos ? s.size() : dot;
    if (nameLen == 0 || nameLen > 8) return false;
    if (dot != std::string_view::npos && (s.size() - dot - 1 == 0 || s.size() - dot - 1 > 3)) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == dot) continue;
        unsigned char c = (unsigned char)s[i];
        if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
        if (allowWild && (c == '*' || c == '?')) continue;
        if (!ok(c)) return false;
    }
    if (out) *out = upper(std::string(s));
    return true;
}

bool valid83(const std::string& s, std::string* out, bool allowWild) {
    return valid83With(s, out, allowWild, validNameChar);
}

void toName11(std::string_view dotted, char out[11]) {
    std::memset(out, ' ', 11);
    if (dotted == "." || dotted == "..") {
        std::memcpy(out, dotted.data(), dotted.size());
        return;
    }
    const size_t dot = dotted.find('.');
    const size_t nameLen = dot == std::string_view::npos ? dotted.size() : dot;
    std::memcpy(out, dotted.data(), std::min<size_t>(8, nameLen));
    if (dot != std::string_view::npos) std::memcpy(out + 8, dotted.data() + dot + 1, std::min<size_t>(3, dotted.size() - dot - 1));
}

std::string fromName11(const char name11[11]) {
    auto part = [&](int from, int len) {
        std::string s(name11 + from, size_t(len));
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    };
    std::string name = part(0, 8), ext = part(8, 3);
    return ext.empty() ? name : name + "." + ext;
}

void patternToName11(const std::string& pattern, char out[11]) {
    std::memset(out, ' ', 11);
    if (pattern == "." || pattern == "..") {
        std::memcpy(out, pattern.data(), pattern.size());
        return;
    }
    size_t i = 0;
    auto fill = [&](int start, int len) {
        int p = 0;
        while (i < pattern.size() && pattern[i] != '.') {
            char c = pattern[i++];
            if (c == '*') {
                while (p < len) out[start + p++] = '?';
                while (i < pattern.size() && pattern[i] != '.') ++i;
                break;
            }
            if (p < len) out[start + p++] = c;
        }
    };
    fill(0, 8);
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        fill(8, 3);
    }
}

bool match11(const char name11[11], const char pattern11[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern11[i] == '?') continue;
        char a = name11[i] == '\0' ? ' ' : name11[i];
        char b = pattern11[i] == '\0' ? ' ' : pattern11[i];
        if (a != b) return false;
    }
    return true;
}

bool matches(const std::string& dottedName, const std::string& pattern) {
    char n[11], p[11];
    toName11(dottedName, n);
    patternToName11(upper(pattern), p);
    return match11(n, p);
}

uint8_t nameHash(std::string_view hostName) {
    uint32_t h = 2166136261u;
    for (unsigned char c : hostName) {
        h ^= c;
        h *= 16777619u;
    }
    return uint8_t(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
}

namespace {

std::string_view stripDots(std::string_view host) {
    size_t i = 0;
    while (i < host.size() && host[i] == '.') ++i;
    return host.substr(i);
}

// What an alias is made of, in one fixed record: the key "PREFHX.EXT" (up
// to four valid characters of the name part, the two hexadecimal digits of
// the name's hash, a dot, up to three valid characters of the extension),
// NUL padded, so that keys compare as the strings they spell.
struct AliasParts {
    char key[12] = {};
    uint8_t prefixLen = 0, extLen = 0;
    uint32_t entry = 0;   // the entry it is for
};

AliasParts aliasParts(std::string_view host, uint32_t entry) {
    const std::string_view base = stripDots(host);
    const size_t dot = base.rfind('.');
    const bool hasExt = dot != std::string_view::npos && dot != 0;
    const std::string_view name = hasExt ? base.substr(0, dot) : base;
    const std::string_view ext = hasExt ? base.substr(dot + 1) : std::string_view();
    AliasParts a;
    a.entry = entry;
    char* k = a.key;
    const auto take = [&](std::string_view part, uint8_t most, uint8_t& len) {
        for (char c : part) {
            if (len == most) break;
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (hostChar((unsigned char)c)) k[len++] = c;
        }
    };
    take(name, 4, a.prefixLen);
    static const char* digits = "0123456789ABCDEF";
    const uint8_t h = nameHash(host);
    k += a.prefixLen;
    k[0] = digits[h >> 4];
    k[1] = digits[h & 15];
    k[2] = '.';
    k += 3;
    take(ext, 3, a.extLen);
    return a;
}

// The alias of number n (NUL padded): as much of the prefix as leaves room
// for the hash digits and "~n" in eight characters, then the extension.
void aliasName(const AliasParts& a, int n, char (&out)[13]) {
    char tail[16];
    const int tailLen = std::snprintf(tail, sizeof tail, "%.2s~%d", a.key + a.prefixLen, n);
    const size_t keep = tailLen >= 8 ? 0 : std::min<size_t>(a.prefixLen, size_t(8 - tailLen));
    char name[32];
    std::memcpy(name, a.key, keep);
    std::memcpy(name + keep, tail, size_t(tailLen));
    size_t len = keep + size_t(tailLen);
    const char* from = name + (len > 8 ? len - 8 : 0);
    len = std::min<size_t>(len, 8);
    std::memset(out, 0, sizeof out);
    std::memcpy(out, from, len);
    if (a.extLen) {
        out[len] = '.';
        std::memcpy(out + len + 1, a.key + a.prefixLen + 3, a.extLen);
    }
}

// Writes a name of at most 12 bytes (any valid 8.3 name) into a slot.
void setDos(CompactName& c, std::string_view dos) {
    std::memset(c.dos, 0, sizeof c.dos);
    std::memcpy(c.dos, dos.data(), std::min(dos.size(), sizeof c.dos - 1));
}

// The 8.3 name a host name shows as by itself (dosNameOfHost), written
// straight into its slot for the names of ASCII characters alone.
bool claimOf(std::string_view base, CompactName& c) {
    if (!isAscii(base)) {
        std::string dos;
        if (!dosNameOfHost(std::string(base), dos)) return false;
        setDos(c, dos);
        return true;
    }
    if (!valid83With(base, nullptr, false, validNameChar)) return false;
    std::memset(c.dos, 0, sizeof c.dos);
    for (size_t i = 0; i < base.size(); ++i) {
        char ch = base[i];
        c.dos[i] = ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
    }
    return true;
}

// The DOS names given out so far, as indices of their entries: an open
// hash table that holds at most one name per entry, kept at most half full.
// Names are compared as their NUL padded 13-byte slots.
class GivenNames {
public:
    explicit GivenNames(const std::vector<CompactName>& names) : names_(names) {
        size_t size = 16;
        while (size < 2 * names.size() + 2) size *= 2;
        slots_.assign(size, 0);
    }
    // The entry holding dos (-1 when none), and the slot it has or would go to.
    int64_t find(const char (&dos)[13], size_t& slot) const {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof dos && dos[i]; ++i) h = (h ^ (unsigned char)dos[i]) * 1099511628211ull;
        h ^= h >> 29;
        for (slot = size_t(h) & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
            const uint32_t k = slots_[slot];
            if (k == 0) return -1;
            if (std::memcmp(dos, names_[k - 1].dos, sizeof dos) == 0) return int64_t(k - 1);
        }
    }
    bool has(const char (&dos)[13]) const {
        size_t slot = 0;
        return find(dos, slot) >= 0;
    }
    void set(size_t slot, size_t entry) { slots_[slot] = uint32_t(entry + 1); }

private:
    const std::vector<CompactName>& names_;
    std::vector<uint32_t> slots_;
};

}  // namespace

void mapDirectory(const std::vector<std::string_view>& hostNames, std::vector<CompactName>& out) {
    // A directory may hold a million names: the working tables are index
    // arrays over the result, with strings only for names that need an alias.
    out.assign(hostNames.size(), CompactName());
    GivenNames given(out);
    std::vector<bool> needAlias(hostNames.size(), true);
    // Of the entries claiming one name, the best keeps it; the others get
    // aliases. The best: the one already in upper case, else one without a
    // leading dot, else the first in byte order.
    auto rank = [&](size_t i) {
        const std::string_view h = hostNames[i];
        const std::string_view dos = out[i].dos;
        bool exactUpper = !out[i].dotted && (isAscii(dos) ? h == dos : h == utf8Of(std::string(dos)));
        return std::make_tuple(exactUpper ? 0 : 1, out[i].dotted ? 1 : 0, h);
    };
    for (size_t i = 0; i < hostNames.size(); ++i) {
        const std::string_view base = stripDots(hostNames[i]);
        out[i].dotted = base.size() != hostNames[i].size();
        if (base.empty() || !claimOf(base, out[i])) continue;
        size_t slot = 0;
        const int64_t holder = given.find(out[i].dos, slot);
        if (holder < 0) {
            given.set(slot, i);
            needAlias[i] = false;
        } else if (rank(i) < rank(size_t(holder))) {
            given.set(slot, i);
            needAlias[i] = false;
            needAlias[size_t(holder)] = true;
        }
    }
    for (size_t i = 0; i < hostNames.size(); ++i)
        if (needAlias[i]) std::memset(out[i].dos, 0, sizeof out[i].dos);
    // The entries needing an alias, grouped by their alias key in key
    // order and by host name within a group; a group numbers its members
    // 1, 2, 3... passing over names given out already.
    std::vector<AliasParts> parts;
    for (size_t i = 0; i < hostNames.size(); ++i)
        if (needAlias[i]) parts.push_back(aliasParts(hostNames[i], uint32_t(i)));
    std::sort(parts.begin(), parts.end(), [&](const AliasParts& a, const AliasParts& b) {
        const int c = std::memcmp(a.key, b.key, sizeof a.key);
        return c != 0 ? c < 0 : hostNames[a.entry] < hostNames[b.entry];
    });
    int n = 1;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k == 0 || std::memcmp(parts[k].key, parts[k - 1].key, sizeof parts[k].key) != 0) n = 1;
        CompactName& c = out[parts[k].entry];
        for (;; ++n) {
            aliasName(parts[k], n, c.dos);
            if (!given.has(c.dos)) break;
        }
        ++n;
        c.alias = true;
        const auto& cand = c.dos;
        size_t slot = 0;
        given.find(cand, slot);
        given.set(slot, parts[k].entry);
    }
}

std::vector<MappedName> mapDirectory(const std::vector<std::string>& hostNames) {
    std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
    std::vector<CompactName> compact;
    mapDirectory(views, compact);
    std::vector<MappedName> out(hostNames.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].host = hostNames[i];
        out[i].dos = compact[i].dos;
        out[i].dotted = compact[i].dotted;
        out[i].alias = compact[i].alias;
    }
    return out;
}

}  // namespace kvp::names83
