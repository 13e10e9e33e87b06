// The copy engine between host drives and FAT images: names, bytes,
// permissions and times arrive as they were; every failure, a stop between
// pieces and a killed process leave the destination absent, old or whole
// new and the source whole, with no scratch file to be seen.
#include "fileops/copy_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/names83.h"
#include "platform/test_machine.h"
#include "system/dos_file.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"

using fattest::Image;
using fattest::Kind;
using kv::CopyEngine;
using kv::CopyOutcome;
using kv::CopyRequest;
using kv::CopyStatus;
using kv::Interrupt;
using kvtest::TempDir;

namespace {

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void setTimeNs(const std::string& path, time_t sec, long ns) {
    struct timespec ts[2] = {{sec, ns}, {sec, ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// A host directory C:, a second one D:, and images as E: and F:.
class Copying : public ::testing::Test {
protected:
    TempDir t;
    kvp::TestMachine m;
    int criticals = 0;

    void SetUp() override {
        t.mkdir("c");
        t.mkdir("d");
    }
    void mountDrives(const std::string& more = "") {
        std::string lines = "D: \"" + (t / "d") + "\"";
        if (!more.empty()) lines += ";" + more;
        kvtest::mountHost(m, t / "c", 2, "", lines);
        m.setCriticalHook([this](const kvp::CriticalEvent&) { ++criticals; });
    }
    static std::string imageLine(char letter, const Image& img, const std::string& options = "") {
        return std::string(1, letter) + ": \"" + img.file + "\" " + options;
    }
    // The DOS path of a host file under t.
    std::string dos(const std::string& rel) {
        std::string p = m.dosPathOf(t / rel);
        EXPECT_FALSE(p.empty()) << rel;
        return p;
    }
    CopyOutcome copy(const std::string& source, const std::string& destDir, CopyRequest r = {},
                     const kv::CopyHooks& hooks = {}) {
        r.source = source;
        r.destDir = destDir;
        CopyEngine e(m);
        return e.copy(r, hooks);
    }
    CopyOutcome move(const std::string& source, const std::string& destDir, CopyRequest r = {}) {
        r.source = source;
        r.destDir = destDir;
        CopyEngine e(m);
        return e.move(r);
    }
    std::string readDos(const std::string& path) {
        std::string out;
        EXPECT_EQ(kv::readDosFile(m, path, out, size_t(1) << 30), 0) << path;
        return out;
    }
};

// Names that are no DOS names, and names that a shell would take apart.
const char* const kHostNames[] = {
    "CMakeLists.txt", "a b c.txt", "it's \"quoted\".txt", "$HOME;rm -rf x", "line\nbreak", "\xff\xfe raw bytes",
    "\xc3\xbc" "n\xc3\xaf" "code.txt", "README.TXT", "lower.txt", ".hidden", "x",
};

TEST_F(Copying, HostToHostKeepsHostNamesBytesPermissionsAndTimes) {
    mountDrives();
    const mode_t modes[] = {0640, 0755, 0444, 0600};
    int i = 0;
    for (const char* name : kHostNames) {
        const std::string rel = std::string("c/") + name;
        t.write(rel, fattest::pattern(1000 + 7919 * size_t(i), unsigned(i)));
        ASSERT_EQ(::chmod((t / rel).c_str(), modes[i % 4]), 0);
        setTimeNs(t / rel, 1600000000 + i, 123456789);
        ++i;
    }
    for (const char* name : kHostNames) {
        const std::string src = dos(std::string("c/") + name);
        CopyOutcome o = copy(src, "D:\\");
        ASSERT_EQ(o.status, CopyStatus::Done) << name << " " << o.dosError;
        const std::string from = t / (std::string("c/") + name), to = t / (std::string("d/") + name);
        EXPECT_EQ(t.read(std::string("d/") + name), t.read(std::string("c/") + name)) << name;
        struct stat a = statOf(from), b = statOf(to);
        EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777) << name;
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << name;
        EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << name;
        EXPECT_EQ(o.dest, dos(std::string("d/") + name)) << name;
    }
    // Nothing else arrived: no scratch file, no second spelling.
    EXPECT_EQ(t.names("d"), t.names("c"));

    // A name the user types is a DOS name, made in lower case.
    CopyRequest r;
    r.newName = "NEW.TXT";
    EXPECT_EQ(copy(dos("c/CMakeLists.txt"), "D:\\", r).status, CopyStatus::Done);
    EXPECT_EQ(t.read("d/new.txt"), t.read("c/CMakeLists.txt"));
}

TEST_F(Copying, AnExistingFileIsReplacedOnlyWhenAskedAndKeepsItsHostName) {
    mountDrives();
    t.write("c/Readme.txt", "new contents");
    t.write("d/README.TXT", "old");
    const std::string src = dos("c/Readme.txt");
    CopyOutcome o = copy(src, "D:\\");
    EXPECT_EQ(o.status, CopyStatus::Exists);
    EXPECT_EQ(t.read("d/README.TXT"), "old");
    CopyRequest r;
    r.replace = true;
    o = copy(src, "D:\\", r);
    ASSERT_EQ(o.status, CopyStatus::Done);
    EXPECT_EQ(t.names("d"), std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(t.read("d/README.TXT"), "new contents");
    // A read-only destination is refused until its mark is taken off.
    ASSERT_EQ(::chmod((t / "d/README.TXT").c_str(), 0444), 0);
    t.write("c/Readme.txt", "newer");
    EXPECT_EQ(copy(src, "D:\\", r).status, CopyStatus::ReadOnlyTarget);
    EXPECT_EQ(t.read("d/README.TXT"), "new contents");
    // Onto itself: refused, the file untouched.
    EXPECT_EQ(copy(src, "C:\\", r).status, CopyStatus::Same);
    EXPECT_EQ(t.read("c/Readme.txt"), "newer");
}

// A link in the destination is replaced itself; what it leads to (off the
// drive here) is never written.
TEST_F(Copying, ALinkInTheDestinationIsReplacedNotFollowed) {
    mountDrives();
    t.write("outside.txt", "outside");
    t.write("c/link.txt", "copied");
    ASSERT_EQ(symlink((t / "outside.txt").c_str(), (t / "d/link.txt").c_str()), 0);
    CopyRequest r;
    r.replace = true;
    ASSERT_EQ(copy(dos("c/link.txt"), "D:\\", r).status, CopyStatus::Done);
    EXPECT_EQ(t.read("outside.txt"), "outside");
    EXPECT_FALSE(S_ISLNK(statOf(t / "d/link.txt").st_mode));
    EXPECT_EQ(t.read("d/link.txt"), "copied");
    // A typed name cannot climb out of the drive.
    r.newName = "..\\..\\ESCAPE.TXT";
    EXPECT_EQ(copy(dos("c/link.txt"), "D:\\", r).status, CopyStatus::Failed);
    EXPECT_FALSE(t.exists("escape.txt"));
}

class CopyingImages : public Copying, public ::testing::WithParamInterface<Kind> {};

// Host names go onto the image as long names (where a long name can hold
// them) and come back from it as host names.
TEST_P(CopyingImages, HostNamesBecomeLongNamesAndComeBack) {
    Image img = fattest::makeImage(t, GetParam());
    mountDrives(imageLine('E', img));
    const std::vector<std::string> longNames = {"CMakeLists.txt", "readme.txt", "a b;c$.txt", "\xc3\xbc" "n\xc3\xaf" "code.txt",
                                                "Mixed Case Name With Many Words.text"};
    const std::vector<std::string> shortOnly = {"it's \"q\".txt", "UPPER.TXT"};
    std::vector<std::string> all = longNames;
    all.insert(all.end(), shortOnly.begin(), shortOnly.end());
    for (size_t i = 0; i < all.size(); ++i) t.write("c/" + all[i], fattest::pattern(3000 * i + 1, unsigned(i)));
    std::vector<std::string> onImage;
    for (const std::string& n : all) {
        CopyOutcome o = copy(dos("c/" + n), "E:\\");
        ASSERT_EQ(o.status, CopyStatus::Done) << n << " " << o.dosError;
        EXPECT_EQ(readDos(o.dest), t.read("c/" + n)) << n;
        onImage.push_back(o.dest);
    }
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    const std::string listing = fattest::run("mdir -i " + img.m() + " ::/").output;
    for (const std::string& n : longNames) {
        EXPECT_NE(listing.find(n), std::string::npos) << n << "\n" << listing;
        EXPECT_EQ(fattest::mtype(img, n).output, t.read("c/" + n)) << n;
    }
    EXPECT_NE(listing.find("UPPER    TXT"), std::string::npos) << listing;

    // Back onto another host drive: the long names are the host names again.
    for (size_t i = 0; i < all.size(); ++i) {
        CopyOutcome o = copy(onImage[i], "D:\\");
        ASSERT_EQ(o.status, CopyStatus::Done) << all[i];
        EXPECT_EQ(readDos(o.dest), t.read("c/" + all[i])) << all[i];
    }
    for (const std::string& n : longNames) EXPECT_EQ(t.read("d/" + n), t.read("c/" + n)) << n;
    EXPECT_EQ(t.read("d/upper.txt"), t.read("c/UPPER.TXT"));
    EXPECT_EQ(t.names("d").size(), all.size());

    // Copied again onto the image, a file finds its long-named self there.
    CopyRequest r;
    r.replace = true;
    t.write("c/CMakeLists.txt", "changed");
    CopyOutcome o = copy(dos("c/CMakeLists.txt"), "E:\\", r);
    ASSERT_EQ(o.status, CopyStatus::Done);
    EXPECT_EQ(o.dest, onImage[0]);
    EXPECT_EQ(fattest::mtype(img, "CMakeLists.txt").output, "changed");
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopyingImages, ::testing::Values(Kind::Floppy12, Kind::Disk16, Kind::Disk32),
                         [](const auto& i) { return std::string(fattest::kindName(i.param)); });

// Two host names that take one alias form (the same first letters and
// hash): where one of them already shows under the other's alias, each
// still arrives under its own name, on a host drive and on an image.
TEST_F(Copying, AnAliasTakenByAnotherNameIsNoConflict) {
    Image img = fattest::makeImage(t, Kind::Floppy12);
    mountDrives(imageLine('E', img));
    std::string a, b;
    for (int n = 0; b.empty() && n < 10000; ++n)
        for (int k = 0; k < n; ++k)
            if (kvp::names83::nameHash("Long Name " + std::to_string(k) + ".txt") ==
                kvp::names83::nameHash("Long Name " + std::to_string(n) + ".txt")) {
                a = "Long Name " + std::to_string(k) + ".txt";
                b = "Long Name " + std::to_string(n) + ".txt";
                break;
            }
    ASSERT_FALSE(b.empty());
    if (b < a) std::swap(a, b);
    t.write("c/" + a, "first");
    t.write("c/" + b, "second");
    const std::string first = dos("c/" + a), second = dos("c/" + b);
    ASSERT_NE(first, second);
    // b alone on D: shows under the alias a has on C:.
    CopyOutcome mv = move(second, "D:\\");
    ASSERT_EQ(mv.status, CopyStatus::Done) << mv.dosError << " " << mv.dest;
    EXPECT_EQ(dos("d/" + b).substr(3), first.substr(3));
    ASSERT_EQ(copy(dos("d/" + b), "E:\\").status, CopyStatus::Done);
    ASSERT_EQ(copy(first, "D:\\").status, CopyStatus::Done);
    EXPECT_EQ(t.read("d/" + a), "first");
    EXPECT_EQ(t.read("d/" + b), "second");
    ASSERT_EQ(copy(first, "E:\\").status, CopyStatus::Done);
    EXPECT_EQ(fattest::mtype(img, a).output, "first");
    EXPECT_EQ(fattest::mtype(img, b).output, "second");
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// A full floppy: the copy that does not fit fails whole, the file it was to
// replace stays as it was, and so does the disk's free space.
TEST_F(Copying, AFullImageKeepsTheOldFile) {
    Image img = fattest::makeImage(t, Kind::Floppy12);
    mountDrives(imageLine('E', img));
    t.write("c/old.bin", fattest::pattern(100000, 1));
    ASSERT_EQ(copy(dos("c/old.bin"), "E:\\").status, CopyStatus::Done);
    fattest::fillDisk(m, "E:\\FILL");
    kvp::DiskFree before;
    ASSERT_EQ(m.freeSpace(5, before), 0);
    t.write("c/OLD.BIN", fattest::pattern(300000, 2));   // another spelling: C: shows it as an alias
    ASSERT_EQ(::rename((t / "c/OLD.BIN").c_str(), (t / "c/old2").c_str()), 0);
    t.write("d/old.bin", fattest::pattern(300000, 2));
    CopyRequest r;
    r.replace = true;
    CopyOutcome o = copy(dos("d/old.bin"), "E:\\", r);
    EXPECT_EQ(o.status, CopyStatus::DiskFull);
    EXPECT_EQ(readDos("E:\\OLD.BIN"), fattest::pattern(100000, 1));
    r.checkFree = true;
    o = copy(dos("d/old.bin"), "E:\\", r);
    EXPECT_EQ(o.status, CopyStatus::NoRoom);
    EXPECT_GE(o.needed, 300000u);
    EXPECT_EQ(o.available, before.freeBytes);
    // A failed append leaves the file at its old length.
    r.checkFree = false;
    r.replace = false;
    r.append = true;
    o = copy(dos("d/old.bin"), "E:\\", r);
    EXPECT_EQ(o.status, CopyStatus::DiskFull);
    EXPECT_EQ(readDos("E:\\OLD.BIN"), fattest::pattern(100000, 1));
    kvp::DiskFree after;
    ASSERT_EQ(m.freeSpace(5, after), 0);
    EXPECT_EQ(after.freeBytes, before.freeBytes);
    EXPECT_EQ(kvtest::findAll(m, "E:\\*.*", 0x37), (std::vector<std::string>{"OLD.BIN", "FILL"}));
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// The same on a small host file system, where this machine lets a test
// mount one.
TEST_F(Copying, AFullHostDiskKeepsTheOldFile) {
    t.mkdir("small");
    if (::mount("kvtest", (t / "small").c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{t / "small"};
    kvtest::mountHost(m, t / "c", 2, "", "D: \"" + (t / "small") + "\"");
    t.write("small/keep.bin", fattest::pattern(100000, 1));
    t.write("c/keep.bin", fattest::pattern(400000, 2));
    CopyRequest r;
    r.replace = true;
    EXPECT_EQ(copy(dos("c/keep.bin"), "D:\\", r).status, CopyStatus::DiskFull);
    EXPECT_EQ(t.read("small/keep.bin"), fattest::pattern(100000, 1));
    EXPECT_EQ(t.names("small"), std::vector<std::string>{"keep.bin"});
}

TEST_F(Copying, AReadOnlyImageIsWriteProtectedAndUntouched) {
    Image img = fattest::makeImage(t, Kind::Floppy12);
    mountDrives(imageLine('E', img, "ro"));
    const std::string before = fattest::readHostFile(img.file);
    t.write("c/a.txt", "abc");
    CopyOutcome o = copy(dos("c/a.txt"), "E:\\");
    EXPECT_EQ(o.status, CopyStatus::Failed);
    EXPECT_EQ(o.dosError, int(kvp::kErrWriteProtect) + int(kvp::kCritWriteProtect));
    EXPECT_EQ(criticals, 1);
    EXPECT_EQ(fattest::readHostFile(img.file), before);
}

// Esc between pieces: Skip and Quit both leave no trace, and a file that
// was to be replaced stays.
TEST_F(Copying, AnInterruptedCopyLeavesNothing) {
    Image img = fattest::makeImage(t, Kind::Disk16);
    mountDrives(imageLine('E', img));
    t.write("c/big.bin", fattest::pattern(1 << 20, 3));
    t.write("d/old.bin", "old");
    ASSERT_EQ(copy(dos("d/old.bin"), "E:\\").status, CopyStatus::Done);
    kvp::DiskFree before;
    ASSERT_EQ(m.freeSpace(5, before), 0);
    for (Interrupt answer : {Interrupt::Skip, Interrupt::Quit}) {
        for (const char* dest : {"D:\\", "E:\\"}) {
            for (bool onOld : {false, true}) {
                CopyRequest r;
                r.source = dos("c/big.bin");
                r.destDir = dest;
                r.replace = true;
                if (onOld) r.newName = "OLD.BIN";
                int calls = 0;
                std::vector<uint64_t> progress;
                kv::CopyHooks h;
                h.interrupted = [&] { return ++calls == 4 ? answer : Interrupt::Continue; };
                h.progress = [&](uint64_t done, uint64_t total) {
                    EXPECT_EQ(total, uint64_t(1) << 20);
                    progress.push_back(done);
                };
                CopyEngine e(m, 4096, 65536);
                CopyOutcome o = e.copy(r, h);
                EXPECT_EQ(o.status, answer == Interrupt::Skip ? CopyStatus::Skipped : CopyStatus::Cancelled);
                EXPECT_EQ(progress, (std::vector<uint64_t>{65536, 131072, 196608}));
            }
        }
    }
    EXPECT_EQ(t.names("d"), std::vector<std::string>{"old.bin"});
    EXPECT_EQ(t.read("d/old.bin"), "old");
    EXPECT_EQ(readDos("E:\\OLD.BIN"), "old");
    EXPECT_EQ(kvtest::findAll(m, "E:\\*.*", 0x37), std::vector<std::string>{"OLD.BIN"});
    kvp::DiskFree after;
    ASSERT_EQ(m.freeSpace(5, after), 0);
    EXPECT_EQ(after.freeBytes, before.freeBytes);
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// A source cut short while it is read, and one whose disk fails to read.
TEST_F(Copying, ASourceThatChangesOrFailsLeavesNothing) {
    Image img = fattest::makeImage(t, Kind::Disk16);
    mountDrives();
    fattest::FaultyIo* io = nullptr;
    {
        auto d = fattest::open(img);
        ASSERT_EQ(fattest::putFile(*d, "SRC.BIN", fattest::pattern(300000, 4)), 0);
    }
    m.mountDrive(5, fattest::openFaulty(img, io));
    t.write("c/src.bin", fattest::pattern(300000, 5));
    t.write("d/src.bin", "old");
    struct Case {
        const char* what;
        std::string source;
        std::function<void()> fault;
        CopyStatus status;
    } cases[] = {
        {"host file cut short", dos("c/src.bin"), [&] { ASSERT_EQ(::truncate((t / "c/src.bin").c_str(), 1000), 0); },
         CopyStatus::SourceChanged},
        {"image read fails", "F:\\SRC.BIN", [&] { io->failRead = true; }, CopyStatus::Failed},
    };
    for (Case& c : cases) {
        for (bool replace : {false, true}) {
            CopyRequest r;
            r.source = c.source;
            r.destDir = "D:\\";
            r.replace = replace;
            if (!replace) r.newName = "NEW.BIN";
            int calls = 0;
            kv::CopyHooks h;
            h.interrupted = [&] {
                if (++calls == 2) c.fault();
                return Interrupt::Continue;
            };
            CopyEngine e(m, 4096, 65536);
            EXPECT_EQ(e.copy(r, h).status, c.status) << c.what;
            io->failRead = false;
            t.write("c/src.bin", fattest::pattern(300000, 5));
        }
    }
    EXPECT_EQ(t.names("d"), std::vector<std::string>{"src.bin"});
    EXPECT_EQ(t.read("d/src.bin"), "old");
}

// A scratch file left by a process that no longer runs is removed before a
// copy writes into its directory; one of a running process stays.
TEST_F(Copying, StaleScratchFilesAreCleanedAway) {
    mountDrives();
    t.write("d/.a.txt.kvcopy-999999999-0", "stale");
    t.write("d/.b.txt.kvcopy-1-0", "running");
    t.write("d/.c.txt.kvcopy-x-0", "not ours");
    t.write("c/a.txt", "a");
    ASSERT_EQ(copy(dos("c/a.txt"), "D:\\").status, CopyStatus::Done);
    EXPECT_EQ(t.names("d"), (std::vector<std::string>{".b.txt.kvcopy-1-0", ".c.txt.kvcopy-x-0", "a.txt"}));
}

TEST_F(Copying, MovesKeepTheSourceUntilTheCopyIsWhole) {
    Image img = fattest::makeImage(t, Kind::Floppy12);
    mountDrives(imageLine('E', img));
    t.write("c/Within Drive.txt", "within");
    t.mkdir("c/sub");
    const ino_t ino = statOf(t / "c/Within Drive.txt").st_ino;
    ASSERT_EQ(move(dos("c/Within Drive.txt"), dos("c/sub")).status, CopyStatus::Done);
    EXPECT_EQ(statOf(t / "c/sub/Within Drive.txt").st_ino, ino);   // renamed, not copied
    EXPECT_FALSE(t.exists("c/Within Drive.txt"));

    // Onto an existing file of the drive: replaced in one rename when asked.
    t.write("c/target.txt", "old");
    const std::string src = dos("c/sub/Within Drive.txt");
    CopyRequest r;
    r.newName = "TARGET.TXT";
    EXPECT_EQ(move(src, "C:\\", r).status, CopyStatus::Exists);
    r.replace = true;
    ASSERT_EQ(move(src, "C:\\", r).status, CopyStatus::Done);
    EXPECT_EQ(statOf(t / "c/target.txt").st_ino, ino);
    EXPECT_EQ(t.names("c"), (std::vector<std::string>{"sub", "target.txt"}));

    // To another drive: copied, then the source erased.
    CopyOutcome o = move(dos("c/target.txt"), "E:\\");
    ASSERT_EQ(o.status, CopyStatus::Done);
    EXPECT_FALSE(t.exists("c/target.txt"));
    EXPECT_EQ(readDos(o.dest), "within");

    // Within the image, replacing a file in a directory.
    ASSERT_EQ(m.makeDir("E:\\SUB"), 0);
    t.write("c/x.txt", "old x");
    ASSERT_EQ(copy(dos("c/x.txt"), "E:\\SUB").status, CopyStatus::Done);
    CopyRequest rr;
    rr.newName = "X.TXT";
    rr.replace = true;
    ASSERT_EQ(move("E:\\TARGET.TXT", "E:\\SUB", rr).status, CopyStatus::Done);
    EXPECT_EQ(readDos("E:\\SUB\\X.TXT"), "within");
    EXPECT_EQ(kvtest::findAll(m, "E:\\*.*", 0x37), std::vector<std::string>{"SUB"});
    // A long name moves with its file inside the image.
    t.write("c/A Long Name.txt", "long");
    o = copy(dos("c/A Long Name.txt"), "E:\\");
    ASSERT_EQ(o.status, CopyStatus::Done);
    ASSERT_EQ(move(o.dest, "E:\\SUB").status, CopyStatus::Done);
    EXPECT_EQ(fattest::mtype(img, "SUB/A Long Name.txt").output, "long");
    EXPECT_EQ(fattest::run("mdir -i " + img.m() + " ::/").output.find("A Long Name"), std::string::npos);
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;

    // To a full disk: the copy fails and the source stays.
    fattest::fillDisk(m, "E:\\FILL");
    t.write("c/big.bin", fattest::pattern(200000, 6));
    EXPECT_EQ(move(dos("c/big.bin"), "E:\\").status, CopyStatus::DiskFull);
    EXPECT_EQ(t.read("c/big.bin"), fattest::pattern(200000, 6));
    // A read-only source is copied but not erased.
    t.write("d/ro.txt", "ro");
    ASSERT_EQ(::chmod((t / "d/ro.txt").c_str(), 0444), 0);
    o = move(dos("d/ro.txt"), "C:\\");
    EXPECT_EQ(o.status, CopyStatus::NotErased);
    EXPECT_EQ(t.read("d/ro.txt"), "ro");
    EXPECT_EQ(t.read("c/ro.txt"), "ro");
    fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

// A copy or move killed at some moment in a child process: the source is
// whole, the destination absent, old or whole new, and nothing else is
// there, on a host drive and on an image.
TEST_F(Copying, AKilledCopyOrMoveLosesNothing) {
    Image img = fattest::makeImage(t, Kind::Disk16);
    const std::string data = fattest::pattern(6 << 20, 7);
    struct Case {
        const char* dest;
        bool replace, moving;
    } cases[] = {{"D:\\", false, false}, {"D:\\", true, false}, {"E:\\", false, false},
                 {"E:\\", true, false},  {"D:\\", true, true},  {"E:\\", false, true}};
    for (const Case& c : cases) {
        for (int after : {1, 20}) {
            SCOPED_TRACE(std::string(c.dest) + (c.replace ? " replace" : "") + (c.moving ? " move" : "") + " after " +
                         std::to_string(after));
            t.write("c/big.bin", data);
            ::unlink((t / "d/big.bin").c_str());
            kvtest::mountHost(m, t / "c", 2, "", "D: \"" + (t / "d") + "\";" + imageLine('E', img));
            (void)m.removeFile("E:\\BIG.BIN");
            if (c.replace) {
                t.write("d/big.bin", "old");
                ASSERT_EQ(copy(dos("d/big.bin"), "E:\\").status, CopyStatus::Done);
            }
            m.mount({});   // the child opens the drives afresh
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(fds[0]);
                kvp::TestMachine cm;
                kvtest::mountHost(cm, t / "c", 2, "", "D: \"" + (t / "d") + "\";" + imageLine('E', img));
                CopyRequest r;
                r.source = cm.dosPathOf(t / "c/big.bin");
                r.destDir = c.dest;
                r.replace = c.replace;
                kv::CopyHooks h;
                h.progress = [&](uint64_t, uint64_t) {
                    (void)!::write(fds[1], "p", 1);
                    usleep(2000);
                };
                CopyEngine e(cm, 65536, 65536);
                if (c.moving) e.move(r, h);
                else e.copy(r, h);
                _exit(0);
            }
            ::close(fds[1]);
            char b;
            int seen = 0;
            while (seen < after && ::read(fds[0], &b, 1) == 1) ++seen;
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::close(fds[0]);
            EXPECT_TRUE(WIFSIGNALED(status));

            kvtest::mountHost(m, t / "c", 2, "", "D: \"" + (t / "d") + "\";" + imageLine('E', img));
            EXPECT_EQ(t.read("c/big.bin"), data);
            std::vector<std::string> expected = {"big.bin"};
            if (std::string(c.dest) == "D:\\") {
                if (c.replace || t.exists("d/big.bin")) {
                    std::string now = t.read("d/big.bin");
                    EXPECT_TRUE(now == "old" || now == data);
                    EXPECT_EQ(t.names("d"), expected);
                } else {
                    EXPECT_EQ(t.names("d"), std::vector<std::string>{});
                }
            } else {
                std::vector<std::string> there = kvtest::findAll(m, "E:\\*.*", 0x37);
                if (c.replace) {
                    EXPECT_EQ(there, std::vector<std::string>{"BIG.BIN"});
                }
                if (!there.empty()) {
                    std::string now = readDos("E:\\BIG.BIN");
                    EXPECT_TRUE(now == "old" || now == data) << now.size();
                }
                EXPECT_LE(there.size(), 1u);
                fattest::RunResult fsck = img.fsck();
                EXPECT_EQ(fsck.status, 0) << fsck.output;
            }
            m.mount({});
        }
    }
}

}  // namespace
