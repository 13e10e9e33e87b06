// FAT image drives: the file and directory services on images made by
// mkfs.fat, checked with fsck.fat and mtools.
#include <algorithm>
#include <ctime>

#include "support/fat_images.h"

using namespace fattest;
using kvp::critical;

namespace {

// The cases check a FAT image drive from three sides: its own return codes and listings, what
// mtools reads from the same host file, and whether fsck.fat accepts the result. FatFormats runs
// its cases on each of four image kinds, FatFloppy on the 12-bit floppy alone, and the plain tests
// at the end build their own images. A case usually makes an image, opens a drive on it, changes
// something, then runs the outside tools while the drive is still open, so a change must be in the
// host file by then. ASSERT guards steps that later ones build on, EXPECT lets the case go on.
class FatFormats : public ::testing::TestWithParam<Kind> {
protected:
    // GoogleTest constructs a new fixture for every test and parameter, so images and host files
    // of one case do not reach another.
    TempDir dir;
};

// Passed to the suite instantiation below to name each parameter. GoogleTest wants these names
// unique and made of letters, digits and underscores only.
std::string kindParamName(const ::testing::TestParamInfo<Kind>& i) { return kindName(i.param); }

TEST_P(FatFormats, OperationsShowInMtoolsAndFsckStaysClean) {
    Image img = makeImage(dir, GetParam());
    auto d = open(img);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->info().kind, kvp::DriveKind::Image);

    ASSERT_EQ(d->makeDir("DOCS"), 0);
    ASSERT_EQ(d->makeDir("DOCS\\SUB"), 0);
    std::string big = pattern(70000, 1);   // spans many clusters
    ASSERT_EQ(putFile(*d, "DOCS\\BIG.DAT", big), 0);
    ASSERT_EQ(putFile(*d, "README.TXT", "hello\r\n"), 0);
    ASSERT_EQ(putFile(*d, "DOCS\\SUB\\NOTE.TXT", "note"), 0);
    // The drive is still open here, so this passes only if the FAT and the directory entries are
    // already in the image file and not just held in memory.
    EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;

    EXPECT_EQ(mtype(img, "DOCS/BIG.DAT").output, big);
    EXPECT_EQ(mtype(img, "README.TXT").output, "hello\r\n");
    EXPECT_EQ(mtype(img, "DOCS/SUB/NOTE.TXT").output, "note");

    // Subdirectories list "." and ".." first, then the entries in the order made.
    EXPECT_EQ(names(*d, "DOCS"), (std::vector<std::string>{".", "..", "SUB", "BIG.DAT"}));
    // The root has no "." and ".." entries, unlike the subdirectory above.
    EXPECT_EQ(names(*d, ""), (std::vector<std::string>{"DOCS", "README.TXT"}));
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("DOCS\\BIG.DAT", st), 0);
    EXPECT_EQ(st.size, big.size());
    // Data clusters are numbered from 2; a start cluster of 0 is what an empty file has.
    EXPECT_NE(st.cluster, 0u);
    EXPECT_EQ(st.attr, kvp::kAttrArchive);

    // Rename within a directory, move across directories, move a directory.
    ASSERT_EQ(d->rename("README.TXT", "READ.ME"), 0);
    ASSERT_EQ(d->rename("DOCS\\BIG.DAT", "DOCS\\SUB\\MOVED.DAT"), 0);
    // SUB changes its parent from DOCS to the root, so its ".." entry must be rewritten as well.
    // MOVED.DAT and NOTE.TXT travel with it and are found under TOP from here on.
    ASSERT_EQ(d->rename("DOCS\\SUB", "TOP"), 0);
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;   // fsck checks the moved ".." too
    EXPECT_EQ(mtype(img, "READ.ME").output, "hello\r\n");
    EXPECT_EQ(mtype(img, "TOP/MOVED.DAT").output, big);
    EXPECT_NE(mtype(img, "README.TXT").status, 0);
    std::vector<kvp::DirEntry> es;
    ASSERT_EQ(d->list("TOP", es), 0);
    // Stops the case before es[1] is read from a list that is too short.
    ASSERT_GE(es.size(), 2u);
    // Zero stands for the root as parent on FAT32 too, although the root has a cluster number of
    // its own there.
    EXPECT_EQ(es[1].cluster, 0u);   // ".." of a directory in the root
    // The last argument receives the content, so big is overwritten here and no longer serves as
    // the expected pattern; the bytes themselves were compared through mtype above.
    EXPECT_EQ(getFile(*d, "TOP\\MOVED.DAT", big), 0);

    // Delete and remove.
    EXPECT_EQ(d->removeDir("TOP"), kvp::kErrAccessDenied);   // not empty
    ASSERT_EQ(d->removeFile("TOP\\MOVED.DAT"), 0);
    ASSERT_EQ(d->removeFile("TOP\\NOTE.TXT"), 0);
    ASSERT_EQ(d->removeDir("TOP"), 0);
    ASSERT_EQ(d->removeDir("DOCS"), 0);
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    // With -/ and -b mdir prints the whole tree as bare paths, one a line, so the exact match
    // below also shows that no directory or file was left behind.
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/");
    EXPECT_EQ(ls.output, "::/READ.ME\n");

    kvp::DiskFree before, after;
    ASSERT_EQ(d->freeSpace(before), 0);
    ASSERT_EQ(d->removeFile("READ.ME"), 0);
    ASSERT_EQ(d->freeSpace(after), 0);
    // READ.ME holds 7 bytes and so occupies a single cluster, which is all that deleting it can
    // give back. The cast makes the product 64 bits wide.
    EXPECT_EQ(after.freeBytes, before.freeBytes + uint64_t(before.sectorsPerCluster) * before.bytesPerSector);
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;   // FSInfo's count included on FAT32
}

TEST_P(FatFormats, FilesWrittenByMtoolsReadBackWhenFragmented) {
    Image img = makeImage(dir, GetParam());
    // The sizes bring about the fragmentation: B lies between two copies of A, and C with 40000
    // bytes cannot fit into the hole that B's 5000 leave, so its chain has to jump over A2.
    std::string a = pattern(3000, 2), b = pattern(5000, 3), c = pattern(40000, 4);
    writeHostFile(dir / "a", a);
    writeHostFile(dir / "b", b);
    writeHostFile(dir / "c", c);
    mustRun("mcopy -i " + img.m() + " " + q(dir / "a") + " ::/A.DAT");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "b") + " ::/B.DAT");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "a") + " ::/A2.DAT");
    mustRun("mdel -i " + img.m() + " ::/B.DAT");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "c") + " ::/C.DAT");   // fills the hole, then goes on
    // The drive is opened only after mtools has finished, so it starts from the final layout.
    auto d = open(img);
    ASSERT_TRUE(d);
    std::string got;
    ASSERT_EQ(getFile(*d, "C.DAT", got), 0);
    EXPECT_EQ(got, c);
    ASSERT_EQ(getFile(*d, "A2.DAT", got), 0);
    EXPECT_EQ(got, a);

    // Random access within the fragmented file.
    std::unique_ptr<kvp::DriveFile> f;
    // Mode 2 opens for reading and writing; 0 is reading only and 1 writing only. In seek, origin
    // 0 counts from the start and 2 from the end.
    ASSERT_EQ(d->open("C.DAT", 2, f), 0);
    int64_t pos;
    ASSERT_EQ(f->seek(4500, 0, pos), 0);
    uint32_t done;
    ASSERT_EQ(f->write("XYZ", 3, done), 0);
    // Counted from the end: 40000 - 10 gives position 39990, whatever the write before it left as
    // the position.
    ASSERT_EQ(f->seek(-10, 2, pos), 0);
    EXPECT_EQ(pos, int64_t(c.size() - 10));
    char tail[20];
    // Twenty bytes are asked for where ten remain. A read that meets the end of the file still
    // returns 0, and done tells how many bytes of tail are valid.
    ASSERT_EQ(f->read(tail, 20, done), 0);
    EXPECT_EQ(std::string(tail, done), c.substr(c.size() - 10));
    f->close();
    // Makes the same change to the expected copy. The write lay inside the file, so the length
    // stays 40000.
    c.replace(4500, 3, "XYZ");
    EXPECT_EQ(mtype(img, "C.DAT").output, c);
    EXPECT_EQ(img.fsck().status, 0);
}

TEST_P(FatFormats, LabelEntryAndBootRecordStayEqual) {
    Image img = makeImage(dir, GetParam(), "-n OLDLABEL -i 12345678");
    auto d = open(img);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->label(), "OLDLABEL");

    // The block is 25 bytes: two zero bytes, the serial number in 2 to 5, the label in 6 to 16 and
    // the file system type in 17 to 24. Function 0x66 reads it and 0x46 writes it.
    uint8_t media[25];
    ASSERT_EQ(d->genericIoctl(0x66, media), 0);
    EXPECT_EQ(media[0] | media[1], 0);
    // The serial is stored low byte first, here 78 56 34 12. The top byte is widened before the
    // shift by 24 so that it cannot run into the sign bit of an int.
    EXPECT_EQ(media[2] | (media[3] << 8) | (media[4] << 16) | (uint32_t(media[5]) << 24), 0x12345678u);
    // Label and type are padded with spaces and have no terminating zero, hence the explicit
    // lengths.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(media + 6), 11), "OLDLABEL   ");
    std::string type(reinterpret_cast<char*>(media + 17), 8);
    EXPECT_EQ(type, GetParam() == Kind::Floppy12 ? "FAT12   " : GetParam() == Kind::Disk32 ? "FAT32   " : "FAT16   ");

    ASSERT_EQ(d->setLabel("NEW DISK"), 0);
    EXPECT_EQ(d->label(), "NEW DISK");
    EXPECT_NE(run("mdir -i " + img.m() + " ::/").output.find("Volume in drive : is NEW DISK"), std::string::npos);
    // The label is kept in two places: label() and mdir were asked above, and this reads the boot
    // record's copy, which has to follow.
    ASSERT_EQ(d->genericIoctl(0x66, media), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(media + 6), 11), "NEW DISK   ");
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;

    ASSERT_EQ(d->setLabel(""), 0);
    EXPECT_EQ(d->label(), "");
    ASSERT_EQ(d->genericIoctl(0x66, media), 0);
    // An empty label removes the root entry, while the boot record gets the customary filler text
    // and not eleven spaces.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(media + 6), 11), "NO NAME    ");
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    // The root must now be empty; looping over the names reports what is left and not just how
    // many.
    for (auto& n : names(*d, "")) ADD_FAILURE() << "left in the root: " << n;

    // A label made on an unlabelled disk shows in the root listing.
    ASSERT_EQ(d->setLabel("FRESH"), 0);
    std::vector<kvp::DirEntry> es;
    ASSERT_EQ(d->list("", es), 0);
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].attr, kvp::kAttrLabel);
    EXPECT_STREQ(es[0].name, "FRESH");
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;

    // Setting the media ID writes the boot record only.
    ASSERT_EQ(d->genericIoctl(0x66, media), 0);
    // The block read just above is sent back with one serial byte changed, so the label and type
    // in it stay as they were.
    media[2] = 0xAA;
    ASSERT_EQ(d->genericIoctl(0x46, media), 0);
    uint8_t again[25];
    ASSERT_EQ(d->genericIoctl(0x66, again), 0);
    EXPECT_EQ(again[2], 0xAA);
    EXPECT_EQ(d->genericIoctl(0x60, media), kvp::kErrInvalidFunction);
}

TEST_P(FatFormats, AbsoluteReadsAreVolumeRelative) {
    Image img = makeImage(dir, GetParam());
    auto d = open(img);
    ASSERT_TRUE(d);
    std::string raw = readHostFile(img.file);
    // On the partitioned image the volume starts kPartitionLba sectors into the file; on the other
    // kinds it starts at byte 0.
    uint64_t base = GetParam() == Kind::Partitioned16 ? uint64_t(kPartitionLba) * 512 : 0;
    std::vector<uint8_t> buf(512 * 3);
    ASSERT_EQ(d->absRead(0, 3, buf.data()), 0);
    EXPECT_EQ(std::memcmp(buf.data(), raw.data() + base, buf.size()), 0);
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_EQ(buf[0], 0xEB);   // the volume's boot record, not the MBR
    // The sector count is a 16-bit field at offset 19, so 2880 is stored as 40 0B. Zero there
    // means the count is in the 32-bit field at offset 32. It has to be taken now, because the
    // next read overwrites buf.
    uint32_t total = buf[19] | (buf[20] << 8);
    if (total == 0) total = buf[32] | (buf[33] << 8) | (buf[34] << 16) | (uint32_t(buf[35]) << 24);
    ASSERT_EQ(d->absRead(total - 1, 1, buf.data()), 0);
    // The first of the two sectors exists and the second does not: a request that runs over the
    // end of the volume fails with an error and is not shortened.
    EXPECT_EQ(d->absRead(total - 1, 2, buf.data()), critical(kvp::kCritSectorNotFound));
    EXPECT_EQ(d->absRead(total, 1, buf.data()), critical(kvp::kCritSectorNotFound));
}

// Every TEST_P above runs once for each kind listed. Partitioned16 is the one whose volume does
// not begin at the start of the file.
INSTANTIATE_TEST_SUITE_P(Images, FatFormats,
                         ::testing::Values(Kind::Floppy12, Kind::Disk16, Kind::Disk32, Kind::Partitioned16),
                         kindParamName);

// The tests on this fixture count on the floppy's own figures, such as clusters of 512 bytes and a
// fixed root of 224 entries.
class FatFloppy : public ::testing::Test {
protected:
    TempDir dir;
    // Uses dir, so dir must stay declared before it: members are initialized in the order of their
    // declaration.
    Image img = makeImage(dir, Kind::Floppy12);
    void expectClean() {
        RunResult r = img.fsck();
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

TEST_F(FatFloppy, ErrorsOfTheFileServices) {
    auto d = open(img);
    ASSERT_TRUE(d);
    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(putFile(*d, "A.TXT", "a"), 0);
    ASSERT_EQ(d->makeDir("D"), 0);
    // The calls run while the array is being filled, in the order written, as braced initializers
    // are evaluated left to right. Each is expected to fail, so all of them meet the same root
    // with just A.TXT and D.
    struct Case {
        const char* what;
        int result, expected;
    } cases[] = {
        {"create new over existing", d->create("A.TXT", 0, true, f), kvp::kErrFileExists},
        {"open missing", d->open("NO.TXT", 0, f), kvp::kErrFileNotFound},
        {"open in missing dir", d->open("NODIR\\A.TXT", 0, f), kvp::kErrPathNotFound},
        {"open through a file", d->open("A.TXT\\B", 0, f), kvp::kErrPathNotFound},
        {"open a directory", d->open("D", 0, f), kvp::kErrAccessDenied},
        {"make existing dir", d->makeDir("D"), kvp::kErrAccessDenied},
        {"make dir over file", d->makeDir("A.TXT"), kvp::kErrAccessDenied},
        {"make dir in missing", d->makeDir("X\\Y"), kvp::kErrPathNotFound},
        {"remove dir that is a file", d->removeDir("A.TXT"), kvp::kErrPathNotFound},
        {"remove missing dir", d->removeDir("NODIR"), kvp::kErrPathNotFound},
        {"remove file that is a dir", d->removeFile("D"), kvp::kErrAccessDenied},
        {"remove missing file", d->removeFile("NO.TXT"), kvp::kErrFileNotFound},
        {"rename onto existing", d->rename("A.TXT", "D"), kvp::kErrAccessDenied},
        {"rename missing", d->rename("NO.TXT", "B.TXT"), kvp::kErrFileNotFound},
        {"rename into missing dir", d->rename("A.TXT", "NODIR\\A.TXT"), kvp::kErrPathNotFound},
        {"rename dir into itself", d->rename("D", "D\\E"), kvp::kErrAccessDenied},
        {"create with a bad name", d->create("A B.TXT", 0, false, f), kvp::kErrPathNotFound},
        {"stat missing", d->stat("NO.TXT", *std::make_unique<kvp::DirEntry>()), kvp::kErrFileNotFound},
    };
    for (auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

    // Read-only files refuse writing, deleting and truncating.
    ASSERT_EQ(d->setAttr("A.TXT", kvp::kAttrReadOnly), 0);
    EXPECT_EQ(d->open("A.TXT", 1, f), kvp::kErrAccessDenied);
    EXPECT_EQ(d->removeFile("A.TXT"), kvp::kErrAccessDenied);
    EXPECT_EQ(d->create("A.TXT", 0, false, f), kvp::kErrAccessDenied);
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("A.TXT", st), 0);
    // setAttr replaces the settable bits and does not add to them: the archive bit of a newly
    // written file is gone.
    EXPECT_EQ(st.attr, kvp::kAttrReadOnly);
    EXPECT_EQ(d->setAttr("A.TXT", kvp::kAttrDirectory), kvp::kErrAccessDenied);
    // The directory bit is not the caller's to change. It was refused for a file above, and here D
    // keeps it although only the hidden bit is passed.
    ASSERT_EQ(d->setAttr("D", kvp::kAttrHidden), 0);
    ASSERT_EQ(d->stat("D", st), 0);
    EXPECT_EQ(st.attr, kvp::kAttrDirectory | kvp::kAttrHidden);
    EXPECT_NE(run("mattrib -i " + img.m() + " ::/A.TXT").output.find("R"), std::string::npos);

    // A handle opened for reading does not write, and the reverse.
    ASSERT_EQ(d->setAttr("A.TXT", 0), 0);
    uint32_t done;
    char c;
    ASSERT_EQ(d->open("A.TXT", 0, f), 0);
    EXPECT_EQ(f->write("x", 1, done), kvp::kErrAccessDenied);
    ASSERT_EQ(d->open("A.TXT", 1, f), 0);
    EXPECT_EQ(f->read(&c, 1, done), kvp::kErrAccessDenied);
    // An open file is not deleted under its handle.
    EXPECT_EQ(d->removeFile("A.TXT"), kvp::kErrAccessDenied);
    // Giving up the handle is the only change between the refused delete and the one that
    // succeeds.
    f.reset();
    EXPECT_EQ(d->removeFile("A.TXT"), 0);
    expectClean();
}

TEST_F(FatFloppy, CreateReplacesAndStampsLocalTime) {
    auto d = open(img);
    ASSERT_TRUE(d);
    ASSERT_EQ(putFile(*d, "F.TXT", pattern(5000, 9)), 0);
    // The first content took ten clusters of 512 bytes and the new one needs a single cluster.
    // Clusters left allocated without an owner would show up in fsck.
    ASSERT_EQ(putFile(*d, "F.TXT", "short"), 0);
    EXPECT_EQ(mtype(img, "F.TXT").output, "short");
    expectClean();   // the old clusters were freed

    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("F.TXT", st), 0);
    // A FAT date holds the year since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
    // bits 0 to 4. tm_year counts from 1900 and tm_mon from 0. For 2025-01-01 this gives 45 << 9 |
    // 1 << 5 | 1 = 0x5A21.
    EXPECT_EQ(st.date, ((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // The hour is in the top five bits: 0x6000 >> 11 is 12.
    EXPECT_EQ(st.time >> 11, tm.tm_hour);

    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(d->open("F.TXT", 2, f), 0);
    ASSERT_EQ(f->setTime(0x6000, 0x5A21), 0);
    uint32_t done;
    ASSERT_EQ(f->write("S", 1, done), 0);   // an explicit time survives a later write
    f->close();
    f.reset();
    ASSERT_EQ(d->stat("F.TXT", st), 0);
    EXPECT_EQ(st.time, 0x6000);
    EXPECT_EQ(st.date, 0x5A21);
    EXPECT_NE(run("mdir -i " + img.m() + " ::/F.TXT").output.find("2025-01-01  12:00"), std::string::npos);
}

TEST_F(FatFloppy, SetLengthGrowsWithZerosAndShrinksFreeingClusters) {
    auto d = open(img);
    ASSERT_TRUE(d);
    ASSERT_EQ(putFile(*d, "F.BIN", "abc"), 0);
    kvp::DiskFree f0, f1, f2;
    // The baseline is taken while the three-byte file holds one cluster. Later figures are
    // relative to that: 20 clusters leave 19 fewer free, two leave one fewer, and an empty file
    // gives one more.
    ASSERT_EQ(d->freeSpace(f0), 0);
    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(d->open("F.BIN", 2, f), 0);
    ASSERT_EQ(f->setLength(10000), 0);
    ASSERT_EQ(d->freeSpace(f1), 0);
    EXPECT_EQ(f0.freeBytes - f1.freeBytes, 19u * 512);   // 20 clusters of 512 bytes in all
    EXPECT_EQ(mtype(img, "F.BIN").output, "abc" + std::string(9997, '\0'));
    expectClean();
    ASSERT_EQ(f->setLength(600), 0);
    ASSERT_EQ(d->freeSpace(f2), 0);
    // 600 bytes need two clusters, one more than at the baseline.
    EXPECT_EQ(f2.freeBytes, f0.freeBytes - 512);
    expectClean();
    // Seeking past the end and writing fills the gap with zeros.
    int64_t pos;
    ASSERT_EQ(f->seek(3000, 0, pos), 0);
    uint32_t done;
    ASSERT_EQ(f->write("Z", 1, done), 0);
    ASSERT_EQ(f->setLength(0), 0);
    ASSERT_EQ(d->freeSpace(f2), 0);
    EXPECT_EQ(f2.freeBytes, f0.freeBytes + 512);
    f.reset();
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("F.BIN", st), 0);
    // An emptied file must not keep a start cluster in its entry, since that cluster is free and
    // may go to another file.
    EXPECT_EQ(st.cluster, 0u);
    expectClean();
}

TEST_F(FatFloppy, HandlesOfOneFileShareItsSize) {
    auto d = open(img);
    ASSERT_TRUE(d);
    std::unique_ptr<kvp::DriveFile> a, b;
    ASSERT_EQ(d->create("S.TXT", 0, false, a), 0);
    // Opened while the file is still empty, so the read below finds data only if b follows the
    // size that a sets later.
    ASSERT_EQ(d->open("S.TXT", 0, b), 0);
    uint32_t done;
    std::string data = pattern(2000, 5);
    ASSERT_EQ(a->write(data.data(), 2000, done), 0);
    char buf[3000];
    ASSERT_EQ(b->read(buf, sizeof buf, done), 0);
    EXPECT_EQ(std::string(buf, done), data);
    ASSERT_EQ(a->setLength(100), 0);
    int64_t pos;
    // Seeking by 0 from the end returns the current size, which a has just cut from 2000 to 100.
    ASSERT_EQ(b->seek(0, 2, pos), 0);
    EXPECT_EQ(pos, 100);
    // Renaming an open file keeps its handles working on the new entry.
    ASSERT_EQ(d->makeDir("SUB"), 0);
    ASSERT_EQ(d->rename("S.TXT", "SUB\\T.TXT"), 0);
    // The position of a is still 2000 from its write, beyond the new end. Without this seek END
    // would land there, after a gap, and not at byte 100.
    ASSERT_EQ(a->seek(0, 2, pos), 0);
    ASSERT_EQ(a->write("END", 3, done), 0);
    a.reset();
    b.reset();
    EXPECT_EQ(mtype(img, "SUB/T.TXT").output, data.substr(0, 100) + "END");
    expectClean();
}

TEST_F(FatFloppy, DirectoriesGrowByZeroedClustersAndTheRootIsFixed) {
    auto d = open(img);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->makeDir("MANY"), 0);
    // A cluster holds 16 entries of 32 bytes. With "." and ".." the 42 entries need three
    // clusters, so the directory grows twice on the way.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(putFile(*d, "MANY\\F" + std::to_string(i) + ".TXT", "x"), 0) << i;
    std::vector<std::string> n = names(*d, "MANY");
    ASSERT_EQ(n.size(), 42u);
    EXPECT_EQ(n[41], "F39.TXT");
    expectClean();
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/MANY");
    // The bare listing leaves out "." and "..", so 40 lines match the 42 entries counted above.
    EXPECT_EQ(std::count(ls.output.begin(), ls.output.end(), '\n'), 40);

    // The floppy's root holds 224 entries.
    int made = 1;
    // MANY already takes one root slot, so R1 to R223 fit and R224 is refused, which leaves made
    // at 224. The files are empty and use no clusters, so only the slots can run out; the bound of
    // 300 ends the loop if nothing is refused.
    int r = 0;
    while (made < 300 && (r = putFile(*d, "R" + std::to_string(made) + ".TXT", "")) == 0) ++made;
    EXPECT_EQ(r, kvp::kErrAccessDenied);
    EXPECT_EQ(made, 224);
    EXPECT_EQ(d->makeDir("NOROOM"), kvp::kErrAccessDenied);
    expectClean();
    ASSERT_EQ(d->removeFile("R5.TXT"), 0);
    EXPECT_EQ(d->makeDir("ROOM"), 0);   // a freed slot is used again
    expectClean();
}

// Walking a path remembers the directories on the way; what it finds
// follows every change of them, the drive's own and those made by another
// program on the image.
TEST_F(FatFloppy, PathsFollowEveryChangeOfTheDirectoriesOnTheWay) {
    auto d = open(img);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->makeDir("A"), 0);
    ASSERT_EQ(d->makeDir("A\\B"), 0);
    ASSERT_EQ(putFile(*d, "A\\B\\F.TXT", "x"), 0);
    const std::vector<std::string> inB{".", "..", "F.TXT"};
    // This lookup walks through A and B before the rename, so there is something remembered that
    // could go stale.
    EXPECT_EQ(names(*d, "A\\B"), inB);
    std::vector<kvp::DirEntry> list;
    ASSERT_EQ(d->rename("A", "C"), 0);
    EXPECT_EQ(d->list("A\\B", list), kvp::kErrPathNotFound);
    EXPECT_EQ(names(*d, "C\\B"), inB);
    // Renamed in place by mtools: the entry met before no longer holds C.
    mustRun("MTOOLS_SKIP_CHECK=1 mren -i " + img.m() + " ::/C ::/D");
    // The clusters of both directories are untouched by the renaming, so a remembered path would
    // still list B. The name must be checked against the image again.
    EXPECT_EQ(d->list("C\\B", list), kvp::kErrPathNotFound);
    EXPECT_EQ(names(*d, "D\\B"), inB);
    ASSERT_EQ(d->removeFile("D\\B\\F.TXT"), 0);
    ASSERT_EQ(d->removeDir("D\\B"), 0);
    EXPECT_EQ(d->list("D\\B", list), kvp::kErrPathNotFound);
    expectClean();
}

TEST_F(FatFloppy, AFullDiskGivesAShortWriteAndLeavesOtherFilesAlone) {
    std::string keep = pattern(20000, 7);
    writeHostFile(dir / "keep", keep);
    mustRun("mcopy -i " + img.m() + " " + q(dir / "keep") + " ::/KEEP.DAT");
    auto d = open(img);
    ASSERT_TRUE(d);
    kvp::DiskFree fr;
    ASSERT_EQ(d->freeSpace(fr), 0);
    std::string big = pattern(1600 * 1024, 8);
    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(d->create("FILL.DAT", 0, false, f), 0);
    uint32_t done = 0;
    // A full disk is not an error here: the call returns 0, and the caller learns of it from done
    // being less than the size asked for.
    ASSERT_EQ(f->write(big.data(), uint32_t(big.size()), done), 0);
    // Every free byte goes to the file's data, because its directory entry lies in the fixed root
    // and takes no cluster.
    EXPECT_EQ(done, fr.freeBytes);
    ASSERT_EQ(f->write("more", 4, done), 0);
    EXPECT_EQ(done, 0u);
    f.reset();
    ASSERT_EQ(d->freeSpace(fr), 0);
    EXPECT_EQ(fr.freeClusters, 0);
    expectClean();
    EXPECT_EQ(mtype(img, "KEEP.DAT").output, keep);
    RunResult all = mtype(img, "FILL.DAT");
    EXPECT_EQ(all.output, big.substr(0, all.output.size()));
    // The root still has free slots; what is lacking is a cluster for the new directory itself.
    EXPECT_EQ(d->makeDir("NEW"), kvp::kErrAccessDenied);
    expectClean();
}

TEST_F(FatFloppy, LongNamesGoWithTheirShortEntries) {
    writeHostFile(dir / "x", "data");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " " + q("::/A rather long file name.text"));
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " " + q("::/Another Long Name.txt"));
    mustRun("mmd -i " + img.m() + " " + q("::/Long Directory Name"));
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " " + q("::/Long Directory Name/Inner long name.txt"));
    auto d = open(img);
    ASSERT_TRUE(d);
    std::vector<std::string> n = names(*d, "");
    ASSERT_EQ(n.size(), 3u);   // the long-name entries are passed over
    // The short name is made from the first six letters in upper case with the spaces dropped,
    // then ~1 and the first three letters of the extension.
    EXPECT_EQ(n[0], "ARATHE~1.TEX");
    EXPECT_EQ(n[1], "ANOTHE~1.TXT");
    EXPECT_EQ(n[2], "LONGDI~1");
    // From here on files are named by their short entries. The long-name entries in front of them
    // must go too, or they would remain without an owner.
    ASSERT_EQ(d->removeFile("ARATHE~1.TEX"), 0);
    ASSERT_EQ(d->rename("ANOTHE~1.TXT", "SHORT.TXT"), 0);
    ASSERT_EQ(d->rename("LONGDI~1\\INNERL~1.TXT", "LONGDI~1\\INNER.TXT"), 0);
    ASSERT_EQ(d->rename("LONGDI~1", "LD"), 0);
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    RunResult ls = run("mdir -/ -b -i " + img.m() + " ::/");
    EXPECT_EQ(ls.output, "::/SHORT.TXT\n::/LD/\n::/LD/INNER.TXT\n");
}

TEST_F(FatFloppy, HostIoErrorsBecomeReadAndWriteFaults) {
    FaultyIo* io = nullptr;
    auto d = openFaulty(img, io);
    ASSERT_TRUE(d);
    // Written before any fault is switched on, so there is a file to open later.
    ASSERT_EQ(putFile(*d, "A.TXT", "abc"), 0);
    io->failRead = true;
    std::vector<kvp::DirEntry> es;
    EXPECT_EQ(d->list("", es), critical(kvp::kCritReadFault));
    uint8_t sector[512];
    EXPECT_EQ(d->absRead(0, 1, sector), critical(kvp::kCritReadFault));
    // Reads must work again so that the calls below get as far as their write. Opening for writing
    // changes nothing on the disk and therefore still succeeds.
    io->failRead = false;
    io->failWrite = true;
    EXPECT_EQ(d->makeDir("D"), critical(kvp::kCritWriteFault));
    std::unique_ptr<kvp::DriveFile> f;
    ASSERT_EQ(d->open("A.TXT", 2, f), 0);
    uint32_t done;
    EXPECT_EQ(f->write("x", 1, done), critical(kvp::kCritWriteFault));
}

TEST_F(FatFloppy, AReadOnlyImageRefusesEveryWrite) {
    writeHostFile(dir / "x", "data");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " ::/A.TXT");
    mustRun("mmd -i " + img.m() + " ::/D");
    // Taken after mtools has set up the image, for the byte-by-byte comparison at the end.
    std::string before = readHostFile(img.file);
    kvp::DriveOptions ro;
    ro.readOnly = true;
    auto byOption = open(img, ro);
    auto io = std::make_unique<FaultyIo>();
    int err = 0;
    io->inner = kvp::openImageFile(img.file, false, &err);
    io->writable_ = false;   // as a file the host lets us open for reading only
    auto byHost = kvp::openImageDrive(std::move(io), img.file, {});
    // Runs the same checks on both ways of being read-only. The loop borrows plain pointers;
    // byOption and byHost keep the ownership.
    for (kvp::Drive* d : {byOption.get(), byHost.get()}) {
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->info().readOnly);
        const int wp = critical(kvp::kCritWriteProtect);
        std::unique_ptr<kvp::DriveFile> f;
        EXPECT_EQ(d->create("NEW.TXT", 0, false, f), wp);
        EXPECT_EQ(d->create("A.TXT", 0, false, f), wp);
        EXPECT_EQ(d->makeDir("E"), wp);
        EXPECT_EQ(d->removeDir("D"), wp);
        EXPECT_EQ(d->removeFile("A.TXT"), wp);
        EXPECT_EQ(d->rename("A.TXT", "B.TXT"), wp);
        EXPECT_EQ(d->setAttr("A.TXT", kvp::kAttrHidden), wp);
        EXPECT_EQ(d->setLabel("LBL"), wp);
        uint8_t media[25] = {};
        EXPECT_EQ(d->genericIoctl(0x46, media), wp);
        // Opening for reading and writing is allowed on a protected image; the refusal comes with
        // the first change.
        ASSERT_EQ(d->open("A.TXT", 2, f), 0);
        // Starts at a value other than 0, so the check below shows that the failed write sets done
        // itself.
        uint32_t done = 7;
        EXPECT_EQ(f->write("zz", 2, done), wp);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(f->setLength(0), wp);
        EXPECT_EQ(f->setTime(0, 0x21), wp);
        char buf[8];
        ASSERT_EQ(f->read(buf, 8, done), 0);
        EXPECT_EQ(std::string(buf, done), "data");
        EXPECT_EQ(f->close(), 0);
    }
    EXPECT_EQ(readHostFile(img.file), before);
}

TEST(FatImages, ClassificationAndOpening) {
    TempDir dir;
    Image fl = makeImage(dir, Kind::Floppy12);
    Image hd = makeImage(dir, Kind::Disk16);
    EXPECT_TRUE(open(fl)->info().removable);
    EXPECT_FALSE(open(hd)->info().removable);
    // removable counts only when removableSet is true, and then overrules what the image suggests,
    // in both directions.
    kvp::DriveOptions o;
    o.removableSet = true;
    o.removable = true;
    EXPECT_TRUE(open(hd, o)->info().removable);
    o.removable = false;
    EXPECT_FALSE(open(fl, o)->info().removable);
    EXPECT_EQ(open(fl)->info().hostPath, fl.file);

    // A 2.88 MB floppy still counts as removable.
    Image ed{dir / "ed.img", Kind::Floppy12};
    mustMkfs(ed.file, "", 2880);
    EXPECT_TRUE(open(ed)->info().removable);

    // A file that holds no FAT volume is no image drive.
    writeHostFile(dir / "junk.img", std::string(100000, 'j'));
    // Compare the missing file below: unknown content gives no drive at all, a missing file gives
    // a drive whose ready flag is false.
    EXPECT_EQ(kvp::openImageDrive(dir / "junk.img", {}), nullptr);
    // A missing image is a drive that is not ready.
    auto gone = kvp::openImageDrive(dir / "gone.img", {});
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->info().ready);
    std::vector<kvp::DirEntry> es;
    EXPECT_EQ(gone->list("", es), critical(kvp::kCritNotReady));
}

TEST(FatImages, CorruptChainsEndWithAnError) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Disk16);
    writeHostFile(dir / "x", pattern(9000, 1));   // several clusters
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " ::/LOOP.DAT");
    mustRun("mmd -i " + img.m() + " ::/D");
    auto d = open(img);
    kvp::DirEntry st, dst;
    ASSERT_EQ(d->stat("LOOP.DAT", st), 0);
    ASSERT_EQ(d->stat("D", dst), 0);
    // The drive is closed before the image is edited by hand and opened anew afterwards, so it
    // holds nothing read from the undamaged FAT.
    d.reset();
    // Make the file's chain loop back to its start, and the directory's
    // chain point past the end of the disk, in both FATs.
    uint8_t boot[512];
    FILE* f = std::fopen(img.file.c_str(), "r+b");
    ASSERT_EQ(std::fread(boot, 1, 512, f), 512u);
    uint32_t reserved = boot[14] | (boot[15] << 8), fatSize = boot[22] | (boot[23] << 8);
    for (int copy = 0; copy < 2; ++copy) {
        // The FATs follow the reserved sectors one after the other. With 4 reserved sectors and
        // 200 sectors a FAT, the second copy would begin at byte 204 * 512 = 104448.
        long fat = long(reserved + copy * fatSize) * 512;
        uint8_t loop[2] = {uint8_t(st.cluster), uint8_t(st.cluster >> 8)};
        // A FAT16 entry is two bytes, and the file is taken to lie in consecutive clusters. If it
        // starts at cluster 5, entry 7 at byte 14 gets the value 5, and the chain runs 5, 6, 7, 5
        // without end.
        std::fseek(f, fat + long(st.cluster + 2) * 2, SEEK_SET);
        std::fwrite(loop, 1, 2, f);
        // Stored low byte first this is FFF0h; end marks begin at FFF8h.
        uint8_t bad[2] = {0xF0, 0xFF};   // beyond the last cluster, not an end mark
        std::fseek(f, fat + long(dst.cluster) * 2, SEEK_SET);
        std::fwrite(bad, 1, 2, f);
    }
    std::fclose(f);
    d = open(img);
    ASSERT_TRUE(d);
    std::string data;
    EXPECT_TRUE(kvp::isCritical(getFile(*d, "LOOP.DAT", data)));
    std::vector<kvp::DirEntry> es;
    EXPECT_TRUE(kvp::isCritical(d->list("D", es)));
    EXPECT_TRUE(kvp::isCritical(putFile(*d, "D\\NEW.TXT", "x")));
    // Deleting the damaged file frees what it can and does not hang.
    EXPECT_EQ(d->removeFile("LOOP.DAT"), 0);
}

}  // namespace
