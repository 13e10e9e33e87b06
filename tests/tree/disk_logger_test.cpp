// Scanning through the DOS layer: host directories the DOS way, FAT images
// both ways (which must agree), growing the tree to a path and the check of
// the tree against the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tree_rig.h"

using treetest::Rig;
using treetest::TempDir;
namespace fs = std::filesystem;

namespace {

// A host directory mounted as C:.
struct HostRig : Rig {
    // Tests change the host files through this member after a scan, which makes the tree in memory
    // differ from the disk.
    TempDir dir;
    explicit HostRig(int capacity = 1000) : Rig(capacity) {
        // A full scan of this layout gives 6 records: the root, A, A\B, A\B\C, D and E.F. Neither
        // .hidden nor the directory under it appears in the tree, and the counts in the tests
        // below rely on that.
        for (const char* d : {"a/b/c", "d", "e.f", ".hidden/inner"}) dir.mkdir(d);
        std::ofstream(dir / "a/file.txt") << "x";
        // Drives are numbered from zero, so 2 is C:.
        m.mountDrive(2, kvp::openHostDrive(dir.path(), {}));
        m.selectDrive(2);
    }
};

using Listing = std::vector<std::tuple<std::string, int, int, int, uint32_t>>;

// Mask 0x37 asks for read-only, hidden, system, directory and archive entries. The result is
// sorted, so that listings read in different ways compare by content and not by the order of their
// entries.
Listing listingOf(Rig& rig, const std::string& path, uint16_t cluster) {
    Listing out;
    rig.log.enumerate(path, 0x37, cluster, [&](const uint8_t* e, int&) {
        if (e[11] & 0x08) return kv::EntryAnswer::Skipped;   // the label is no file
        uint16_t time = uint16_t(e[22] | e[23] << 8), date = uint16_t(e[24] | e[25] << 8);
        // The top byte is widened before the shift: as a plain int, a value of 0x80 or more
        // shifted by 24 would run into the sign bit.
        uint32_t size = uint32_t(e[28] | e[29] << 8 | e[30] << 16) | uint32_t(e[31]) << 24;
        out.emplace_back(kv::displayName(kv::recordNameFromEntry(e)), e[11], time, date, size);
        return kv::EntryAnswer::Taken;
    }, true);
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter is the FAT width in bits, 12 or 16, handed to makeImage.
class BothWays : public ::testing::TestWithParam<int> {};

}  // namespace

TEST(DosWay, ScansAHostDirectory) {
    HostRig rig;
    std::string current = "C:\\";
    // The path goes in by reference and may be changed by the call. The root outlives any scan, so
    // it must come back as it was.
    ASSERT_EQ(rig.log.rebuild(current), 0);
    EXPECT_EQ(current, "C:\\");
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\D", "C:\\E.F"}));
    for (int i = 0; i < rig.tree.count(); ++i) EXPECT_EQ(rig.tree[i].cluster, 0);
    // Host drives answer no absolute reads: listings go the DOS way.
    std::vector<std::string> names;
    rig.log.enumerate("C:\\A", 0x37, 0, [&](const uint8_t* e, int&) {
        names.push_back(kv::displayName(kv::recordNameFromEntry(e)));
        return kv::EntryAnswer::Taken;
    }, false);
    EXPECT_FALSE(rig.log.lastWasFast);
    // Only presence is tested, so neither the order nor the other entries of the listing matter.
    EXPECT_NE(std::find(names.begin(), names.end(), "FILE.TXT"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "B"), names.end());
    EXPECT_EQ(rig.log.startClusterForListing("C:\\A"), 0);
}

TEST(DosWay, ResumeCheckEndsTheScanWithTheRecordsFound) {
    HostRig rig;
    int calls = 0;
    // The hook is asked once per directory and a nonzero answer stops the scan. At the third call
    // the root, A and A\B are in the table, while C, D and E.F are not yet, which also shows that
    // the scan goes depth first.
    rig.log.hooks.resumeCheck = [&] { return ++calls == 3 ? 1 : 0; };
    EXPECT_EQ(rig.log.rebuildDrive('C'), -1);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\A", "C:\\A\\B"}));

    // Answering "resume" every time lets the scan finish.
    calls = 0;
    rig.log.hooks.resumeCheck = [&] { ++calls; return 0; };
    EXPECT_EQ(rig.log.rebuildDrive('C'), 0);
    EXPECT_EQ(rig.tree.count(), 6);
    EXPECT_EQ(calls, 6);   // once per directory
}

TEST(DosWay, EscTypedAheadInterrupts) {
    HostRig rig;
    // A key as the BIOS delivers it: scan code 01 in the high byte, character 1B (Esc) in the low
    // byte.
    rig.m.typeAhead(0x011B);
    EXPECT_EQ(rig.log.rebuildDrive('C'), -1);
    // The root record is there before any directory is read, so an interrupted scan still leaves
    // one record.
    EXPECT_EQ(rig.tree.count(), 1);
}

TEST(DosWay, RescanSubtreeAndStore) {
    HostRig rig;
    int stores = 0;
    rig.log.hooks.storeTree = [&] { ++stores; return 0; };
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    // B and C vanish and N1\N2 appears, all below A, so rescanning A alone must be enough to bring
    // the table up to date while D and E.F keep their places.
    fs::remove_all(rig.dir / "a/b");
    fs::create_directories(rig.dir / "a/n1/n2");
    int a = rig.tree.indexOfPath("C:\\A");
    EXPECT_EQ(rig.log.rescan(a), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\A", "C:\\A\\N1", "C:\\A\\N1\\N2", "C:\\D", "C:\\E.F"}));
    // One store comes from the full scan and one from the rescan.
    EXPECT_EQ(stores, 2);
}

TEST(GrowToPath, WithoutValidationAddsTheMissingComponents) {
    Rig rig;
    // With validation off the missing records are made from the path text. Only the root and A
    // exist before the call, so B and C come from the string.
    rig.s[kv::kValidateTree] = 0;
    rig.tree.reset('C');
    rig.tree.insertChild(0, kv::recordNameFromDotted("A"), 0);
    int idx = rig.log.growToPath("C:\\A\\B\\C");
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"}));
    EXPECT_EQ(rig.tree.pathOf(idx), "C:\\A\\B\\C");
    EXPECT_TRUE(rig.tree.changed);
    // A path already in the tree just gives its index: the root is 0, A is 1, B is 2. Lower case
    // and a trailing backslash make no difference.
    EXPECT_EQ(rig.log.growToPath("C:\\A"), 1);
    EXPECT_EQ(rig.log.growToPath("c:\\a\\b\\"), 2);
    // A hidden record gives its visible parent.
    rig.tree[3].setFlag(kv::kHideBit, true);
    EXPECT_EQ(rig.log.growToPath("C:\\A\\B\\C"), 2);
}

TEST(GrowToPath, WithValidationRescansTheFirstComponent) {
    HostRig rig;
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    fs::create_directories(rig.dir / "a/b/new/deeper");
    // The variable is a list of drive letters in either case, so "xc" includes C.
    rig.m.env["KVVALTREE"] = "xc";
    int idx = rig.log.growToPath("C:\\A\\B\\NEW");
    EXPECT_EQ(rig.tree.pathOf(idx), "C:\\A\\B\\NEW");
    EXPECT_TRUE(rig.log.grewByRescan);
    // DEEPER was not part of the requested path, so finding it shows that the disk was read.
    // indexOfPath gives count() for an unknown path, hence the comparison.
    EXPECT_LT(rig.tree.indexOfPath("C:\\A\\B\\NEW\\DEEPER"), rig.tree.count());

    // KVVALTREE without the drive turns validation off even with the setting on.
    rig.m.env["KVVALTREE"] = "D";
    EXPECT_FALSE(rig.log.validates('C'));
    rig.m.env.erase("KVVALTREE");
    EXPECT_TRUE(rig.log.validates('C'));
    rig.s[kv::kValidateTree] = 0;
    EXPECT_FALSE(rig.log.validates('C'));
}

TEST(GrowToPath, AnotherDriveIsLoggedFirst) {
    HostRig rig;
    rig.s[kv::kValidateTree] = 0;
    rig.tree.reset('D');
    int loads = 0;
    // A result of -1 means that no stored tree was loaded, so the drive has to be scanned. The
    // count of 6 below shows a whole scan, not just records for A and B.
    rig.log.hooks.loadStoredTree = [&](char) { ++loads; return -1; };
    int idx = rig.log.growToPath("C:\\A\\B");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(rig.tree.drive(), 'C');
    EXPECT_EQ(rig.tree.pathOf(idx), "C:\\A\\B");
    EXPECT_EQ(rig.tree.count(), 6);
}

TEST(ValidateOnEntry, SmallTreesAreRebuiltWithoutAsking) {
    for (int extra : {0, 4, 5}) {   // 6 records, 10, then 11
        HostRig rig;
        // Each extra directory adds one record below the root, giving totals of 6, 10 and 11 to
        // test both sides of the limit.
        for (int k = 0; k < extra; ++k) fs::create_directories(rig.dir / ("x" + std::to_string(k)));
        ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
        ASSERT_EQ(rig.tree.count(), 6 + extra);
        int asked = 0;
        rig.log.hooks.ask = [&](const std::string&, const std::string& text, const std::string& keys) {
            ++asked;
            EXPECT_EQ(text, "\r Directory tree is not current.\r Rebuild the tree? (Y/N)");
            EXPECT_EQ(keys, "YN\x1b");
            return int('Y');
        };
        // The file list still shows D, which has gone; G came new.
        fs::remove_all(rig.dir / "d");
        fs::create_directories(rig.dir / "g");
        std::string current = "C:\\";
        int highlight = 0;
        kv::ValidateRequest req;
        req.currentPath = &current;
        req.highlight = &highlight;
        for (const char* n : {"D", "A", "E.F"}) req.files.push_back({kv::recordNameFromDotted(n), 0x10});
        req.directories = 3;
        rig.log.validateOnEntry(req);
        // Trees of 6 and 10 records are rebuilt silently; with 11 the question comes, exactly
        // once, and the hook answers Y. The result must be the same in all three cases.
        EXPECT_EQ(asked, extra < 5 ? 0 : 1) << rig.tree.count();
        EXPECT_EQ(rig.tree.indexOfPath("C:\\D"), rig.tree.count()) << "rebuilt";
        EXPECT_LT(rig.tree.indexOfPath("C:\\G"), rig.tree.count());
        EXPECT_EQ(highlight, 0);
        EXPECT_FALSE(rig.log.grewByRescan);
    }
}

TEST(ValidateOnEntry, AVanishedCurrentDirectoryResetsToTheRoot) {
    HostRig rig;
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    fs::remove_all(rig.dir / "a");
    std::string current = "C:\\A\\B";
    // The highlight starts away from 0 so that its reset can be seen.
    int highlight = 2, reloads = 0;
    kv::ValidateRequest req;
    req.currentPath = &current;
    req.highlight = &highlight;
    req.reloadFileList = [&] { ++reloads; };
    rig.log.validateOnEntry(req);
    EXPECT_EQ(current, "C:\\");
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(highlight, 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\D", "C:\\E.F"}));
}

TEST_P(BothWays, FastAndDosWaysAgree) {
    TempDir dir;
    std::string image;
    ASSERT_TRUE(treetest::makeImage(dir, GetParam(), image));
    Rig fast, dos;
    // Each rig gets its own drive object over the same image file, so the two scans share no drive
    // state.
    auto driveFast = kvp::openImageDrive(image, {});
    if (!driveFast) GTEST_SKIP() << "FAT image drives are not available";
    fast.m.mountDrive(0, std::move(driveFast));
    dos.m.mountDrive(0, kvp::openImageDrive(image, {}));
    // Turning this setting off forces the second rig to go through DOS calls.
    dos.s[kv::kHighSpeed] = 0;

    ASSERT_EQ(fast.log.rebuildDrive('A'), 0);
    ASSERT_EQ(dos.log.rebuildDrive('A'), 0);
    EXPECT_EQ(fast.paths(), (std::vector<std::string>{"A:\\A", "A:\\A\\SUB1", "A:\\A\\SUB1\\DEEP", "A:\\B",
                                                      "A:\\B\\X", "A:\\BIG", "A:\\C.D"}));
    EXPECT_EQ(dos.paths(), fast.paths());
    for (int i = 0; i < fast.tree.count(); ++i) {
        std::string path = fast.tree.pathOf(i);
        EXPECT_EQ(dos.tree.level(i), fast.tree.level(i));
        // DOS searches report no start clusters, so these records keep 0. On the fast side only
        // the root has 0, as it lies outside the numbered clusters.
        EXPECT_EQ(dos.tree[i].cluster, 0);
        if (i > 0) {
            EXPECT_NE(fast.tree[i].cluster, 0) << path;
        }
        uint16_t cluster = fast.log.startClusterForListing(path);
        EXPECT_EQ(cluster, fast.tree[i].cluster) << path;
        Listing viaFat = listingOf(fast, path, cluster);
        EXPECT_TRUE(fast.log.lastWasFast) << path;
        Listing viaDos = listingOf(dos, path, 0);
        EXPECT_FALSE(dos.log.lastWasFast);
        EXPECT_EQ(viaFat, viaDos) << path;
        // Two empty listings would be equal as well, so the agreement above counts only if
        // something was listed.
        EXPECT_FALSE(viaFat.empty()) << path;
    }

    // A name lookup passes one entry on and gives its cluster to a record.
    int b = fast.tree.indexOfPath("A:\\B");
    uint16_t want = fast.tree[b].cluster;
    // Clearing the cluster first means that the value checked at the end can only have come from
    // the lookup.
    fast.tree[b].cluster = 0;
    kv::NameLookup lookup{kv::recordNameFromDotted("B"), b};
    int seen = fast.log.enumerate(
        "A:\\", 0x37, 0, [](const uint8_t*, int&) { return kv::EntryAnswer::Taken; }, true, &lookup);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(fast.tree[b].cluster, want);
}

INSTANTIATE_TEST_SUITE_P(Fat, BothWays, ::testing::Values(12, 16));

TEST(DosWay, APendingCriticalErrorKeepsTheTreeUnstored) {
    HostRig rig;
    int stores = 0;
    rig.log.hooks.storeTree = [&] { ++stores; return 0; };
    // The hook answers "resume", so the -1 below comes from the recorded error and not from a
    // request to stop.
    rig.log.hooks.resumeCheck = [&] {
        kvp::CriticalEvent e;
        e.code = kvp::kCritReadFault;
        e.drive = 2;
        rig.crit.record(e);
        return 0;
    };
    EXPECT_EQ(rig.log.rebuildDrive('C'), -1);
    EXPECT_EQ(stores, 0);
    EXPECT_EQ(rig.tree.count(), 6);   // laid out all the same
    EXPECT_EQ(rig.tree[rig.tree.indexOfPath("C:\\D")].row(), 1);   // A, B, C share row 0
}

namespace {

// The records of a tree as (level, name, cluster) in table order.
std::vector<std::tuple<int, std::string, int>> recordsOf(const kv::DirTree& t) {
    std::vector<std::tuple<int, std::string, int>> out;
    // In preorder the levels alone fix each record's parent, so equal lists mean equal trees.
    for (int i = 0; i < t.count(); ++i) out.emplace_back(t.level(i), kv::displayName(t[i].name), t[i].cluster);
    return out;
}

}  // namespace

TEST(DosWay, DirectoryLinksAreLeavesTheScanNeverEnters) {
    TempDir outer;
    fs::create_directories(fs::path(outer.path()) / "drive/home/sub/deep");
    fs::create_directories(fs::path(outer.path()) / "outside/far");
    fs::path home = fs::path(outer.path()) / "drive/home";
    // The four links cover a circle back to the drive's own root, a climb above it (sub/up leads
    // to "drive"), the host's root and a directory beside the drive. Following any of them would
    // repeat the tree or leave the drive.
    fs::create_directory_symlink(".", home / "loop");
    fs::create_directory_symlink("../..", home / "sub/up");
    fs::create_directory_symlink("/", home / "out");
    fs::create_directory_symlink(fs::path(outer.path()) / "outside", home / "away");
    Rig rig;
    rig.m.mountDrive(2, kvp::openHostDrive(home.string(), {}));
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    // The scan stays inside the drive: each link is a leaf of the tree.
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"C:\\AWAY", "C:\\LOOP", "C:\\OUT", "C:\\SUB", "C:\\SUB\\DEEP",
                                                     "C:\\SUB\\UP"}));
    // Rescanning a link's record reads nothing behind it.
    int away = rig.tree.indexOfPath("C:\\AWAY");
    ASSERT_EQ(rig.log.rescan(away), 0);
    // A subtree that ends at the next record consists of the link's record alone.
    EXPECT_EQ(rig.tree.subtreeEnd(away), away + 1);
    // The listing shows the links as directories, and each can be entered.
    std::vector<std::string> root;
    kvp::FindData fd;
    for (int r = rig.m.findFirst("C:\\*.*", 0x37, fd); r == 0; r = rig.m.findNext(fd))
        if (fd.attr & kvp::kAttrDirectory) root.push_back(fd.name);
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (std::vector<std::string>{"AWAY", "LOOP", "OUT", "SUB"}));
    for (const char* dir : {"C:\\LOOP\\SUB", "C:\\SUB\\UP", "C:\\OUT", "C:\\AWAY\\FAR"}) {
        EXPECT_EQ(rig.m.changeDir(dir), 0) << dir;
        ASSERT_EQ(rig.m.findFirst(std::string(dir) + "\\*.*", 0x37, fd), 0) << dir;
        // The search was not run to its end, so it is closed by hand.
        rig.m.findClose(fd);
    }
    // Growing the tree to a path through a link keeps that path.
    rig.s[kv::kValidateTree] = 0;
    // A scan puts nothing below LOOP, so the records for SUB and DEEP under it have to be made
    // from the path.
    int k = rig.log.growToPath("C:\\LOOP\\SUB\\DEEP");
    EXPECT_EQ(rig.tree.pathOf(k), "C:\\LOOP\\SUB\\DEEP");
}

TEST(DosWay, WideAndDeepTreesComeOutSortedAndWhole) {
    TempDir dir;
    // One directory with many subdirectories whose host order is not the
    // DOS order, and a deep chain.
    for (int i = 0; i < 600; ++i) fs::create_directories(fs::path(dir.path()) / "wide" / ("n" + std::to_string(i * 7919 % 600)));
    fs::create_directories(fs::path(dir.path()) / "wide" / "n5" / "x" / "y");
    fs::path deep = fs::path(dir.path()) / "deep";
    for (int i = 0; i < 12; ++i) deep /= "l" + std::to_string(i);
    fs::create_directories(deep);
    Rig rig(2000);
    rig.m.mountDrive(2, kvp::openHostDrive(dir.path(), {}));
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    // The root, WIDE, its 600 children, X and Y under N5, DEEP and its chain of 12 make 617. The
    // factor 7919 shares no divisor with 600, so the products modulo 600 give 600 different names.
    EXPECT_EQ(rig.tree.count(), 1 + 1 + 600 + 2 + 1 + 12);
    // Preorder with siblings in record-name order, as inserting each one would give.
    kv::DirTree expected(2000);
    expected.reset('C');
    for (int i = 1; i < rig.tree.count(); ++i) {
        std::string p = rig.tree.pathOf(i);
        size_t cut = p.rfind('\\');
        // The parent of "C:\WIDE" has its cut at 2 and must keep the backslash, giving "C:\";
        // "C:\WIDE\N5" is cut at 7 and gives "C:\WIDE".
        int parent = expected.indexOfPath(cut == 2 ? p.substr(0, 3) : p.substr(0, cut));
        // In preorder a parent comes before its children, so it must already have been inserted
        // here.
        ASSERT_LT(parent, expected.count()) << p;
        expected.insertChild(parent, rig.tree[i].name, 0);
    }
    EXPECT_EQ(recordsOf(rig.tree), recordsOf(expected));
    // A rescan in the middle of the table gives the same table back.
    auto whole = recordsOf(rig.tree);
    // This index stays good across the rescan of N5, because WIDE comes before N5 in the table.
    int wide = rig.tree.indexOfPath("C:\\WIDE");
    ASSERT_EQ(rig.log.rescan(rig.tree.indexOfPath("C:\\WIDE\\N5")), 0);
    ASSERT_EQ(rig.log.rescan(wide), 0);
    EXPECT_EQ(recordsOf(rig.tree), whole);
}
