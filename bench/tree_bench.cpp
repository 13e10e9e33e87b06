// Scanning a whole disk of 3,999 directories (the root and 3,998 below it,
// the largest tree the directory table holds) into the directory tree,
// against `find DIR -type d` on the same host tree.
//
// The DOS way runs on the host directory mounted as C:. When mkfs.fat and
// mmd are there, the same tree is also built on a FAT16 image and scanned
// both the fast way (boot record, FAT and directory sectors read directly)
// and the DOS way through the image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "settings/settings.h"
#include "platform/drive.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"

namespace {

constexpr int kCapacity = 3999;          // the largest directory table
constexpr int kDirectories = kCapacity - 1;
constexpr int kReps = 7;

using kvbench::TempDir;

// The tree's shape: 16 directories in the root, 16 in each of those, the
// rest spread over the third level; relative host paths, parents first.
std::vector<std::string> treeShape() {
    kvbench::NameMaker names(3999);
    std::vector<std::string> out, level1, level2;
    auto fresh = [&](const std::string& parent, int index) {
        // A running number keeps the names of one directory apart.
        std::string n = names.next(false);
        if (n.size() > 5 && index % 2) n += " " + std::to_string(index);
        else n = n.substr(0, 5) + std::to_string(index);
        return parent.empty() ? n : parent + "/" + n;
    };
    for (int i = 0; i < 16; ++i) level1.push_back(fresh("", i));
    for (const std::string& p : level1)
        for (int i = 0; i < 16; ++i) level2.push_back(fresh(p, i));
    out = level1;
    out.insert(out.end(), level2.begin(), level2.end());
    int left = kDirectories - int(out.size());
    for (int k = 0; k < left; ++k) out.push_back(fresh(level2[size_t(k) % level2.size()], 100 + k));
    return out;
}

struct Rig {
    kvp::TestMachine m;
    kv::Settings s;
    kv::CriticalState crit;
    kv::DirTree tree{kCapacity};
    kv::DiskLogger log{m, s, crit, tree};
    int messages = 0;

    Rig(std::unique_ptr<kvp::Drive> drive, bool highSpeed) {
        s.setDefaults();
        s[kv::kHighSpeed] = highSpeed ? 1 : 0;
        crit.install(m);
        tree.messageBox = [this](const std::string&, const std::string&) { ++messages; };
        m.mountDrive(2, std::move(drive));
    }
};

struct ScanResult {
    double ms = -1;
    int records = 0;
    bool fast = false;
    int messages = 0;
    int result = 0;
};

// Median of kReps full scans, each on a freshly mounted drive.
ScanResult scan(const std::function<std::unique_ptr<kvp::Drive>()>& open, bool highSpeed) {
    ScanResult r;
    std::vector<double> times;
    for (int i = 0; i < kReps + 1; ++i) {
        double t0 = kvbench::nowMs();
        Rig rig(open(), highSpeed);
        r.result = rig.log.rebuildDrive('C');
        double t = kvbench::nowMs() - t0;
        if (i > 0) times.push_back(t);
        r.records = rig.tree.count();
        r.fast = rig.log.absReads() > 1 && rig.tree.count() > 1 && rig.tree[1].cluster != 0;
        r.messages = rig.messages;
    }
    r.ms = kvbench::median(times);
    return r;
}

void report(const char* what, const ScanResult& r, double find) {
    std::printf("%s\n", what);
    std::printf("  directory records     %8d   (scan result %d, %d message boxes)\n", r.records, r.result,
                r.messages);
    std::printf("  full scan             %8.2f ms   (median of %d)\n", r.ms, kReps);
    if (find > 0) std::printf("  ratio to find -type d %8.2f x\n", r.ms / find);
}

bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Builds the tree on a 32 MB FAT16 image (one mmd call per level, so that
// parents exist before their children).
bool makeImage(const TempDir& dir, const std::vector<std::string>& shape, std::string& image) {
    image = dir / "disk.img";
    std::string mk = "mkfs.fat -F 16 -n BENCH -C '" + image + "' 32768 >/dev/null 2>&1";
    if (std::system(mk.c_str()) != 0) return false;
    std::vector<std::string> byLevel[3];
    for (const std::string& p : shape) {
        size_t depth = size_t(std::count(p.begin(), p.end(), '/'));
        if (depth < 3) byLevel[depth].push_back(p);
    }
    for (auto& level : byLevel) {
        // In chunks: one shell command line may not exceed 128 KB.
        for (size_t from = 0; from < level.size(); from += 400) {
            std::string cmd = "MTOOLS_SKIP_CHECK=1 mmd -i '" + image + "'";
            for (size_t k = from; k < level.size() && k < from + 400; ++k) cmd += " '::" + level[k] + "'";
            cmd += " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    TempDir dir("tree");
    std::string root = dir / "host";
    std::vector<std::string> shape = treeShape();
    kvbench::fs::create_directories(root);
    for (const std::string& p : shape) kvbench::fs::create_directory(root + "/" + p);

    std::printf("Directory tree: full scan of %d directories (root + %d)\n", kCapacity, kDirectories);
    kvbench::printRule();
    double find = kvbench::medianCommandMs(kReps, {"find", root, "-type", "d"});

    ScanResult host = scan([&] { return kvp::openHostDrive(root, {}); }, true);
    report("host directory as C: (DOS way: find first / find next)", host, find);
    bool ok = host.records == kCapacity;
    std::string fastText = "fast way on a FAT16 image: not measured";

    if (haveTool("mkfs.fat") && haveTool("mmd")) {
        std::string image;
        double made = kvbench::nowMs();
        if (makeImage(dir, shape, image)) {
            made = kvbench::nowMs() - made;
            std::printf("(FAT16 image of the same tree built in %.1f s)\n", made / 1000);
            auto open = [&] { return kvp::openImageDrive(image, {}); };
            ScanResult fast = scan(open, true);
            report(fast.fast ? "FAT16 image as C: (fast way: absolute sector reads)"
                             : "FAT16 image as C: (fast way requested, but it was not taken)",
                   fast, find);
            ScanResult dos = scan(open, false);
            report("FAT16 image as C: (DOS way through the image)", dos, find);
            ok = ok && fast.records == kCapacity && dos.records == kCapacity;
            char buf[120];
            std::snprintf(buf, sizeof buf, "fast way on a FAT16 image %.1f ms = %.2f x find", fast.ms,
                          find > 0 ? fast.ms / find : 0.0);
            fastText = buf;
        } else {
            std::printf("FAT16 image: could not be built (mkfs.fat / mmd failed); skipped\n");
        }
    } else {
        std::printf("FAT16 image: mkfs.fat or mmd not installed; skipped\n");
    }
    kvbench::printRule();
    std::printf("find DIR -type d        %8.2f ms   (median of %d)\n", find, kReps);
    std::printf("SUMMARY tree: %d directories scanned the DOS way in %.1f ms = %.2f x find -type d (%.1f ms); %s\n",
                kCapacity, host.ms, find > 0 ? host.ms / find : 0.0, find, fastText.c_str());
    if (!ok) std::printf("WARNING: a scan did not find all %d directory records\n", kCapacity);
    return ok ? 0 : 2;
}
