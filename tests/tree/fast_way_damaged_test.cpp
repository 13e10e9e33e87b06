// The fast way on damaged disks: boot records, directory entries and FAT
// entries broken on purpose, then random bytes flipped in the system areas
// of small images. Every scan must end with a sound tree, and the logger
// must still work on a good disk afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "tree_rig.h"

using treetest::Rig;
using treetest::TempDir;

namespace {

// ---------------------------------------------------------------------------
// Reading and patching an image the way the disk lays it out.

uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t((v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

struct Geo {
    uint32_t bps, spc, reserved, fats, rootEntries, fatSectors, total;
    uint32_t rootStart() const { return reserved + fats * fatSectors; }
    uint32_t dataStart() const { return rootStart() + (rootEntries * 32 + bps - 1) / bps; }
    uint32_t clusters() const { return (total - dataStart()) / spc; }
    bool fat16() const { return clusters() >= 4085; }
    uint32_t endMark() const { return fat16() ? 0xFFF8 : 0xFF8; }
    size_t clusterAt(uint32_t c) const { return size_t((c - 2) * spc + dataStart()) * bps; }
};

Geo geoOf(const std::vector<uint8_t>& img) {
    uint32_t total = get16(img, 19);
    if (total == 0) total = get16(img, 32) | get16(img, 34) << 16;
    return {get16(img, 11), img[13], get16(img, 14), img[16], get16(img, 17), get16(img, 22), total};
}

uint32_t getFat(const std::vector<uint8_t>& img, uint32_t c) {
    Geo g = geoOf(img);
    size_t base = size_t(g.reserved) * g.bps;
    if (g.fat16()) return get16(img, base + c * 2);
    uint32_t w = get16(img, base + c * 3 / 2);
    return (c & 1) ? w >> 4 : w & 0xFFF;
}

void setFat(std::vector<uint8_t>& img, uint32_t c, uint32_t v) {
    Geo g = geoOf(img);
    for (uint32_t f = 0; f < g.fats; ++f) {
        size_t base = size_t(g.reserved + f * g.fatSectors) * g.bps;
        if (g.fat16()) {
            put16(img, base + c * 2, v);
            continue;
        }
        size_t at = base + c * 3 / 2;
        uint32_t w = get16(img, at);
        w = (c & 1) ? ((w & 0x000F) | (v << 4)) : ((w & 0xF000) | (v & 0x0FFF));
        put16(img, at, w);
    }
}

std::vector<uint32_t> chainOf(const std::vector<uint8_t>& img, uint32_t c) {
    Geo g = geoOf(img);
    std::vector<uint32_t> out;
    while (c >= 2 && c < g.endMark() && out.size() < 1000) {
        out.push_back(c);
        c = getFat(img, c);
    }
    return out;
}

// Byte offsets of the 32-byte slots of a directory (cluster 0: the root).
std::vector<size_t> slotsOf(const std::vector<uint8_t>& img, uint32_t cluster) {
    Geo g = geoOf(img);
    std::vector<size_t> out;
    if (cluster == 0) {
        for (uint32_t e = 0; e < g.rootEntries; ++e) out.push_back(size_t(g.rootStart()) * g.bps + e * 32);
        return out;
    }
    for (uint32_t c : chainOf(img, cluster))
        for (uint32_t e = 0; e < g.spc * g.bps / 32; ++e) out.push_back(g.clusterAt(c) + e * 32);
    return out;
}

// "NAME.EXT" in the blank-padded 11 bytes of a directory entry.
std::string name11Of(const std::string& dotted) {
    size_t dot = dotted.find('.');
    std::string base = dotted.substr(0, dot), ext = dot == std::string::npos ? "" : dotted.substr(dot + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + ext;
}

// The slot of an entry in a directory.
size_t entryOf(const std::vector<uint8_t>& img, uint32_t dirCluster, const char* name) {
    std::string name11 = name11Of(name);
    for (size_t at : slotsOf(img, dirCluster))
        if (std::memcmp(&img[at], name11.data(), 11) == 0) return at;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

uint32_t startOf(const std::vector<uint8_t>& img, size_t entry) { return get16(img, entry + 26); }

// The start cluster of a directory given by its components ("A", "SUB").
uint32_t clusterOf(const std::vector<uint8_t>& img, std::initializer_list<const char*> path) {
    uint32_t c = 0;
    for (const char* name : path) c = startOf(img, entryOf(img, c, name));
    return c;
}

// ---------------------------------------------------------------------------
// The images, made once for the whole program.

const std::vector<std::string> kGoodTree = {
    "A:\\A", "A:\\A\\SUB", "A:\\A\\SUB\\DEEP", "A:\\A\\SUB\\DEEP\\D4", "A:\\B", "A:\\B\\X", "A:\\FRAG",
};

struct Images {
    TempDir dir;
    std::vector<uint8_t> fat12, fat16;
    bool ok = false;

    // FRAG holds more files than one cluster has entries for; its second
    // cluster is taken after the clusters of the files copied before, so
    // that its chain comes in two runs or more.
    bool make(int bits, std::vector<uint8_t>& out) {
        std::string image = dir / (bits == 12 ? "f12.img" : "f16.img");
        if (bits == 12 ? fattest::mkfs(image, "-F 12", 360).status != 0
                       : fattest::mkfs(image, "-F 16 -s 1", 4096).status != 0)
            return false;
        std::string i = " -i " + image + " ";
        if (treetest::sh("mmd" + i + "::A ::B ::FRAG ::A/SUB ::A/SUB/DEEP ::A/SUB/DEEP/D4 ::B/X") != 0) return false;
        std::string files;
        for (int k = 1; k <= 40; ++k) {
            std::string f = dir / ("F" + std::to_string(k) + ".TXT");
            std::ofstream(f) << "file " << k << "\n";
            files += " " + f;
        }
        if (treetest::sh("mcopy" + i + files + " ::FRAG/") != 0) return false;
        if (treetest::sh("mcopy" + i + dir / "F1.TXT" + " ::B/") != 0) return false;
        out = treetest::readBytes(image);
        return !out.empty();
    }
    Images() { ok = make(12, fat12) && make(16, fat16); }
    const std::vector<uint8_t>& of(int bits) const { return bits == 12 ? fat12 : fat16; }
    std::string file(int bits) const { return dir / (bits == 12 ? "f12.img" : "f16.img"); }
};

const Images& images() {
    static Images im;
    return im;
}

// ---------------------------------------------------------------------------
// What a sound tree is.

struct StatusLog : kv::ScanView {
    std::vector<std::string> statuses;
    void open(const std::string&) override {}
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void showHint(const std::string&) override {}
    void showPath(const std::string&) override {}
    void close() override {}
};

// Preorder with levels that step down by at most one, below the deepest
// level, no two siblings of one name, and a directory that repeats the start
// cluster of one of its ancestors (a loop on the disk) holds nothing.
void expectSoundTree(const kv::DirTree& t, const std::string& what) {
    ASSERT_GE(t.count(), 1) << what;
    ASSERT_LE(t.count(), t.capacity()) << what;
    EXPECT_EQ(t.level(0), 0) << what;
    std::set<std::pair<int, std::vector<uint8_t>>> siblings;
    std::vector<int> ancestors{0};   // ancestors[l]: the record of level l above i
    for (int i = 1; i < t.count(); ++i) {
        int l = t.level(i);
        ASSERT_GE(l, 1) << what << " record " << i;
        ASSERT_LE(l, t.level(i - 1) + 1) << what << " record " << i;
        ASSERT_LE(l, kv::kMaxTreeLevel) << what << " record " << i;
        ancestors.resize(size_t(l));
        int parent = ancestors.back();
        std::vector<uint8_t> name(t[i].name.begin(), t[i].name.end());
        EXPECT_TRUE(siblings.insert({parent, name}).second) << what << ": twice " << t.pathOf(i);
        uint16_t c = t[i].cluster;
        bool loops = false;
        for (int a : ancestors) loops |= a > 0 && c != 0 && t[a].cluster == c;
        if (loops && i + 1 < t.count()) {
            EXPECT_LE(t.level(i + 1), l) << what << ": a loop is entered at " << t.pathOf(i);
        }
        ancestors.push_back(i);
    }
}

// Runs the other fast operations over whatever the scan left: a listing of
// every directory by its start cluster (and of a few clusters no directory
// has), the start cluster for a listing, and a rescan of one subtree.
void exerciseTree(Rig& rig, std::mt19937& rng, const std::string& what) {
    int listed = 0;
    for (int i = 1; i < rig.tree.count() && listed < 6; ++i) {
        if (rig.tree[i].cluster == 0) continue;
        ++listed;
        int seen = 0;
        int r = rig.log.enumerate(rig.tree.pathOf(i), 0x37, rig.tree[i].cluster, [&](const uint8_t* e, int&) {
            ++seen;
            return (e[11] & 0x10) ? kv::EntryAnswer::Taken : kv::EntryAnswer::Skipped;
        }, true);
        EXPECT_GE(r, 0) << what;
        EXPECT_LE(r, seen) << what;
    }
    for (uint16_t c : {uint16_t(1), uint16_t(rng() & 0xFFFF), uint16_t(0xFFF7), uint16_t(0xFFFF)})
        rig.log.enumerate("A:\\NOWHERE", 0x37, c, {}, true);
    kv::NameLookup lookup;
    lookup.name = kv::recordNameFromDotted("A");
    lookup.record = rig.tree.count() > 1 ? 1 : -1;
    rig.log.enumerate("A:\\", 0x37, 0, {}, false, &lookup);
    if (rig.tree.count() > 1) {
        int r = 1 + int(rng() % uint32_t(rig.tree.count() - 1));
        rig.log.startClusterForListing(rig.tree.pathOf(r));
        r = std::min(r, rig.tree.count() - 1);
        rig.log.rescan(r);
        expectSoundTree(rig.tree, what + " (after a rescan)");
    }
}

// The logger and its tree work on the good disk after a damaged one (its
// bytes, or an image drive over its file when goodFile is given).
void expectRecovers(Rig& rig, const std::vector<uint8_t>& good, const std::string& what,
                    const std::string& goodFile = {}) {
    rig.log.forgetLayouts();
    rig.log.view = nullptr;
    if (goodFile.empty()) {
        rig.m.raw = good;
    } else {
        auto drive = kvp::openImageDrive(goodFile, {});
        ASSERT_TRUE(drive) << what;
        rig.m.mountDrive(0, std::move(drive));
    }
    rig.crit.clear();   // as the error box does
    rig.messages.clear();
    EXPECT_EQ(rig.log.rebuildDrive('A'), 0) << what;
    EXPECT_EQ(rig.paths(), kGoodTree) << what;
    EXPECT_TRUE(rig.messages.empty()) << what;
}

}  // namespace

TEST(DamagedDisk, TheImagesAreAsExpected) {
    const Images& im = images();
    ASSERT_TRUE(im.ok) << "mkfs.fat and mtools are needed";
    for (int bits : {12, 16}) {
        const std::vector<uint8_t>& img = im.of(bits);
        EXPECT_EQ(geoOf(img).fat16(), bits == 16);
        std::vector<uint32_t> frag = chainOf(img, clusterOf(img, {"FRAG"}));
        ASSERT_GE(frag.size(), 2u);
        int runs = 1;
        for (size_t k = 1; k < frag.size(); ++k) runs += frag[k] != frag[k - 1] + 1;
        EXPECT_GE(runs, 2) << "FRAG should be fragmented";
        Rig rig;
        rig.m.raw = img;
        ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
        EXPECT_EQ(rig.paths(), kGoodTree);
        EXPECT_TRUE(rig.messages.empty());
    }
}

namespace {

enum class Outcome {
    FastOff,      // the boot record is refused: the scan goes the DOS way at once
    Fallback,     // the fast scan fails part way and the DOS way is taken
    Tree,         // the fast scan ends with exactly `paths`
    AnyTree,      // the disk makes no sense; only the tree's soundness counts
};

struct Damage {
    const char* what;
    int bits;     // 12, 16, or 0 for both images
    std::function<void(std::vector<uint8_t>&)> apply;
    Outcome outcome;
    std::vector<std::string> paths = {};   // for Outcome::Tree
    const char* message = nullptr;         // a "Directory Error" text shown, if any
};

// Makes a directory full: its free slots hold deleted entries, so that
// nothing but its chain tells where it ends.
void fillDirectory(std::vector<uint8_t>& img, uint32_t cluster) {
    for (size_t at : slotsOf(img, cluster))
        if (img[at] == 0) img[at] = 0xE5;
}

std::vector<std::string> goodWithout(std::initializer_list<const char*> gone) {
    std::vector<std::string> out;
    for (const std::string& p : kGoodTree) {
        bool keep = true;
        for (const char* g : gone) keep &= p.rfind(g, 0) != 0;
        if (keep) out.push_back(p);
    }
    return out;
}

const std::vector<Damage>& damages() {
    static const std::vector<Damage> table = {
        // ---- the boot record ----
        {"no sector size", 0, [](auto& b) { put16(b, 11, 0); }, Outcome::FastOff},
        {"sector size 4096", 0, [](auto& b) { put16(b, 11, 4096); }, Outcome::FastOff},
        // The disk transfers 512 bytes a sector whatever the record says.
        {"sector size 64 on a disk of 512", 0, [](auto& b) { put16(b, 11, 64); }, Outcome::FastOff},
        {"sector size 256 on a disk of 512", 0, [](auto& b) { put16(b, 11, 256); }, Outcome::FastOff},
        {"sector size 1024 on a disk of 512", 0, [](auto& b) { put16(b, 11, 1024); }, Outcome::FastOff},
        {"sectors per cluster 0", 0, [](auto& b) { b[13] = 0; }, Outcome::FastOff},
        {"sectors per cluster 127", 0, [](auto& b) { b[13] = 127; }, Outcome::FastOff},
        {"sectors per cluster 3", 0, [](auto& b) { b[13] = 3; }, Outcome::AnyTree},
        {"FAT count 0", 0, [](auto& b) { b[16] = 0; }, Outcome::FastOff},
        {"FAT count 255", 0, [](auto& b) { b[16] = 255; }, Outcome::AnyTree},
        {"reserved sectors 0", 0, [](auto& b) { put16(b, 14, 0); }, Outcome::AnyTree},
        {"reserved sectors past the disk", 0, [](auto& b) { put16(b, 14, 0xFFF0); }, Outcome::FastOff},
        {"reserved sectors near the end", 0,
         [](auto& b) {
             Geo g = geoOf(b);
             put16(b, 14, g.total - (g.dataStart() - g.reserved) - 8);   // eight data sectors left
         },
         Outcome::AnyTree},
        {"root entries 0", 0, [](auto& b) { put16(b, 17, 0); }, Outcome::FastOff},
        {"root entries 65535", 0, [](auto& b) { put16(b, 17, 0xFFFF); }, Outcome::FastOff},
        {"root entries 1", 0, [](auto& b) { put16(b, 17, 1); }, Outcome::AnyTree},
        {"sectors per FAT past the disk", 0, [](auto& b) { put16(b, 22, 0xFFFF); }, Outcome::FastOff},
        {"sectors per FAT 1", 0, [](auto& b) { put16(b, 22, 1); }, Outcome::AnyTree},
        {"total sectors 11", 0, [](auto& b) { put16(b, 19, 11); }, Outcome::FastOff},
        {"16-bit total sectors beyond the image", 0, [](auto& b) { put16(b, 19, 0xFFFF); }, Outcome::AnyTree},
        {"32-bit total sectors beyond the image", 0,
         [](auto& b) {
             put16(b, 19, 0);
             put32(b, 32, 0xFFFFFFFF);
         },
         Outcome::AnyTree},
        // The boot record claims more clusters than a 16-bit FAT numbers:
        // the bad-cluster mark still breaks the chain, and a loop is still
        // found before long.
        {"huge disk with a bad cluster in a chain", 16,
         [](auto& b) {
             put16(b, 19, 0);
             put32(b, 32, 0x00FFFFFF);
             setFat(b, clusterOf(b, {"FRAG"}), 0xFFF7);
         },
         Outcome::Fallback},
        {"huge disk with a looping chain", 16,
         [](auto& b) {
             uint32_t c = clusterOf(b, {"FRAG"});
             std::vector<uint32_t> chain = chainOf(b, c);
             fillDirectory(b, c);
             put16(b, 19, 0);
             put32(b, 32, 0x00FFFFFF);
             setFat(b, chain.back(), c);
         },
         Outcome::Fallback},

        // ---- directory entries ----
        {"start cluster 0", 0, [](auto& b) { put16(b, entryOf(b, clusterOf(b, {"A"}), "SUB") + 26, 0); },
         Outcome::Fallback},
        {"start cluster 1", 0, [](auto& b) { put16(b, entryOf(b, 0, "B") + 26, 1); }, Outcome::Fallback},
        {"start cluster past the last", 0,
         [](auto& b) { put16(b, entryOf(b, 0, "FRAG") + 26, geoOf(b).clusters() + 2); }, Outcome::Fallback},
        {"start cluster 0xFFFF", 0, [](auto& b) { put16(b, entryOf(b, 0, "A") + 26, 0xFFFF); },
         Outcome::Fallback},
        {"start cluster of a file", 0,
         [](auto& b) {
             uint32_t file = startOf(b, entryOf(b, clusterOf(b, {"B"}), "F1.TXT"));
             put16(b, entryOf(b, clusterOf(b, {"B"}), "X") + 26, file);
         },
         Outcome::Tree, goodWithout({"A:\\B\\X"}), "\r X lacks a directory pointer\r and will be omitted."},
        {"a directory that holds itself", 0,
         [](auto& b) {
             uint32_t a = clusterOf(b, {"A"});
             put16(b, entryOf(b, a, "SUB") + 26, a);
         },
         Outcome::Tree, {"A:\\A", "A:\\A\\SUB", "A:\\B", "A:\\B\\X", "A:\\FRAG"}},
        {"a directory that holds its parent", 0,
         [](auto& b) {
             uint32_t a = clusterOf(b, {"A"});
             put16(b, entryOf(b, clusterOf(b, {"A", "SUB"}), "DEEP") + 26, a);
         },
         Outcome::Tree, {"A:\\A", "A:\\A\\SUB", "A:\\A\\SUB\\DEEP", "A:\\B", "A:\\B\\X", "A:\\FRAG"}},
        {"a directory that holds the top of its branch", 0,
         [](auto& b) {
             uint32_t a = clusterOf(b, {"A"});
             put16(b, entryOf(b, clusterOf(b, {"A", "SUB", "DEEP"}), "D4") + 26, a);
         },
         Outcome::Tree, kGoodTree},
        {"two directories share a cluster", 0,
         [](auto& b) { put16(b, entryOf(b, 0, "B") + 26, clusterOf(b, {"A"})); },
         Outcome::Tree, {"A:\\A", "A:\\A\\SUB", "A:\\A\\SUB\\DEEP", "A:\\A\\SUB\\DEEP\\D4", "A:\\B", "A:\\B\\SUB",
                         "A:\\B\\SUB\\DEEP", "A:\\B\\SUB\\DEEP\\D4", "A:\\FRAG"}},

        // ---- FAT entries ----
        {"bad cluster in mid-chain", 0,
         [](auto& b) {
             uint32_t c = clusterOf(b, {"FRAG"});
             setFat(b, c, geoOf(b).fat16() ? 0xFFF7 : 0xFF7);
         },
         Outcome::Fallback},
        {"reserved value in mid-chain", 0,
         [](auto& b) {
             uint32_t c = clusterOf(b, {"FRAG"});
             setFat(b, c, geoOf(b).fat16() ? 0xFFF0 : 0xFF0);
         },
         Outcome::Fallback},
        {"free cluster in mid-chain", 0, [](auto& b) { setFat(b, clusterOf(b, {"FRAG"}), 0); }, Outcome::Fallback},
        {"full directory whose chain runs back to its start", 0,
         [](auto& b) {
             uint32_t c = clusterOf(b, {"FRAG"});
             fillDirectory(b, c);
             setFat(b, chainOf(b, c).back(), c);
         },
         Outcome::Fallback},
        {"chain that runs past the FAT", 0,
         [](auto& b) { setFat(b, clusterOf(b, {"FRAG"}), geoOf(b).clusters() + 1 + 1); }, Outcome::Fallback},
        {"every FAT entry free", 0,
         [](auto& b) {
             Geo g = geoOf(b);
             std::fill(b.begin() + long(g.reserved * g.bps), b.begin() + long(g.rootStart() * g.bps), 0);
         },
         Outcome::Fallback},
    };
    return table;
}

void runDamage(const Damage& d, int bits, bool throughDrive) {
    const std::vector<uint8_t>& good = images().of(bits);
    std::vector<uint8_t> img = good;
    d.apply(img);
    std::string what = std::string(d.what) + (bits == 12 ? " (FAT12" : " (FAT16") +
                       (throughDrive ? ", image drive)" : ", raw sectors)");
    Rig rig;
    StatusLog statuses;
    rig.log.view = &statuses;
    TempDir dir;
    if (throughDrive) {
        std::string path = dir / "damaged.img";
        treetest::writeBytes(path, img);
        auto drive = kvp::openImageDrive(path, {});
        if (!drive) return;   // the drive refuses the volume: nothing to scan
        rig.m.mountDrive(0, std::move(drive));
    } else {
        rig.m.raw = img;
    }

    int r = rig.log.rebuildDrive('A');
    EXPECT_TRUE(r == 0 || r == -1) << what;
    expectSoundTree(rig.tree, what);
    for (const auto& [title, text] : rig.messages)
        EXPECT_TRUE(title == "Directory Error" || text == kv::DirTree::kCapacityMessage) << what << ": " << text;

    // The way the scan went shows in its status lines.
    const std::vector<std::string> fast = {"Just a sec..."}, fallback = {"Just a sec...", "Please wait..."},
                                   dos = {"Please wait..."};
    switch (d.outcome) {
        case Outcome::FastOff:
            if (!throughDrive) {
                EXPECT_EQ(statuses.statuses, dos) << what;
            }
            break;
        case Outcome::Fallback:
            EXPECT_EQ(statuses.statuses, fallback) << what;
            break;
        case Outcome::Tree:
            EXPECT_EQ(statuses.statuses, fast) << what;
            EXPECT_EQ(rig.paths(), d.paths) << what;
            EXPECT_EQ(rig.messages.size(), d.message ? 1u : 0u) << what;
            if (d.message && !rig.messages.empty()) {
                EXPECT_EQ(rig.messages[0].second, d.message) << what;
            }
            break;
        case Outcome::AnyTree:
            break;
    }
    std::mt19937 rng(7);
    exerciseTree(rig, rng, what);
    expectRecovers(rig, good, what, throughDrive ? images().file(bits) : std::string());
}

}  // namespace

TEST(DamagedDisk, TargetedDamageEndsTheScanCleanly) {
    ASSERT_TRUE(images().ok) << "mkfs.fat and mtools are needed";
    for (const Damage& d : damages())
        for (int bits : {12, 16})
            if (d.bits == 0 || d.bits == bits) runDamage(d, bits, false);
}

TEST(DamagedDisk, TargetedDamageThroughTheImageDrive) {
    ASSERT_TRUE(images().ok) << "mkfs.fat and mtools are needed";
    for (const Damage& d : damages())
        for (int bits : {12, 16})
            if (d.bits == 0 || d.bits == bits) runDamage(d, bits, true);
}

namespace {

// A hand-made disk whose FAT is one sector while the data area has more
// clusters than that sector has entries for: the entry of cluster 341 takes
// the last byte of the FAT and the first byte of the root directory.
std::vector<uint8_t> shortFatDisk() {
    const uint32_t total = 3 + 400;
    std::vector<uint8_t> img(size_t(total) * 512, 0);
    img[0] = 0xEB;
    img[1] = 0x3C;
    img[2] = 0x90;
    put16(img, 11, 512);
    img[13] = 1;
    put16(img, 14, 1);   // reserved
    img[16] = 1;         // one FAT
    put16(img, 17, 16);  // one root sector
    put16(img, 19, total);
    img[21] = 0xF8;
    put16(img, 22, 1);   // one FAT sector
    img[510] = 0x55;
    img[511] = 0xAA;
    auto entry = [&](size_t at, const char* name, uint16_t cluster) {
        char n11[12];
        std::snprintf(n11, sizeof n11, "%-11s", name);
        std::memcpy(&img[at], n11, 11);
        img[at + 11] = 0x10;
        put16(img, at + 26, cluster);
    };
    auto cluster = [](uint32_t c) { return size_t(c - 2 + 3) * 512; };
    setFat(img, 0, 0xFF8);
    setFat(img, 1, 0xFFF);
    // The root's first entry starts with 'E' (0x45): cluster 341's entry
    // reads 0x45? from there, no cluster of this disk.
    entry(2 * 512, "EDGE", 341);
    entry(2 * 512 + 32, "OK", 2);
    setFat(img, 2, 0xFFF);
    entry(cluster(2), ".", 2);
    entry(cluster(2) + 32, "..", 0);
    entry(cluster(341), ".", 341);
    entry(cluster(341) + 32, "..", 0);
    entry(cluster(341) + 64, "INNER", 2);
    return img;
}

}  // namespace

TEST(DamagedDisk, TwelveBitEntryAcrossTheEndOfTheFat) {
    std::vector<uint8_t> img = shortFatDisk();
    Rig rig;
    rig.m.raw = img;
    ASSERT_EQ(rig.log.setUpFastWay(0), 0);
    EXPECT_FALSE(rig.log.fast().fat16);
    // Its low byte is the FAT's last byte, its high byte the root's first.
    uint32_t value = 0;
    ASSERT_EQ(rig.log.fatEntry(341, value), 0);
    EXPECT_EQ(value, uint32_t(img[511 + 512] >> 4 | img[1024] << 4));
    // The next entry starts in the root: outside the FAT, 0.
    ASSERT_EQ(rig.log.fatEntry(342, value), 0);
    EXPECT_EQ(value, 0u);
    rig.log.releaseBuffer();

    StatusLog statuses;
    rig.log.view = &statuses;
    rig.log.rebuildDrive('A');
    expectSoundTree(rig.tree, "short FAT");
    EXPECT_EQ(statuses.statuses, (std::vector<std::string>{"Just a sec...", "Please wait..."}));

    // With the entry made an end of chain (0xFFF: the high nibble of the
    // FAT's last byte and the root's first byte) the directory is read.
    img[1024 - 1] = uint8_t(0xF0 | (img[1024 - 1] & 0x0F));
    img[1024] = 0xFF;
    rig.m.raw = img;
    rig.messages.clear();
    statuses.statuses.clear();
    rig.log.forgetLayouts();
    ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
    expectSoundTree(rig.tree, "short FAT, end of chain");
    EXPECT_EQ(statuses.statuses, (std::vector<std::string>{"Just a sec..."}));
    EXPECT_EQ(rig.paths(), (std::vector<std::string>{"A:\\OK", "A:\\\xFF" "DGE", "A:\\\xFF" "DGE\\INNER"}));
}

namespace {

// The bytes the random damage hits: the boot record's parameter block, the
// entries of the clusters in use in the FAT that is read, and the
// directories' sectors, above all the bytes that matter there (the first
// byte of a name, the attribute and the start cluster of the entries).
struct Targets {
    std::pair<size_t, size_t> boot{11, 39}, fat;     // [from, to)
    std::vector<std::pair<size_t, size_t>> dirs;
    std::vector<size_t> hot;

    explicit Targets(const std::vector<uint8_t>& img) {
        Geo g = geoOf(img);
        uint32_t last = 2;
        for (uint32_t c = 2; c <= g.clusters() + 1; ++c)
            if (getFat(img, c) != 0) last = c;
        size_t fatFrom = size_t(g.reserved) * g.bps;
        fat = {fatFrom, fatFrom + (g.fat16() ? (last + 8) * 2 : (last + 8) * 3 / 2)};
        dirs.push_back({size_t(g.rootStart()) * g.bps, size_t(g.rootStart()) * g.bps + 32 * 16});
        std::vector<std::vector<const char*>> paths = {
            {"A"}, {"A", "SUB"}, {"A", "SUB", "DEEP"}, {"A", "SUB", "DEEP", "D4"}, {"B"}, {"B", "X"}, {"FRAG"}};
        for (const auto& d : paths) {
            uint32_t c = 0;
            for (const char* name : d) c = startOf(img, entryOf(img, c, name));
            for (uint32_t k : chainOf(img, c)) dirs.push_back({g.clusterAt(k), g.clusterAt(k) + g.spc * g.bps});
        }
        for (auto [from, to] : dirs)
            for (size_t at = from; at < to; at += 32)
                if (img[at] != 0)
                    for (size_t b : {0, 11, 26, 27}) hot.push_back(at + b);
    }

    size_t pick(std::mt19937& rng) const {
        auto in = [&](std::pair<size_t, size_t> area) { return area.first + rng() % (area.second - area.first); };
        switch (rng() % 8) {
            case 0: return in(boot);
            case 1: return in(dirs[rng() % dirs.size()]);
            case 2: case 3: case 4: return in(fat);
            default: return hot[rng() % hot.size()];
        }
    }
};

}  // namespace

TEST(DamagedDisk, RandomDamageNeverBreaksTheScan) {
    const Images& im = images();
    ASSERT_TRUE(im.ok) << "mkfs.fat and mtools are needed";
    std::mt19937 rng(20240607);
    const Targets targets12(im.fat12), targets16(im.fat16);
    for (int round = 0; round < 200; ++round) {
        int bits = round % 2 ? 16 : 12;
        const std::vector<uint8_t>& good = im.of(bits);
        const Targets& targets = bits == 12 ? targets12 : targets16;
        Rig rig;
        rig.m.raw = good;
        std::string what = "round " + std::to_string(round) + " (FAT" + std::to_string(bits) + "):";
        int flips = 1 + int(rng() % 6);
        for (int k = 0; k < flips; ++k) {
            size_t at = targets.pick(rng);
            uint8_t value = rng() % 2 ? uint8_t(rig.m.raw[at] ^ (1u << (rng() % 8))) : uint8_t(rng());
            rig.m.raw[at] = value;
            what += " " + std::to_string(at) + "=" + std::to_string(value);
        }
        SCOPED_TRACE(what);
        int r = rig.log.rebuildDrive('A');
        EXPECT_TRUE(r == 0 || r == -1);
        expectSoundTree(rig.tree, what);
        exerciseTree(rig, rng, what);
        expectRecovers(rig, good, what);
        if (HasFatalFailure()) return;
    }
}

TEST(DamagedDisk, ALoopingChainIsGivenUpWithinTheSizeOfADirectory) {
    // No directory has more than 65536 entries: on a disk of 512-byte
    // clusters a chain is given up after 4096 of them, however many
    // clusters the disk has.
    ASSERT_TRUE(images().ok) << "mkfs.fat and mtools are needed";
    std::vector<uint8_t> img = images().fat16;
    uint32_t c = clusterOf(img, {"FRAG"});
    fillDirectory(img, c);
    setFat(img, chainOf(img, c).back(), c);
    Geo g = geoOf(img);
    ASSERT_GT(g.clusters(), 4096u + 64u);
    Rig rig;
    rig.m.raw = img;
    rig.log.rebuildDrive('A');
    expectSoundTree(rig.tree, "looping FRAG");
    uint64_t clustersRead = 0;
    for (auto [sector, count] : rig.m.reads)
        if (sector >= g.dataStart()) clustersRead += count / g.spc;
    EXPECT_LE(clustersRead, 4096u + 64u + 64u);
    EXPECT_GE(clustersRead, 4096u);
}

TEST(DamagedDisk, NoRecordGoesBelowTheDeepestLevel) {
    // A branch deeper than the tree holds: the scan stops at the deepest
    // level, and a rescan of a record there adds nothing below it.
    TempDir dir;
    std::string image = dir / "deep.img";
    fattest::mustMkfs(image, "-F 12", 360);
    std::string dirs, path = ":";
    for (int k = 1; k <= kv::kMaxTreeLevel + 2; ++k) {
        path += "/D";
        dirs += " :" + path;
    }
    ASSERT_EQ(treetest::sh("mmd -i " + image + dirs), 0);
    Rig rig;
    rig.m.raw = treetest::readBytes(image);
    ASSERT_EQ(rig.log.rebuildDrive('A'), 0);
    ASSERT_EQ(rig.tree.count(), kv::kMaxTreeLevel + 1);
    int last = rig.tree.count() - 1;
    EXPECT_EQ(rig.tree.level(last), kv::kMaxTreeLevel);
    EXPECT_EQ(rig.log.rescan(last), 0);
    EXPECT_EQ(rig.tree.count(), kv::kMaxTreeLevel + 1);
    expectSoundTree(rig.tree, "deep");
}

TEST(DamagedDisk, ABadClusterMarkIsNoLinkWhateverTheClusterCount) {
    // The boot record claims 70000 clusters, more than a 16-bit FAT can
    // number, and the FAT is long enough to have an entry for 0xFFF7. D's
    // chain runs into the bad-cluster mark: the chain is broken there, and
    // cluster 0xFFF7 is never read as a part of D.
    const uint32_t fatSectors = 280, rootStart = 1 + fatSectors, data = rootStart + 1;
    const uint32_t clusters = 70000;
    kv::Settings s;
    s.setDefaults();
    kv::CriticalState crit;
    treetest::SparseMachine m;
    m.total = data + clusters;
    crit.install(m);
    auto& boot = m.sector(0);
    put16(boot, 11, 512);
    boot[13] = 1;
    put16(boot, 14, 1);
    boot[16] = 1;
    put16(boot, 17, 16);
    boot[21] = 0xF8;
    put16(boot, 22, fatSectors);
    put32(boot, 32, m.total);
    auto fat = [&](uint32_t c, uint16_t v) { put16(m.sector(1 + c / 256), (c % 256) * 2, v); };
    fat(0, 0xFFF8);
    fat(1, 0xFFFF);
    fat(2, 0xFFF7);        // D: its one cluster is followed by the bad mark
    fat(3, 0xFFFF);        // D\INNER
    fat(0xFFF7, 0xFFFF);   // as though 0xFFF7 were the chain's last cluster
    auto entry = [&](uint32_t sector, size_t slot, const char* name, uint16_t cluster) {
        std::string n = name11Of(name);
        if (name[0] == '.') n = std::string(name) + std::string(11 - std::strlen(name), ' ');
        auto& b = m.sector(sector);
        std::memcpy(&b[slot * 32], n.data(), 11);
        b[slot * 32 + 11] = 0x10;
        put16(b, slot * 32 + 26, cluster);
    };
    entry(rootStart, 0, "D", 2);
    entry(data, 0, ".", 2);
    entry(data, 1, "..", 0);
    entry(data, 2, "INNER", 3);
    for (size_t k = 3; k < 16; ++k) m.sector(data)[k * 32] = 0xE5;   // D is full
    entry(data + 0xFFF5, 0, "GHOST", 3);                               // what 0xFFF7 holds
    entry(data + 1, 0, ".", 3);
    entry(data + 1, 1, "..", 2);

    kv::DirTree tree(50);
    kv::DiskLogger log(m, s, crit, tree);
    StatusLog statuses;
    log.view = &statuses;
    ASSERT_EQ(log.setUpFastWay(0), 0);
    EXPECT_TRUE(log.fast().fat16);
    log.releaseBuffer();

    log.rebuildDrive('A');
    EXPECT_EQ(statuses.statuses, (std::vector<std::string>{"Just a sec...", "Please wait..."}));
    for (int i = 1; i < tree.count(); ++i) EXPECT_NE(tree.pathOf(i), "A:\\D\\GHOST");
    expectSoundTree(tree, "70000 clusters");
}
