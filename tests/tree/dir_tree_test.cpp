#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tree/dir_tree.h"

using kv::DirRecord;
using kv::DirTree;
using kv::recordNameFromDotted;
using kv::Relation;

namespace {

int add(DirTree& t, int parent, const char* name, uint16_t cluster = 0) {
    return t.insertChild(parent, recordNameFromDotted(name), cluster);
}

std::vector<std::string> paths(const DirTree& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.count(); ++i) out.push_back(t.pathOf(i));
    return out;
}

// C:\ with DOS, DOS\UTIL, DOS\UTIL\OLD, GAMES, GAMES\X.Y, TMP
DirTree sample() {
    DirTree t(100);
    t.reset('C');
    int dos = add(t, 0, "DOS");
    int util = add(t, dos, "UTIL");
    add(t, util, "OLD");
    int games = add(t, 0, "GAMES");
    add(t, games, "X.Y");
    add(t, 0, "TMP");
    return t;
}

}  // namespace

TEST(RecordName, Conversions) {
    struct Case {
        const char* dotted;
        const char bytes[11];
        const char* shown;
        int length;
    } cases[] = {
        {"A", {'A'}, "A", 1},
        {"A.B", {'A', 0, 0, 0, 0, 0, 0, 0, 'B'}, "A.B", 3},
        {"LONGNAME.EXT", {'L', 'O', 'N', 'G', 'N', 'A', 'M', 'E', 'E', 'X', 'T'}, "LONGNAME.EXT", 12},
        {"TOOLONGNAME.EXTRA", {'T', 'O', 'O', 'L', 'O', 'N', 'G', 'N', 'E', 'X', 'T'}, "TOOLONGN.EXT", 12},
        {".", {'.'}, ".", 1},
        {"..", {'.', '.'}, "..", 2},
    };
    for (const Case& c : cases) {
        kv::RecordName n = recordNameFromDotted(c.dotted);
        for (int k = 0; k < 11; ++k) EXPECT_EQ(n[size_t(k)], uint8_t(c.bytes[k])) << c.dotted << " byte " << k;
        EXPECT_EQ(kv::displayName(n), c.shown);
        EXPECT_EQ(kv::displayLength(n), c.length);
    }
    const uint8_t raw[32] = {'A', ' ', 'B', ' ', ' ', ' ', ' ', ' ', 'E', ' ', ' ', 0x10};
    kv::RecordName n = kv::recordNameFromEntry(raw);
    const uint8_t want[11] = {'A', ' ', 'B', 0, 0, 0, 0, 0, 'E', 0, 0};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(n[size_t(k)], want[k]) << k;
    const uint8_t blank[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(kv::recordNameFromEntry(blank)[0], ' ');   // byte 0 is never cleared
}

TEST(DirRecord, SixteenByteLayout) {
    DirRecord r;
    r.name = recordNameFromDotted("SUB.X");
    r.cluster = 0x1234;
    r.flags = uint16_t(kv::kTagBit | kv::kHideBit);
    r.setRow(0x0ABC);
    r.level = 3;
    uint8_t b[16];
    r.encode(b);
    const uint8_t want[16] = {'S', 'U', 'B', 0, 0, 0, 0, 0, 'X', 0, 0, 0x34, 0x12, 0xBC, 0xAA, 3};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(b[k], want[k]) << k;
    DirRecord d = DirRecord::decode(b);
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.cluster, 0x1234);
    EXPECT_EQ(d.row(), 0x0ABC);
    EXPECT_TRUE(d.tagged());
    EXPECT_TRUE(d.hidden());
    EXPECT_FALSE(d.columnLimited());
    EXPECT_FALSE(d.visible());
    EXPECT_EQ(d.level, 3);
    b[15] = 0xFF;
    EXPECT_EQ(DirRecord::decode(b).level, -1);   // signed byte
    // In memory the row has room for any tree; the 13-bit stored field
    // holds at most 8191 (a table read back is laid out afresh).
    r.setRow(250000);
    EXPECT_EQ(r.row(), 250000);
    r.encode(b);
    EXPECT_EQ(b[13], 0xFF);
    EXPECT_EQ(b[14], 0xBF);   // row 1FFFh, Hide and tag bits kept
    EXPECT_EQ(DirRecord::decode(b).row(), 0x1FFF);
    EXPECT_TRUE(DirRecord::decode(b).tagged());
}

TEST(DirTree, SiblingsFollowByteOrder) {
    DirTree t(10);
    t.reset('C');
    for (const char* n : {"B", "A", "AB", "A.B"}) EXPECT_GT(add(t, 0, n), 0);
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\A", "C:\\A.B", "C:\\AB", "C:\\B"}));
    // An existing name gives its index and changes nothing.
    EXPECT_EQ(add(t, 0, "AB"), 3);
    EXPECT_EQ(t.count(), 5);
}

TEST(DirTree, InsertPassesOverTheLastChildsSubtree) {
    DirTree t = sample();
    int dos = t.indexOfPath("C:\\DOS");
    int z = add(t, dos, "ZZZ");   // after UTIL and UTIL\OLD
    EXPECT_EQ(t.pathOf(z), "C:\\DOS\\ZZZ");
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\DOS", "C:\\DOS\\UTIL", "C:\\DOS\\UTIL\\OLD",
                                                  "C:\\DOS\\ZZZ", "C:\\GAMES", "C:\\GAMES\\X.Y", "C:\\TMP"}));
    // Same name under another parent is a different directory.
    EXPECT_NE(add(t, t.indexOfPath("C:\\GAMES"), "UTIL"), t.indexOfPath("C:\\DOS\\UTIL"));
}

TEST(DirTree, PathOfAndIndexOfPath) {
    DirTree t = sample();
    t[3].cluster = 77;
    struct Case {
        const char* path;
        int index;
    } cases[] = {
        {"C:\\", 0},          {"C:\\DOS", 1},      {"C:\\DOS\\UTIL", 2}, {"C:\\DOS\\UTIL\\OLD", 3},
        {"C:\\GAMES", 4},     {"C:\\GAMES\\X.Y", 5}, {"C:\\TMP", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.pathOf(c.index), c.path);
        EXPECT_EQ(t.indexOfPath(c.path), c.index) << c.path;
    }
    EXPECT_EQ(t.indexOfPath("C:\\DOS\\UTIL\\OLD"), 3);
    EXPECT_EQ(t.lastCluster, 77);
    for (const char* missing : {"C:\\UTIL", "C:\\DOS\\OLD", "C:\\GAMES\\X", "C:\\dos", "C:\\TMP\\A"}) {
        EXPECT_EQ(t.indexOfPath(missing), t.count()) << missing;
        EXPECT_EQ(t.lastCluster, 0);
    }
    // A hint past the record still finds it.
    t.pathHint = 5;
    EXPECT_EQ(t.indexOfPath("C:\\DOS\\UTIL"), 2);
}

TEST(DirTree, RootOnly) {
    DirTree t(24);
    t.reset('C');
    EXPECT_EQ(t.pathOf(0), "C:\\");
    EXPECT_EQ(t.indexOfPath("C:\\"), 0);
    t.layout();
    EXPECT_EQ(t.deepest(), 0);
    EXPECT_EQ(t.drive(), 'C');
}

TEST(DirTree, RemoveRecordsAndSubtrees) {
    DirTree t = sample();
    t.removeDescendants(t.indexOfPath("C:\\DOS"));
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\DOS", "C:\\GAMES", "C:\\GAMES\\X.Y", "C:\\TMP"}));
    EXPECT_EQ(t[5].level, 0);   // freed slots are cleared
    EXPECT_EQ(t[5].name[0], 0);

    t.removeSubtree(t.indexOfPath("C:\\GAMES"));
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\DOS", "C:\\TMP"}));
    t.removeRecord(1);
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\TMP"}));
    t.removeRecord(0);   // the root stays
    EXPECT_EQ(t.count(), 2);

    EXPECT_TRUE(t.openGap(1));
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t[1].name[0], 0);
    EXPECT_EQ(t.pathOf(2), "C:\\TMP");
}

TEST(DirTree, ParentAndNeighbourSearches) {
    DirTree t = sample();   // 0 root,1 DOS,2 UTIL,3 OLD,4 GAMES,5 X.Y,6 TMP
    EXPECT_EQ(t.parentOf(3), 2);
    EXPECT_EQ(t.parentOf(4), 0);
    EXPECT_EQ(t.parentOf(0), 0);
    t[2].setFlag(kv::kHideBit, true);
    EXPECT_EQ(t.parentOf(3), 1);   // the nearest visible shallower record
    EXPECT_EQ(t.searchForward(1, 1, Relation::Same), 4);
    EXPECT_EQ(t.searchForward(6, 1, Relation::Same), t.count());
    EXPECT_EQ(t.searchBack(6, 1, Relation::Same), 4);
    EXPECT_EQ(t.searchBack(1, 1, Relation::Same), 0);
    EXPECT_EQ(t.searchForward(1, 1, Relation::Deeper), 3);   // 2 is hidden
    EXPECT_EQ(t.searchForward(3, 2, Relation::NotDeeper), 4);
    EXPECT_EQ(t.searchBack(5, 1, Relation::NotShallower), 4);
    EXPECT_EQ(t.searchBack(6, 2, Relation::Shallower), 4);
    EXPECT_EQ(t.searchForward(0, 0, Relation::Different), 1);
}

TEST(DirTree, ColumnLayoutRows) {
    DirTree t(50);
    t.reset('C');
    int a = add(t, 0, "A");
    add(t, a, "B");          // first child of A: same row
    add(t, a, "C");          // second child of A: a new row
    add(t, 0, "LONGNAME.EXT");
    t.layout();
    const int rows[] = {0, 0, 0, 1, 2};
    for (int i = 0; i < t.count(); ++i) EXPECT_EQ(t[i].row(), rows[i]) << t.pathOf(i);
    EXPECT_EQ(t.deepest(), 2);
    EXPECT_EQ(t.columnWidth(), 16);
    EXPECT_EQ(t.visibleColumns(), 80 / 16 - 1);

    t.treeType = 1;   // indented: one row per visible record
    t.layout();
    for (int i = 0; i < t.count(); ++i) EXPECT_EQ(t[i].row(), i);
    EXPECT_EQ(t.visibleColumns(), 80 / 3 - 1);
}

TEST(DirTree, HiddenRecordsInTheLayout) {
    DirTree t(50);
    t.reset('C');
    int a = add(t, 0, "A");
    int wide = add(t, 0, "HIDDENNM.EXT");
    add(t, 0, "Z");
    t[wide].setFlag(kv::kHideBit, true);
    t.layout();
    EXPECT_EQ(t[a].row(), 0);
    EXPECT_EQ(t[wide].row(), 0);   // the row of the last visible record
    EXPECT_EQ(t[3].row(), 1);
    EXPECT_EQ(t.columnWidth(), 3 + 4);   // the hidden name is not counted

    // A column limit at or past the deepest level is dropped.
    t.setColumnLimit(1);
    t.layout();
    EXPECT_EQ(t.columnLimit(), 0);
    EXPECT_EQ(t.deepest(), 0);
}

TEST(DirTree, CapacityMessage) {
    std::vector<std::pair<std::string, std::string>> shown;
    DirTree t(4);
    t.messageBox = [&](const std::string& title, const std::string& text) { shown.push_back({title, text}); };
    t.reset('C');
    EXPECT_GT(add(t, 0, "A"), 0);
    EXPECT_GT(add(t, 0, "B"), 0);
    EXPECT_GT(add(t, 0, "C"), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(add(t, 0, "D"), -1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "\r Can't show all directories - restart\r with /D=#### to adjust capacity.");
    EXPECT_EQ(t.count(), 4);
    EXPECT_EQ(paths(t).back(), "C:\\C");
    // A child that exists is found in a full table, without the message.
    EXPECT_EQ(add(t, 0, "B"), 2);
    EXPECT_EQ(shown.size(), 1u);
}

// Names D0000001, D0000002, ... in name order.
std::string serialName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "D%07d", k % 10000000);
    return name;
}

TEST(DirTree, CapacityMessageAtTheDefaultAndAtTheCeiling) {
    for (int capacity : {100000, 1000000}) {
        int messages = 0;
        DirTree t(capacity);
        t.messageBox = [&](const std::string&, const std::string&) { ++messages; };
        t.reset('C');
        int last = 0;
        for (int k = 1; k < capacity && last >= 0; ++k) last = add(t, 0, serialName(k).c_str());
        ASSERT_GT(last, 0);
        EXPECT_EQ(messages, 0);
        EXPECT_EQ(t.count(), capacity);
        EXPECT_EQ(add(t, 0, "ZLAST"), -1);
        EXPECT_EQ(messages, 1) << capacity;
        EXPECT_EQ(t.count(), capacity);
        EXPECT_EQ(t.indexOfPath("C:\\" + serialName(capacity / 2)), capacity / 2);
    }
}

TEST(DirTree, DefaultCapacityIsForLinuxDisks) {
    DirTree t;
    EXPECT_EQ(t.capacity(), 100000);
}

// Wide and deep trees in any insert order: the preorder and the sibling
// order hold, and every path is found again.
TEST(DirTree, WideAndDeepTreesInAnyInsertOrder) {
    struct Shape {
        const char* what;
        int width, depth;
        bool reverse;
    };
    const Shape shapes[] = {
        {"wide, in name order", 20000, 1, false},
        {"wide, in reverse order", 3000, 1, true},
        {"wide and two deep", 2000, 2, false},
        {"deep chains", 50, 30, true},
    };
    for (const Shape& sh : shapes) {
        DirTree t(1000000);
        t.reset('C');
        std::vector<std::string> made;
        for (int w = 0; w < sh.width; ++w) {
            int k = sh.reverse ? sh.width - w : w + 1;
            int at = add(t, 0, serialName(k).c_str());
            std::string path = "C:\\" + serialName(k);
            made.push_back(path);
            for (int d = 1; d < sh.depth; ++d) {
                at = add(t, at, ("L" + std::to_string(d)).c_str());
                path += "\\L" + std::to_string(d);
                made.push_back(path);
            }
        }
        ASSERT_EQ(t.count(), int(made.size()) + 1) << sh.what;
        for (int i = 1; i < t.count(); ++i) {
            // Preorder: a record is one level below its parent, and
            // follows its previous sibling's whole subtree in name order.
            ASSERT_LE(t.level(i), t.level(i - 1) + 1) << sh.what;
            int back = i - 1;
            while (back > 0 && t.level(back) > t.level(i)) --back;
            if (t.level(back) == t.level(i)) {
                ASSERT_LT(kv::compareNames(t[back].name, t[i].name), 0) << sh.what;
            }
        }
        for (const std::string& p : made) {
            int i = t.indexOfPath(p);
            ASSERT_LT(i, t.count()) << sh.what << " " << p;
            ASSERT_EQ(t.pathOf(i), p) << sh.what;
        }
        // Adding a name that is there changes nothing.
        EXPECT_EQ(add(t, 0, serialName(1).c_str()), t.indexOfPath("C:\\" + serialName(1)));
        EXPECT_EQ(t.count(), int(made.size()) + 1);
    }
}

// A stored tree is outside input: one whose siblings are out of order or
// whose levels jump is still looked up the way the levels say.
TEST(DirTree, LookupsInATableOutOfOrder) {
    DirTree t = sample();
    std::vector<uint8_t> bytes = t.encodeTable();
    // Swap DOS's subtree (records 1-3) behind GAMES's (records 4-5): the
    // root's children are then DOS after GAMES... in reverse name order.
    std::vector<uint8_t> swapped(bytes.begin(), bytes.begin() + 16);
    swapped.insert(swapped.end(), bytes.begin() + 4 * 16, bytes.begin() + 6 * 16);
    swapped.insert(swapped.end(), bytes.begin() + 1 * 16, bytes.begin() + 4 * 16);
    swapped.insert(swapped.end(), bytes.begin() + 6 * 16, bytes.end());
    DirTree u(100);
    ASSERT_EQ(u.decodeTable(swapped.data(), swapped.size()), 7);
    EXPECT_EQ(u.indexOfPath("C:\\DOS\\UTIL\\OLD"), 5);
    EXPECT_EQ(u.indexOfPath("C:\\GAMES\\X.Y"), 2);
    EXPECT_EQ(u.pathOf(5), "C:\\DOS\\UTIL\\OLD");
    // A level that jumps: UTIL at level 3 under DOS.
    bytes[2 * 16 + 15] = 3;
    bytes[3 * 16 + 15] = 4;
    DirTree v(100);
    ASSERT_EQ(v.decodeTable(bytes.data(), bytes.size()), 7);
    EXPECT_EQ(v.pathOf(3), "C:\\DOS\\UTIL\\OLD");
    EXPECT_EQ(v.indexOfPath("C:\\DOS\\UTIL"), v.count());   // two components, level 3
    EXPECT_EQ(v.indexOfPath("C:\\GAMES\\X.Y"), 5);
    EXPECT_GT(v.insertChild(v.indexOfPath("C:\\GAMES"), recordNameFromDotted("A"), 0), 0);
    EXPECT_EQ(v.pathOf(v.indexOfPath("C:\\GAMES\\A")), "C:\\GAMES\\A");
}

// Records written through the index operator (appended after a gap at the
// end, or swapped into place) are what the lookups see next.
TEST(DirTree, LookupsFollowRecordsWrittenInPlace) {
    DirTree t = sample();   // 0 root,1 DOS,2 UTIL,3 OLD,4 GAMES,5 X.Y,6 TMP
    EXPECT_EQ(t.indexOfPath("C:\\TMP"), 6);
    ASSERT_TRUE(t.openGap(t.count()));
    DirRecord& r = t[7];
    r.name = recordNameFromDotted("NEW");
    r.level = 2;   // a child of TMP
    EXPECT_EQ(t.indexOfPath("C:\\TMP\\NEW"), 7);
    EXPECT_EQ(t.subtreeEnd(6), 8);
    // GAMES's subtree and TMP's swapped by hand: TMP first would break the
    // name order, so the table is searched as it stands.
    std::swap(t[4], t[6]);
    std::swap(t[5], t[7]);
    EXPECT_EQ(t.pathOf(5), "C:\\TMP\\NEW");
    EXPECT_EQ(t.indexOfPath("C:\\TMP\\NEW"), 5);
    EXPECT_EQ(t.indexOfPath("C:\\GAMES\\X.Y"), 7);
    // Reading through the operator changes nothing.
    EXPECT_TRUE(t[1].visible());
    EXPECT_EQ(t.indexOfPath("C:\\DOS\\UTIL\\OLD"), 3);
}

TEST(DirTree, SaveAndRestoreCopy) {
    DirTree t = sample();
    t.saveCopy();
    ASSERT_TRUE(t.hasCopy());
    add(t, 0, "NEW1");
    add(t, 0, "NEW2");
    t.removeSubtree(t.indexOfPath("C:\\DOS"));
    int highlight = t.count() + 5;
    t.restoreCopy(&highlight);
    EXPECT_FALSE(t.hasCopy());
    EXPECT_EQ(paths(t), paths(sample()));
    EXPECT_EQ(highlight, t.count() - 1);
    // A second save while a copy exists keeps the table saved first.
    t.saveCopy();
    add(t, 0, "NEW3");
    t.saveCopy();
    add(t, 0, "NEW4");
    t.restoreCopy();
    EXPECT_EQ(paths(t), paths(sample()));
    // Without a copy nothing changes.
    add(t, 0, "KEEP");
    t.restoreCopy();
    EXPECT_LT(t.indexOfPath("C:\\KEEP"), t.count());
}

TEST(DirTree, EncodedTableRoundTrips) {
    DirTree t = sample();
    t.setColumnLimit(2);
    t[4].setFlag(kv::kHideBit, true);
    std::vector<uint8_t> bytes = t.encodeTable();
    ASSERT_EQ(bytes.size(), size_t(t.count()) * 16);
    EXPECT_EQ(bytes[0], 'C');
    EXPECT_EQ(bytes[9], 2);   // the column limit in the root's name tail
    bytes.push_back(0xEE);    // a partial record is dropped
    DirTree u(100);
    EXPECT_EQ(u.decodeTable(bytes.data(), bytes.size()), t.count());
    EXPECT_EQ(paths(u), paths(t));
    EXPECT_TRUE(u[4].hidden());
    EXPECT_EQ(u.columnLimit(), 2);
    DirTree small(3);
    EXPECT_EQ(small.decodeTable(bytes.data(), bytes.size()), 3);
}

// A renamed record goes with its subtree to its sorted place among its
// siblings, and the table stays in preorder.
TEST(DirTreeRename, MovesTheSubtreeToItsSortedPlace) {
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> after;
    } cases[] = {
        // DOS (with UTIL, OLD) passes GAMES' subtree and lands before TMP.
        {"C:\\DOS", "HOME",
         {"C:\\", "C:\\GAMES", "C:\\GAMES\\X.Y", "C:\\HOME", "C:\\HOME\\UTIL", "C:\\HOME\\UTIL\\OLD", "C:\\TMP"}},
        // TMP moves to the front.
        {"C:\\TMP", "A",
         {"C:\\", "C:\\A", "C:\\DOS", "C:\\DOS\\UTIL", "C:\\DOS\\UTIL\\OLD", "C:\\GAMES", "C:\\GAMES\\X.Y"}},
        // A name that keeps the place.
        {"C:\\GAMES", "FUN",
         {"C:\\", "C:\\DOS", "C:\\DOS\\UTIL", "C:\\DOS\\UTIL\\OLD", "C:\\FUN", "C:\\FUN\\X.Y", "C:\\TMP"}},
        // The last sibling.
        {"C:\\DOS", "ZZ",
         {"C:\\", "C:\\GAMES", "C:\\GAMES\\X.Y", "C:\\TMP", "C:\\ZZ", "C:\\ZZ\\UTIL", "C:\\ZZ\\UTIL\\OLD"}},
        // Deeper down, a record alone.
        {"C:\\DOS\\UTIL\\OLD", "NEW",
         {"C:\\", "C:\\DOS", "C:\\DOS\\UTIL", "C:\\DOS\\UTIL\\NEW", "C:\\GAMES", "C:\\GAMES\\X.Y", "C:\\TMP"}},
    };
    for (const Case& c : cases) {
        DirTree t = sample();
        const int r = t.indexOfPath(c.from);
        const int at = t.renameRecord(r, recordNameFromDotted(c.to));
        EXPECT_EQ(paths(t), c.after) << c.from << " -> " << c.to;
        EXPECT_EQ(t.pathOf(at).substr(t.pathOf(at).rfind('\\') + 1), c.to);
        EXPECT_EQ(t.indexOfPath(t.pathOf(at)), at);
    }
}

// B renamed D under A, B, C: B and its descendants go after C's subtree.
TEST(DirTreeRename, PassesALaterSiblingsWholeSubtree) {
    DirTree t(100);
    t.reset('C');
    add(t, 0, "A");
    const int b = add(t, 0, "B");
    add(t, b, "B1");
    const int c = add(t, 0, "C");
    add(t, add(t, c, "C1"), "C2");
    t.renameRecord(t.indexOfPath("C:\\B"), recordNameFromDotted("D"));
    EXPECT_EQ(paths(t), (std::vector<std::string>{"C:\\", "C:\\A", "C:\\C", "C:\\C\\C1", "C:\\C\\C1\\C2", "C:\\D",
                                                  "C:\\D\\B1"}));
}

// A change made while a copy is the working table survives the restore
// only for the same drive.
TEST(DirTreeCopy, AChangeIsKeptInTheCopyOfTheSameDrive) {
    DirTree t = sample();
    t.saveCopy();
    add(t, 0, "NEW");
    t.keepChangeInCopy();
    t.restoreCopy();
    EXPECT_LT(t.indexOfPath("C:\\NEW"), t.count());

    DirTree u = sample();
    u.saveCopy();
    u.reset('D');
    add(u, 0, "OTHER");
    u.keepChangeInCopy();
    u.restoreCopy();
    EXPECT_EQ(u.drive(), 'C');
    EXPECT_EQ(paths(u), paths(sample()));
}
