// The name and path helpers of the directory commands.
#include <gtest/gtest.h>

#include <string>

#include "system/names.h"
#include "tree/dir_ops.h"

using kv::RecordName;

namespace {

// The pattern buffer holds exactly the 8 name bytes and 3 extension bytes, with no room for a
// terminator, so it is handed on as a pattern and not as a C string.
RecordName renamed(const char* old, const char* spec) {
    char pattern[11];
    kv::specToPattern(spec, pattern);
    return kv::applyNamePattern(kv::recordNameFromDotted(old), pattern);
}

}  // namespace

TEST(NamePattern, AppliesToTheOldName) {
    struct Case {
        const char* old;
        const char* spec;
        const char* result;
    } cases[] = {
        {"NAME", "*.OLD", "NAME.OLD"},   {"REPORT.TXT", "*.BAK", "REPORT.BAK"}, {"XYZ.DOC", "A?C.*", "AYC.DOC"},
        {"SRC", "CODE", "CODE"},         {"LONGNAME.EXT", "SHORT", "SHORT"},    {"A.B", "*.*", "A.B"},
        {"ABCDEF", "??", "AB"},          {"ABC.DEF", "*.", "ABC"},              {"AB", "????X", "ABX"},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::displayName(renamed(c.old, c.spec)), c.result) << c.old << " " << c.spec;
}

TEST(PathWithin, ComparesWholeComponentsWithoutCase) {
    // A directory counts as within itself, but C:\AB is not within C:\A although the text begins
    // the same.
    struct Case {
        const char* path;
        const char* dir;
        bool within;
    } cases[] = {
        {"C:\\A", "C:\\A", true},       {"C:\\A\\B", "C:\\A", true}, {"c:\\a\\b", "C:\\A", true},
        {"C:\\AB", "C:\\A", false},     {"C:\\", "C:\\A", false},    {"C:\\A", "C:\\", true},
        {"D:\\A", "C:\\A", false},      {"", "C:\\A", false},        {"C:\\A", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::pathWithin(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}
