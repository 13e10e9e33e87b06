// Random file work on images of many layouts (sector sizes, cluster sizes,
// root sizes, one or two FATs): positioned writes past the end, lengths
// set up and down, two handles on one file, renames across directories.
// After every step fsck.fat must find the image clean; at the end the
// drive and mtools must both show exactly the expected contents.
#include <map>
#include <set>

#include "support/fat_images.h"

using namespace fattest;

namespace {

struct Layout {
    const char* name;
    const char* mkfs;     // options
    unsigned kilobytes;
};

const Layout kLayouts[] = {
    {"Fat12Root16OneFat", "-F 12 -S 512 -s 1 -r 16 -f 1", 1440},
    {"Fat12Sector1024", "-F 12 -S 1024 -s 1", 1440},
    {"Fat12Sector4096", "-F 12 -S 4096 -s 1", 8000},
    // A root that ends inside a sector is read wrongly by mtools: 128 entries fill two.
    {"Fat12Sector2048Cluster2", "-F 12 -S 2048 -s 2 -f 1 -r 128", 2880},
    {"Fat12Cluster8", "-F 12 -S 512 -s 8", 1440},
    {"Fat16Root32", "-F 16 -S 512 -s 1 -r 32", 8192},
    {"Fat16Sector2048OneFat", "-F 16 -S 2048 -s 1 -f 1", 32768},
    {"Fat16Sector4096", "-F 16 -S 4096 -s 1", 65536},
    {"Fat32Sector512", "-F 32 -S 512 -s 1", 65536},
    {"Fat32Sector4096OneFat", "-F 32 -S 4096 -s 1 -f 1", 300000},
    {"Fat32Sector1024Cluster2", "-F 32 -S 1024 -s 2", 300000},
};

class FatLayouts : public ::testing::TestWithParam<Layout> {
protected:
    TempDir dir;
};

std::string layoutName(const ::testing::TestParamInfo<Layout>& i) { return i.param.name; }

// Writes data at pos through a handle (a position past the end leaves zeros
// between); the model file follows.
void writeAt(kvp::DriveFile& f, std::string& model, uint64_t pos, const std::string& data, const std::string& at) {
    int64_t p;
    ASSERT_EQ(f.seek(int64_t(pos), 0, p), 0) << at;
    uint32_t done = 0;
    ASSERT_EQ(f.write(data.data(), uint32_t(data.size()), done), 0) << at;
    ASSERT_EQ(done, data.size()) << at;
    if (model.size() < pos) model.resize(pos, '\0');
    model.replace(pos, std::min(data.size(), model.size() - pos), data);
}

std::string readAll(kvp::DriveFile& f, const std::string& at) {
    int64_t p;
    EXPECT_EQ(f.seek(0, 0, p), 0) << at;
    std::string out;
    char buf[5000];
    for (;;) {
        uint32_t done = 0;
        EXPECT_EQ(f.read(buf, sizeof buf, done), 0) << at;
        if (done == 0) break;
        out.append(buf, done);
    }
    return out;
}

TEST_P(FatLayouts, RandomWorkKeepsTheImageCleanAndTheContentsExact) {
    const Layout& L = GetParam();
    Image img{dir / "v.img", Kind::Disk16};
    mustMkfs(img.file, L.mkfs, L.kilobytes);
    auto d = open(img);
    ASSERT_TRUE(d);
    kvp::DiskFree df;
    ASSERT_EQ(d->freeSpace(df), 0);
    const uint64_t cb = uint64_t(df.sectorsPerCluster) * df.bytesPerSector;

    std::set<std::string> dirs{"", "D1", "D1\\D2", "D3"};
    ASSERT_EQ(d->makeDir("D1"), 0);
    ASSERT_EQ(d->makeDir("D1\\D2"), 0);
    ASSERT_EQ(d->makeDir("D3"), 0);
    std::map<std::string, std::string> files;
    const char* names[] = {"A.DAT", "B", "C.TXT", "LONGER.BIN"};
    Rng rng(0x5eed + L.kilobytes);
    auto randomPath = [&]() {
        std::vector<std::string> ds(dirs.begin(), dirs.end());
        std::string dd = ds[rng.below(ds.size())];
        std::string n = names[rng.below(4)];
        return dd.empty() ? n : dd + "\\" + n;
    };
    auto someFile = [&]() {
        if (files.empty()) return randomPath();
        auto it = files.begin();
        std::advance(it, long(rng.below(files.size())));
        return it->first;
    };
    // Sizes in clusters so that every layout crosses cluster boundaries.
    auto randomSize = [&]() { return size_t(rng.below(size_t(cb) * 5 + 3)); };

    for (int step = 0; step < 120; ++step) {
        std::string at = "step " + std::to_string(step);
        int op = int(rng.below(7));
        if (op == 0 || files.empty()) {
            std::string p = randomPath();
            at += ": create " + p;
            std::string data = pattern(randomSize(), unsigned(step));
            ASSERT_EQ(putFile(*d, p, data), 0) << at;
            files[p] = data;
        } else if (op == 1) {
            // Positioned write, past the end some of the time.
            std::string p = someFile();
            std::string& m = files[p];
            uint64_t pos = rng.below(m.size() + size_t(cb) * 3 + 2);
            at += ": write " + p + " at " + std::to_string(pos);
            std::unique_ptr<kvp::DriveFile> f;
            ASSERT_EQ(d->open(p, 2, f), 0) << at;
            writeAt(*f, m, pos, pattern(rng.below(size_t(cb) * 2 + 1) + 1, unsigned(step) + 100), at);
            ASSERT_EQ(f->close(), 0);
        } else if (op == 2) {
            std::string p = someFile();
            std::string& m = files[p];
            size_t len = rng.below(2) ? rng.below(m.size() + 1) : m.size() + rng.below(size_t(cb) * 3);
            at += ": length " + p + " " + std::to_string(len);
            std::unique_ptr<kvp::DriveFile> f;
            ASSERT_EQ(d->open(p, 1, f), 0) << at;
            ASSERT_EQ(f->setLength(int64_t(len)), 0) << at;
            m.resize(len, '\0');
            // A write after the new end continues from there.
            if (rng.below(2)) writeAt(*f, m, len, pattern(rng.below(size_t(cb)) + 1, unsigned(step) + 300), at);
        } else if (op == 3) {
            // Two handles: each sees what the other wrote and the length it set.
            std::string p = someFile();
            std::string& m = files[p];
            at += ": two handles on " + p;
            std::unique_ptr<kvp::DriveFile> a, b;
            ASSERT_EQ(d->open(p, 2, a), 0) << at;
            ASSERT_EQ(d->open(p, 2, b), 0) << at;
            writeAt(*a, m, m.size() + rng.below(size_t(cb)), pattern(size_t(cb) + 7, unsigned(step) + 500), at);
            ASSERT_TRUE(readAll(*b, at) == m) << at;
            size_t len = rng.below(m.size() + 1);
            ASSERT_EQ(b->setLength(int64_t(len)), 0) << at;
            m.resize(len);
            writeAt(*a, m, rng.below(m.size() + 2), pattern(rng.below(size_t(cb) * 2) + 1, unsigned(step) + 700), at);
            ASSERT_TRUE(readAll(*b, at) == m) << at;
        } else if (op == 4) {
            std::string p = someFile();
            at += ": delete " + p;
            ASSERT_EQ(d->removeFile(p), 0) << at;
            files.erase(p);
        } else {
            std::string p = someFile(), to = randomPath();
            at += ": rename " + p + " " + to;
            int r = d->rename(p, to);
            if (files.count(to) || dirs.count(to)) {
                ASSERT_EQ(r, kvp::kErrAccessDenied) << at;
            } else {
                ASSERT_EQ(r, 0) << at;
                files[to] = files[p];
                files.erase(p);
            }
        }
        RunResult fsck = img.fsck();
        ASSERT_EQ(fsck.status, 0) << at << "\n" << fsck.output;
    }
    for (auto& f : files) {
        std::string got;
        ASSERT_EQ(getFile(*d, f.first, got), 0) << f.first;
        EXPECT_TRUE(got == f.second) << f.first;
        std::string mp = f.first;
        std::replace(mp.begin(), mp.end(), '\\', '/');
        EXPECT_TRUE(mtype(img, mp).output == f.second) << f.first;
    }
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/");
    std::set<std::string> listed, want;
    std::istringstream in(ls.output);
    for (std::string line; std::getline(in, line);) listed.insert(line);
    for (auto& dd : dirs) if (!dd.empty()) want.insert("::/" + dd + "/");
    for (auto& f : files) want.insert("::/" + f.first);
    for (auto& w : want) {
        std::string s = w;
        std::replace(s.begin(), s.end(), '\\', '/');
        EXPECT_TRUE(listed.count(s)) << s << "\n" << ls.output;
    }
    EXPECT_EQ(listed.size(), want.size()) << ls.output;
    // The free count is the FAT's.
    kvp::DiskFree after;
    ASSERT_EQ(d->freeSpace(after), 0);
    uint64_t used = 3;   // the three directories
    for (auto& f : files) used += (f.second.size() + cb - 1) / cb;
    EXPECT_EQ(uint64_t(df.freeBytes / cb) - after.freeBytes / cb, used);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatLayouts, ::testing::ValuesIn(kLayouts), layoutName);

}  // namespace
