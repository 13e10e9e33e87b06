#include "platform/names83.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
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

unsigned char upperCp437(unsigned char c) {
    if (c >= 'a' && c <= 'z') return (unsigned char)(c - 'a' + 'A');
    for (const auto& p : kCasePairs)
        if (c == p[0]) return p[1];
    return c;
}

unsigned char lowerCp437(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return (unsigned char)(c - 'A' + 'a');
    for (const auto& p : kCasePairs)
        if (c == p[1]) return p[0];
    return c;
}

bool dosNameOfHost(const std::string& hostName, std::string& dosName) {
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

static bool valid83With(const std::string& s, std::string* out, bool allowWild, bool (*ok)(unsigned char)) {
    std::string u = upper(s);
    size_t dot = u.find('.');
    std::string name = u.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : u.substr(dot + 1);
    if (name.empty() || name.size() > 8) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
    auto good = [&](const std::string& part) {
        for (unsigned char c : part) {
            if (allowWild && (c == '*' || c == '?')) continue;
            if (!ok(c)) return false;
        }
        return true;
    };
    if (!good(name) || !good(ext)) return false;
    if (out) *out = u;
    return true;
}

bool valid83(const std::string& s, std::string* out, bool allowWild) {
    return valid83With(s, out, allowWild, validNameChar);
}

void toName11(const std::string& dotted, char out[11]) {
    std::memset(out, ' ', 11);
    if (dotted == "." || dotted == "..") {
        std::memcpy(out, dotted.data(), dotted.size());
        return;
    }
    size_t dot = dotted.find('.');
    std::string name = dotted.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : dotted.substr(dot + 1);
    std::memcpy(out, name.data(), std::min<size_t>(8, name.size()));
    std::memcpy(out + 8, ext.data(), std::min<size_t>(3, ext.size()));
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

uint8_t nameHash(const std::string& hostName) {
    uint32_t h = 2166136261u;
    for (unsigned char c : hostName) {
        h ^= c;
        h *= 16777619u;
    }
    return uint8_t(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
}

namespace {

std::string stripDots(const std::string& host) {
    size_t i = 0;
    while (i < host.size() && host[i] == '.') ++i;
    return host.substr(i);
}

struct AliasParts {
    std::string prefix, hex, ext;
};

AliasParts aliasParts(const std::string& host) {
    std::string base = stripDots(host);
    size_t dot = base.rfind('.');
    std::string name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
    AliasParts a;
    for (char c : upper(name)) {
        if (a.prefix.size() == 4) break;
        if (hostChar((unsigned char)c)) a.prefix.push_back(c);
    }
    for (char c : upper(ext)) {
        if (a.ext.size() == 3) break;
        if (hostChar((unsigned char)c)) a.ext.push_back(c);
    }
    static const char* digits = "0123456789ABCDEF";
    uint8_t h = nameHash(host);
    a.hex = {digits[h >> 4], digits[h & 15]};
    return a;
}

std::string aliasName(const AliasParts& a, int n) {
    std::string tail = a.hex + "~" + std::to_string(n);
    std::string prefix = a.prefix.substr(0, tail.size() >= 8 ? 0 : 8 - tail.size());
    std::string name = prefix + tail;
    if (name.size() > 8) name = name.substr(name.size() - 8);
    return a.ext.empty() ? name : name + "." + a.ext;
}

}  // namespace

std::vector<MappedName> mapDirectory(const std::vector<std::string>& hostNames) {
    // A directory may hold a million names: the working tables are index
    // arrays over the result, with strings only for names that need an alias.
    std::vector<MappedName> out(hostNames.size());
    std::vector<uint32_t> claims;  // entries whose name is valid 8.3, by that name
    claims.reserve(hostNames.size());
    for (size_t i = 0; i < hostNames.size(); ++i) {
        const std::string& h = hostNames[i];
        out[i].host = h;
        std::string base = stripDots(h);
        out[i].dotted = base.size() != h.size();
        if (!base.empty() && dosNameOfHost(base, out[i].dos)) claims.push_back(uint32_t(i));
        else out[i].dos.clear();
    }
    std::sort(claims.begin(), claims.end(), [&](uint32_t a, uint32_t b) { return out[a].dos < out[b].dos; });
    // Of the entries claiming one name, the best keeps it; the others get aliases.
    std::vector<bool> needAlias(hostNames.size(), true);
    std::vector<uint32_t> owners;  // the entry holding each claimed name, by name
    for (size_t g = 0; g < claims.size();) {
        size_t e = g + 1;
        while (e < claims.size() && out[claims[e]].dos == out[claims[g]].dos) ++e;
        const std::string& name = out[claims[g]].dos;
        auto rank = [&](size_t i) {
            const std::string& h = hostNames[i];
            bool exactUpper = !out[i].dotted && h == utf8Of(name);
            return std::make_tuple(exactUpper ? 0 : 1, out[i].dotted ? 1 : 0, std::string_view(h));
        };
        size_t best = *std::min_element(claims.begin() + std::ptrdiff_t(g), claims.begin() + std::ptrdiff_t(e),
                                        [&](size_t a, size_t b) { return rank(a) < rank(b); });
        needAlias[best] = false;
        owners.push_back(uint32_t(best));
        g = e;
    }
    for (uint32_t i : claims)
        if (needAlias[i]) out[i].dos.clear();
    std::vector<uint32_t>().swap(claims);
    std::set<std::string> aliases;
    auto taken = [&](const std::string& cand) {
        auto it = std::lower_bound(owners.begin(), owners.end(), cand,
                                   [&](uint32_t k, const std::string& n) { return out[k].dos < n; });
        return (it != owners.end() && out[*it].dos == cand) || aliases.count(cand) != 0;
    };
    std::vector<size_t> who;  // the entries needing an alias
    for (size_t i = 0; i < hostNames.size(); ++i)
        if (needAlias[i]) who.push_back(i);
    std::vector<AliasParts> parts(who.size());
    std::map<std::string, std::vector<size_t>> groups;  // positions in who
    for (size_t k = 0; k < who.size(); ++k) {
        parts[k] = aliasParts(hostNames[who[k]]);
        groups[parts[k].prefix + parts[k].hex + "." + parts[k].ext].push_back(k);
    }
    for (auto& [key, members] : groups) {
        std::sort(members.begin(), members.end(),
                  [&](size_t a, size_t b) { return hostNames[who[a]] < hostNames[who[b]]; });
        int n = 1;
        for (size_t k : members) {
            std::string cand;
            for (;; ++n) {
                cand = aliasName(parts[k], n);
                if (!taken(cand)) break;
            }
            ++n;
            aliases.insert(cand);
            out[who[k]].dos = cand;
            out[who[k]].alias = true;
        }
    }
    return out;
}

}  // namespace kvp::names83
