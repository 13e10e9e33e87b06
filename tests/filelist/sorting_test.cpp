/*
 * Checks how file records are compared and sorted, how the sort order is read from settings, and
 * how the sort dialog edits it. The table tests turn short rows into file records, sort them with
 * a comparison built by hand and compare the resulting names. The fixture tests instead go through
 * settings, a list and a scripted keyboard and screen, so a change to a setting, the list or the
 * path is seen by the next sort. Hooks stand between the sort and its surroundings: notes, cluster
 * size, messages and help come from lambdas that also record what was asked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filelist/sorting.h"
#include "platform/test_machine.h"

using namespace kv;

namespace {

// Hours take the top bits, then minutes, then seconds halved, so packed times compare as plain
// numbers in clock order. Odd seconds are lost: 9:00:01 packs to the same 18432 as 9:00:00.
uint16_t packTime(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }
// The year counts from 1980 and sits above month and day, so a later date is a larger word. 1
// January 1999 gives 19 * 512 + 32 + 1 = 9761.
uint16_t packDate(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }

// These are bits of the attribute byte and may be combined; 0x21 in the attribute row below is the
// archive bit with the read-only bit 0x01.
constexpr uint8_t kDir = 0x10, kLabel = 0x08, kArch = 0x20;

// Aggregate with defaults, so a row names only the leading fields it needs. The fields are
// positional: in a row such as {"Z", kArch, 0, 0, 0, 2} the last number lands in order, and moving
// a field would silently change the meaning of the tables.
struct Rec {
    const char* name;
    uint8_t attr = kArch;
    uint32_t size = 0;
    // Date stands before time here, and swapping two packed words in a row would still compile.
    uint16_t date = 0, time = 0;
    // In a multi-directory list this is the index of the record's directory in the path table; two
    // records may share it.
    uint32_t order = 0;
    uint8_t tag = kUntagged;
};

FileRecord make(const Rec& r) {
    FileRecord f;
    toName11(r.name, f.name);
    f.attr = r.attr;
    f.size = r.size;
    f.date = r.date;
    f.time = r.time;
    f.order = r.order;
    f.tag = r.tag;
    return f;
}

std::vector<std::string> names(const std::vector<FileRecord>& rec) {
    std::vector<std::string> out;
    for (const FileRecord& r : rec) out.push_back(r.dotted());
    return out;
}

// Levels not given keep what a default SortOrder holds. Nothing checks the length, so a caller
// must not pass more entries than the levels array has room for.
SortOrder order(std::initializer_list<SortLevel> levels) {
    SortOrder o;
    size_t i = 0;
    for (const SortLevel& l : levels) o.levels[i++] = l;
    return o;
}

// One row of the table: records in, the comparison's settings, the order out.
struct OrderCase {
    const char* what;
    std::vector<Rec> in;
    SortOrder order;
    bool dirsFirst;
    std::map<std::string, std::string> notes;   // null map: no notes loaded
    // Kept apart from the map because a row may hold notes and still have them switched off; one
    // row uses this to show that the notes are then not consulted.
    bool notesLoaded;
    std::vector<std::string> want;
};

// Only the relative order matters to the rows: kOld < kMid < kNew as numbers.
const uint16_t kOld = packDate(1999, 1, 1), kMid = packDate(2010, 6, 1), kNew = packDate(2026, 12, 20);

// Each row is built so that a wrong key, direction or tie-break gives a different list of names.
// Where the listed levels tie, the expected order falls back to the name, as with ALSO, EMPTY and
// SUB, which all count as size 0.
std::vector<OrderCase> orderCases() {
    const SortLevel nameUp{kSortName, 1}, nameDown{kSortName, -1};
    // Traced for the last row: extension ascending puts C.H behind the three .C files; size
    // descending then puts D.C (9) ahead of A.C and B.C (both 5); date descending puts the newer
    // B.C before A.C. The result is D.C, B.C, A.C, C.H, and the fourth level is not needed.
    return {
        {"8-byte name first, then the whole 11-byte name",
         {{"AB"}, {"A.B"}, {"B"}, {"A"}, {"A.A"}},
         SortOrder{}, false, {}, false,
         {"A", "A.A", "A.B", "AB", "B"}},
        {"directories and the label first, ascending even under a descending first level",
         {{"ZED.TXT"}, {"ZED", kDir}, {"..", kDir}, {"ALPHA.TXT"}, {"VOLUME", kLabel}, {"BIN", kDir}, {"M.C"}},
         order({nameDown}), true, {}, false,
         {"..", "BIN", "VOLUME", "ZED", "ZED.TXT", "M.C", "ALPHA.TXT"}},
        {"size ascending without directories first: a directory counts as empty",
         {{"BIG", kArch, 900}, {"SUB", kDir, 7777}, {"EMPTY"}, {"SMALL", kArch, 5}, {"ALSO"}},
         order({{kSortSize, 1}}), false, {}, false,
         {"ALSO", "EMPTY", "SUB", "SMALL", "BIG"}},
        {"Date/Time descending puts the newest first, equal dates by time",
         {{"OLD", kArch, 0, kOld, packTime(9, 0, 0)},
          {"NEWLATE", kArch, 0, kNew, packTime(18, 0, 0)},
          {"NEWEARLY", kArch, 0, kNew, packTime(8, 0, 0)},
          {"MID", kArch, 0, kMid, 0}},
         order({{kSortDateTime, -1}}), false, {}, false,
         {"NEWLATE", "NEWEARLY", "MID", "OLD"}},
        {"Time Only orders by the time word; equal times go to the next level",
         {{"B.X", kArch, 0, kOld, packTime(10, 0, 0)},
          {"A.Z", kArch, 0, kNew, packTime(10, 0, 0)},
          {"C.Y", kArch, 0, kMid, packTime(10, 0, 0)},
          {"D.A", kArch, 0, kNew, packTime(23, 0, 0)},
          {"E.A", kArch, 0, kNew, packTime(1, 0, 0)}},
         order({{kSortTimeOnly, 1}, {kSortExtension, 1}}), false, {}, false,
         {"E.A", "B.X", "C.Y", "A.Z", "D.A"}},
        {"Date Only ignores the time",
         {{"B", kArch, 0, kNew, packTime(1, 0, 0)}, {"A", kArch, 0, kNew, packTime(23, 0, 0)}, {"C", kArch, 0, kOld, 0}},
         order({{kSortDateOnly, 1}}), false, {}, false,
         {"C", "A", "B"}},
        {"Note Content without notes loaded leaves the order to the next level",
         {{"A"}, {"B"}, {"C"}},
         order({{kSortNoteContent, 1}, nameDown}), false, {{"A", "zzz"}}, false,
         {"C", "B", "A"}},
        {"Note Content with notes: files without a note first, then by note text",
         {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}},
         order({{kSortNoteContent, 1}}), false, {{"A", "beta"}, {"C", "alpha"}, {"E", "Zulu"}}, true,
         {"B", "D", "E", "C", "A"}},
        {"Note Content descending: noted files first",
         {{"A"}, {"B"}, {"C"}},
         order({{kSortNoteContent, -1}}), false, {{"B", "note"}}, true,
         {"B", "A", "C"}},
        {"Disk Order groups a multi-directory list by its path table",
         {{"Z", kArch, 0, 0, 0, 2}, {"A", kArch, 0, 0, 0, 1}, {"M", kArch, 0, 0, 0, 0},
          {"B", kArch, 0, 0, 0, 2}, {"C", kArch, 0, 0, 0, 0}},
         order({{kSortDiskOrder, 1}}), false, {}, false,
         {"C", "M", "A", "B", "Z"}},
        {"Attribute byte, then name",
         {{"A", 0x21}, {"B", 0x01}, {"C", 0x20}},
         order({{kSortAttribute, 1}}), false, {}, false,
         {"B", "C", "A"}},
        {"Tag state descending: second mark, tagged, marked, untagged",
         {{"A", kArch, 0, 0, 0, 0, kUntagged}, {"B", kArch, 0, 0, 0, 0, kTagged}, {"C", kArch, 0, 0, 0, 0, kRetagged},
          {"D", kArch, 0, 0, 0, 0, kMarked2}},
         order({{kSortTag, -1}}), false, {}, false,
         {"D", "B", "C", "A"}},
        {"Pct Slack at 512-byte clusters",
         {{"FULL", kArch, 1024}, {"HALF", kArch, 256}, {"MOST", kArch, 1}, {"NONE"}},
         order({{kSortPctSlack, -1}}), false, {}, false,
         {"MOST", "HALF", "FULL", "NONE"}},
        {"every level equal: the 11-byte name decides, ascending whatever the directions",
         {{"B.TXT", kArch, 5}, {"A.TXT", kArch, 5}, {"A", kArch, 5}},
         order({{kSortSize, -1}, {kSortSize, -1}, {kSortSize, -1}, {kSortSize, -1}}), false, {}, false,
         {"A", "A.TXT", "B.TXT"}},
        {"later levels decide what earlier ones leave equal",
         {{"A.C", kArch, 5, kOld}, {"B.C", kArch, 5, kNew}, {"C.H", kArch, 5, kOld}, {"D.C", kArch, 9, kOld}},
         order({{kSortExtension, 1}, {kSortSize, -1}, {kSortDateTime, -1}, nameUp}), false, {}, false,
         {"D.C", "B.C", "A.C", "C.H"}},
    };
}

TEST(SortRecords, OrdersByEveryKeyLevelAndDirection) {
    for (const OrderCase& c : orderCases()) {
        std::vector<FileRecord> rec;
        for (const Rec& r : c.in) rec.push_back(make(r));
        // No cluster size is set, so the slack row relies on the default of the comparison. At 512
        // bytes MOST has 99 percent slack, HALF 50, and FULL and NONE both 0, which leaves those
        // two to the name.
        RecordComparison cmp;
        cmp.order = c.order;
        cmp.dirsFirst = c.dirsFirst;
        cmp.notes = c.notesLoaded;
        std::map<std::string, std::string> notes = c.notes;
        // Returns a pointer into the local map, with null for a file that has no note. The map is
        // not changed while the sort runs, so the pointers stay valid throughout.
        cmp.noteOf = [&notes](const FileRecord& r) -> const std::string* {
            auto it = notes.find(r.dotted());
            return it == notes.end() ? nullptr : &it->second;
        };
        sortRecords(rec, 0, rec.size(), cmp);
        EXPECT_EQ(names(rec), c.want) << c.what;
    }
}

// Level by level: a key outside the table becomes Name ascending, while a valid key with an odd
// negative direction keeps its key and reads as descending, as -32768 does on the fourth level.
TEST(SortOrderSettings, DamagedValuesReadAsNameAscending) {
    Settings s;
    s.setDefaults();
    s[kSortKey1] = 3;
    s[kSortDir1] = -1;
    s[kSortKey2] = 11;        // beyond the table
    s[kSortDir2] = 0;         // neither direction
    s[kSortKey3] = -5;
    s[kSortDir3] = 7;
    s[kSortKey4] = 10;
    s[kSortDir4] = -32768;
    const SortOrder o = SortOrder::of(s);
    // The outer parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    EXPECT_EQ(o.levels[0], (SortLevel{kSortDateTime, -1}));
    EXPECT_EQ(o.levels[1], (SortLevel{kSortName, 1}));
    EXPECT_EQ(o.levels[2], (SortLevel{kSortName, 1}));
    EXPECT_EQ(o.levels[3], (SortLevel{kSortNoteContent, -1}));
    Settings back;
    back.setDefaults();
    o.storeIn(back);
    // Storing and reading back must give the same order, so what storeIn writes needs no further
    // repair when it is read.
    EXPECT_EQ(SortOrder::of(back), o);
    EXPECT_FALSE(o.keepsDiskOrder());
    EXPECT_TRUE((order({{kSortDiskOrder, 1}}).keepsDiskOrder()));
    // Only the ascending direction counts as keeping disk order; a descending first level reverses
    // it and therefore needs a real sort.
    EXPECT_FALSE((order({{kSortDiskOrder, -1}}).keepsDiskOrder()));
}

TEST(SortKeys, LabelsAndHotLetters) {
    const char* const labels[kSortKeyCount] = {"   Name",      "   Extension", "   Size",      "   Date/Time",
                                               "   Disk Order", "   Attribute", "   Tag",       "   Pct Slack",
                                               "   Date Only", "   Time Only", "   Note Content"};
    // Indexed by the stored key number, like the labels, so 3 is Date/Time and 10 is Note Content.
    // No letter occurs twice, since the dialog picks a key by letter alone: Date Only answers to Y
    // because D and O belong to earlier keys.
    const char letters[] = "NESDOATPYMC";
    for (int k = 0; k < kSortKeyCount; ++k) {
        EXPECT_STREQ(sortKeyLabel(k), labels[k]);
        EXPECT_EQ(sortKeyHotLetter(k), letters[k]) << k;
    }
}

TEST(SlackPercent, EdgesOfTheSizeField) {
    EXPECT_EQ(slackPercent(0, 512), 0);
    EXPECT_EQ(slackPercent(512, 512), 0);
    // One byte leaves 511 of 512 unused, 99.8 percent, and the fraction is cut off.
    EXPECT_EQ(slackPercent(1, 512), 99);
    EXPECT_EQ(slackPercent(256, 512), 50);
    // A cluster size of zero gives 0 instead of a division by zero.
    EXPECT_EQ(slackPercent(100, 0), 0);
    // Rounded up to whole clusters the largest sizes pass 32 bits.
    EXPECT_EQ(slackPercent(0xFFFFFFFFu, 32768), 0);
    // The size rounds up to 2^32 with 32767 bytes unused. The share is taken of the whole
    // allocated space, hence 0; measured against the last cluster alone it would be 99.
    EXPECT_EQ(slackPercent(0xFFFF8001u, 32768), 0);
    // Rounds up to 2^32 with 0x7FFFFFFF bytes unused, just under a half, so 49 and not 50.
    EXPECT_EQ(slackPercent(0x80000001u, 0x80000000u), 49);
}

// ---- the quicksort over file records on inputs that break simple quicksorts ----

struct Shape {
    const char* what;
    // The record of position i of n.
    FileRecord (*make)(uint32_t i, uint32_t n);
};

FileRecord sized(uint32_t size, uint32_t serial) {
    FileRecord r;
    char name[16];
    // Zero padding makes names sort in the order of their serials, and the remainder keeps the
    // number within seven digits, so the text is exactly the eight characters copied below. The
    // extension bytes are left as a new record has them.
    std::snprintf(name, sizeof name, "F%07u", unsigned(serial % 10000000));
    std::memcpy(r.name, name, 8);
    r.size = size;
    return r;
}

TEST(SortRecords, AdversarialInputsSortAndStayNearNLogN) {
    // The shapes vary the sizes, while the serial rises with the position in all but the one-name
    // shape. Sorted by size they give the patterns named; sorted by name, the ones with rising
    // serials are input that is already in order.
    const Shape shapes[] = {
        {"sorted", [](uint32_t i, uint32_t) { return sized(i, i); }},
        {"reversed", [](uint32_t i, uint32_t n) { return sized(n - i, i); }},
        {"all equal, one name", [](uint32_t, uint32_t) { return sized(7, 0); }},
        {"all equal sizes", [](uint32_t i, uint32_t) { return sized(7, i); }},
        {"organ pipe", [](uint32_t i, uint32_t n) { return sized(i < n / 2 ? i : n - i, i); }},
        {"two sizes", [](uint32_t i, uint32_t) { return sized(i % 2, i); }},
        {"sawtooth", [](uint32_t i, uint32_t) { return sized(i % 64, i); }},
    };
    const uint32_t n = 16384;
    for (const Shape& sh : shapes) {
        for (int key : {int(kSortSize), int(kSortName)}) {
            std::vector<FileRecord> rec;
            for (uint32_t i = 0; i < n; ++i) rec.push_back(sh.make(i, n));
            // Kept to prove later that the sort only moved records and neither lost nor doubled
            // one.
            std::vector<FileRecord> before = rec;
            RecordComparison cmp;
            // Counted through the notes hook: Note Content on level 1 asks
            // for both notes in every comparison, and they are always equal.
            cmp.order = order({{kSortNoteContent, 1}, {int16_t(key), 1}});
            size_t compares = 0;
            cmp.notes = true;
            // Answering null for both records makes the first level tie, so the key under test on
            // the second level still decides the order.
            cmp.noteOf = [&compares](const FileRecord&) -> const std::string* {
                ++compares;
                return nullptr;
            };
            sortRecords(rec, 0, rec.size(), cmp);
            for (uint32_t i = 1; i < n; ++i)
                ASSERT_LE(compareRecords(rec[i - 1], rec[i], cmp), 0) << sh.what << " at " << i;
            // Orders by the raw name bytes and then by size, independently of the comparison under
            // test. Sorting both copies this way and finding no pair that differs shows they hold
            // the same names and sizes.
            auto byBytes = [](const FileRecord& a, const FileRecord& b) {
                return std::memcmp(a.name, b.name, 11) != 0 ? std::memcmp(a.name, b.name, 11) < 0 : a.size < b.size;
            };
            std::sort(before.begin(), before.end(), byBytes);
            // By now the check of neighbours above has also gone through the hook, adding 16,383
            // comparisons to the count. The limit of 8 * 14 * 16,384 = 1,835,008 leaves room for
            // that, while a quadratic sort would need about 134 million.
            std::vector<FileRecord> after = rec;
            std::sort(after.begin(), after.end(), byBytes);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_TRUE(!byBytes(before[i], after[i]) && !byBytes(after[i], before[i])) << sh.what;
            // Two note look-ups per comparison; log2(16,384) = 14.
            EXPECT_LT(compares / 2, size_t(8) * 14 * n) << sh.what << " key " << key;
        }
    }
}

TEST(SortRecords, OnlyTheGivenRange) {
    std::vector<FileRecord> rec;
    for (uint32_t i = 0; i < 10; ++i) rec.push_back(sized(0, 9 - i));
    // The third argument is a count, not an end: positions 3 to 6, holding serials 6, 5, 4 and 3,
    // are put in order and their neighbours stay.
    sortRecords(rec, 3, 4, RecordComparison{});
    EXPECT_EQ(names(rec), (std::vector<std::string>{"F0000009", "F0000008", "F0000007", "F0000003", "F0000004",
                                                    "F0000005", "F0000006", "F0000002", "F0000001", "F0000000"}));
    sortRecords(rec, 8, 100, RecordComparison{});   // clipped to the list
    EXPECT_EQ(rec[8].dotted(), "F0000000");
    sortRecords(rec, 20, 5, RecordComparison{});    // past the end: nothing
}

// ---- the file window's sort ----------------------------------------------------

struct SortingFixture : ::testing::Test {
    kvp::TestMachine m{80, 25};
    Settings s;
    Screen screen{m, s};
    Keyboard keyboard{m, s, screen};
    FileList list;
    std::string path = "C:\\WORK";
    FileSorting sorting{screen, keyboard, s, list, path};
    std::vector<std::string> messages;

    SortingFixture() {
        s.setDefaults();
        s.applyColorFallbacks();
        screen.initVideo();
        sorting.hooks.message = [this](const std::string& msg) { messages.push_back(msg); };
    }
    void add(const Rec& r) {
        list.rec.push_back(make(r));
        // Records are pushed straight into the vector, which bypasses the counters, so they have
        // to be counted again.
        list.recount();
    }
    void multi(int directories) {
        list.multi = true;
        // The position in this table is what a record's order field refers to, so records added
        // with order 1 need at least two directories.
        for (int i = 0; i < directories; ++i) list.paths.push_back({0, "C:\\D" + std::to_string(i)});
    }
    // Matches directory as well as name, because a multi-directory list can hold the same name
    // twice. If nothing matches, the highlight stays where it was.
    void highlight(const std::string& name, uint32_t dir = 0) {
        for (int i = 0; i < list.count(); ++i)
            if (list.at(i).dotted() == name && list.at(i).order == dir) list.highlight = i;
    }
};

TEST_F(SortingFixture, DirsFirstOnlyInASingleDirectoryListWithADirectory) {
    s[kDirsFirst] = 1;
    s[kSortDir1] = -1;
    for (const char* n : {"A.TXT", "C.TXT", "B.TXT"}) add({n});
    sorting.sortList();
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"C.TXT", "B.TXT", "A.TXT"}));   // as with Dirs first off
    add({"SUB", kDir});
    sorting.sortList();
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"SUB", "C.TXT", "B.TXT", "A.TXT"}));
    multi(1);
    sorting.sortList();
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"SUB", "C.TXT", "B.TXT", "A.TXT"}));   // SUB by its name
    // Descending, SUB leads by its name as well as by being a directory, so the previous check
    // alone could not tell the two rules apart. Ascending, it must fall to the end.
    s[kSortDir1] = 1;
    sorting.sortList();
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "SUB"}));
    EXPECT_EQ(s[kDirsFirst], 1);   // the setting itself stays
}

// The notice is looked for while the sort runs: Note Content on the last
// level asks for notes in the middle of the sort.
TEST_F(SortingFixture, SortingNoticeOnlyForMultiDirectoryListsOfMoreThan500) {
    struct Case {
        bool multiDir;
        int records;
        bool notice;
    } cases[] = {{true, 501, true}, {true, 500, false}, {false, 2000, false}};
    // All sizes are 0, so the first level ties and the second one reaches the note hook, which
    // looks at the screen in mid-sort. The limit is strict: 501 records show the notice, 500 do
    // not.
    for (const Case& c : cases) {
        list = FileList();
        if (c.multiDir) multi(3);
        for (int i = 0; i < c.records; ++i) {
            FileRecord r = sized(0, uint32_t(c.records - i));
            r.order = c.multiDir ? uint32_t(i % 3) : uint32_t(i);
            list.rec.push_back(r);
        }
        list.recount();
        s[kSortKey1] = kSortSize;
        s[kSortKey2] = kSortNoteContent;
        bool seen = false, asked = false;
        sorting.hooks.notesPresent = [] { return true; };
        // The hook refers to the two flags of this pass, so it is set again on each pass before
        // the sort.
        sorting.hooks.noteOf = [&](const FileRecord&) -> const std::string* {
            asked = true;
            seen = seen || m.line(9).substr(34, 10) == "Sorting...";
            return nullptr;
        };
        sorting.sortList();
        EXPECT_TRUE(asked);
        EXPECT_EQ(seen, c.notice) << c.records << (c.multiDir ? " multi" : " single");
        EXPECT_EQ(m.line(9).find("Sorting..."), std::string::npos);   // gone afterwards
        EXPECT_FALSE(screen.popupUp());
    }
}

TEST_F(SortingFixture, PctSlackReadsTheClusterSizeAndAMissingDriveKeepsTheLastOne) {
    add({"ONE", kArch, 1});        // 512: 99%, 4096: 99%
    add({"HALF", kArch, 2048});    // 512: 0%, 4096: 50%
    add({"NEAR", kArch, 3000});    // 512: 2%, 4096: 26%
    s[kSortKey1] = kSortPctSlack;
    s[kSortDir1] = -1;
    std::vector<char> asked;
    int answer = 0;
    // The return value steers the outcome: 0 means the size is usable, 1 reports a missing drive,
    // and -1 fails without a message.
    sorting.hooks.clusterSize = [&](char drive, uint32_t& bytes) {
        asked.push_back(drive);
        bytes = 4096;
        return answer;
    };
    sorting.sortList();
    EXPECT_EQ(sorting.clusterSize(), 4096u);
    // The order shows which cluster size was used. At 4096 HALF (50 percent) comes before NEAR
    // (26); at 512 NEAR (2) would come before HALF (0).
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"ONE", "HALF", "NEAR"}));
    answer = 1;
    path = "Q:\\";
    sorting.sortList();
    EXPECT_EQ(messages, (std::vector<std::string>{"\r Drive Q does not exist"}));
    EXPECT_EQ(sorting.clusterSize(), 4096u);   // the last one known
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"ONE", "HALF", "NEAR"}));
    answer = -1;   // another failure: quietly the last one again
    sorting.sortList();
    EXPECT_EQ(messages.size(), 1u);
    // The drive letter comes from the current path, and it is asked for again on each sort, even
    // after a failure.
    EXPECT_EQ(asked, (std::vector<char>{'C', 'Q', 'Q'}));
    s[kSortKey1] = kSortName;   // no Pct Slack level: no query
    sorting.sortList();
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(SortingFixture, HighlightFollowsTheRecordByDirectoryAndName) {
    multi(2);
    add({"SAME.TXT", kArch, 10, 0, 0, 0});
    add({"SAME.TXT", kArch, 90, 0, 0, 1});
    add({"OTHER.TXT", kArch, 50, 0, 0, 1});
    highlight("SAME.TXT", 1);
    s[kSortKey1] = kSortSize;
    s[kSortDir1] = -1;
    sorting.sortKeepingHighlight();
    EXPECT_EQ(list.highlight, 0);
    EXPECT_EQ(list.at(0).order, 1u);
    s[kSortDir1] = 1;
    sorting.sortKeepingHighlight();
    // Ascending sizes are 10, 50 and 90, so the highlighted record is last. Matching by name alone
    // would have stopped at the other SAME.TXT in position 0.
    EXPECT_EQ(list.highlight, 2);
    EXPECT_EQ(list.at(2).dotted(), "SAME.TXT");
    EXPECT_EQ(list.at(2).order, 1u);
    EXPECT_TRUE(list.redrawAll);
}

TEST_F(SortingFixture, DateTimeFirstHighlightsTheFirstRecordFromTheTop) {
    // Adding up to 39 runs past the day bits into the month, which does no harm here: the words
    // only have to rise with i.
    for (int i = 0; i < 40; ++i) add({"", kArch, 0, uint16_t(kOld + i)});
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%07d", i);
        std::memcpy(list.rec[size_t(i)].name, name, 8);
    }
    list.highlight = 30;
    list.top = 20;
    s[kSortKey1] = kSortDateTime;
    s[kSortDir1] = -1;
    sorting.sortKeepingHighlight();
    // With Date/Time on the first level the highlight does not follow its record but goes to the
    // newest one, and the window scrolls back to the start with it.
    EXPECT_EQ(list.highlight, 0);
    EXPECT_EQ(list.top, 0);
    EXPECT_EQ(list.at(0).dotted(), "N0000039");
    s[kSortKey1] = kSortName;
    // The direction is still descending, so position 5 holds number 39 - 5 = 34. With Name first
    // the highlight follows the record again.
    list.highlight = 5;   // N0000034
    sorting.sortKeepingHighlight();
    EXPECT_EQ(list.at(list.highlight).dotted(), "N0000034");
}

TEST_F(SortingFixture, SortByNameOnlyWhenTheFirstLevelIsNotName) {
    for (const char* n : {"B.TXT", "A.TXT", "A.C"}) add({n, kArch, 5});
    s[kSortKey1] = kSortName;
    s[kSortDir1] = -1;
    EXPECT_EQ(sorting.sortByName(), CommandResult::done());
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"B.TXT", "A.TXT", "A.C"}));   // left as it was
    s[kSortKey1] = kSortSize;
    s[kSortKey2] = kSortSize;
    s[kSortDir2] = -1;
    s[kSortKey3] = kSortTag;
    // The first two levels are overwritten in the settings with Name and Extension, both
    // ascending, which also drops the descending direction left on level one. The third level
    // survives.
    EXPECT_EQ(sorting.sortByName(), CommandResult::redraw());
    EXPECT_EQ(names(list.rec), (std::vector<std::string>{"A.C", "A.TXT", "B.TXT"}));
    EXPECT_EQ(SortOrder::of(s).levels[0], (SortLevel{kSortName, 1}));
    EXPECT_EQ(SortOrder::of(s).levels[1], (SortLevel{kSortExtension, 1}));
    EXPECT_EQ(s[kSortKey3], kSortTag);
}

// ---- the dialog ----------------------------------------------------------------

struct DialogFixture : SortingFixture {
    // The keys must end the dialog, by a hot letter, Enter or Esc; if they run out first,
    // ScriptEnded is thrown instead of a result.
    uint16_t run(int level, std::initializer_list<uint16_t> keys) {
        m.pushKeys(keys);
        return sorting.dialog(level);
    }
};

TEST_F(DialogFixture, DrawnTwoColumnsRightAndOneRowDownPerLevel) {
    for (int level = 0; level < kSortLevels; ++level) {
        s[sortKeySetting(level)] = kSortSize;
        s[sortDirectionSetting(level)] = -1;
        m.pushKey(kKeyDown);   // the screen is read after this key, inside the dialog
        try {
            // One Down key does not end the dialog, so it leaves by the exception with its popup
            // still drawn. That is what lets the rows be read below, and why the popup has to be
            // closed by hand afterwards.
            sorting.dialog(level);
            FAIL() << "the dialog ended";
        } catch (const kvp::ScriptEnded&) {
        }
        // Columns and rows count from 1 here, while substr counts from 0, hence x - 1. Key k
        // stands on row y + 1 + k, so Date/Time, number 3, is on y + 4. Level IV starts at column
        // 33, row 7, and its last line is on row 23 of 25.
        const int x = 27 + 2 * level, y = 4 + level;
        EXPECT_NE(m.line(y - 1).find("Sort Files"), std::string::npos) << level;
        EXPECT_EQ(m.line(y).substr(size_t(x - 1), 12), "  Which Way?");
        EXPECT_EQ(m.line(y + 1).substr(size_t(x - 1), 7), "   Name");
        EXPECT_EQ(m.line(y + 3).substr(size_t(x - 1), 7), "   Size");
        EXPECT_EQ(m.line(y + 4).substr(size_t(x - 1), 12), " - Date/Time");   // the cursor, descending
        EXPECT_EQ(m.line(y + 11).substr(size_t(x - 1), 15), "   Note Content");
        EXPECT_EQ(m.line(y + 12).substr(size_t(x - 1), 14), " [+/-]-Asc/Dsc");
        EXPECT_EQ(m.line(y + 13).substr(size_t(x - 1), 13), " [Esc]-Cancel");
        EXPECT_EQ(m.line(y + 14).substr(size_t(x - 1), 13), "  [SP]-Toggle");
        EXPECT_EQ(m.line(y + 15).substr(size_t(x - 1), 12), "[Enter]-Keep");
        const char* labels[] = {" Level I", " Level II", " Level III", " Level IV"};
        EXPECT_EQ(m.line(y + 16).substr(size_t(x - 1), std::strlen(labels[level])), labels[level]);
        EXPECT_EQ(screen.attrAt(x, y + 16), screen.hilightedColor());
        EXPECT_EQ(screen.attrAt(x + 3, y + 1), screen.menuLetterColor());   // the hot N
        EXPECT_EQ(screen.attrAt(x + 8, y + 5), screen.menuLetterColor());   // Disk Order's O
        // Under the cursor the highlight colour wins over the colour of the hot letter.
        EXPECT_EQ(screen.attrAt(x + 3, y + 4), screen.menuHilightColor());   // the cursor line
        screen.closePopup();
        // Moving the cursor alone stores nothing; the level still holds Size descending.
        EXPECT_EQ(SortOrder::of(s).levels[size_t(level)], (SortLevel{kSortSize, -1}));
    }
}

// The dialog is opened on the second level, whose default is Name ascending, so the moves count
// from key 0: two Downs reach Size. The result is the capital hot letter of the key chosen,
// whether it was picked by letter or by Enter.
TEST_F(DialogFixture, KeysMoveToggleAndChoose) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int16_t key, direction;
        uint16_t result;
    } cases[] = {
        {"a hot letter keeps the direction", {'t'}, kSortTag, 1, 'T'},
        {"Space toggles", {kKeySpace, 'y'}, kSortDateOnly, -1, 'Y'},
        {"Space twice", {kKeySpace, kKeySpace, 'm'}, kSortTimeOnly, 1, 'M'},
        {"- then +", {'-', '+', 'C'}, kSortNoteContent, 1, 'C'},
        {"Enter takes the cursor's key", {kKeyDown, kKeyDown, '-', kKeyEnter}, kSortSize, -1, 'S'},
        {"Up wraps to the last key", {kKeyUp, kKeyEnter}, kSortNoteContent, 1, 'C'},
        {"Down wraps to the first", {kKeyEnd, kKeyDown, kKeyEnter}, kSortName, 1, 'N'},
        {"PgDn, then PgUp and Home", {kKeyPgDn, kKeyPgUp, kKeyDown, kKeyHome, kKeyDown, kKeyEnter}, kSortExtension, 1,
         'E'},
        {"End", {kKeyEnd, kKeyUp, kKeyEnter}, kSortTimeOnly, 1, 'M'},
        {"other keys are ignored", {'Q', kKeyF5, '7', kKeyLeft, 'o'}, kSortDiskOrder, 1, 'O'},
    };
    for (const Case& c : cases) {
        s.setDefaults();
        for (uint16_t k : c.keys) m.pushKey(k);
        const uint16_t got = sorting.dialog(1);
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(s[kSortKey2], c.key) << c.what;
        EXPECT_EQ(s[kSortDir2], c.direction) << c.what;
        // Choosing on one level must not touch another.
        EXPECT_EQ(s[kSortKey1], 0) << c.what;
        EXPECT_FALSE(screen.popupUp());
    }
}

TEST_F(DialogFixture, EscKeepsTheLevelAsItWas) {
    s[kSortKey3] = kSortAttribute;
    s[kSortDir3] = -1;
    EXPECT_EQ(run(2, {kKeyDown, kKeyDown, kKeySpace, '+', kKeyEsc}), kKeyEsc);
    EXPECT_EQ(s[kSortKey3], kSortAttribute);
    EXPECT_EQ(s[kSortDir3], -1);
    // A damaged value opens on Name and comes back unchanged.
    s[kSortKey3] = 99;
    s[kSortDir3] = 5;
    // The raw 99 and 5 must survive, so the dialog may not write its repaired values back before a
    // key is chosen.
    EXPECT_EQ(run(2, {kKeySpace, kKeyEsc}), kKeyEsc);
    EXPECT_EQ(s[kSortKey3], 99);
    EXPECT_EQ(s[kSortDir3], 5);
}

TEST_F(DialogFixture, F1AsksForTheSortingHelp) {
    std::vector<int> topics;
    sorting.hooks.help = [&topics](int t) { topics.push_back(t); };
    // Help does not end the dialog: the next key is still read and picks Name.
    EXPECT_EQ(run(0, {kKeyF1, 'n'}), 'N');
    EXPECT_EQ(topics, (std::vector<int>{2}));
}

}  // namespace
