// The first start on a disk with no stored tree: scanning whole trees of
// 1,000, 10,000 and 100,000 directories into the directory tree, deep and
// wide, and one directory holding 10,000 subdirectories, against
// `find DIR -type d` on the same host tree in the same run.
//
// Host trees are scanned the DOS way (find first / find next through the
// host drive). When mkfs.fat and mmd are there, trees of 1,000 and 10,000
// directories are also built on FAT16 images and scanned both the fast way
// (boot record, FAT and directory sectors read directly) and the DOS way
// through the image, against `mdir -/` over the same image.
//
// Logging a host drive again: trees of 3,999 and 50,000 directories scanned
// against loading the stored tree the scan wrote, both against find.
//
// KV_BENCH_TREE_MAX (a number) leaves out the trees larger than that.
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
#include "system/services.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "tree/stored_tree.h"

namespace {

using kvbench::TempDir;

constexpr double kGoal = 1.2;

// A tree's directories as relative host paths, parents first.
struct Shape {
    std::string name;
    std::vector<std::string> dirs;
};

// Every tenth name is a long one that needs an alias.
std::string childName(const char* stem, int i) {
    return i % 10 == 3 ? "Long Name " + std::to_string(i) : stem + std::to_string(i);
}

// Chains sixteen levels deep, a hundred under each directory of the root
// (short names keep the DOS path within its limit, and a FAT16 root within
// its 512 entries).
Shape deepShape(int n) {
    Shape s{"deep (chains of 16)", {}};
    for (int chain = 0; int(s.dirs.size()) < n - 1; ++chain) {
        std::string group = "g" + std::to_string(chain / 100);
        if (chain % 100 == 0) s.dirs.push_back(group);
        std::string p = group + "/c" + std::to_string(chain % 100);
        s.dirs.push_back(p);
        for (int l = 1; l < 16 && int(s.dirs.size()) < n - 1; ++l) {
            p += "/" + std::string(1, char('a' + l));
            s.dirs.push_back(p);
        }
    }
    return s;
}

// Two levels: as many directories in the root as in each of them.
Shape wideShape(int n) {
    Shape s{"wide (two levels)", {}};
    int side = 1;
    while ((side + 1) * (side + 2) <= n - 1) ++side;
    std::vector<std::string> top;
    for (int i = 0; i < side; ++i) top.push_back(childName("w", i));
    s.dirs = top;
    for (int i = 0; int(s.dirs.size()) < n - 1; ++i)
        s.dirs.push_back(top[size_t(i % side)] + "/" + childName("e", i / side));
    return s;
}

// One directory holding all the others.
Shape flatShape(int children) {
    Shape s{"flat (one directory of " + std::to_string(children) + ")", {"all"}};
    for (int i = 0; i < children; ++i) s.dirs.push_back("all/" + childName("s", i));
    return s;
}

struct Rig {
    kvp::TestMachine m;
    kv::Settings s;
    kv::CriticalState crit;
    kv::DirTree tree;
    kv::DiskLogger log{m, s, crit, tree};
    int messages = 0;

    Rig(std::unique_ptr<kvp::Drive> drive, bool highSpeed, int capacity) : tree(capacity) {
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
};

// Median of reps full scans, each on a freshly mounted drive (nothing kept
// from the scan before), after one warm-up scan.
ScanResult scan(const std::function<std::unique_ptr<kvp::Drive>()>& open, bool highSpeed, int capacity, int reps) {
    ScanResult r;
    std::vector<double> times;
    for (int i = 0; i < reps + 1; ++i) {
        double t0 = kvbench::nowMs();
        Rig rig(open(), highSpeed, capacity);
        rig.log.rebuildDrive('C');
        double t = kvbench::nowMs() - t0;
        if (i > 0) times.push_back(t);
        r.records = rig.tree.count();
        r.fast = rig.log.absReads() > 1 && rig.tree.count() > 1 && rig.tree[1].cluster != 0;
    }
    r.ms = kvbench::median(times);
    return r;
}

bool haveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Builds the shape on a FAT16 image (one mmd call per level and chunk, so
// that parents exist before their children).
bool makeImage(const std::string& image, const Shape& shape) {
    std::string mk = "mkfs.fat -F 16 -s 4 -n BENCH -C '" + image + "' 65536 >/dev/null 2>&1";
    if (std::system(mk.c_str()) != 0) return false;
    std::vector<std::vector<std::string>> byLevel;
    for (const std::string& p : shape.dirs) {
        size_t depth = size_t(std::count(p.begin(), p.end(), '/'));
        if (byLevel.size() <= depth) byLevel.resize(depth + 1);
        byLevel[depth].push_back(p);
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

struct Figure {
    std::string what;
    double ratio = 0;
};

// A host tree as C: and the configuration directory as D:, with the
// stored trees wired as the program wires them.
struct StoreRig {
    kvp::TestMachine m;
    kv::Settings s;
    kv::CriticalState crit;
    kv::Services svc{m, s, crit, 622, 2};
    kv::DirTree tree;
    kv::DiskLogger log{m, s, crit, tree};
    kv::StoredTrees st{m, svc, s, crit, tree};

    StoreRig(const std::string& root, const std::string& conf, int capacity) : tree(capacity) {
        s.setDefaults();
        crit.install(m);
        m.mountDrive(2, kvp::openHostDrive(root, {}));
        m.mountDrive(3, kvp::openHostDrive(conf, {}));
        (void)m.selectDrive(2);
        st.configDir = "D:\\";
        log.hooks.storeTree = [this] { return st.store(); };
        log.hooks.loadStoredTree = [this](char d) { return st.load(d); };
    }
};

// Logging a host drive that was logged before: the scan (which stores the
// tree) against loading the stored tree, and find -type d over the tree.
void storedTrees(int maxDirs, std::vector<Figure>& figures, bool& ok) {
    std::printf("Logging a host drive again: scan and loading the stored tree against find DIR -type d\n");
    for (int n : {3999, 50000}) {
        if (n > maxDirs) continue;
        const Shape shape = wideShape(n);
        TempDir dir("stored");
        const std::string root = dir / "host", conf = dir / "conf";
        kvbench::fs::create_directories(root);
        kvbench::fs::create_directories(conf);
        for (const std::string& p : shape.dirs) kvbench::fs::create_directory(root + "/" + p);
        const int reps = 5;
        const double find = kvbench::medianCommandMs(reps, {"find", root, "-type", "d"});
        std::vector<double> scans, loads;
        int scanned = 0, loaded = 0;
        for (int i = 0; i < reps + 1; ++i) {
            StoreRig rig(root, conf, n + 1);
            const double t0 = kvbench::nowMs();
            rig.log.rebuildDrive('C');
            const double t1 = kvbench::nowMs();
            rig.tree.forget();
            const int r = rig.st.load('C');
            const double t2 = kvbench::nowMs();
            scanned = rig.tree.count();
            loaded = r == 0 ? rig.tree.count() : 0;
            if (i > 0) {
                scans.push_back(t1 - t0);
                loads.push_back(t2 - t1);
            }
        }
        const double scan = kvbench::median(scans), load = kvbench::median(loads);
        // How many times faster than find and than the scan loading is.
        const double vsFind = load > 0 ? find / load : 0, gain = load > 0 ? scan / load : 0;
        std::printf("%7d directories: scan and store %9.2f ms  load %8.3f ms  find %9.2f ms  "
                    "find/load %7.1f x  scan/load %7.1f x\n",
                    n, scan, load, find, vsFind, gain);
        if (scanned != n || loaded != n) {
            std::printf("WARNING: %d directories scanned, %d loaded of %d\n", scanned, loaded, n);
            ok = false;
        }
        figures.push_back({"stored " + std::to_string(n) + " find/load", vsFind});
        figures.push_back({"stored " + std::to_string(n) + " scan/load", gain});
    }
}

}  // namespace

int main() {
    const char* maxText = std::getenv("KV_BENCH_TREE_MAX");
    int maxDirs = maxText ? std::atoi(maxText) : 100000;
    std::vector<Figure> figures;
    bool ok = true;

    std::printf("Directory tree, first start: full scan against find DIR -type d (median of runs)\n");
    kvbench::printRule();
    std::vector<Shape> shapes;
    for (int n : {1000, 10000, 100000}) {
        if (n > maxDirs) continue;
        shapes.push_back(deepShape(n));
        shapes.push_back(wideShape(n));
    }
    if (10001 <= maxDirs) shapes.push_back(flatShape(10000));
    for (const Shape& shape : shapes) {
        TempDir dir("tree");
        std::string root = dir / "host";
        kvbench::fs::create_directories(root);
        for (const std::string& p : shape.dirs) kvbench::fs::create_directory(root + "/" + p);
        int n = int(shape.dirs.size()) + 1;
        int reps = n > 50000 ? 3 : 5;
        double find = kvbench::medianCommandMs(reps, {"find", root, "-type", "d"});
        ScanResult host = scan([&] { return kvp::openHostDrive(root, {}); }, true, n + 1, reps);
        double ratio = find > 0 ? host.ms / find : 0;
        std::printf("%7d directories, %-26s scan %9.2f ms  find %9.2f ms  ratio %5.2f x%s\n", n,
                    shape.name.c_str(), host.ms, find, ratio, ratio <= kGoal ? "" : "  (goal 1.2 x)");
        if (host.records != n) {
            std::printf("WARNING: the scan found %d of %d directories\n", host.records, n);
            ok = false;
        }
        figures.push_back({std::to_string(n) + " " + shape.name.substr(0, shape.name.find(' ')), ratio});
    }

    kvbench::printRule();
    if (haveTool("mkfs.fat") && haveTool("mmd") && haveTool("mdir")) {
        std::printf("FAT16 images: full scan against mdir -/ over the same image\n");
        std::vector<Shape> fatShapes;
        for (int n : {1000, 10000}) {
            if (n > maxDirs) continue;
            fatShapes.push_back(deepShape(n));
            fatShapes.push_back(wideShape(n));
        }
        if (10001 <= maxDirs) fatShapes.push_back(flatShape(10000));
        for (const Shape& shape : fatShapes) {
            TempDir dir("fat");
            std::string image = dir / "disk.img";
            if (!makeImage(image, shape)) {
                std::printf("%s: the image could not be built; skipped\n", shape.name.c_str());
                continue;
            }
            int n = int(shape.dirs.size()) + 1;
            double mdir = kvbench::medianCommandMs(5, {"env", "MTOOLS_SKIP_CHECK=1", "mdir", "-/", "-i", image, "::"});
            auto open = [&] { return kvp::openImageDrive(image, {}); };
            ScanResult fast = scan(open, true, n + 1, 5);
            ScanResult dos = scan(open, false, n + 1, 5);
            double rf = mdir > 0 ? fast.ms / mdir : 0, rd = mdir > 0 ? dos.ms / mdir : 0;
            std::printf("%7d directories, %-26s fast way %8.2f ms%s  DOS way %8.2f ms  mdir -/ %8.2f ms  "
                        "ratios %5.2f x, %5.2f x\n",
                        n, shape.name.c_str(), fast.ms, fast.fast ? "" : " (not taken)", dos.ms, mdir, rf, rd);
            if (fast.records != n || dos.records != n) {
                std::printf("WARNING: the image scans found %d and %d of %d directories\n", fast.records,
                            dos.records, n);
                ok = false;
            }
            figures.push_back({"FAT " + std::to_string(n) + " " + shape.name.substr(0, shape.name.find(' ')), rf});
        }
    } else {
        std::printf("FAT16 images: mkfs.fat, mmd or mdir not installed; skipped\n");
    }
    kvbench::printRule();
    storedTrees(maxDirs, figures, ok);
    kvbench::printRule();
    std::string summary;
    for (const Figure& f : figures) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.2fx", summary.empty() ? "" : ", ", f.what.c_str(), f.ratio);
        summary += buf;
    }
    std::printf("SUMMARY tree scan vs find -type d (FAT: fast way vs mdir -/; stored: loading the stored tree): %s\n",
                summary.c_str());
    return ok ? 0 : 2;
}
