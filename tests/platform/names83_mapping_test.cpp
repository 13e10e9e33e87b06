/*
 * Checks how host file names become DOS 8.3 names and how they find their way back. Most mapping
 * tests give mapDirectory a whole list of names, because the result for one name can depend on its
 * neighbours: it returns an entry for each host name, in the order given. A name that fits shows
 * as itself in capitals; another gets an alias made of its first letters, a hash and a number. The
 * expected aliases are put together here from nameHash and hex2, so no hash value is written into
 * the tests. Nothing touches the disk, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/names83.h"

namespace n83 = kvp::names83;

namespace {

// Looks results up by host name instead of by position. A name the mapping did not return reads as
// an empty string through operator[], so a comparison with a real DOS name fails.
std::map<std::string, std::string> mapOf(const std::vector<std::string>& hostNames) {
    std::map<std::string, std::string> m;
    for (const auto& e : n83::mapDirectory(hostNames)) m[e.host] = e.dos;
    return m;
}

// Two capital digits with the leading zero kept, the form an alias holds: 0Bh gives "0B", 3Fh
// gives "3F".
std::string hex2(uint8_t h) {
    static const char* d = "0123456789ABCDEF";
    return {d[h >> 4], d[h & 15]};
}

// The base takes one to eight characters and the extension up to three. Of the two names that
// start with $X{}~!, the first fails on length alone: its extension #%&' has four characters,
// while #% has two. A dot with nothing after it is refused as well.
TEST(Names83, Validity) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"README.TXT", true}, {"readme.txt", true}, {"A", true},          {"12345678.123", true},
        {"123456789", false}, {"A.1234", false},    {"A.B.C", false},     {"A B", false},
        {"", false},          {".", false},         {"FOO.", false},      {"$X{}~!.#%&'", false},
        {"$X{}~!.#%", true},  {"A+B", false},       {"A,B", false},       {"A[1]", false},
        {"A=B", false},       {"A;B", false},       {"A\"B", false},      {"(A)-@^_`", true},
    };
    for (const Case& c : cases) EXPECT_EQ(n83::valid83(c.name), c.valid) << c.name;
    std::string out;
    // The second argument receives the name in capitals; the third admits wildcards, which are
    // refused without it.
    ASSERT_TRUE(n83::valid83("MixEd.c", &out));
    EXPECT_EQ(out, "MIXED.C");
    EXPECT_TRUE(n83::valid83("*.TX?", nullptr, true));
    EXPECT_FALSE(n83::valid83("*.TX?"));
}

// Base and extension are matched apart. A question mark also matches the blank after a short part,
// so READ?.TXT takes READ.TXT but not READER.TXT. A star fills the rest of its part and what
// follows it there is ignored, so ABC*X takes ABC. A pattern without a dot asks for an empty
// extension, which is why * leaves out README.TXT while *.* takes README.
TEST(Names83, WildcardMatching) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"README.TXT", "*.*", true},     {"README", "*.*", true},        {"README", "*", true},
        {"README.TXT", "*", false},      {"README.TXT", "*.TXT", true},  {"README.DOC", "*.TXT", false},
        {"README.TXT", "R?ADME.T*", true}, {"README.TXT", "READ*.*", true}, {"READ.TXT", "READ????.TXT", true},
        {"READ.TXT", "READ?.TXT", true}, {"READER.TXT", "READ?.TXT", false}, {"A.B", "A", false},
        {"A", "A.", true},               {".", "*.*", true},             {"..", "*.*", true},
        {"ABC", "ABC*X", true},          {"ABC.D", "*.?", true},         {"ABC.DE", "*.?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(n83::matches(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(Names83, ElevenByteForms) {
    // Eight bytes of base and three of extension, padded with blanks. The tests build each string
    // with an explicit length of 11, since the array has no room for a terminating NUL.
    char n[11];
    n83::toName11("FOO.C", n);
    EXPECT_EQ(std::string(n, 11), "FOO     C  ");
    // The dots of this name are kept as characters and do not separate base from extension.
    n83::toName11("..", n);
    EXPECT_EQ(std::string(n, 11), "..         ");
    n83::patternToName11("*.*", n);
    EXPECT_EQ(std::string(n, 11), "???????????");
    // The star fills only its own part: six question marks complete the base, and the extension
    // stays blank because the pattern has no dot.
    n83::patternToName11("AB*", n);
    EXPECT_EQ(std::string(n, 11), "AB??????   ");
    EXPECT_EQ(n83::fromName11("BACKUPDISK1"), "BACKUPDI.SK1");
    // NUL bytes in the extension count as padding, so no dot is added.
    EXPECT_EQ(n83::fromName11("FOO     \0\0\0"), "FOO");
}

TEST(Names83, ValidNamesDotNamesAndAliases) {
    auto m = mapOf({"readme.txt", ".profile", ".bash_history", "CMakeLists.txt", "Makefile", "notes.", "a.b.c",
                    "file name.doc"});
    EXPECT_EQ(m["readme.txt"], "README.TXT");
    EXPECT_EQ(m["Makefile"], "MAKEFILE");
    EXPECT_EQ(m[".profile"], "PROFILE");
    // Four letters, two hash digits and ~1 make exactly eight characters, the most a base can
    // hold. The leading dot is dropped before the letters are taken; in .profile, dropping it is
    // enough to leave a valid name.
    EXPECT_EQ(m[".bash_history"], "BASH" + hex2(n83::nameHash(".bash_history")) + "~1");
    EXPECT_EQ(m["CMakeLists.txt"], "CMAK" + hex2(n83::nameHash("CMakeLists.txt")) + "~1.TXT");
    EXPECT_EQ(m["notes."], "NOTE" + hex2(n83::nameHash("notes.")) + "~1");
    // Only the last dot starts the extension; the earlier one drops out of the base, which leaves
    // AB and C.
    EXPECT_EQ(m["a.b.c"], "AB" + hex2(n83::nameHash("a.b.c")) + "~1.C");
    EXPECT_EQ(m["file name.doc"], "FILE" + hex2(n83::nameHash("file name.doc")) + "~1.DOC");
    for (const auto& e : n83::mapDirectory({".profile", "x"})) EXPECT_EQ(e.dotted, e.host == ".profile");
}

TEST(Names83, AwkwardHostNamesGetValidUniqueAliases) {
    std::vector<std::string> names = {"a b;$(touch pwned).txt", "it's \"quoted\"", "new\nline", "$HOME",
                                      "na\xc3\xafve.txt", "\xe6\x97\xa5\xe6\x9c\xac", "...", "-",
                                      "tab\there", "x*y?z", "back\\slash"};
    auto mapped = n83::mapDirectory(names);
    std::set<std::string> seen;
    for (const auto& e : mapped) {
        EXPECT_TRUE(n83::valid83(e.dos)) << "[" << e.host << "] -> [" << e.dos << "]";
        EXPECT_TRUE(seen.insert(e.dos).second) << e.dos;
        // The loop variable is unsigned because a plain char may be signed: a byte such as 9Ah
        // would then be negative and pass as less than 128.
        for (unsigned char c : e.dos) EXPECT_LT(c, 128) << e.host;  // an alias is plain ASCII
    }
    auto m = mapOf(names);
    EXPECT_EQ(m["$HOME"], "$HOME");  // '$' is a valid DOS character
    EXPECT_EQ(m["-"], "-");
    // The blank and the semicolon drop out, so the first four characters kept are A, B, $ and the
    // bracket.
    EXPECT_EQ(m["a b;$(touch pwned).txt"].substr(0, 4), "AB$(");
}

// A host name made of code page 437 characters shows as itself, upper-cased
// in the code page, where every letter has a capital there; the way back to
// the host is exact. Everything else keeps an alias.
TEST(Names83, CodePage437LettersShowAsThemselves) {
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the b and e of "ber" would become part of the escape.
    struct Case {
        const char* host;
        const char* dos;   // "" for an alias
    } cases[] = {
        {"\xc3\xbc" "ber.txt", "\x9A" "BER.TXT"},                   // über.txt
        {"\xc3\x9c" "BER.TXT", "\x9A" "BER.TXT"},                   // ÜBER.TXT
        {"caf\xc3\xa9", "CAF\x90"},                                  // café
        {"\xc3\xa7" "a.\xc3\xb1", "\x80" "A.\xA5"},                 // ça.ñ
        {"\xc3\xa5\xc3\xa6\xc3\xb6\xc3\xa4", "\x8F\x92\x99\x8E"},     // åæöä
        {"\xcf\x83\xcf\x86.txt", "\xE4\xE8.TXT"},                  // σφ.txt: Greek pairs
        {"\xce\xa9mega", "\xEA" "MEGA"},                              // Ωmega: a capital alone
        {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4.txt",
         "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E.TXT"},                      // eight letters, sixteen bytes
        {"na\xc3\xafve.txt", ""},                                      // ï has no capital
        {"stra\xc3\x9f" "e", ""},                                       // nor has ß
        {"\xce\xb1.txt", ""},                                           // nor α
        {"\xce\xb2.txt", ""},                                           // β is no code page 437 letter
        {"u\xcc\x88" "ber.txt", ""},                                     // ü decomposed
        {"\xfc" "ber.txt", ""},                                          // Latin-1, no UTF-8
        {"\xc3" "ber.txt", ""},                                          // a cut sequence
        {"\xc0\xbc" "ber", ""},                                          // an overlong form
        {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", ""}, // nine letters
        {"\xe6\x97\xa5.txt", ""},                                       // not in the code page
    };
    for (const Case& c : cases) {
        auto mapped = n83::mapDirectory({c.host});
        ASSERT_EQ(mapped.size(), 1u);
        const auto& e = mapped[0];
        EXPECT_TRUE(n83::valid83(e.dos)) << c.host;
        if (*c.dos) {
            EXPECT_EQ(e.dos, c.dos) << c.host;
            EXPECT_FALSE(e.alias) << c.host;
            // A file made under the name comes back under it.
            std::string back;
            // Only the DOS name has to survive the round trip, not the host's spelling: ÜBER.TXT
            // shows as 9Ah BER.TXT, whose host form is über.txt, and that shows as 9Ah BER.TXT
            // again.
            EXPECT_TRUE(n83::dosNameOfHost(n83::hostNameOfDos(e.dos), back)) << c.host;
            EXPECT_EQ(back, c.dos) << c.host;
        } else {
            EXPECT_TRUE(e.alias) << c.host << " -> " << e.dos;
            for (unsigned char ch : e.dos) EXPECT_LT(ch, 128) << c.host;
        }
    }
    EXPECT_EQ(n83::hostNameOfDos("\x9A" "BER.TXT"), "\xc3\xbc" "ber.txt");
    // Ω has no small letter in code page 437, so it stays as it is while the rest goes to lower
    // case.
    EXPECT_EQ(n83::hostNameOfDos("\xEA" "MEGA"), "\xce\xa9mega");
}

// Names that upper-case to the same code page 437 name: the one already in
// upper case keeps it, the others take aliases.
TEST(Names83, CodePage437CaseCollisions) {
    // The checks below go by position, as entries come back in the order given: the all-capitals
    // name is the second.
    auto mapped = n83::mapDirectory({"\xc3\x9c" "ber.txt", "\xc3\x9c" "BER.TXT", "\xc3\xbc" "ber.txt"});
    EXPECT_EQ(mapped[1].dos, "\x9A" "BER.TXT");
    EXPECT_TRUE(mapped[0].alias);
    EXPECT_TRUE(mapped[2].alias);
    EXPECT_NE(mapped[0].dos, mapped[2].dos);
}

// Programs may hold on to an alias, so it must follow from the host name itself and not from its
// place in the listing.
TEST(Names83, AliasesDoNotMoveWhenOtherFilesComeAndGo) {
    std::vector<std::string> base = {"CMakeLists.txt", "very long name.html", ".gitignore", "x y"};
    auto before = mapOf(base);
    std::vector<std::string> more = base;
    for (int i = 0; i < 50; ++i) more.push_back("other file " + std::to_string(i) + ".txt");
    // These two share the letters CMAK with a base name. A name that also shared its hash and
    // extension could take over the ~1, so mind that when adding to the list.
    more.push_back("CMakeLists.TXT.bak");
    more.push_back("cmakelists.txt2");
    auto after = mapOf(more);
    for (const auto& n : base) EXPECT_EQ(before[n], after[n]) << n;
    std::vector<std::string> fewer = {"x y"};
    EXPECT_EQ(mapOf(fewer)["x y"], before["x y"]);
}

TEST(Names83, SamePrefixAndHashTakeNumbersInHostNameOrder) {
    // Search for two names with the same first four characters, extension
    // and hash: they form a true collision group.
    std::map<uint8_t, std::string> byHash;
    std::string a, b;
    // The hash is one byte, so at most 257 names are needed before two agree; the limit of 10000
    // is never reached. The loop stops at the first pair.
    for (int i = 0; i < 10000 && a.empty(); ++i) {
        std::string n = "long file " + std::to_string(i) + ".txt";
        uint8_t h = n83::nameHash(n);
        auto it = byHash.find(h);
        if (it != byHash.end()) {
            a = it->second;
            b = n;
        } else {
            byHash[h] = n;
        }
    }
    ASSERT_FALSE(a.empty());
    // Puts the pair in byte order, so that a is the one due ~1. Both have the same hash, so one
    // stem serves for both.
    if (b < a) std::swap(a, b);
    std::string stem = "LONG" + hex2(n83::nameHash(a));
    // b is passed first to show that the numbers follow the order of the names and not that of the
    // list.
    auto m = mapOf({b, a, "unrelated long name.txt"});
    EXPECT_EQ(m[a], stem + "~1.TXT");
    EXPECT_EQ(m[b], stem + "~2.TXT");
    // Alone, each takes ~1 again.
    EXPECT_EQ(mapOf({b})[b], stem + "~1.TXT");
    // A real name that holds an alias pushes the alias to the next number.
    auto r = mapOf({a, n83::lower(stem) + "~1.txt"});
    // The real name is itself a valid 8.3 name of eight characters and three, so it shows
    // unchanged.
    EXPECT_EQ(r[n83::lower(stem) + "~1.txt"], stem + "~1.TXT");
    EXPECT_EQ(r[a], stem + "~2.TXT");
}

TEST(Names83, CaseCollisions) {
    struct Case {
        std::vector<std::string> names;
        std::string keeper;
    } cases[] = {
        {{"Readme.txt", "README.TXT"}, "README.TXT"},
        {{"README.TXT", "readme.txt", "Readme.txt"}, "README.TXT"},
        {{"readme.txt", "Readme.txt"}, "Readme.txt"},  // first in byte order
        {{".readme.txt", "readme.txt"}, "readme.txt"}, // the name without dots wins over a dot-name
    };
    // Just one name in each row may show as README.TXT; the others must take aliases that differ.
    // In the last row .readme.txt comes first in byte order, the dot being 2Eh and r 72h, and
    // still loses, so the rule about dots goes before byte order.
    for (const Case& c : cases) {
        auto mapped = n83::mapDirectory(c.names);
        std::set<std::string> seen;
        for (const auto& e : mapped) {
            EXPECT_TRUE(seen.insert(e.dos).second) << e.dos;
            if (e.host == c.keeper) EXPECT_EQ(e.dos, "README.TXT");
            else EXPECT_TRUE(e.alias) << e.host << " -> " << e.dos;
        }
    }
}

}  // namespace
