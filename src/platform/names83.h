// DOS 8.3 names: validity, the 11-byte blank-padded form, wildcard
// matching, and the mapping of a host directory's names onto 8.3 names
// (valid names as themselves, dot-names without their dots, aliases for
// the rest).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_chars.h"

namespace kvp::names83 {

// Upper-cases ASCII letters only.
std::string upper(const std::string& s);
std::string lower(const std::string& s);
// True when s, upper-cased, is a valid 8.3 name ("NAME", "NAME.EXT").
// out (optional) receives the upper-cased name. With allowWild '*' and '?'
// count as valid characters.
bool valid83(const std::string& s, std::string* out = nullptr, bool allowWild = false);

// The 11-byte form, blank padded: "FOO.C" -> "FOO     C  ". "." and ".."
// keep their dots.
void toName11(std::string_view dotted, char out[11]);
// The dotted form of an 11-byte name (blanks or NULs as padding).
std::string fromName11(const char name11[11]);
// A DOS wildcard pattern ("*.TXT", "A?C", "*.*") in its 11-character form:
// '*' fills the rest of its part with '?', missing parts are blanks.
void patternToName11(const std::string& pattern, char out[11]);
// '?' in the pattern matches any byte (a blank included).
bool match11(const char name11[11], const char pattern11[11]);
// Convenience: dotted name against a dotted wildcard pattern, as find first does.
bool matches(const std::string& dottedName, const std::string& pattern);

// Code page 437 case: ASCII letters and the code page's letters that come
// in pairs (ü and Ü, é and É...); every other byte stays as it is.
unsigned char upperCp437(unsigned char c);
unsigned char lowerCp437(unsigned char c);

// The 8.3 name a host name (UTF-8) shows as by itself: every character is
// one of code page 437, upper-cased there, and the result is a valid 8.3
// name. False where that is not exact: a byte sequence that is no UTF-8, a
// character the code page lacks, or a lower-case letter without a capital
// in the code page (ï would become I, and the way back would be lost).
bool dosNameOfHost(const std::string& hostName, std::string& dosName);
// The host name (UTF-8, lower case) a new entry made under a DOS name (code
// page 437) takes. dosNameOfHost of it gives the DOS name back where that
// name can stand for itself on a host.
std::string hostNameOfDos(const std::string& dosName);

// Two hexadecimal digits of a hash of a whole host name.
uint8_t nameHash(std::string_view hostName);

// How one host name appears to DOS.
struct MappedName {
    std::string host;    // the host's own name
    std::string dos;     // dotted 8.3 name, upper case
    bool dotted = false; // host name begins with '.' (shown hidden)
    bool alias = false;  // dos is an alias, not the name itself
};

// Maps the names of one host directory ("." and ".." excluded). The
// result is in the order of the input. Rules:
//  - a name valid as 8.3 once upper-cased in code page 437 (dosNameOfHost)
//    shows as that name;
//  - a name beginning with '.' shows without its leading dots (hidden);
//  - when several names claim the same 8.3 name, the one already in upper
//    case, else one without a leading dot, else the first in byte order,
//    keeps it; the others take aliases;
//  - any other name takes an alias: up to four valid characters of its name
//    part, two hex digits of nameHash, "~N", up to three valid characters of
//    its extension. N is 1 unless several names share that alias form, in
//    which case they take 1, 2, 3... in byte order of their host names
//    (numbers whose result a real name already holds are passed over).
std::vector<MappedName> mapDirectory(const std::vector<std::string>& hostNames);

// The same mapping for a reader that keeps the host names itself (a large
// directory's names in one pool): only the DOS side, one fixed slot a name.
struct CompactName {
    char dos[13] = {};     // dotted 8.3 name, upper case
    bool dotted = false;
    bool alias = false;
};
void mapDirectory(const std::vector<std::string_view>& hostNames, std::vector<CompactName>& out);

}  // namespace kvp::names83
