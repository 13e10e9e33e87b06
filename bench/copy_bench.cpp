// Copy and move speed of the copy engine against the host's own tools, in
// one run on the same files: one large file against cp, 10,000 small files
// in 100 directories against cp -r, the same onto a FAT image against
// mcopy, and a move of them within a drive against mv. The engine is driven
// as the file window drives it: each directory is listed through find
// first/next and every file of it copied (or moved) by its DOS name.
//
// KV_BENCH_LARGE_MB sets the large file's size (default 256).
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "fileops/copy_engine.h"
#include "platform/test_machine.h"

using namespace kvbench;

namespace {

constexpr int kDirs = 100, kFilesPerDir = 100;

void writeFile(const std::string& path, size_t size, uint32_t seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = char(seed >> 16);
    }
    std::ofstream(path, std::ios::binary) << data;
}

// The tree of small files: 100 directories of 100 files, names of every
// kind (8.3 names and long ones, no two of them the same but for case),
// 200 to 8,000 bytes each.
void makeTree(const std::string& root) {
    NameMaker names(7);
    std::mt19937 rng(11);
    for (int d = 0; d < kDirs; ++d) {
        std::string dir = root + "/dir" + std::to_string(d);
        fs::create_directories(dir);
        std::set<std::string> seen;
        while (int(seen.size()) < kFilesPerDir) {
            std::string n = names.next();
            // One name per DOS spelling: on an image two names that differ
            // only in case are one name.
            std::string key = n;
            for (char& ch : key) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (!seen.insert(key).second) continue;
            writeFile(dir + "/" + n, 200 + rng() % 7800, rng());
        }
    }
}

void mountAll(kvp::TestMachine& m, const std::string& c, const std::string& e = "") {
    std::string map = "C: \"" + c + "\"";
    if (!e.empty()) map += ";E: \"" + e + "\"";
    m.mount(kvp::parseDriveMap(map));
    (void)m.selectDrive(2);
}

// The DOS names of the plain files of a directory, as the file list reads them.
std::vector<std::string> filesOf(kvp::Machine& m, const std::string& dir) {
    std::vector<std::string> out;
    kvp::FindData fd;
    for (int r = m.findFirst(dir + "\\*.*", 0x27, fd); r == 0; r = m.findNext(fd)) out.push_back(fd.name);
    return out;
}

// Copies (or moves) every file of the tree under from into the same
// directories under to, which are made first. The number of files done.
int engineTree(kvp::Machine& m, const std::string& from, const std::string& to, bool moving) {
    kv::CopyEngine engine(m);
    int done = 0;
    (void)m.makeDir(to);
    for (int d = 0; d < kDirs; ++d) {
        const std::string dir = "DIR" + std::to_string(d);
        const std::string src = from + "\\" + dir, dst = to + "\\" + dir;
        if (m.makeDir(dst) != 0) return -1;
        std::vector<std::string> files = filesOf(m, src);
        // Moved from the last: a name that leaves can give the alias
        // number it held to a later name (LETT06~2 becomes LETT06~1), never
        // to an earlier one.
        if (moving) std::reverse(files.begin(), files.end());
        for (const std::string& name : files) {
            kv::CopyRequest r;
            r.source = src + "\\" + name;
            r.destDir = dst;
            kv::CopyOutcome o = moving ? engine.move(r) : engine.copy(r);
            if (o.status != kv::CopyStatus::Done) {
                std::printf("  WARNING %s: status %d error %d\n", r.source.c_str(), int(o.status), o.dosError);
                return -1;
            }
            ++done;
        }
    }
    return done;
}

std::string fsTypeOf(const std::string& path) {
    struct statfs s {};
    if (statfs(path.c_str(), &s) != 0) return "unknown";
    switch (s.f_type) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794c7630: return "overlayfs";
    default: return "other";
    }
}

struct Row {
    const char* what;
    double engine = 0, peer = 0;
    const char* peerName;
    double goal;
};

void report(std::vector<Row>& rows, const Row& row) {
    rows.push_back(row);
    std::printf("%-44s engine %8.1f ms  %-7s %8.1f ms  ratio %.2f (goal <= %.1f)%s\n", row.what, row.engine,
                row.peerName, row.peer, row.peer > 0 ? row.engine / row.peer : 0.0, row.goal,
                row.peer > 0 && row.engine / row.peer > row.goal ? "  over the goal" : "");
}

}  // namespace

int main() {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const char* mbEnv = std::getenv("KV_BENCH_LARGE_MB");
    const long largeMb = mbEnv ? std::max(1L, std::atol(mbEnv)) : 256;
    TempDir tmp("copy");
    std::printf("copy and move, on %s (%s)\n", tmp.str().c_str(), fsTypeOf(tmp.str()).c_str());
    printRule();
    std::vector<Row> rows;
    const int reps = 3;

    // One large file.
    {
        fs::create_directories(tmp / "c/out");
        fs::create_directories(tmp / "peer");
        writeFile(tmp / "c/large.bin", size_t(largeMb) << 20, 5);
        kvp::TestMachine m;
        mountAll(m, tmp / "c");
        std::vector<double> mine, theirs;
        for (int i = 0; i < reps + 1; ++i) {
            fs::remove(tmp / "c/out/large.bin");
            fs::remove(tmp / "peer/large.bin");
            double a = timeMs([&] {
                kv::CopyEngine e(m);
                kv::CopyRequest r;
                r.source = "C:\\LARGE.BIN";
                r.destDir = "C:\\OUT";
                if (e.copy(r).status != kv::CopyStatus::Done) std::printf("  WARNING the large copy failed\n");
            });
            double b = timeCommandMs({"cp", tmp / "c/large.bin", tmp / "peer/large.bin"});
            if (i > 0) {
                mine.push_back(a);
                theirs.push_back(b);
            }
        }
        Row row{"", median(mine), median(theirs), "cp", 1.1};
        static char what[64];
        std::snprintf(what, sizeof what, "one file of %ld MB", largeMb);
        row.what = what;
        report(rows, row);
        fs::remove_all(tmp / "c");
        fs::remove_all(tmp / "peer");
    }

    // 10,000 small files in 100 directories.
    makeTree(tmp / "tree/src");
    {
        std::vector<double> mine, theirs;
        for (int i = 0; i < reps + 1; ++i) {
            fs::remove_all(tmp / "tree/out");
            fs::remove_all(tmp / "peer");
            kvp::TestMachine m;
            mountAll(m, tmp / "tree");
            int n = 0;
            double a = timeMs([&] { n = engineTree(m, "C:\\SRC", "C:\\OUT", false); });
            if (n != kDirs * kFilesPerDir) std::printf("  WARNING the engine copied %d files\n", n);
            double b = timeCommandMs({"cp", "-r", tmp / "tree/src", tmp / "peer"});
            if (i > 0) {
                mine.push_back(a);
                theirs.push_back(b);
            }
        }
        report(rows, Row{"10,000 small files in 100 directories", median(mine), median(theirs), "cp -r", 1.3});
        fs::remove_all(tmp / "tree/out");
        fs::remove_all(tmp / "peer");
    }

    // The same onto a FAT16 image.
    {
        const std::string blank = tmp / "blank.img", img = tmp / "disk.img";
        if (timeCommandMs({"mkfs.fat", "-C", "-F", "16", "-s", "4", blank, "102400"}) < 0) {
            std::printf("  mkfs.fat is missing: the image is not measured\n");
        } else {
            std::vector<double> mine, theirs;
            for (int i = 0; i < reps + 1; ++i) {
                fs::copy_file(blank, img, fs::copy_options::overwrite_existing);
                kvp::TestMachine m;
                mountAll(m, tmp / "tree", img);
                int n = 0;
                double a = timeMs([&] { n = engineTree(m, "C:\\SRC", "E:\\SRC", false); });
                if (n != kDirs * kFilesPerDir) std::printf("  WARNING the engine copied %d files\n", n);
                m.mount({});
                fs::copy_file(blank, img, fs::copy_options::overwrite_existing);
                double b = timeCommandMs({"mcopy", "-s", "-Q", "-i", img, tmp / "tree/src", "::/"});
                if (i > 0) {
                    mine.push_back(a);
                    theirs.push_back(b);
                }
            }
            report(rows, Row{"the same onto a FAT16 image", median(mine), median(theirs), "mcopy", 1.3});
        }
    }

    // A move of them within the drive, into new directories, and back.
    {
        std::vector<double> mine, theirs;
        std::vector<std::string> argv;
        for (int i = 0; i < reps + 1; ++i) {
            kvp::TestMachine m;
            mountAll(m, tmp / "tree");
            int n = 0;
            double a = timeMs([&] { n = engineTree(m, "C:\\SRC", "C:\\MOVED", true); });
            if (n != kDirs * kFilesPerDir) std::printf("  WARNING the engine moved %d files\n", n);
            fs::remove_all(tmp / "tree/src");
            fs::rename(tmp / "tree/moved", tmp / "tree/src");
            // mv of the same files into the same new directories: one mv
            // per directory, started by one shell.
            std::string script = "cd " + tmp.str() + "/tree && mkdir moved";
            for (int d = 0; d < kDirs; ++d) {
                const std::string dir = "dir" + std::to_string(d);
                script += " && mkdir moved/" + dir + " && mv -t moved/" + dir + " src/" + dir + "/*";
            }
            double b = timeCommandMs({"sh", "-c", script});
            fs::remove_all(tmp / "tree/src");
            fs::rename(tmp / "tree/moved", tmp / "tree/src");
            if (i > 0) {
                mine.push_back(a);
                theirs.push_back(b);
            }
        }
        report(rows, Row{"a move of them within the drive", median(mine), median(theirs), "mv", 1.3});
    }

    printRule();
    std::string summary;
    for (const Row& r : rows) {
        char part[160];
        std::snprintf(part, sizeof part, "%s%s %.2fx %s", summary.empty() ? "" : "; ", r.what,
                      r.peer > 0 ? r.engine / r.peer : 0.0, r.peerName);
        summary += part;
    }
    std::printf("SUMMARY copy: %s\n", summary.c_str());
    return 0;
}
