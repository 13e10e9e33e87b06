// The fast way on FAT images whose sectors the machine serves straight from
// the image bytes: boot record, FAT entries, runs of clusters, the full scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "system/services.h"
#include "tree_rig.h"

using treetest::Rig;
using treetest::TempDir;

namespace {

// Compared element by element, so order counts: each parent stands before its children, and
// siblings are sorted by name. BIG comes before C.D here, although the capacity test further down
// shows that C.D is met before BIG on disk. The root itself is not listed.
const std::vector<std::string> kExpectedTree = {
    "A:\\A", "A:\\A\\SUB1", "A:\\A\\SUB1\\DEEP", "A:\\B", "A:\\B\\X", "A:\\BIG", "A:\\C.D",
};

struct Geometry {
    uint32_t bps, spc, reserved, fats, rootEntries, fatSectors;
    // Everything is counted in sectors from the start of the image. With 1 reserved sector, two
    // FATs of 9 sectors and 224 root entries of 32 bytes, the root starts at sector 19 and the
    // data at 19 + 7168 / 512 = 33.
    uint32_t rootStart() const { return reserved + fats * fatSectors; }
    uint32_t dataStart() const { return rootStart() + rootEntries * 32 / bps; }
};

Geometry geometryOf(const std::vector<uint8_t>& img) {
    // FAT fields are little-endian: the low byte comes first, and the shift binds tighter than the
    // OR.
    auto w = [&](size_t at) { return uint32_t(img[at] | img[at + 1] << 8); };
    // The initializers must stay in the order of the Geometry fields. Sectors per cluster (13) and
    // the number of FATs (16) are single bytes, the others are words.
    return {w(11), img[13], w(14), img[16], w(17), w(22)};
}

// The root entry of a name (11 bytes, blank padded); its offset or 0.
size_t rootEntry(const std::vector<uint8_t>& img, const char* name11) {
    Geometry g = geometryOf(img);
    for (uint32_t e = 0; e < g.rootEntries; ++e) {
        size_t at = size_t(g.rootStart()) * g.bps + e * 32;
        // Only the name is compared, not the attribute, and the loop visits every root slot
        // without stopping at the end-of-directory mark.
        if (std::memcmp(&img[at], name11, 11) == 0) return at;
    }
    // Offset 0 can mean "not found" because the boot record lies there, so no root entry can have
    // it. Callers must check before they use the result to patch bytes.
    return 0;
}

uint16_t clusterAt(const std::vector<uint8_t>& img, size_t entry) {
    // Bytes 26 and 27 of a directory entry hold its first cluster, which is the whole number on
    // FAT12 and FAT16.
    return uint16_t(img[entry + 26] | img[entry + 27] << 8);
}

size_t clusterOffset(const std::vector<uint8_t>& img, uint32_t cluster) {
    Geometry g = geometryOf(img);
    // Data clusters are numbered from 2, so a smaller number would wrap around in the subtraction.
    // With one sector per cluster and data from sector 33, cluster 5 is sector 36, byte 18432.
    return size_t((cluster - 2) * g.spc + g.dataStart()) * g.bps;
}

void setFat12(std::vector<uint8_t>& img, uint32_t cluster, uint16_t value) {
    Geometry g = geometryOf(img);
    // Every FAT copy gets the value, so the copies stay equal whichever one is read.
    for (uint32_t f = 0; f < g.fats; ++f) {
        // An entry takes one and a half bytes: cluster 341 begins at byte 511 and cluster 342 at
        // byte 513.
        size_t at = size_t(g.reserved + f * g.fatSectors) * g.bps + cluster * 3 / 2;
        uint16_t word = uint16_t(img[at] | img[at + 1] << 8);
        // Each word shares four bits with a neighbouring entry, and these must survive. An odd
        // cluster owns the upper 12 bits, an even one the lower 12. After 340 = 0x456, byte 511
        // has 4 in its low half; writing 341 = 0x123 keeps it and gives the word 0x1234.
        word = (cluster & 1) ? uint16_t((word & 0x000F) | (value << 4)) : uint16_t((word & 0xF000) | (value & 0xFFF));
        img[at] = uint8_t(word & 0xFF);
        img[at + 1] = uint8_t(word >> 8);
    }
}

// The parameter is the FAT width in bits, 12 or 16; it selects the image that is built and the
// type the logger has to detect.
class FastWay : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(FastWay, ScansTheDiskAndReadsChainsInRuns) {
    TempDir dir;
    std::string image;
    ASSERT_TRUE(treetest::makeImage(dir, GetParam(), image));
    Rig rig;
    rig.m.raw = treetest::readBytes(image);

    ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
    // Hidden and system directories stay out with the default visible mask.
    EXPECT_EQ(rig.paths(), kExpectedTree);
    // Starts at 1 because entry 0 is the root, which has no cluster of its own on FAT12 and FAT16.
    for (int i = 1; i < rig.tree.count(); ++i) EXPECT_NE(rig.tree[i].cluster, 0) << rig.tree.pathOf(i);
    EXPECT_TRUE(rig.messages.empty());

    ASSERT_EQ(rig.log.setUpFastWay(0), 0);
    // A reference, not a copy: the lambdas below read the logger's current parameters through it.
    const kv::FastParams& f = rig.log.fast();
    EXPECT_EQ(f.fat16, GetParam() == 16);
    EXPECT_EQ(f.bytesPerCluster, 512u);

    // A's chain is fragmented: follow it through the FAT.
    auto chainOf = [&](uint32_t c) {
        std::vector<uint32_t> chain;
        // All values from this mark upwards mean end of chain, not just one of them.
        uint32_t endMark = f.fat16 ? 0xFFF8 : 0xFF8;
        // Values below 2 are no data clusters, and the limit of 100 keeps a looping FAT from
        // hanging the test.
        while (c >= 2 && c < endMark && chain.size() < 100) {
            chain.push_back(c);
            uint32_t next = 0;
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a lambda that
            // returns a value. If the call fails, next is still 0 unless it was set, which ends
            // the loop.
            EXPECT_EQ(rig.log.fatEntry(c, next), 0);
            c = next;
        }
        return chain;
    };
    auto runsOf = [](const std::vector<uint32_t>& chain) {
        int runs = chain.empty() ? 0 : 1;
        // Adds 1 wherever a cluster does not directly follow the one before: 5, 6, 9 gives 2 runs.
        for (size_t k = 1; k < chain.size(); ++k) runs += chain[k] != chain[k - 1] + 1;
        return runs;
    };
    // Looks only at reads logged since the given mark and drops those below the data area, so FAT
    // lookups made while following a chain do not count as runs.
    auto dataReads = [&](size_t from) {
        std::vector<std::pair<uint32_t, uint16_t>> out;
        for (size_t k = from; k < rig.m.reads.size(); ++k)
            if (rig.m.reads[k].first >= f.firstDataSector) out.push_back(rig.m.reads[k]);
        return out;
    };

    int a = rig.tree.indexOfPath("A:\\A");
    std::vector<uint32_t> chainA = chainOf(rig.tree[a].cluster);
    ASSERT_GE(chainA.size(), 2u);
    EXPECT_GE(runsOf(chainA), 2) << "the test image should fragment A";
    uint32_t cluster = rig.tree[a].cluster, entries = 0;
    bool end = false;
    size_t mark = rig.m.reads.size();
    // A single call has to gather the whole chain although it is fragmented: end is set at once,
    // and entries covers all its clusters.
    ASSERT_EQ(rig.log.readNextRun(cluster, end, entries), 0);
    EXPECT_TRUE(end);
    EXPECT_EQ(entries, chainA.size() * f.entriesPerCluster);
    EXPECT_EQ(int(dataReads(mark).size()), runsOf(chainA));   // one read per run

    int big = rig.tree.indexOfPath("A:\\BIG");
    std::vector<uint32_t> chainBig = chainOf(rig.tree[big].cluster);
    ASSERT_GE(chainBig.size(), 3u);
    EXPECT_EQ(runsOf(chainBig), 1);
    cluster = rig.tree[big].cluster;
    end = false;
    mark = rig.m.reads.size();
    ASSERT_EQ(rig.log.readNextRun(cluster, end, entries), 0);
    auto reads = dataReads(mark);
    ASSERT_EQ(reads.size(), 1u);
    // The second value of a logged read is its sector count. It can be compared with the number of
    // clusters because a cluster is one sector here.
    EXPECT_EQ(reads[0].second, chainBig.size());
    rig.log.releaseBuffer();

    // The fast listing of A: on-disk order, "." first, no long-name pieces.
    std::vector<std::string> names;
    int counted = rig.log.enumerate("A:\\A", 0x37, rig.tree[a].cluster,
                                    [&](const uint8_t* e, int&) {
                                        names.push_back(kv::displayName(kv::recordNameFromEntry(e)));
                                        return kv::EntryAnswer::Taken;
                                    },
                                    true);
    EXPECT_TRUE(rig.log.lastWasFast);
    EXPECT_EQ(counted, int(names.size()));
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    EXPECT_EQ(std::count(names.begin(), names.end(), "LOWER.TXT"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F20.TXT"), 1);
    // The two dots, SUB1, the twenty numbered files and LOWER.TXT.
    EXPECT_EQ(names.size(), 2u + 1u + 20u + 1u);
    EXPECT_EQ(rig.log.byteTotal, 21u * 10u + 0u);   // 21 files of 10 bytes, SUB1 and the dots 0

    // The ".." of a subdirectory's listing gives the parent's cluster.
    int sub = rig.tree.indexOfPath("A:\\A\\SUB1");
    // No callback is needed here: the parent's cluster is picked up by the listing itself and left
    // in the logger.
    rig.log.enumerate("A:\\A\\SUB1", 0x37, rig.tree[sub].cluster, {}, false);
    EXPECT_EQ(rig.log.parentCluster, rig.tree[a].cluster);
}

INSTANTIATE_TEST_SUITE_P(Fat, FastWay, ::testing::Values(12, 16));

TEST(FastWayFat, TwelveBitEntriesAcrossSectorBoundaries) {
    TempDir dir;
    std::string image = dir / "f.img";
    fattest::mustMkfs(image, "-F 12", 1440);
    std::vector<uint8_t> img = treetest::readBytes(image);
    // 341: bytes 511-512 (FAT sectors 0/1); 2730: bytes 4095-4096, whose
    // first byte is in the last sector the 4096-byte cache holds.
    const std::pair<uint32_t, uint16_t> values[] = {
        {340, 0x456}, {341, 0x123}, {342, 0x789}, {2729, 0x0F0}, {2730, 0xABC}, {2731, 0xDEF}, {2, 0x003},
    };
    // Neighbours such as 340, 341 and 342 share bytes, so this also relies on setFat12 leaving the
    // other entry's half byte alone.
    for (auto [c, v] : values) setFat12(img, c, v);
    Rig rig;
    rig.m.raw = img;
    ASSERT_EQ(rig.log.setUpFastWay(0), 0);
    EXPECT_FALSE(rig.log.fast().fat16);
    for (auto [c, v] : values) {
        uint32_t got = 0;
        EXPECT_EQ(rig.log.fatEntry(c, got), 0);
        EXPECT_EQ(got, v) << "cluster " << c;
    }
    // Entry 2730 was read from a cache that starts at its own sector.
    bool reloaded = false;
    // Byte 4095 lies in FAT sector 7, and the FAT begins at disk sector 1, so the reload must
    // start at sector 8. Its 8 sectors fill the 4096-byte cache, which then holds both bytes of
    // the entry.
    for (auto [sector, count] : rig.m.reads) reloaded |= sector == 1 + 4095 / 512 && count == 8;
    EXPECT_TRUE(reloaded);
    // An entry beyond the FAT gives 0.
    uint32_t got = 1;
    // Entry 6200 would start at byte 9300, past the 4608 bytes of a 9-sector FAT. got starts at 1
    // so that the 0 must come from the call.
    EXPECT_EQ(rig.log.fatEntry(6200, got), 0);
    EXPECT_EQ(got, 0u);
}

TEST(FastWayFat, BadBootRecordsLeaveTheFastWayOff) {
    TempDir dir;
    std::string image = dir / "f.img";
    fattest::mustMkfs(image, "-F 12", 1440);
    std::vector<uint8_t> good = treetest::readBytes(image);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"sector size 32", 11, 32},     {"sector size 100", 11, 100}, {"no sectors per cluster", 13, 0},
        {"negative sectors per cluster", 13, 0x80}, {"no FAT size", 22, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.m.raw = good;
        rig.m.raw[c.at] = c.value;
        // The case table sets only the low byte of a word. The good sector size is 0x0200, so
        // without clearing the high byte a value of 32 would read as 544.
        if (c.at == 11) rig.m.raw[12] = 0;
        if (c.at == 22) rig.m.raw[23] = 0;
        EXPECT_NE(rig.log.setUpFastWay(0), 0) << c.what;
        // A cluster size of 0 is how the parameters show that the fast way is off.
        EXPECT_EQ(rig.log.fast().bytesPerCluster, 0u) << c.what;
    }
    Rig off;
    off.m.raw = good;
    // The image is intact this time; the setting alone must keep the fast way off.
    off.s[kv::kHighSpeed] = 0;
    EXPECT_NE(off.log.setUpFastWay(0), 0);
}

TEST(FastWayFat, BrokenDirectoriesAreReported) {
    TempDir dir;
    std::string image = dir / "f.img";
    fattest::mustMkfs(image, "-F 12", 1440);
    ASSERT_EQ(treetest::sh("mmd -i " + image + " ::P ::Q ::Q/R ::S ::S/T"), 0);
    std::vector<uint8_t> img = treetest::readBytes(image);
    size_t p = rootEntry(img, "P          "), s = rootEntry(img, "S          ");
    // An offset of 0 would send the patches below through the boot record's bytes instead of a
    // directory entry.
    ASSERT_NE(p, 0u);
    ASSERT_NE(s, 0u);
    img[clusterOffset(img, clusterAt(img, p))] = 'Z';   // P's first entry is no "."
    size_t sDot = clusterOffset(img, clusterAt(img, s));
    // 0x03E7 is 999, stored low byte first.
    img[sDot + 26] = 0xE7;                                // S's "." claims cluster 999
    img[sDot + 27] = 0x03;
    Rig rig;
    rig.m.raw = img;
    ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
    // P is dropped, while S stays with its child T: a wrong number in "." is reported but does not
    // cost the directory.
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"A:\\Q", "A:\\Q\\R", "A:\\S", "A:\\S\\T"}));
    ASSERT_EQ(rig.messages.size(), 2u);
    EXPECT_EQ(rig.messages[0].first, "Directory Error");
    EXPECT_EQ(rig.messages[0].second, "\r P lacks a directory pointer\r and will be omitted.");
    EXPECT_EQ(rig.messages[1].first, "Directory Error");
    EXPECT_EQ(rig.messages[1].second, "\r Cluster ID for S is\r 999 (should be " +
                                          std::to_string(clusterAt(img, s)) + ").\r Will try to adjust.");
    EXPECT_EQ(rig.m.raw, img);   // nothing is written to the disk
}

TEST(FastWayFat, ALoopingChainEnds) {
    TempDir dir;
    std::string image = dir / "f.img";
    fattest::mustMkfs(image, "-F 12", 1440);
    ASSERT_EQ(treetest::sh("mmd -i " + image + " ::L ::L/M"), 0);
    std::vector<uint8_t> img = treetest::readBytes(image);
    uint16_t c = clusterAt(img, rootEntry(img, "L          "));
    // Without a guard the same cluster would be read again and again. The scan has to finish, and
    // M may appear only once.
    setFat12(img, c, c);   // the directory's cluster points at itself
    Rig rig;
    rig.m.raw = img;
    EXPECT_EQ(rig.log.rebuildDrive('A'), 0);
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"A:\\L", "A:\\L\\M"}));
}

TEST(FastWayFat, AFullTableStopsTheScanWithOneMessage) {
    TempDir dir;
    std::string image;
    ASSERT_TRUE(treetest::makeImage(dir, 12, image));
    // Room for four entries including the root, so the count is 4 while paths() lists three.
    Rig rig(4);
    rig.m.raw = treetest::readBytes(image);
    rig.log.rebuildDrive('A');
    EXPECT_EQ(rig.tree.count(), 4);
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0].second, kv::DirTree::kCapacityMessage);
    // The root's entries come in on-disk order: A, B, C.D fill the table.
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"A:\\A", "A:\\B", "A:\\C.D"}));
}

TEST(FastWayFat, ShownHiddenDirectoriesEnterTheTree) {
    TempDir dir;
    std::string image;
    ASSERT_TRUE(treetest::makeImage(dir, 12, image));
    Rig rig;
    rig.m.raw = treetest::readBytes(image);
    // All 16 bits set; the cast is needed because settings are signed 16-bit values.
    rig.s[kv::kVisibleAttrMask] = int16_t(0xFFFF);
    ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
    std::vector<std::string> all = rig.paths();
    std::set<std::string> got(all.begin(), all.end());
    EXPECT_TRUE(got.count("A:\\HID"));
    EXPECT_TRUE(got.count("A:\\SYS"));
}

namespace {

// A boot record's parameter block in sector 0 of a blank image of `sectors`.
std::vector<uint8_t> bootOnly(uint32_t sectors, uint32_t total, uint8_t spc, uint16_t fatSectors) {
    // The image can be much shorter than the total it declares, since the caller only sets up the
    // fast way and reads no directories. Everything but the parameter block stays zero.
    std::vector<uint8_t> img(size_t(sectors) * 512, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        img[at] = uint8_t(v & 0xFF);
        img[at + 1] = uint8_t(v >> 8);
    };
    put16(11, 512);
    img[13] = spc;
    put16(14, 1);    // reserved sectors
    img[16] = 1;     // FATs
    put16(17, 16);   // root entries: one sector
    // This field has 16 bits, so totals must stay below 65536.
    put16(19, total);
    img[21] = 0xF8;
    put16(22, fatSectors);
    return img;
}

}  // namespace

TEST(FastWayFat, TheFatTypeFollowsTheNumberOfDataClusters) {
    // Data clusters = (total - reserved - FAT - root) / sectors per cluster;
    // below 4085 the FAT has 12-bit entries, as the disk's formatter and the
    // file system itself decide it.
    struct Case {
        uint32_t total;
        uint8_t spc;
        uint16_t fatSectors;
        bool fat16;
    } cases[] = {
        {4086, 1, 12, false},   // 4072 data clusters
        {4087, 1, 12, false},   // 4073: total / sectors per cluster alone would say 16-bit
        {4098, 1, 12, false},   // 4084
        {4103, 1, 16, true},    // 4085
        {8200, 2, 16, true},    // 4091
        {8180, 2, 12, false},   // 4083
    };
    for (const Case& c : cases) {
        Rig rig;
        // 64 sectors are enough for the boot record, the largest FAT in the table (16) and the
        // root. For 8200 sectors at 2 per cluster the sum is (8200 - 1 - 16 - 1) / 2 = 4091.
        rig.m.raw = bootOnly(64, c.total, c.spc, c.fatSectors);
        ASSERT_EQ(rig.log.setUpFastWay(0), 0) << c.total;
        EXPECT_EQ(rig.log.fast().fat16, c.fat16) << c.total << "/" << int(c.spc);
    }
}

TEST(FastWayFat, ReadsPastSector65535DecideTheLargeDiskForm) {
    // A 16-bit FAT whose first FAT sector is 65530: the classic form cannot
    // reach the FAT, so the first failure switches to the large-disk form.
    treetest::SparseMachine m;
    m.total = 70000;
    // The FAT covers sectors 65530 to 65547, the root is 65548 and data starts at 65549. That
    // leaves 4451 clusters, which is over the 4085 limit and makes the FAT 16-bit.
    const uint32_t fatStart = 65530, fatSectors = 18, rootStart = fatStart + fatSectors, data = rootStart + 1;
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v & 0xFF);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto& boot = m.sector(0);
    put16(boot, 11, 512);
    boot[13] = 1;
    put16(boot, 14, fatStart);
    boot[16] = 1;
    put16(boot, 17, 16);
    boot[21] = 0xF8;
    put16(boot, 22, fatSectors);
    // 70000 does not fit the 16-bit total at offset 19, which stays 0; the 32-bit field at 32
    // holds it as 0x1170 and 1.
    put16(boot, 32, m.total & 0xFFFF);
    put16(boot, 34, m.total >> 16);
    auto& fat = m.sector(fatStart);
    // Entries 0 and 1 are reserved, so cluster 2 has its entry at byte 4.
    put16(fat, 0, 0xFFF8);
    put16(fat, 2, 0xFFFF);
    put16(fat, 4, 0xFFFF);   // cluster 2: one cluster, end of chain
    auto entry = [&](std::vector<uint8_t>& b, size_t at, const char* name11, uint16_t cluster) {
        std::copy(name11, name11 + 11, b.begin() + long(at));
        b[at + 11] = 0x10;
        put16(b, at + 26, cluster);
    };
    entry(m.sector(rootStart), 0, "DIR        ", 2);
    entry(m.sector(data), 0, ".          ", 2);
    // Cluster 0 in ".." stands for the root directory.
    entry(m.sector(data), 32, "..         ", 0);
    // INNER needs no cluster of its own, because the test lists DIR without descending.
    entry(m.sector(data), 64, "INNER      ", 0);

    kv::Settings s;
    s.setDefaults();
    kv::CriticalState crit;
    crit.install(m);
    kv::DirTree tree(50);
    kv::DiskLogger log(m, s, crit, tree);
    kv::Services services(m, s, crit, 622, 1);
    // The logger needs the services connected before the set-up below, whose choice of read method
    // is then checked on them.
    log.services = &services;
    std::vector<std::string> messages;
    tree.messageBox = [&](const std::string&, const std::string& text) { messages.push_back(text); };

    ASSERT_EQ(log.setUpFastWay(0), 0);
    EXPECT_EQ(services.absReadMethod(), kv::AbsReadMethod::Large);
    // The classic request cannot be expressed; the large-disk one read it.
    EXPECT_EQ(std::count(m.starts.begin(), m.starts.end(), fatStart), 1);
    log.releaseBuffer();

    std::vector<std::string> names;
    // Set up a second time after the release, so the listing starts from fresh parameters with the
    // large-disk form already chosen.
    ASSERT_EQ(log.setUpFastWay(0), 0);
    log.enumerate("A:\\DIR", 0x37, 2, [&](const uint8_t* e, int&) {
        names.push_back(kv::displayName(kv::recordNameFromEntry(e)));
        return kv::EntryAnswer::Taken;
    }, true);
    log.releaseBuffer();
    EXPECT_TRUE(log.lastWasFast);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "INNER"}));
    EXPECT_TRUE(messages.empty());
}
