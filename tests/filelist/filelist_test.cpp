/*
 * Checks how file specs select names, how records are packed into 22 bytes, and how a FileList is
 * loaded, reloaded, tagged and edited. No disk is read: the enumerate hook is replaced by FakeDir
 * or attachGenerated, which pass made-up entries to the list's add callback, and load filters them
 * into rec. Other tests fill rec by hand and must call recount before they look at the counters.
 * Several tests compare the counters that are kept up step by step with ones counted anew.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "filelist/filelist.h"

using namespace kv;

namespace {

FileRecord named(const char* dotted, uint8_t attr = 0x20, uint32_t size = 0) {
    FileRecord r;
    toName11(dotted, r.name);
    r.attr = attr;
    r.size = size;
    return r;
}

// The spec is taken by value because set may rewrite the string it is given, as it does with an
// empty one. matchAll is asked first, so matches is not consulted for a spec that takes
// everything.
bool specMatches(std::string spec, const char* name) {
    FileSpec s;
    s.set(spec);
    FileRecord r = named(name);
    return s.matchAll() || s.matches(r.name);
}

}  // namespace

TEST(FileSpec, MatchTable) {
    struct Case {
        const char* spec;
        const char* name;
        bool match;
    } cases[] = {
        {"*.C:*.H", "MAIN.C", true},
        {"*.C:*.H", "DEFS.H", true},
        {"*.C:*.H", "MAIN.OBJ", false},
        {"A*B", "AXB", true},
        {"A*B", "AB", true},
        {"A*B", "AB.TXT", false},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {".TXT", "NOTES.TXT", true},
        {"*.TXT", "NOTES.TXT", true},
        {".TXT", "NOTES.DOC", false},
        {"*.*", "ANYTHING.X", true},
        {"*.*", "NOEXT", true},
        {"A?C.*", "ABC.D", true},
        {"A?C.*", "AC.D", false},
        {"*X*.TXT", "AXB.TXT", true},     // piecewise
        {"*X*.TXT", "AB.TXT", false},
        {"*X*.TXT", "AXB.TX", false},
        {"A*.?", "ABC.D", true},
        {"B?", "B", true},                // '?' over the NUL padding
        {"", "FILE.TXT", true},           // empty means *.*
        {"*.c", "MAIN.C", true},          // upper-cased
    };
    for (const Case& c : cases) EXPECT_EQ(specMatches(c.spec, c.name), c.match) << c.spec << " vs " << c.name;
}

TEST(FileSpec, EmptySpecBecomesStarDotStarAndEighteenElementsAtMost) {
    std::string s;
    FileSpec f;
    f.set(s);
    EXPECT_EQ(s, "*.*");
    std::string many;
    // Builds "XA:XB:...:XT". Element 18 is "XR" ('A' + 17) and element 19 is "XS", the first one
    // past the limit.
    for (int i = 0; i < 20; ++i) many += (i ? ":" : "") + std::string("X") + char('A' + i);
    f.set(many);
    EXPECT_EQ(f.elementCount(), 18);
    FileRecord r = named("XS");   // the 19th element
    EXPECT_FALSE(f.matches(r.name));
    r = named("XR");              // the 18th
    EXPECT_TRUE(f.matches(r.name));
}

TEST(FileRecord, TwentyTwoByteLayout) {
    FileRecord r = named("README.TXT", 0x21, 0x01020304);
    r.order = 0x1234;
    r.tag = kTagged;
    r.time = 0xA1B2;
    r.date = 0xC3D4;
    uint8_t b[22];
    r.encode(b);
    // Words are stored low byte first. The tag shares the second byte with the top of the order:
    // 0x1234 gives 0x34 and 0x12, and kTagged turns the 0x12 into 0x92. Decoding has to separate
    // them again, which the checks on back.order and back.tag prove.
    const uint8_t want[22] = {0x34, 0x92, 0x21, 0xB2, 0xA1, 0xD4, 0xC3, 0x04, 0x03, 0x02, 0x01,
                              'R', 'E', 'A', 'D', 'M', 'E', 0, 0, 'T', 'X', 'T'};
    EXPECT_EQ(0, std::memcmp(b, want, 22));
    FileRecord back = FileRecord::decode(b);
    EXPECT_EQ(back.order, 0x1234);
    EXPECT_EQ(back.tag, kTagged);
    EXPECT_EQ(back.dotted(), "README.TXT");
}

namespace {

// A directory handed to the list the way the enumeration does it.
struct FakeDir {
    std::vector<DirEntryBuffer> entries;
    void add(const char* dotted, uint8_t attr, uint32_t size = 0) {
        DirEntryBuffer e;
        uint8_t n[11];
        toName11(dotted, n);
        e.set(n, attr, 0, 0x5A21, 0, size);
        entries.push_back(e);
    }
    // The hook keeps a pointer to this FakeDir, so the directory must outlive each load. Because
    // entries is read at load time, a test can change it between two loads to play a change on
    // disk.
    void attach(FileList& l) {
        l.hooks.enumerate = [this](const std::string&, uint16_t,
                                   const std::function<int(const DirEntryBuffer&, int&)>& add, int&) {
            // The counter is only handed to add and returned, so its value is whatever add makes
            // of it. A negative result from add ends the listing.
            int counter = 0;
            for (auto& e : entries)
                if (add(e, counter) < 0) break;
            return counter;
        };
    }
};

}  // namespace

TEST(FileList, FilterRules) {
    FakeDir d;
    d.add(".", 0x10);
    d.add("..", 0x10);
    d.add("HIDDEN.TXT", 0x22);
    d.add("RO.TXT", 0x21);
    d.add("ARCH.TXT", 0x20);
    d.add("PLAIN.TXT", 0x00);
    d.add("SYS.TXT", 0x04);
    d.add("SUB", 0x10);
    d.add("LABEL1", 0x08);
    d.add("LABEL2", 0x08);
    FileList l;
    d.attach(l);
    std::string spec = "*.*";
    // The mask 0xFFF9 lacks bits 0x02 and 0x04, which drops HIDDEN.TXT and SYS.TXT. The "." entry
    // and the second label go as well, leaving six of the ten.
    EXPECT_EQ(l.load("C:\\X", spec, false, 0xFFF9), 6);
    std::vector<std::string> names;
    for (auto& r : l.rec) names.push_back(r.dotted());
    EXPECT_EQ(names, (std::vector<std::string>{"..", "RO.TXT", "ARCH.TXT", "PLAIN.TXT", "SUB", "LABEL1"}));
    EXPECT_EQ(l.fileCount(), 3);
    // The ".." entry counts as a directory beside SUB, so 3 files, 2 directories and 1 label make
    // up the 6 records.
    EXPECT_EQ(l.dirCount(), 2);
    EXPECT_EQ(l.labelCount(), 1);
    // Clearing Archive in the mask hides files that carry only the archive bit.
    EXPECT_EQ(l.load("C:\\X", spec, false, 0xFFF9 & ~0x20), 5);
    for (auto& r : l.rec) EXPECT_NE(r.dotted(), "ARCH.TXT");
}

TEST(FileList, ReverseSpecKeepsDirectoriesAndDropsMatches) {
    FakeDir d;
    d.add("A.BAK", 0x20);
    d.add("B.TXT", 0x20);
    d.add("OLD.BAK", 0x10);
    FileList l;
    d.attach(l);
    std::string spec = "*.BAK";
    // The third argument reverses the spec: A.BAK matches and is dropped. OLD.BAK matches too but
    // stays, because directories are not subject to the reversal.
    l.load("C:\\", spec, true, 0xFFF9);
    ASSERT_EQ(l.count(), 2);
    EXPECT_EQ(l.rec[0].dotted(), "B.TXT");
    EXPECT_EQ(l.rec[1].dotted(), "OLD.BAK");
}

TEST(FileList, CapacityMessageOnceAndPartialList) {
    FakeDir d;
    for (int i = 0; i < 60; ++i) d.add(("F" + std::to_string(i)).c_str(), 0x20);
    FileList l(50);
    d.attach(l);
    int shown = 0;
    std::string text;
    l.hooks.message = [&](const std::string& m) { ++shown; text = m; };
    std::string spec;
    EXPECT_EQ(l.load("C:\\", spec, false, 0xFFF9), 50);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text, "\r Can't show all files - restart\r with /F=#### to adjust capacity.");
}

// A directory of n plain files F0000000.., made as they are listed.
void attachGenerated(FileList& l, int n, int firstSerial = 0) {
    // Both numbers are captured by value, so unlike FakeDir nothing has to stay alive for a later
    // load.
    l.hooks.enumerate = [n, firstSerial](const std::string&, uint16_t,
                                         const std::function<int(const DirEntryBuffer&, int&)>& add, int&) {
        int counter = 0;
        DirEntryBuffer e;
        char dotted[16];
        uint8_t name[11];
        for (int i = 0; i < n; ++i) {
            // The remainder keeps the serial within seven digits, so "F" and the digits fill
            // exactly the eight characters of a name and nothing is cut off.
            std::snprintf(dotted, sizeof dotted, "F%07d", (firstSerial + i) % 10000000);
            toName11(dotted, name);
            e.set(name, 0x20, 0, 0x5A21, 0, uint32_t(i));
            if (add(e, counter) < 0) break;
        }
        return counter;
    };
}

TEST(FileList, CapacityMessageBelowTheCeilingAndNoneAtIt) {
    struct Case {
        int capacity, entries, shown;
        int messages;
    } cases[] = {
        {100000, 100001, 100000, 1},          // the default
        {kMostFiles - 1, kMostFiles, kMostFiles - 1, 1},
        {kMostFiles, kMostFiles + 1, kMostFiles, 0},   // a restart cannot help
    };
    for (const Case& c : cases) {
        FileList l(c.capacity);
        attachGenerated(l, c.entries);
        int messages = 0;
        l.hooks.message = [&](const std::string&) { ++messages; };
        std::string spec;
        EXPECT_EQ(l.load("C:\\", spec, false, 0xFFF9), c.shown) << c.capacity;
        // Orders start at 0, so the default row ends with 99,999, far above the 16,383 that 14
        // bits can hold.
        EXPECT_EQ(messages, c.messages) << c.capacity;
        // The disk order of every entry is kept, beyond the 14 bits of the
        // stored order field too.
        EXPECT_EQ(l.rec.back().order, uint32_t(c.shown - 1));
    }
}

TEST(FileList, KeepTagsReloadOfABigList) {
    const int n = 100000;
    FileList l(200000);
    attachGenerated(l, n);
    std::string spec;
    ASSERT_EQ(l.load("C:\\", spec, false, 0xFFF9), n);
    for (int i = 0; i < n; i += 2) l.setTag(i, kTagged);   // the even ones
    // The first 1000 files are gone, 1000 new ones came after the last.
    attachGenerated(l, n, 1000);
    // Has to be called before load, while the old records and their tags are still there.
    l.keepTagsOnReload();
    ASSERT_EQ(l.load("C:\\", spec, false, 0xFFF9), n);
    // 50,000 even serials were tagged. The 500 among serials 0 to 998 have vanished, which leaves
    // 49,500.
    EXPECT_EQ(l.taggedCount(), (n - 1000) / 2);
    for (const FileRecord& r : l.rec) {
        // Skips the leading "F" to get the serial back. Serials from n upwards are new files and
        // must be untagged, even where they took over the index of a tagged one.
        const int serial = std::atoi(r.dotted().c_str() + 1);
        ASSERT_EQ(r.tagged(), serial < n && serial % 2 == 0) << r.dotted();
    }
}

// A directory that gave more than 65,535 entries to a search keeps its path
// entry while entries of it remain.
TEST(FileList, PathEntryCountsBeyondSixteenBits) {
    FileList l;
    l.multi = true;
    // In a list over several directories a record's order is an index into paths, and each path
    // entry counts its records. The count is set by hand, so two records are enough for the test.
    l.paths = {{65537, "C:\\BIG"}};
    FileRecord r = named("X", 0x20, 5);
    r.order = 0;
    l.rec = {r, r};
    l.recount();
    l.removeRecord(0);
    ASSERT_EQ(l.paths.size(), 1u);
    // 65,537 less one is 65,536, which would be 0 in sixteen bits, and the path would be dropped
    // while a record still needs it.
    EXPECT_EQ(l.paths[0].count, 65536u);
    // With multi set the directory comes from the path entry, not from the argument.
    EXPECT_EQ(l.fullName(0, "C:\\"), "C:\\BIG\\X");
}

TEST(FileList, KeepTagsReloadDropsVanishedAndKeepsOthers) {
    FakeDir d;
    d.add("A", 0x20, 10);
    d.add("B", 0x20, 20);
    d.add("C", 0x20, 30);
    FileList l;
    d.attach(l);
    std::string spec;
    l.load("C:\\", spec, false, 0xFFF9);
    l.setTag(0, kTagged);   // A
    l.setTag(1, kTagged);   // B
    // B moves from index 1 to 0 and C to 1, so tags carried over by index would land on the wrong
    // files; they have to follow the names.
    d.entries.erase(d.entries.begin());   // A deleted outside the program
    d.add("D", 0x20, 40);
    l.keepTagsOnReload();
    l.load("C:\\", spec, false, 0xFFF9);
    ASSERT_EQ(l.count(), 3);
    EXPECT_EQ(l.taggedCount(), 1);
    EXPECT_EQ(l.taggedBytes(), 20u);
    for (auto& r : l.rec) EXPECT_EQ(r.tagged(), r.dotted() == "B") << r.dotted();
}

TEST(FileList, RemoveRecordFixesCountersAndPaths) {
    FileList l;
    l.multi = true;
    l.paths = {{1, "C:\\A"}, {2, "C:\\B"}};
    FileRecord a = named("X", 0x20, 5);
    a.order = 0;
    FileRecord b1 = named("Y", 0x20, 7), b2 = named("Z", 0x20, 9);
    b1.order = b2.order = 1;
    l.rec = {a, b1, b2};
    l.recount();
    l.setTag(0, kTagged);
    // X is the only file of "C:\\A", so that path goes too and the order of the other two must
    // drop from 1 to 0, or they would point past the end of paths. X was also tagged, so the
    // tagged count returns to 0.
    l.removeRecord(0);
    EXPECT_EQ(l.paths.size(), 1u);
    EXPECT_EQ(l.rec[0].order, 0);
    EXPECT_EQ(l.fileCount(), 2);
    EXPECT_EQ(l.fileBytes(), 16u);
    EXPECT_EQ(l.taggedCount(), 0);
    EXPECT_EQ(l.fullName(1, "C:\\"), "C:\\B\\Z");
}

TEST(FileSpec, SimplePatternTable) {
    struct Case {
        const char* element;
        // Eleven pattern characters plus the terminator: eight for the name, three for the
        // extension. A NUL stands for a place that must be empty, which is why "*" takes no file
        // with an extension while "*.*" does.
        const char pattern[12];
    } cases[] = {
        {"*.*", "???????????"},
        {"*", "????????\0\0\0"},
        {".TXT", "????????TXT"},
        {"*.TXT", "????????TXT"},
        {"ab*.c*", "AB??????C??"},
        {"README", "README\0\0\0\0\0"},
        {"LONGERNAME.TEXT", "LONGERNATEX"},   // cut to 8 and 3
        {"A.", "A\0\0\0\0\0\0\0\0\0\0"},
    };
    for (const Case& c : cases) {
        char out[11];
        simplePattern(c.element, out);
        // Both sides are built with an explicit length of 11, because a plain string comparison
        // would stop at the first NUL of a pattern.
        EXPECT_EQ(std::string(out, 11), std::string(c.pattern, 11)) << c.element;
    }
}

TEST(FileSpec, SharedPieceTableHoldsAtMost125Pieces) {
    // Eighteen elements of seven pieces each: the 18th would need pieces
    // 120..126 and is dropped; the 17 before it work.
    std::string spec;
    for (int i = 0; i < 18; ++i) {
        if (i) spec += ':';
        for (int k = 0; k < 7; ++k) spec += std::string("*") + char('A' + i);
    }
    FileSpec f;
    f.set(spec);
    EXPECT_EQ(f.elementCount(), 17);
    // Each of the seven "*Q" pieces needs a Q of its own, so the name has to hold seven of them.
    FileRecord r = named("QQQQQQQ");   // the 17th element
    EXPECT_TRUE(f.matches(r.name));
    r = named("RRRRRRR");              // the 18th
    EXPECT_FALSE(f.matches(r.name));
}

namespace {

// The counters a fresh recount gives, to compare with kept ones.
struct Counters {
    int files, dirs, labels, tagged;
    uint64_t fileBytes, taggedBytes;
    bool operator==(const Counters&) const = default;
};
Counters countersOf(const FileList& l) {
    return {l.fileCount(), l.dirCount(), l.labelCount(), l.taggedCount(), l.fileBytes(), l.taggedBytes()};
}
// Counts on a copy, so the list under test keeps its own counters and a mistake in them cannot be
// repaired by the check.
Counters recounted(const FileList& l) {
    FileList copy = l;
    copy.recount();
    return countersOf(copy);
}

}  // namespace

TEST(FileList, RemovingAnyKindOfRecordKeepsTheCountersTrue) {
    FileList l;
    l.rec = {named("..", 0x10), named("SUB", 0x10, 7), named("VOL", 0x08), named("A.TXT", 0x20, 100),
             named("B.TXT", 0x20, 50)};
    l.recount();
    l.setTag(3, kTagged);
    l.setTag(1, kTagged);   // a tagged directory (a loaded selection can hold one)
    // Each index is meant for the list as it stands after the removals before it, which is why 1
    // comes up three times. The counters are compared after every step, so a failure shows which
    // kind of record caused it.
    for (int at : {1, 1, 1, 0, 0}) {   // SUB, VOL, A.TXT, .., B.TXT
        l.removeRecord(at);
        EXPECT_EQ(countersOf(l), recounted(l)) << l.count();
    }
    EXPECT_EQ(l.count(), 0);
}

TEST(FileList, InsertRecordRefusesAFullList) {
    FileList l(50);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(l.insertRecord(0, named("X")));
    // The refusal must leave the list as it was: still 50 records, and no "Y" to be found.
    EXPECT_FALSE(l.insertRecord(10, named("Y")));
    EXPECT_EQ(l.count(), 50);
    EXPECT_EQ(l.findName(named("Y").name), -1);
}
