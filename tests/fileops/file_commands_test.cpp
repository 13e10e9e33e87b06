// The pure parts of the file commands: the names a rename answer gives, the
// names an entry may take, and the date and time a typed answer gives.
#include "fileops/file_commands.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct RenameCase {
    const char* oldName;
    const char* answer;
    const char* expected;
};

const RenameCase kRenames[] = {
    {"REPORT.TXT", "*.BAK", "REPORT.BAK"},
    {"XYZ.DOC", "A?C.*", "AYC.DOC"},
    {"README", "*.TXT", "README.TXT"},
    {"A.B", "*.*", "A.B"},
    {"REPORT.TXT", "*.", "REPORT"},
    {"REPORT.TXT", "*", "REPORT"},
    {"REPORT.TXT", ".OLD", "REPORT.OLD"},            // a leading "." stands for any name
    {"REPORT.TXT", "NEW*.*", "NEWORT.TXT"},          // "*" takes the rest of the old name part
    {"AB.TXT", "ABTXT", "ABTXT"},
    {"LETTER.DOC", "??????1.*", "LETTER1.DOC"},
    {"AB.C", "????????.???", "AB.C"},
    {"SHORT.TXT", "S?.T?X", "SH.TXX"},
    {"new.txt", "other.txt", "OTHER.TXT"},           // typed letters are upper-cased
    {"FILE.TXT", "verylongname.text", "VERYLONG.TEX"},
    {"FILE.TXT", "A.*", "A.TXT"},
    {"\x81" "BER.TXT", "*.OLD", "\x81" "BER.OLD"},   // code page 437 bytes stay as they are
};

TEST(RenamePattern, Table) {
    for (const RenameCase& c : kRenames)
        EXPECT_EQ(renamedName(c.oldName, c.answer), c.expected) << c.oldName << " with " << c.answer;
}

TEST(RenamePattern, ValidNames) {
    for (const char* ok : {"A", "REPORT.TXT", "ABCDEFGH.IJK", "$MONEY$.#1", "\x9A" "BER.TXT", "A~1.B"})
        EXPECT_TRUE(isValidEntryName(ok)) << ok;
    for (const char* bad : {"", ".", "..", ".TXT", "ABCDEFGHI", "A.BCDE", "A.", "A B", "A\\B", "..\\X", "A/B",
                            "A:B", "A*.B", "A?", "A.B.C", "A\"B", "A|B", "A<B", "A+B", "A;B", "A,B", "A=B",
                            "A[B", "A\nB", "A\x7F"})
        EXPECT_FALSE(isValidEntryName(bad)) << bad;
}

struct DateCase {
    const char* text;
    int year, month, day, hour, minute, second;
};

const DateCase kDates[] = {
    {"1-2-03 3:04p", 2003, 1, 2, 15, 4, 0},
    {"12-31-1989 12:00a", 1989, 12, 31, 0, 0, 0},
    {"12-31-89 12:00p", 1989, 12, 31, 12, 0, 0},
    {"   6/15/2024 23:59:58", 2024, 6, 15, 23, 59, 58},
    {"7-4-80 1:02:03 P", 1980, 7, 4, 13, 2, 2},   // seconds are kept in 2-second steps
    {"3-9-79 11:30 a", 2079, 3, 9, 11, 30, 0},
    {"2-29-2000 0:00", 2000, 2, 29, 0, 0, 0},
    {"1-1-2099", 2099, 1, 1, 0, 0, 0},
    {"1.1.150 10:10", 1980 + (150 & 0x7F), 1, 1, 10, 10, 0},   // other years keep their low 7 bits
};

TEST(ParseDateTime, Table) {
    for (const DateCase& c : kDates) {
        const DosStamp s = parseDateTime(c.text);
        EXPECT_EQ(1980 + (s.date >> 9), c.year) << c.text;
        EXPECT_EQ((s.date >> 5) & 15, c.month) << c.text;
        EXPECT_EQ(s.date & 31, c.day) << c.text;
        EXPECT_EQ(s.time >> 11, c.hour) << c.text;
        EXPECT_EQ((s.time >> 5) & 63, c.minute) << c.text;
        EXPECT_EQ((s.time & 31) * 2, c.second) << c.text;
    }
}

// Typed text is outside input: no answer, however long or odd, overruns the
// twelve numbers or the fields.
TEST(ParseDateTime, HostileAnswers) {
    const std::string answers[] = {"", "p", "99999999999999999999-1-1", std::string(500, '9'),
                                   "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", std::string(300, '-') + "1",
                                   "\xff\x80-12-\x01"};
    for (const std::string& a : answers) {
        const DosStamp s = parseDateTime(a);
        EXPECT_LE((s.date >> 5) & 15, 15) << a;
        EXPECT_LE(s.time >> 11, 31) << a;
    }
}

}  // namespace
