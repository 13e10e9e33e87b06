// Stored trees: where a drive's tree is kept, storing and loading it, the
// identity that ties it to its disk, the CD-ROM registry, the tree note,
// and stored-tree and registry files that are damaged or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <random>
#include <tuple>

#include "platform/drive.h"
#include "platform/keys.h"
#include "platform/test_machine.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"
#include "system/services.h"
#include "tree/disk_logger.h"
#include "tree/stored_tree.h"

using namespace kv;
using kvtest::TempDir;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(const std::string& path) { return fattest::readHostFile(path); }

// Sets a host file's modification time (local time).
void setTime(const std::string& path, int year, int month, int day, int hour, int minute) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&t));
    const auto ft = fs::file_time_type::clock::now() + (sys - std::chrono::system_clock::now());
    std::error_code ec;
    fs::last_write_time(path, ft, ec);
}

// C: a host directory holding the configuration directory KARNOVA and a
// few directories; more drives after it through the drive map.
struct Rig {
    kvp::TestMachine m;
    TempDir c;
    Settings s;
    CriticalState crit;
    Services svc;
    DirTree tree;
    DiskLogger log;
    StoredTrees st;
    int asked = 0;
    std::string answer;
    int answerKey = kKeyEnter;
    std::vector<std::tuple<std::string, std::string, std::string>> notesSet;
    std::map<std::string, std::string> notes;   // dir\file -> text
    std::vector<std::string> messages;
    int scans = 0;

    explicit Rig(int capacity = 1000)
        : svc(m, s, crit, 622, 2), tree(capacity), log(m, s, crit, tree), st(m, svc, s, crit, tree) {
        s.setDefaults();
        s[kStoreTree] = 1;
        crit.install(m);
        for (const char* d : {"KARNOVA", "A/B/C", "D", "E.F"}) c.mkdir(d);
        mount("");
        st.configDir = st.homeDir = "C:\\KARNOVA";
        tree.messageBox = [this](const std::string&, const std::string& text) { messages.push_back(text); };
        log.hooks.storeTree = [this] { return st.store(); };
        log.hooks.loadStoredTree = [this](char d) { return st.load(d); };
        st.hooks.askNote = [this](std::string& text) {
            ++asked;
            text = answer;
            return answerKey;
        };
        st.hooks.setNote = [this](const std::string& dir, const std::string& file, const std::string& text) {
            notesSet.emplace_back(dir, file, text);
            if (text.empty()) notes.erase(dir + "\\" + file);
            else notes[dir + "\\" + file] = text;
            return 0;
        };
        st.hooks.noteOf = [this](const std::string& dir, const std::string& file, std::string& text) {
            auto it = notes.find(dir + "\\" + file);
            if (it == notes.end()) return false;
            text = it->second;
            return true;
        };
    }
    // The drive map: C: first, then the lines given ("D: /x cdrom;...").
    void mount(const std::string& more) {
        std::string map = "C: \"" + c.path() + "\"";
        if (!more.empty()) map += ";" + more;
        m.mount(kvp::parseDriveMap(map));
        m.selectDrive(2);
        svc.detectCdrom();
    }
    // A full scan of a drive, counted.
    int scan(char letter) {
        ++scans;
        return log.rebuildDrive(letter);
    }
    // Logs a drive as a change of disk does: its stored tree, else a scan.
    void logDrive(char letter) {
        tree.forget();
        if (st.load(letter) != 0) scan(letter);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int i = 0; i < tree.count(); ++i) out.push_back(tree.pathOf(i));
        return out;
    }
    std::string host(const std::string& rel) const { return c / rel; }
    std::string kvmapC() const { return host("KARNOVA/kvmap.c"); }
};

// The records of a tree as the file holds them (row aside, which is laid
// out afresh).
std::vector<std::tuple<std::string, int, int>> shapeOf(const DirTree& t) {
    std::vector<std::tuple<std::string, int, int>> out;
    for (int i = 0; i < t.count(); ++i)
        out.emplace_back(std::string(reinterpret_cast<const char*>(t[i].name.data()), 11), t[i].level,
                         t[i].flags & (kHideBit | kColumnLimitBit));
    return out;
}

}  // namespace

// ---- round trip ---------------------------------------------------------------------

TEST(StoredTree, RoundTripKeepsHideBitsAndTheColumnLimit) {
    Rig rig;
    ASSERT_EQ(rig.scan('C'), 0);
    ASSERT_TRUE(fs::exists(rig.kvmapC()));
    const int b = rig.tree.indexOfPath("C:\\A\\B");
    ASSERT_LT(b, rig.tree.count());
    rig.tree[b].setFlag(kHideBit, true);
    rig.tree[rig.tree.indexOfPath("C:\\A\\B\\C")].setFlag(kColumnLimitBit, true);
    rig.tree.setColumnLimit(2);
    rig.tree.changed = true;
    ASSERT_EQ(rig.st.store(), 0);
    EXPECT_FALSE(rig.tree.changed);
    const auto before = shapeOf(rig.tree);

    DirTree fresh(1000);
    StoredTrees other(rig.m, rig.svc, rig.s, rig.crit, fresh);
    other.configDir = "C:\\KARNOVA";
    ASSERT_EQ(other.load('C'), 0);
    EXPECT_EQ(shapeOf(fresh), before);
    EXPECT_EQ(fresh.columnLimit(), 2);
    EXPECT_TRUE(fresh[fresh.indexOfPath("C:\\A\\B")].hidden());
    EXPECT_FALSE(fresh.changed);
    EXPECT_EQ(fresh.pathOf(0), "C:\\");
}

// The file: header, identity, then the records field by field.
TEST(StoredTree, TheFileHoldsTheIdentityAndTheRecordsLittleEndian) {
    Rig rig;
    ASSERT_EQ(rig.scan('C'), 0);
    const std::string id = rig.st.identity('C');
    EXPECT_EQ(id, "C: " + rig.c.path());
    const std::string f = bytesOf(rig.kvmapC());
    ASSERT_GE(f.size(), treefile::kHeaderSize);
    EXPECT_EQ(f.substr(0, 8), "KVTREEID");
    EXPECT_EQ(uint8_t(f[8]) | uint8_t(f[9]) << 8, int(id.size()));
    const size_t at = treefile::kHeaderSize + treefile::paddedIdentity(id.size());
    EXPECT_EQ(f.substr(treefile::kHeaderSize, id.size()), id);
    EXPECT_EQ(uint32_t(uint8_t(f[12])), uint32_t(rig.tree.count()));
    ASSERT_EQ(f.size(), at + size_t(rig.tree.count()) * 16);
    // Record 1 is A: name, cluster 0, flag word with its row, level 1.
    const std::string r1 = f.substr(at + 16, 16);
    EXPECT_EQ(r1.substr(0, 2), std::string("A\0", 2));
    EXPECT_EQ(r1[11], 0);
    EXPECT_EQ(int(uint8_t(r1[13]) | uint8_t(r1[14]) << 8) & kRowMask, rig.tree[1].row());
    EXPECT_EQ(r1[15], 1);
    EXPECT_EQ(f.substr(at, 4), std::string("C:\\\0", 4));
}

// Rows beyond the 13 bits of the stored row field: stored as 8191, never
// trusted; the tree is laid out afresh when it is read.
TEST(StoredTree, RowsBeyondThirteenBitsComeBackFromTheLayout) {
    DirTree t(20000);
    t.reset('C');
    t.treeType = 1;
    char name[16];
    for (int k = 0; k < 9000; ++k) {
        std::snprintf(name, sizeof name, "D%05d", k);
        ASSERT_GT(t.insertChild(0, recordNameFromDotted(name), 0), 0);
    }
    t.layout();
    ASSERT_EQ(t[8999 + 1].row(), 9000);
    const std::string file = encodeTreeFile("id", t);
    size_t at = 0, n = 0;
    ASSERT_EQ(checkTreeFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), file.size(), "id", at, n),
              TreeFileCheck::Usable);
    DirTree u(20000);
    ASSERT_EQ(u.decodeTable(reinterpret_cast<const uint8_t*>(file.data()) + at, n * 16), 9001);
    u.treeType = 1;
    u.layout();
    for (int i = 0; i < t.count(); ++i) ASSERT_EQ(u[i].row(), t[i].row()) << i;
}

// ---- where trees live ------------------------------------------------------------------

TEST(StoredTree, PathFollowsKvmapTheSettingAndTheKindOfDrive) {
    TempDir a, d, e;
    struct Case {
        const char* kvmap;
        const char* kvmapcdr;
        int storeTree;
        char letter;
        std::string want;
    } cases[] = {
        {"", "", 1, 'C', "C:\\KARNOVA\\KVMAP.C"},
        {"", "", 0, 'C', ""},                         // Store Tree off, no KVMAP
        {"a", "", 0, 'A', "A:\\KVMAP.RMV"},           // on the removable disk itself
        {"", "", 1, 'A', ""},                         // a removable drive keeps none
        {"C", "", 0, 'C', "C:\\KARNOVA\\KVMAP.C"},    // whatever Store Tree says
        {"Cab", "", 0, 'B', "B:\\KVMAP.RMV"},         // letters anywhere in the value
        {"Cab", "", 0, 'C', "C:\\KARNOVA\\KVMAP.C"},
        {"c", "", 1, 'C', "C:\\KVMAP.RMV"},           // lower case first
        {"", "", 1, 'D', ""},                         // a CD-ROM drive: the registry only
        {"", "d", 1, 'D', "C:\\KARNOVA\\KVMAP.D"},    // not a CD-ROM drive after all
        {"", "E", 1, 'E', "C:\\KARNOVA\\KVCDRMAP.000"},
        {"D", "", 0, 'D', "C:\\KARNOVA\\KVMAP.D"},    // KVMAP names it: no registry
        {"", "", 1, '@', ""},
        {"", "", 1, 'Q', ""},                         // not mapped: fixed, but no disk
    };
    for (const Case& k : cases) {
        Rig rig;
        e.write("README.TXT", "x");
        rig.mount("A: \"" + a.path() + "\" removable;B: \"" + a.path() + "\" removable;D: \"" + d.path() +
                  "\" cdrom;E: \"" + e.path() + "\"");
        rig.m.env["KVMAP"] = k.kvmap;
        rig.m.env["KVMAPCDR"] = k.kvmapcdr;
        rig.s[kStoreTree] = int16_t(k.storeTree);
        const std::string got = rig.st.path(k.letter, true);
        if (k.letter == 'Q') EXPECT_EQ(rig.st.identity('Q'), "");
        else EXPECT_EQ(got, k.want) << k.kvmap << " / " << k.kvmapcdr << " / " << k.letter;
    }
}

TEST(StoredTree, KvmapLowerCaseStoresOnTheDiskEvenWithStoreTreeOff) {
    Rig rig;
    TempDir a;
    a.mkdir("GAMES");
    rig.mount("A: \"" + a.path() + "\" removable");
    rig.m.env["KVMAP"] = "a";
    rig.s[kStoreTree] = 0;
    ASSERT_EQ(rig.scan('A'), 0);
    EXPECT_TRUE(a.exists("kvmap.rmv"));
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('A'), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"A:\\", "A:\\GAMES"}));
    // Without KVMAP nothing is stored for C either.
    rig.m.env["KVMAP"] = "";
    ASSERT_EQ(rig.scan('C'), 0);
    EXPECT_FALSE(fs::exists(rig.kvmapC()));
}

TEST(StoredTree, ARootOnlyTreeIsNeverStoredAndItsOldFileGoes) {
    Rig rig;
    TempDir d;
    d.mkdir("X");
    rig.mount("D: \"" + d.path() + "\"");
    ASSERT_EQ(rig.scan('D'), 0);
    ASSERT_TRUE(rig.c.exists("KARNOVA/kvmap.d"));
    fs::remove(d / "X");
    ASSERT_EQ(rig.scan('D'), 0);
    EXPECT_EQ(rig.tree.count(), 1);
    EXPECT_FALSE(rig.c.exists("KARNOVA/kvmap.d"));
    ASSERT_EQ(rig.scan('D'), 0);
    EXPECT_FALSE(rig.c.exists("KARNOVA/kvmap.d"));
}

// ---- the disk a tree belongs to ------------------------------------------------------

TEST(StoredTree, ATreeOfAnotherHostDirectoryIsIgnored) {
    Rig rig;
    TempDir d1, d2;
    d1.mkdir("ONE");
    d2.mkdir("TWO");
    rig.mount("D: \"" + d1.path() + "\"");
    ASSERT_EQ(rig.scan('D'), 0);
    rig.mount("D: \"" + d2.path() + "\"");
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('D'), 1);   // D: is another directory now: scan it
    ASSERT_EQ(rig.scan('D'), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"D:\\", "D:\\TWO"}));
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('D'), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"D:\\", "D:\\TWO"}));
}

TEST(StoredTree, ATreeOfAnotherFatVolumeIsIgnored) {
    TempDir tmp;
    Rig rig;
    const std::string one = tmp / "one.img", two = tmp / "two.img";
    fattest::mustMkfs(one, "-F 16 -i 11112222 -n DISK", 16384);
    fattest::mustMkfs(two, "-F 16 -i 33334444 -n DISK", 16384);
    fattest::mustRun("mmd -i " + fattest::q(one) + " ::ONE");
    fattest::mustRun("mmd -i " + fattest::q(two) + " ::TWO");
    rig.mount("D: \"" + one + "\"");
    EXPECT_EQ(rig.st.identity('D'), "serial 11112222 label DISK");
    ASSERT_EQ(rig.scan('D'), 0);
    // The same volume through another image file loads.
    fs::copy_file(one, tmp / "copy.img");
    rig.mount("D: \"" + (tmp / "copy.img") + "\"");
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('D'), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"D:\\", "D:\\ONE"}));
    // Another serial number: scanned.
    rig.mount("D: \"" + two + "\"");
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('D'), 1);
}

// ---- the CD-ROM registry ----------------------------------------------------------------

struct Cdrom : Rig {
    TempDir disc;
    Cdrom() { mount("E: \"" + disc.path() + "\" cdrom"); }
    // Puts a disc in the drive: its root entries (names, same date, the
    // given minute) and a directory.
    void insert(const std::vector<std::string>& names, int minute, const std::string& dir) {
        for (const auto& e : fs::directory_iterator(disc.path())) fs::remove_all(e.path());
        for (const std::string& n : names) {
            disc.write(n, "x");
            setTime(disc / n, 2020, 5, 6, 10, minute);
        }
        disc.mkdir(dir);
        setTime(disc / dir, 2020, 5, 6, 10, minute);
    }
    std::string key() const { return bytesOf(host("KARNOVA/kvcdrmap.key")); }
};

TEST(StoredTree, TwoDiscsWithTheSameFirstEntriesShareOneRecord) {
    Cdrom rig;
    rig.insert({"ALPHA1", "BETA1", "GAMMA1"}, 1, "ZDIR1");
    ASSERT_EQ(rig.scan('E'), 0);
    std::string key = rig.key();
    ASSERT_EQ(key.size(), 26u);
    EXPECT_EQ(key.substr(23, 3), "000");
    EXPECT_EQ(uint8_t(key[0]) | uint8_t(key[1]) << 8, 0);
    EXPECT_EQ(key.substr(2, 3), "ALP");
    EXPECT_TRUE(rig.c.exists("KARNOVA/kvcdrmap.000"));
    // The same name beginnings and dates, other times: the same disc.
    rig.insert({"ALPHA2", "BETA2", "GAMMA2"}, 7, "ZDIR2");
    EXPECT_EQ(rig.st.path('E', true), "C:\\KARNOVA\\KVCDRMAP.000");
    EXPECT_EQ(rig.key(), key);
    // Another disc: a record of its own, appended, with the next number.
    rig.insert({"DELTA", "EPSILON"}, 1, "ZDIR3");
    ASSERT_EQ(rig.scan('E'), 0);
    key = rig.key();
    ASSERT_EQ(key.size(), 52u);
    EXPECT_EQ(key.substr(26 + 23, 3), "001");
    EXPECT_EQ(uint8_t(key[26]), 1);
    EXPECT_TRUE(rig.c.exists("KARNOVA/kvcdrmap.001"));
}

TEST(StoredTree, LoadingAloneNeverAddsARegistryRecord) {
    Cdrom rig;
    rig.insert({"ONE", "TWO"}, 1, "DIR");
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('E'), 1);
    EXPECT_FALSE(rig.c.exists("KARNOVA/kvcdrmap.key"));
    ASSERT_EQ(rig.scan('E'), 0);                    // the first store appends it
    EXPECT_EQ(rig.key().size(), 26u);
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('E'), 0);
    rig.insert({"THREE"}, 1, "DIR");
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('E'), 1);                 // unknown disc: no tree, no record
    EXPECT_EQ(rig.key().size(), 26u);
    // An empty disc has no identity and no stored tree.
    for (const auto& e : fs::directory_iterator(rig.disc.path())) fs::remove_all(e.path());
    EXPECT_EQ(rig.st.path('E', true), "");
}

// A free slot is given to a new disc; its tree file is that slot's number.
TEST(StoredTree, ANewDiscTakesTheLastFreeSlot) {
    Cdrom rig;
    std::string key(26 * 3, '\0');
    for (int d = 0; d < 3; ++d) {
        key[size_t(d) * 26] = char(d);
        key[size_t(d) * 26 + 2] = char('P' + d);
    }
    key[1 * 26 + 1] = char(0x80);
    fattest::writeHostFile(rig.host("KARNOVA/KVCDRMAP.KEY"), key);
    rig.insert({"NEW"}, 1, "DIR");
    EXPECT_EQ(rig.st.path('E', true), "C:\\KARNOVA\\KVCDRMAP.001");
    const std::string now = bytesOf(rig.host("KARNOVA/KVCDRMAP.KEY"));
    ASSERT_EQ(now.size(), key.size());
    EXPECT_EQ(now.substr(0, 26), key.substr(0, 26));
    EXPECT_NE(now.substr(26 + 2, 3), key.substr(26 + 2, 3));   // the new disc's names
    EXPECT_EQ(now.substr(26 + 23, 3), "001");
    EXPECT_EQ(uint8_t(now[26 + 1]) & 0x80, 0);
}

// ---- the tree note -------------------------------------------------------------------

TEST(StoredTree, TheFirstStoreAsksForTheNoteAndLaterOnesDoNot) {
    Rig rig;
    rig.answer = "Home disk";
    ASSERT_EQ(rig.scan('C'), 0);
    EXPECT_EQ(rig.asked, 1);
    ASSERT_EQ(rig.notesSet.size(), 1u);
    EXPECT_EQ(rig.notesSet[0], std::make_tuple(std::string("C:\\KARNOVA"), std::string("KVMAP.C"), std::string("Home disk")));
    EXPECT_EQ(rig.st.note(), "Home disk");
    ASSERT_EQ(rig.scan('C'), 0);
    rig.tree.changed = true;
    ASSERT_EQ(rig.st.store(), 0);
    EXPECT_EQ(rig.asked, 1);
    // Loading brings the note back from the notes store.
    rig.tree.forget();
    ASSERT_EQ(rig.st.load('C'), 0);
    EXPECT_EQ(rig.st.note(), "Home disk");
    rig.st.hooks.globalSelection = [] { return true; };
    ASSERT_EQ(rig.st.load('C'), 0);
    EXPECT_EQ(rig.st.note(), "");
}

TEST(StoredTree, NoQuestionWhileTheTitleIsUpAndEscLeavesNoNote) {
    Rig rig;
    rig.st.hooks.mayAsk = [] { return false; };
    ASSERT_EQ(rig.scan('C'), 0);
    EXPECT_EQ(rig.asked, 0);
    EXPECT_EQ(rig.st.note(), "");
    TempDir d;
    d.mkdir("X");
    rig.mount("D: \"" + d.path() + "\"");
    rig.st.hooks.mayAsk = {};
    rig.answer = "typed";
    rig.answerKey = kKeyEsc;
    ASSERT_EQ(rig.scan('D'), 0);
    EXPECT_EQ(rig.asked, 1);
    EXPECT_EQ(rig.st.note(), "");
    EXPECT_TRUE(rig.notes.empty());
}

// A tree written over another disk's tree is new: asked again, and the
// old disk's note does not stay with it.
TEST(StoredTree, WritingOverAnotherDisksTreeAsksAgain) {
    Rig rig;
    TempDir d1, d2;
    d1.mkdir("ONE");
    d2.mkdir("TWO");
    rig.mount("D: \"" + d1.path() + "\"");
    rig.answer = "first";
    ASSERT_EQ(rig.scan('D'), 0);
    rig.mount("D: \"" + d2.path() + "\"");
    rig.answerKey = kKeyEsc;
    ASSERT_EQ(rig.scan('D'), 0);
    EXPECT_EQ(rig.asked, 2);
    EXPECT_EQ(rig.notes.count("C:\\KARNOVA\\KVMAP.D"), 0u);
}

// ---- failures ---------------------------------------------------------------------------

// A store that cannot be written leaves the stored tree as it was.
TEST(StoredTree, AFailedWriteKeepsTheOldTree) {
    TempDir tmp;
    const std::string img = tmp / "conf.img";
    fattest::mustMkfs(img, "-F 12", 1440);
    Rig rig;
    rig.mount("F: \"" + img + "\"");
    rig.st.configDir = "F:\\";
    ASSERT_EQ(rig.scan('C'), 0);
    std::string before;
    ASSERT_EQ(fattest::run("mtype -i " + fattest::q(img) + " ::KVMAP.C > " + fattest::q(tmp / "before")).status, 0);
    before = bytesOf(tmp / "before");
    ASSERT_FALSE(before.empty());
    fattest::fillDisk(rig.m, "F:\\FILL.DAT");
    rig.c.mkdir("NEWDIR");
    ASSERT_EQ(rig.scan('C'), 0);
    ASSERT_EQ(fattest::run("mtype -i " + fattest::q(img) + " ::KVMAP.C > " + fattest::q(tmp / "after")).status, 0);
    EXPECT_EQ(bytesOf(tmp / "after"), before);
    rig.tree.forget();
    EXPECT_EQ(rig.st.load('C'), 0);   // the old tree, whole
}

TEST(StoredTree, MoreRecordsThanTheCapacityLoadTheFirstOnesWithTheMessage) {
    Rig big;
    for (int k = 0; k < 30; ++k) big.c.mkdir("MANY/S" + std::to_string(k));
    ASSERT_EQ(big.scan('C'), 0);
    const int all = big.tree.count();
    Rig small(24);
    small.m.mount(kvp::parseDriveMap("C: \"" + big.c.path() + "\""));
    small.m.selectDrive(2);
    ASSERT_EQ(small.st.load('C'), 0);
    EXPECT_EQ(small.tree.count(), 24);
    EXPECT_LT(small.tree.count(), all);
    ASSERT_EQ(small.messages.size(), 1u);
    EXPECT_EQ(small.messages[0], DirTree::kCapacityMessage);
}

// ---- damaged and hostile stored trees ----------------------------------------------------

namespace {

struct DamagedTree : Rig {
    std::string good;
    DamagedTree() {
        for (int k = 0; k < 12; ++k) c.mkdir("T/D" + std::to_string(k) + "/E");
        EXPECT_EQ(scan('C'), 0);
        good = bytesOf(kvmapC());
    }
    size_t recordsAt() { return treefile::kHeaderSize + treefile::paddedIdentity(st.identity('C').size()); }
    // Loads bytes as C's stored tree: the result, and a tree that holds
    // together whatever came in.
    int loadBytes(const std::string& bytes) {
        fattest::writeHostFile(kvmapC(), bytes);
        tree.reset('Z');
        const int r = st.load('C');
        EXPECT_GE(tree.count(), 1);
        if (r == 0) {
            EXPECT_EQ(tree.drive(), 'C');
            EXPECT_EQ(tree.level(0), 0);
            for (int i = 1; i < tree.count(); ++i) {
                EXPECT_GE(tree.level(i), 1);
                EXPECT_LE(tree.level(i), kMaxTreeLevel);
                (void)tree.pathOf(i);
            }
            (void)tree.indexOfPath("C:\\T\\D3\\E");
            tree.layout();
        }
        return r;
    }
};

std::string setByte(std::string s, size_t at, char v) {
    if (at < s.size()) s[at] = v;
    return s;
}

void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

}  // namespace

TEST(StoredTree, DamagedTreesAreRefusedAndTheDiskScanned) {
    DamagedTree rig;
    const size_t at = rig.recordsAt();
    ASSERT_EQ(rig.loadBytes(rig.good), 0);
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"cut in the header", [](std::string s) { return s.substr(0, 10); }},
        {"header only", [](std::string s) { return s.substr(0, 16); }},
        {"cut in the identity", [](std::string s) { return s.substr(0, 20); }},
        {"no record", [at](std::string s) { return s.substr(0, at); }},
        {"partial record", [at](std::string s) { return s.substr(0, at + 16 * 3 + 7); }},
        {"a record short", [](std::string s) { return s.substr(0, s.size() - 16); }},
        {"bytes after the records", [](std::string s) { return s + std::string(16, '\0'); }},
        {"wrong magic", [](std::string s) { return setByte(s, 0, 'X'); }},
        {"a bare dump without header", [at](std::string s) { return s.substr(at); }},
        {"identity length 0", [](std::string s) { put16(s, 8, 0); return s; }},
        {"identity length huge", [](std::string s) { put16(s, 8, 0xFFFF); return s; }},
        {"reserved set", [](std::string s) { put16(s, 10, 1); return s; }},
        {"count 0", [](std::string s) { return setByte(setByte(setByte(setByte(s, 12, 0), 13, 0), 14, 0), 15, 0); }},
        {"count huge", [](std::string s) { return setByte(s, 15, char(0x7F)); }},
        {"identity of another disk", [](std::string s) { return setByte(s, 16, 'Q'); }},
        {"padding not zero", [at](std::string s) { return setByte(s, at - 1, 'x'); }},
        {"root level 1", [at](std::string s) { return setByte(s, at + 15, 1); }},
        {"root level -1", [at](std::string s) { return setByte(s, at + 15, char(0xFF)); }},
        {"root row 1", [at](std::string s) { put16(s, at + 13, 1); return s; }},
        {"root row 8191", [at](std::string s) { put16(s, at + 13, 0x1FFF); return s; }},
        {"a record of level 0", [at](std::string s) { return setByte(s, at + 16 * 2 + 15, 0); }},
        {"a level skipped", [at](std::string s) { return setByte(s, at + 16 + 15, 3); }},
        {"level 127", [at](std::string s) { return setByte(s, at + 16 * 3 + 15, 127); }},
        {"level -128", [at](std::string s) { return setByte(s, at + 16 * 3 + 15, char(0x80)); }},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(rig.loadBytes(k.damage(rig.good)), 1) << k.what;
        EXPECT_EQ(rig.tree.drive(), 'Z') << k.what;   // the tree in memory stays as it was
    }
    // Root bits other than the row may be set (its Hide and tag bits).
    std::string flags = rig.good;
    put16(flags, at + 13, kTagBit);
    EXPECT_EQ(rig.loadBytes(flags), 0);
}

// A refused tree is scanned again, and the scan stores a good one.
TEST(StoredTree, ADamagedTreeIsReplacedByTheScan) {
    DamagedTree rig;
    std::string bad = rig.good;
    bad[rig.recordsAt() + 15] = 5;
    fattest::writeHostFile(rig.kvmapC(), bad);
    rig.logDrive('C');
    EXPECT_EQ(rig.scans, 2);
    EXPECT_EQ(bytesOf(rig.kvmapC()), rig.good);
    rig.logDrive('C');
    EXPECT_EQ(rig.scans, 2);
}

TEST(StoredTree, RandomDamageIsRefusedOrReadSafely) {
    DamagedTree rig;
    std::mt19937 rng(20261221);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        std::string s = rig.good;
        switch (rng() % 5) {
        case 0:   // flipped bytes anywhere
            for (int k = int(rng() % 8) + 1; k > 0; --k) s[rng() % s.size()] = char(rng());
            break;
        case 1:   // flipped bytes in the records only
            for (int k = int(rng() % 8) + 1; k > 0; --k) {
                const size_t at = rig.recordsAt() + rng() % (s.size() - rig.recordsAt());
                s[at] = char(rng());
            }
            break;
        case 2:   // cut anywhere
            s.resize(rng() % s.size());
            break;
        case 3:   // random bytes
            s.assign(rng() % 600, '\0');
            for (char& ch : s) ch = char(rng());
            break;
        default:  // random records after a good header
            s.resize(rig.recordsAt());
            for (int k = int(rng() % 40) + 1; k > 0; --k)
                for (int b = 0; b < 16; ++b) s.push_back(char(rng()));
            put16(s, 12, uint16_t((s.size() - rig.recordsAt()) / 16));
            break;
        }
        loaded += rig.loadBytes(s) == 0;
    }
    EXPECT_GT(loaded, 0);   // bytes of record names changed still load
}

// ---- damaged and hostile registries --------------------------------------------------------

TEST(StoredTree, DamagedRegistriesAreReadSafelyAndNeverGrowByLoading) {
    Cdrom rig;
    rig.insert({"ALPHA", "BETA"}, 1, "DIR");
    const std::string keyPath = rig.host("KARNOVA/KVCDRMAP.KEY");
    std::mt19937 rng(1221);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"one byte", std::string(1, '\x01')},
        {"a partial record", std::string(25, 'x')},
        {"a record and a half", std::string(39, '\0')},
        {"numbers out of step", std::string(26 * 4, '\xFF')},
        {"a thousand records", std::string(26 * 1000, '\0')},
        {"more than a thousand", std::string(26 * 1500 + 3, 'z')},
    };
    for (int k = 0; k < 300; ++k) {
        std::string r(rng() % 400, '\0');
        for (char& ch : r) ch = char(rng());
        cases.push_back({"random", r});
    }
    for (const Case& k : cases) {
        fattest::writeHostFile(keyPath, k.bytes);
        rig.tree.forget();
        const int r = rig.st.load('E');
        EXPECT_TRUE(r == 0 || r == 1) << k.what;
        EXPECT_EQ(bytesOf(keyPath), k.bytes) << k.what;
        const std::string p = rig.st.path('E', true);
        if (!p.empty()) {
            ASSERT_EQ(p.size(), std::string("C:\\KARNOVA\\KVCDRMAP.000").size()) << k.what;
            EXPECT_EQ(p.substr(0, 20), "C:\\KARNOVA\\KVCDRMAP.") << k.what;
            const std::string now = bytesOf(keyPath);
            const int d = std::stoi(p.substr(20));
            ASSERT_GE(now.size(), size_t(d + 1) * 26) << k.what;
            EXPECT_EQ(now.substr(size_t(d) * 26 + 23, 3), p.substr(20)) << k.what;
        }
    }
    // A full registry of a thousand discs gives a new disc no tree.
    std::string full(26 * 1000, '\0');
    for (int d = 0; d < 1000; ++d) full[size_t(d) * 26 + 2] = 'Q';
    fattest::writeHostFile(keyPath, full);
    EXPECT_EQ(rig.st.path('E', true), "");
    EXPECT_EQ(bytesOf(keyPath), full);
}
