// Sorting the file list: 16,384 records by each of the eleven keys and by
// four levels at once, against GNU sort ordering a listing of the same
// records (one line per record, tab-separated fields) on the matching keys
// in the same run. Then the growth from 4,096 to 16,384 records, for every
// key and for inputs that make simple quicksorts quadratic (sorted,
// reversed, all equal, organ pipe): n log n grows 4.67 times, n^2 16 times.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "filelist/sorting.h"
#include "notes/notes.h"

namespace {

constexpr int kBig = 16384, kSmall = 4096;
constexpr int kNoted = 999;   // the most notes a directory keeps

using kv::FileRecord;
using kv::RecordComparison;
using kv::SortLevel;
using kv::SortOrder;

struct Data {
    std::vector<FileRecord> rec;
    kv::Notes notes;
};

// Distinct 8.3 names, extensions from a short list (many equal), sizes,
// dates and times with repeats, a few attributes and tags, notes on some.
Data makeData(int n, uint32_t seed) {
    Data d;
    d.notes.capacity = kNoted;
    std::mt19937 rng(seed);
    auto pick = [&rng](uint32_t k) { return uint32_t(rng() % k); };
    static const char* const exts[] = {"TXT", "DOC", "C", "H", "CPP", "", "MD", "BAK", "EXE", "JPG"};
    static const uint8_t attrs[] = {0x20, 0x20, 0x20, 0x00, 0x21, 0x22, 0x01};
    std::set<std::string> seen;
    while (int(d.rec.size()) < n) {
        std::string name;
        const uint32_t len = 1 + pick(8);
        for (uint32_t i = 0; i < len; ++i) name += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"[pick(37)];
        const char* ext = exts[pick(10)];
        if (!seen.insert(name + "." + ext).second) continue;
        FileRecord r;
        std::memcpy(r.name, name.data(), name.size());
        std::memcpy(r.name + 8, ext, std::strlen(ext));
        r.size = pick(4) == 0 ? 0 : (rng() >> pick(24));
        r.date = uint16_t((pick(30) + 16) << 9 | (1 + pick(12)) << 5 | (1 + pick(28)));
        r.time = uint16_t(pick(24) << 11 | pick(60) << 5 | pick(30));
        r.attr = attrs[pick(7)];
        r.tag = pick(8) == 0 ? uint8_t(1 + pick(3)) : uint8_t(kv::kUntagged);
        r.order = uint32_t(d.rec.size());
        d.rec.push_back(r);
        if (int(d.rec.size()) % (n / kNoted + 1) == 0 && int(d.notes.count()) < kNoted)
            kv::setNote(d.notes, kv::noteKey(r.name), "note " + std::to_string(pick(100000)));
    }
    return d;
}

RecordComparison comparisonFor(const Data& d, SortOrder order) {
    RecordComparison c;
    c.order = order;
    c.clusterSize = 4096;
    c.notes = d.notes.count() > 0;
    const kv::Notes* notes = &d.notes;
    c.noteOf = [notes](const FileRecord& r) { return kv::noteTextOf(*notes, kv::noteKey(r.name)); };
    return c;
}

// The median time of sorting a fresh copy of the records (the copy is not
// timed); ok turns false when a result is out of order.
double sortMs(const Data& d, const RecordComparison& c, int reps, bool& ok) {
    std::vector<double> times;
    for (int i = 0; i < reps + 1; ++i) {
        std::vector<FileRecord> rec = d.rec;
        const double t0 = kvbench::nowMs();
        kv::sortRecords(rec, 0, rec.size(), c);
        const double t = kvbench::nowMs() - t0;
        if (i > 0) times.push_back(t);
        for (size_t k = 1; k < rec.size(); ++k)
            if (kv::compareRecords(rec[k - 1], rec[k], c) > 0) ok = false;
    }
    return kvbench::median(times);
}

std::string field(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    return s.substr(0, s.find('\0'));
}

// One line per record: name, extension, size (0 for a directory), date,
// time, order, attribute, tag, slack percentage, note.
void writeListing(const Data& d, const std::string& path) {
    std::ofstream out(path);
    for (const FileRecord& r : d.rec) {
        const std::string* note = kv::noteTextOf(d.notes, kv::noteKey(r.name));
        out << field(r.name, 8) << '\t' << field(r.name + 8, 3) << '\t' << r.size << '\t' << r.date << '\t'
            << r.time << '\t' << r.order << '\t' << int(r.attr) << '\t' << int(r.tag) << '\t'
            << kv::slackPercent(r.size, 4096) << '\t' << (note ? *note : std::string()) << '\n';
    }
}

struct Case {
    const char* what;
    SortOrder order;
    std::vector<std::string> peerKeys;   // sort's -k options, the name tiebreak follows
};

SortOrder levels(std::initializer_list<SortLevel> l) {
    SortOrder o;
    size_t i = 0;
    for (const SortLevel& x : l) o.levels[i++] = x;
    return o;
}

std::vector<Case> cases() {
    using namespace kv;
    return {
        {"Name", levels({{kSortName, 1}}), {"-k1,1"}},
        {"Extension", levels({{kSortExtension, 1}}), {"-k2,2"}},
        {"Size", levels({{kSortSize, 1}}), {"-k3,3n"}},
        {"Date/Time", levels({{kSortDateTime, -1}}), {"-k4,4nr", "-k5,5nr"}},
        {"Disk Order", levels({{kSortDiskOrder, -1}}), {"-k6,6nr"}},
        {"Attribute", levels({{kSortAttribute, 1}}), {"-k7,7n"}},
        {"Tag", levels({{kSortTag, -1}}), {"-k8,8nr"}},
        {"Pct Slack", levels({{kSortPctSlack, 1}}), {"-k9,9n"}},
        {"Date Only", levels({{kSortDateOnly, 1}}), {"-k4,4n"}},
        {"Time Only", levels({{kSortTimeOnly, 1}}), {"-k5,5n"}},
        {"Note Content", levels({{kSortNoteContent, 1}}), {"-k10,10"}},
        {"four levels", levels({{kSortExtension, 1}, {kSortSize, -1}, {kSortDateTime, -1}, {kSortTag, 1}}),
         {"-k2,2", "-k3,3nr", "-k4,4nr", "-k5,5nr", "-k8,8n"}},
    };
}

std::vector<std::string> peerCommand(const Case& c, const std::string& listing) {
    std::vector<std::string> argv = {"sort", "-t", "\t"};
    for (const std::string& k : c.peerKeys) argv.push_back(k);
    argv.push_back("-k1,1");
    argv.push_back("-k2,2");
    argv.push_back(listing);
    return argv;
}

// Records whose sizes make a shape; names stay distinct except for "one name".
Data shaped(int n, const char* shape) {
    Data d;
    for (int i = 0; i < n; ++i) {
        FileRecord r;
        char name[16];
        std::snprintf(name, sizeof name, "F%07d", std::strcmp(shape, "one name") == 0 ? 0 : i);
        std::memcpy(r.name, name, 8);
        const std::string s = shape;
        r.size = s == "sorted" ? uint32_t(i)
                 : s == "reversed" ? uint32_t(n - i)
                 : s == "organ pipe" ? uint32_t(i < n / 2 ? i : n - i)
                 : 7;
        r.order = uint32_t(i);
        d.rec.push_back(r);
    }
    return d;
}

}  // namespace

int main() {
    setenv("LC_ALL", "C", 1);   // byte order, as the program compares
    bool ok = true;
    const Data big = makeData(kBig, 11), small = makeData(kSmall, 12);
    kvbench::TempDir dir("sort");
    const std::string listing = dir / "listing.txt";
    writeListing(big, listing);

    std::printf("Sort: %d records in memory by each key, against GNU sort on a listing of the same records\n", kBig);
    std::printf("  %-14s %10s %10s %8s %12s\n", "key", "KARNOVA", "sort(1)", "ratio", "4096->16384");
    double nameMs = 0, nameRatio = 0, fourMs = 0, fourRatio = 0, worstGrowth = 0, bestGrowth = 1e9;
    std::string worstKey;
    for (const Case& c : cases()) {
        const double t = sortMs(big, comparisonFor(big, c.order), 15, ok);
        const double ts = sortMs(small, comparisonFor(small, c.order), 31, ok);
        const double peer = kvbench::medianCommandMs(7, peerCommand(c, listing));
        const double growth = ts > 0 ? t / ts : 0;
        std::printf("  %-14s %7.2f ms %7.2f ms %7.2f x %10.2f x\n", c.what, t, peer, peer > 0 ? t / peer : 0.0, growth);
        if (peer < 0) std::printf("  WARNING: sort(1) failed for %s\n", c.what);
        if (growth > worstGrowth) {
            worstGrowth = growth;
            worstKey = c.what;
        }
        bestGrowth = std::min(bestGrowth, growth);
        if (std::strcmp(c.what, "Name") == 0) {
            nameMs = t;
            nameRatio = peer > 0 ? t / peer : 0;
        }
        if (std::strcmp(c.what, "four levels") == 0) {
            fourMs = t;
            fourRatio = peer > 0 ? t / peer : 0;
        }
    }
    std::printf("  (sort(1) includes starting the process and reading the %d-line listing)\n", kBig);
    kvbench::printRule();

    std::printf("Growth from %d to %d records by Size on inputs that break simple quicksorts\n", kSmall, kBig);
    std::printf("  (n log n: %.2f x, n^2: %.2f x)\n", 4.0 * 14 / 12, 16.0);
    double worstShape = 0;
    for (const char* shape : {"sorted", "reversed", "all equal", "organ pipe", "one name"}) {
        const Data b = shaped(kBig, shape), s = shaped(kSmall, shape);
        const SortOrder bySize = levels({{kv::kSortSize, 1}});
        const double t = sortMs(b, comparisonFor(b, bySize), 9, ok);
        const double ts = sortMs(s, comparisonFor(s, bySize), 21, ok);
        const double growth = ts > 0 ? t / ts : 0;
        worstShape = std::max(worstShape, growth);
        std::printf("  %-12s %7.2f ms at %d, %7.3f ms at %d: %6.2f x\n", shape, t, kBig, ts, kSmall, growth);
    }
    worstGrowth = std::max(worstGrowth, worstShape);
    // Between n log n and n^2: timing noise stays well below this.
    if (worstGrowth > 9) std::printf("WARNING: sorting grew %.2f times for four times the records\n", worstGrowth);
    if (!ok) std::printf("WARNING: a sort left records out of order\n");
    kvbench::printRule();
    std::printf("SUMMARY sort: %d records by name in %.2f ms = %.2fx sort(1), four levels %.2f ms = %.2fx sort(1); "
                "growth %d->%d %.2f..%.2fx over keys and shapes (n log n 4.67x)\n",
                kBig, nameMs, nameRatio, fourMs, fourRatio, kSmall, kBig, bestGrowth, worstGrowth);
    return ok ? 0 : 2;
}
