// FAT image drives at their limits: a disk with no cluster left for a
// directory to grow, long names that span a cluster boundary, the FAT32
// root growing over many clusters.
#include <sys/stat.h>

#include "support/fat_images.h"

using namespace fattest;

namespace {

uint64_t clusterSize(kvp::Drive& d) {
    kvp::DiskFree f;
    EXPECT_EQ(d.freeSpace(f), 0);
    return uint64_t(f.sectorsPerCluster) * f.bytesPerSector;
}

uint32_t freeClusters(kvp::Drive& d) {
    kvp::DiskFree f;
    EXPECT_EQ(d.freeSpace(f), 0);
    return uint32_t(f.freeBytes / (uint64_t(f.sectorsPerCluster) * f.bytesPerSector));
}

// Fills the disk to its last `leave` clusters with one file.
void fill(kvp::Drive& d, uint32_t leave) {
    uint64_t cb = clusterSize(d);
    uint32_t n = freeClusters(d);
    ASSERT_GE(n, leave);
    std::string data(size_t((n - leave) * cb), 'F');
    ASSERT_EQ(putFile(d, "FILL.DAT", data), 0);
    ASSERT_EQ(freeClusters(d), leave);
}

class FatFull : public ::testing::TestWithParam<Kind> {
protected:
    TempDir dir;
};

std::string kindParamName(const ::testing::TestParamInfo<Kind>& i) { return kindName(i.param); }

TEST_P(FatFull, DirectoryGrowthOnAFullDiskFailsCleanly) {
    Image img = makeImage(dir, GetParam());
    auto d = open(img);
    ASSERT_TRUE(d);
    uint64_t cb = clusterSize(*d);
    ASSERT_EQ(d->makeDir("SUB"), 0);
    // Fill SUB's first cluster exactly.
    size_t slots = size_t(cb / 32);
    for (size_t i = 2; i < slots; ++i) ASSERT_EQ(putFile(*d, "SUB\\F" + std::to_string(i), ""), 0) << i;
    fill(*d, 1);
    // A new directory takes the last cluster, its entry would need another.
    EXPECT_EQ(d->makeDir("SUB\\NEW"), kvp::kErrAccessDenied);
    EXPECT_EQ(freeClusters(*d), 1u);
    // A new file's entry takes the last cluster.
    ASSERT_EQ(putFile(*d, "SUB\\LAST", ""), 0);
    EXPECT_EQ(freeClusters(*d), 0u);
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(d->open("SUB\\LAST", 2, f), 0);
    int64_t pos;
    ASSERT_EQ(f->seek(int64_t(cb) * 3, 0, pos), 0);
    uint32_t done = 9;
    EXPECT_EQ(f->write("x", 1, done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(f->setLength(10), kvp::kErrAccessDenied);
    f.reset();
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("SUB\\LAST", st), 0);
    EXPECT_EQ(st.size, 0u);
    EXPECT_EQ(st.cluster, 0u);
    // The entries of the new cluster read as free: more of them fit.
    std::vector<kvp::DirEntry> es;
    ASSERT_EQ(d->list("SUB", es), 0);
    EXPECT_EQ(es.size(), slots + 1);
    ASSERT_EQ(putFile(*d, "SUB\\ONEMORE", ""), 0);
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    // Freeing the big file gives everything back.
    ASSERT_EQ(d->removeFile("FILL.DAT"), 0);
    ASSERT_EQ(d->makeDir("SUB\\NEW"), 0);
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_NE(run("mdir -i " + img.m() + " ::/SUB/NEW").output.find("2 files"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Images, FatFull, ::testing::Values(Kind::Floppy12, Kind::Disk16, Kind::Disk32),
                         kindParamName);

TEST(FatLongNames, EntriesAcrossAClusterBoundaryGoWithTheirFile) {
    TempDir dir;
    Image img{dir / "c1.img", Kind::Floppy12};
    mustMkfs(img.file, "-s 1", 1440);   // 16 entries a cluster
    mustRun("mmd -i " + img.m() + " ::/D");
    writeHostFile(dir / "x", "data");
    // ".", ".." and 12 short names, then a name of three long entries.
    for (int i = 0; i < 12; ++i) mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " ::/D/S" + std::to_string(i));
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " " + q("::/D/A name that needs three long entries"));
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " " + q("::/D/Another name of some length.txt"));
    auto d = open(img);
    ASSERT_TRUE(d);
    std::vector<std::string> n = names(*d, "D");
    ASSERT_EQ(n.size(), 16u);
    EXPECT_EQ(n[14], "ANAMET~1");
    ASSERT_EQ(d->removeFile("D\\ANAMET~1"), 0);
    ASSERT_EQ(d->rename("D\\ANOTHE~1.TXT", "OUT.TXT"), 0);   // and out of the directory
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/D");
    EXPECT_EQ(ls.output.find("name"), std::string::npos) << ls.output;
    EXPECT_EQ(std::count(ls.output.begin(), ls.output.end(), '\n'), 12) << ls.output;
    EXPECT_EQ(mtype(img, "OUT.TXT").output, "data");
    // The freed slots are used again.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(putFile(*d, "D\\N" + std::to_string(i), "n"), 0);
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    EXPECT_EQ(mtype(img, "D/N5").output, "n");
}

TEST(FatRoot32, TheRootGrowsOverManyClusters) {
    TempDir dir;
    Image img{dir / "r.img", Kind::Disk32};
    mustMkfs(img.file, "-F 32 -s 1", 65536);
    auto d = open(img);
    ASSERT_TRUE(d);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(putFile(*d, "F" + std::to_string(i) + ".TXT", std::to_string(i)), 0);
    ASSERT_EQ(d->makeDir("D"), 0);
    ASSERT_EQ(d->rename("F50.TXT", "D\\F50.TXT"), 0);
    ASSERT_EQ(d->rename("D", "F7.DIR"), 0);
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/");
    EXPECT_EQ(std::count(ls.output.begin(), ls.output.end(), '\n'), 101) << ls.output;
    EXPECT_EQ(mtype(img, "F99.TXT").output, "99");
    EXPECT_EQ(mtype(img, "F7.DIR/F50.TXT").output, "50");
}

}  // namespace

namespace {

// A write-protected image: by the drive option, or because the image file
// lacks its owner's write permission (also when the host would allow the
// write, as it does for the superuser).
TEST(FatProtection, AReadOnlyFileOrTheOptionProtectsTheImage) {
    struct Case {
        const char* what;
        bool option;
        unsigned mode;
        bool protect;
    } cases[] = {
        {"writable file", false, 0644, false},
        {"read-only file", false, 0444, true},
        {"owner lacks write", false, 0466, true},
        {"ro option", true, 0644, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Image img = makeImage(dir, Kind::Floppy12);
        ASSERT_EQ(chmod(img.file.c_str(), c.mode), 0);
        std::string before = readHostFile(img.file);
        kvp::DriveOptions o;
        o.readOnly = c.option;
        auto d = open(img, o);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->info().readOnly, c.protect) << c.what;
        int r = putFile(*d, "NEW.TXT", "x");
        EXPECT_EQ(r, c.protect ? kvp::critical(kvp::kCritWriteProtect) : 0) << c.what;
        if (c.protect) {
            EXPECT_TRUE(readHostFile(img.file) == before) << c.what;
        }
    }
}

// The label is the root's label entry: a boot record that names a label
// without such an entry has none.
TEST(FatLabels, OnlyTheRootEntryIsTheLabel) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Floppy12);
    FILE* f = std::fopen(img.file.c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, 43, SEEK_SET);
    std::fwrite("BOOTONLY   ", 1, 11, f);
    std::fclose(f);
    auto d = open(img);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->label(), "");
    EXPECT_EQ(d->info().label, "");

    // A label that begins with E5h would read as a deleted entry: refused.
    std::string before = readHostFile(img.file);
    EXPECT_EQ(d->setLabel("\xE5" "BC"), kvp::kErrAccessDenied);
    EXPECT_TRUE(readHostFile(img.file) == before);
    ASSERT_EQ(d->setLabel("OK"), 0);
    EXPECT_EQ(d->label(), "OK");
    EXPECT_EQ(readHostFile(img.file).substr(43, 11), "OK         ");   // the boot record's copy
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

}  // namespace
