// Loading, sorting and painting directories of 1,000, 10,000 and 100,000
// files, against `ls -f` and `ls -l` on the same host directory; tagging a
// directory of 16,384 files by a spec, against `find -name` picking the same
// files.
//
// The directory is a host directory mounted as drive C: of a test machine.
// The list is loaded through the program's own enumeration (the logger's,
// which goes the DOS way on a host drive) and, for comparison, through a
// bare find first / find next loop; it is then sorted by name with the
// program's sort and the file window is painted.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "filelist/sorting.h"
#include "filelist/tagging.h"
#include "settings/settings.h"
#include "platform/drive.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "ui/screen.h"

namespace {

constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kReps = 5;

using kvbench::TempDir;

// The program's own sort at its default order (every level Name ascending).
void sortByName(kv::FileList& list) { kv::sortRecords(list.rec, 0, list.rec.size(), kv::RecordComparison{}); }

bool sortedByName(const kv::FileList& list) {
    for (int i = 1; i < list.count(); ++i)
        if (std::memcmp(list.at(i - 1).name, list.at(i).name, 11) > 0) return false;
    return true;
}

// Everything one run needs, built fresh so that no listing is cached.
struct Rig {
    kvp::TestMachine m{80, 25};
    kv::Settings s;
    kv::CriticalState crit;
    kv::DirTree tree{1000};
    kv::DiskLogger log{m, s, crit, tree};
    kv::FileList list{kv::kMostFiles};
    kv::Screen screen{m, s};
    std::string path = "C:\\";
    kv::FileWindow win{screen, s, list, path};
    bool lastFast = false;

    Rig(const std::string& host, bool bareFind) {
        s.setDefaults();
        s.applyColorFallbacks();
        crit.install(m);
        m.mountDrive(2, kvp::openHostDrive(host, {}));
        screen.initVideo();
        list.hooks.changeTo = [this](const std::string& p) {
            m.selectDrive(p[0] - 'A');
            const int r = m.changeDir(p);
            return crit.pending() ? -1 : r;
        };
        if (bareFind) {
            list.hooks.enumerate = [this](const std::string& p, uint16_t mask, const auto& add, int&) {
                return findLoop(p, mask, add);
            };
        } else {
            list.hooks.enumerate = [this](const std::string& p, uint16_t mask, const auto& add, int& error) {
                int r = log.enumerate(p, mask, 0, [&add](const uint8_t* e, int& counter) {
                    kv::DirEntryBuffer b;
                    std::memcpy(b.bytes, e, 32);
                    return add(b, counter) < 0 ? kv::EntryAnswer::Stop : kv::EntryAnswer::Taken;
                }, true);
                lastFast = log.lastWasFast;
                error = log.listError;
                return r;
            };
        }
    }

    int findLoop(const std::string& p, uint16_t mask,
                 const std::function<int(const kv::DirEntryBuffer&, int&)>& add) {
        std::string pattern = p.back() == '\\' ? p + "*.*" : p + "\\*.*";
        kvp::FindData fd;
        int counter = 0;
        uint8_t attr = uint8_t((mask & 0x37) | 0x10);
        for (int r = m.findFirst(pattern, attr, fd); r == 0; r = m.findNext(fd)) {
            kv::DirEntryBuffer b;
            uint8_t name[11];
            kv::toName11(fd.name, name);
            b.set(name, fd.attr, fd.time, fd.date, 0, fd.size);
            int res = add(b, counter);
            if (res == 0) ++counter;
            if (res < 0) break;
        }
        m.findClose(fd);
        return counter;
    }

    int load() {
        std::string spec;
        return list.load(path, spec, false, 0xFFF9);
    }
    void paint() { win.redrawWindow(false); }
};

struct Phases {
    double load = 0, sort = 0, paint = 0, total = 0;
};

Phases runOnce(const std::string& host, bool bareFind, int& count, bool& ok, bool& fast) {
    Phases p;
    double t0 = kvbench::nowMs();
    Rig rig(host, bareFind);
    count = rig.load();
    double t1 = kvbench::nowMs();
    sortByName(rig.list);
    double t2 = kvbench::nowMs();
    rig.paint();
    double t3 = kvbench::nowMs();
    p.load = t1 - t0;
    p.sort = t2 - t1;
    p.paint = t3 - t2;
    p.total = t3 - t0;
    ok = sortedByName(rig.list) && !rig.m.line(rig.win.layout.F).empty();
    fast = rig.lastFast;
    return p;
}

// One size: the report lines, and the figure for the summary.
bool benchSize(int files, std::string& summary) {
    TempDir dir("files");
    kvbench::NameMaker names{uint32_t(files)};
    std::set<std::string> made;
    while (int(made.size()) < files) {
        std::string n = names.next();
        // Two names that would map to the same DOS name are both fine (one
        // takes an alias), but a repeated host name is not a new file.
        if (made.insert(n).second && !kvbench::touch(dir / n)) {
            std::fprintf(stderr, "cannot create %s\n", (dir / n).c_str());
            return false;
        }
    }

    std::printf("File list: load + sort + paint of a directory of %d empty files\n", files);
    const int reps = files >= 100000 ? 3 : kReps;
    double ls = kvbench::medianCommandMs(reps, {"ls", "-f", dir.str()});
    double lsl = kvbench::medianCommandMs(reps, {"ls", "-l", dir.str()});

    bool allOk = true;
    double programTotal = 0;
    for (bool bare : {false, true}) {
        std::vector<double> load, sort, paint, total;
        int count = 0;
        bool fast = false;
        for (int i = 0; i < reps + 1; ++i) {
            bool ok = false;
            Phases p = runOnce(dir.str(), bare, count, ok, fast);
            allOk = allOk && ok && count == files;
            if (i == 0) continue;  // warm-up
            load.push_back(p.load);
            sort.push_back(p.sort);
            paint.push_back(p.paint);
            total.push_back(p.total);
        }
        std::printf("%s\n", bare ? "enumeration: bare find first / find next loop"
                                 : (fast ? "enumeration: the logger's (fast way)"
                                         : "enumeration: the logger's (DOS way: find first / find next)"));
        if (!bare) programTotal = kvbench::median(total);
        std::printf("  records loaded        %8d\n", count);
        std::printf("  load (fresh drive)    %8.2f ms\n", kvbench::median(load));
        std::printf("  sort by name          %8.2f ms\n", kvbench::median(sort));
        std::printf("  paint file window     %8.2f ms\n", kvbench::median(paint));
        std::printf("  total                 %8.2f ms   (median of %d)\n", kvbench::median(total), reps);
        if (ls > 0) std::printf("  ratio to ls -f        %8.2f x\n", kvbench::median(total) / ls);
        if (lsl > 0) std::printf("  ratio to ls -l        %8.2f x\n", kvbench::median(total) / lsl);
    }

    // The same listing again on a drive that has already seen the directory.
    {
        Rig rig(dir.str(), false);
        rig.load();
        double warm = kvbench::medianMs(reps, [&] {
            rig.load();
            sortByName(rig.list);
            rig.paint();
        });
        std::printf("reload on the same drive (name mapping kept)\n");
        std::printf("  load + sort + paint   %8.2f ms\n", warm);
        if (ls > 0) std::printf("  ratio to ls -f        %8.2f x\n", warm / ls);
    }
    std::printf("ls -f DIR > /dev/null   %8.2f ms   (median of %d)\n", ls, reps);
    std::printf("ls -l DIR > /dev/null   %8.2f ms   (median of %d)\n", lsl, reps);
    kvbench::printRule();
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s%d in %.1f ms = %.2fx ls -l", summary.empty() ? "" : "; ", files, programTotal,
                  lsl > 0 ? programTotal / lsl : 0.0);
    summary += buf;
    if (!allOk) std::printf("WARNING: a run did not load all %d records, sort them or paint the window\n", files);
    return allOk;
}

// Tagging by a spec ("Group"): a directory of 16,384 files with the
// extensions TXT, BAK, C and H in turn, tagged by one simple and one
// two-element spec; the list is loaded and tagged in process, find reads
// the directory and matches the same names.
bool benchTagging(std::string& summary) {
    constexpr int kFiles = 16384;
    static const char* const kExts[] = {"TXT", "BAK", "C", "H"};
    TempDir dir("tags");
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.%s", i, kExts[i % 4]);
        if (!kvbench::touch(dir / name)) return false;
    }
    struct Spec {
        const char* spec;
        std::vector<std::string> find;
        int want;
    } specs[] = {
        {"*.BAK", {"-name", "*.BAK"}, kFiles / 4},
        {"*.C:*.H", {"(", "-name", "*.C", "-o", "-name", "*.H", ")"}, kFiles / 2},
    };
    std::printf("Tagging by a spec: a directory of %d empty files\n", kFiles);
    bool ok = true;
    for (const Spec& sp : specs) {
        std::vector<std::string> argv = {"find", dir.str(), "-maxdepth", "1"};
        argv.insert(argv.end(), sp.find.begin(), sp.find.end());
        const double find = kvbench::medianCommandMs(kReps, argv);
        int tagged = 0;
        const double loadAndTag = kvbench::medianMs(kReps, [&] {
            Rig rig(dir.str(), false);
            rig.load();
            kv::tagBySpec(rig.list, sp.spec);
            tagged = rig.list.taggedCount();
        });
        Rig rig(dir.str(), false);
        rig.load();
        const double tagOnly = kvbench::medianMs(kReps, [&] {
            kv::untagAll(rig.list);
            kv::tagBySpec(rig.list, sp.spec);
        });
        ok = ok && tagged == sp.want && rig.list.taggedCount() == sp.want;
        std::printf("spec %s\n", sp.spec);
        std::printf("  files tagged          %8d\n", tagged);
        std::printf("  load + tag            %8.2f ms   (median of %d)\n", loadAndTag, kReps);
        std::printf("  tag a loaded list     %8.2f ms\n", tagOnly);
        std::printf("  find -name            %8.2f ms\n", find);
        if (find > 0) std::printf("  ratio to find         %8.2f x\n", loadAndTag / find);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s%s: load + tag %.1f ms = %.2fx find -name (tag alone %.2f ms)",
                      summary.empty() ? "" : "; ", sp.spec, loadAndTag, find > 0 ? loadAndTag / find : 0.0, tagOnly);
        summary += buf;
    }
    kvbench::printRule();
    if (!ok) std::printf("WARNING: tagging by a spec did not tag the files find picks\n");
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
    std::string summary;
    for (int files : kSizes) ok = benchSize(files, summary) && ok;
    std::printf("SUMMARY files: loaded, sorted and painted in process: %s\n", summary.c_str());
    std::string tagging;
    ok = benchTagging(tagging) && ok;
    std::printf("SUMMARY tagging %d files by a spec: %s\n", 16384, tagging.c_str());
    return ok ? 0 : 2;
}
