/*
 * Checks how path strings become a drive and a normalised DOS path, and how failures come back as
 * DOS codes. Paths go in with either slash, in either case, with dots or without a drive letter,
 * and are resolved against a current directory kept per drive. Refusals are confirmed on the host
 * side too, by looking at what the temporary directory still holds. Other tests cover missing and
 * read-only drives, where a critical hook collects the events the calls raise, the errno mapping
 * and the FCB calls.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/drive.h"
#include "platform/hostfs.h"
#include "platform/test_machine.h"

using kvp::TestMachine;
using kvtest::findAll;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

TEST(DosPaths, ResolveNormalises) {
    TempDir t;
    TestMachine m;
    // Both letters share one host directory but have their own current directory, so the cases can
    // tell whether a relative path used the right drive: with C: at DOS and D: at DOS\SUB, d:x
    // becomes DOS\SUB\X.
    m.mount(kvp::parseDriveMap("C: " + t.path() + "\nD: " + t.path()));
    m.selectDrive(2);
    t.mkdir("dos/sub");
    ASSERT_EQ(m.changeDir("C:\\DOS"), 0);
    ASSERT_EQ(m.changeDir("D:\\DOS\\SUB"), 0);
    struct Case {
        const char* in;
        int drive;
        const char* path;
    } cases[] = {
        {"", 2, "DOS"},
        {"file.txt", 2, "DOS\\FILE.TXT"},
        {"\\", 2, ""},
        {"..", 2, ""},
        {"sub/./x", 2, "DOS\\SUB\\X"},
        {"c:/a//b\\", 2, "A\\B"},
        {"d:x", 3, "DOS\\SUB\\X"},
        {"D:..\\..", 3, ""},
        {"NAME.", 2, "DOS\\NAME"},
    };
    for (const auto& c : cases) {
        int d = -1;
        std::string p;
        ASSERT_EQ(m.resolve(c.in, d, p), 0) << c.in;
        EXPECT_EQ(d, c.drive) << c.in;
        EXPECT_EQ(p, c.path) << c.in;
    }
    int d;
    std::string p;
    EXPECT_EQ(m.resolve("Q:\\X", d, p), kvp::kErrInvalidDrive);
    // C: stands in DOS, one level deep: the first .. reaches the root and the second has nowhere
    // to go, which is an error and is not clamped to the root.
    EXPECT_EQ(m.resolve("..\\..", d, p), kvp::kErrPathNotFound);
    EXPECT_EQ(m.resolve("...", d, p), kvp::kErrPathNotFound);
}

TEST(DosPaths, ClimbingOutOfTheDriveTouchesNothing) {
    TempDir outer;
    // victim.txt sits one level above the mounted directory, where a climbing path would land if
    // .. were handed to the host.
    outer.write("victim.txt", "keep");
    outer.mkdir("drive/sub");
    TestMachine m;
    mountHost(m, outer / "drive");
    const char* climbs[] = {"C:\\..\\VICTIM.TXT", "C:\\SUB\\..\\..\\VICTIM.TXT", "..\\VICTIM.TXT",
                            "C:..\\VICTIM.TXT"};
    for (const char* p : climbs) {
        EXPECT_EQ(m.removeFile(p), kvp::kErrPathNotFound) << p;
        int h = -1;
        EXPECT_EQ(m.create(p, 0, h), kvp::kErrPathNotFound) << p;
        EXPECT_EQ(m.open(p, TestMachine::kRead, h), kvp::kErrPathNotFound) << p;
        // Here the climbing path is the new name: a check of the source alone would let SUB be
        // moved out of the drive.
        EXPECT_EQ(m.rename("C:\\SUB", p), kvp::kErrPathNotFound) << p;
        EXPECT_EQ(m.setAttr(p, kvp::kAttrReadOnly), kvp::kErrPathNotFound) << p;
        EXPECT_EQ(m.hostPath(p), "") << p;
    }
    EXPECT_EQ(m.makeDir("C:\\..\\ESCAPED"), kvp::kErrPathNotFound);
    EXPECT_EQ(m.changeDir("C:\\.."), kvp::kErrPathNotFound);
    EXPECT_EQ(outer.read("victim.txt"), "keep");
    EXPECT_EQ(outer.names(), (std::vector<std::string>{"drive", "victim.txt"}));
    EXPECT_EQ(outer.names("drive"), std::vector<std::string>{"sub"});
    EXPECT_EQ(m.dosPathOf(outer / "victim.txt"), "");
    EXPECT_EQ(m.dosPathOf(outer / "drive/sub/../../victim.txt"), "");
}

TEST(DosPaths, PathsLongerThanDosAllowsAreRefused) {
    TempDir t;
    // Seven directories of eight characters: "C:\" + 62 characters.
    std::string dos = "C:", host;
    for (int i = 0; i < 7; ++i) {
        dos += "\\AAAAAAA" + std::to_string(i);
        host += (i ? "/" : "") + std::string("aaaaaaa") + std::to_string(i);
    }
    t.mkdir(host);
    TestMachine m;
    mountHost(m, t.path());
    // 2 for C: plus 7 times 9, a backslash and eight characters, gives 65.
    ASSERT_EQ(dos.size(), 65u);
    EXPECT_EQ(m.makeDir(dos + "\\B"), 0);  // 67 characters: allowed
    EXPECT_TRUE(t.exists(host + "/b"));
    EXPECT_EQ(m.makeDir(dos + "\\BC"), kvp::kErrPathNotFound);  // 68
    EXPECT_EQ(m.changeDir(dos + "\\B"), 0);
    t.mkdir(host + "/bc");
    EXPECT_EQ(m.changeDir(dos + "\\BC"), kvp::kErrPathNotFound);
    // A file may reach beyond the longest directory path by its name, as in
    // DOS; one inside a directory beyond it may not.
    int h = -1;
    EXPECT_EQ(m.create(dos + "\\B\\LONGNAME.TXT", 0, h), 0);   // 80 characters
    m.close(h);
    // The file name is short, but its directory is 68 characters long, one over the limit that B
    // just met.
    EXPECT_EQ(m.create(dos + "\\BC\\X", 0, h), kvp::kErrPathNotFound);
    EXPECT_EQ(t.names(host), (std::vector<std::string>{"b", "bc"}));
    EXPECT_EQ(t.names(host + "/bc"), std::vector<std::string>{});
    // The directory of 65 characters lists, its listing pattern included.
    int first = -1;
    EXPECT_EQ(kvtest::findAll(m, dos + "\\*.*", 0x10, &first), (std::vector<std::string>{".", "..", "B", "BC"}));
    EXPECT_EQ(first, 0);
    // A short path that climbs back is fine: only the resolved length counts.
    EXPECT_EQ(m.changeDir(dos + "\\..\\..\\.\\AAAAAAA5\\AAAAAAA6"), 0);
}

TEST(DosPaths, TrueNameAndCurrentDirectory) {
    TempDir t;
    t.mkdir("dos");
    TestMachine m;
    m.mount(kvp::parseDriveMap("C: " + t.path() + "\nN: " + t.path() + " remote"));
    m.selectDrive(2);
    std::string out;
    ASSERT_EQ(m.trueName("dos\\..\\dos/x.txt", out), 0);
    EXPECT_EQ(out, "C:\\DOS\\X.TXT");
    ASSERT_EQ(m.trueName("C:\\", out), 0);
    EXPECT_EQ(out, "C:\\");
    ASSERT_EQ(m.trueName("n:\\dos\\..\\x", out), 0);
    EXPECT_EQ(out, "n:\\dos\\..\\x");  // unchanged on a remote drive
    // driveInfo counts drives from 0 and getCurrentDir from 1, so N: is 13 here and 14 below.
    EXPECT_TRUE(m.driveInfo(13).remote);
    // The current directory of another drive is kept per drive.
    ASSERT_EQ(m.changeDir("N:\\DOS"), 0);
    EXPECT_EQ(m.currentDrive(), 2);
    ASSERT_EQ(m.getCurrentDir(14, out), 0);
    EXPECT_EQ(out, "DOS");
    ASSERT_EQ(m.getCurrentDir(0, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(m.getCurrentDir(5, out), kvp::kErrInvalidDrive);
    // A current directory removed on the host falls back to what exists.
    std::filesystem::remove(t / "dos");
    ASSERT_EQ(m.getCurrentDir(14, out), 0);
    EXPECT_EQ(out, "");
}

TEST(DosPaths, MissingDrivesAreNotReadyThroughTheCriticalHook) {
    TempDir t;
    t.write("notfat.img", "this is no disk image");
    TestMachine m;
    m.mount(kvp::parseDriveMap("C: " + t.path() + "\nD: " + (t / "gone") + "\nE: " + (t / "notfat.img")));
    std::vector<kvp::CriticalEvent> events;
    m.setCriticalHook([&](const kvp::CriticalEvent& e) { events.push_back(e); });
    EXPECT_FALSE(m.driveInfo(3).ready);
    EXPECT_EQ(m.driveInfo(4).kind, kvp::DriveKind::Image);
    EXPECT_FALSE(m.driveInfo(4).ready);
    std::string cur;
    EXPECT_EQ(m.getCurrentDir(4, cur), kvp::kErrNotReady);
    int err = 0;
    EXPECT_EQ(findAll(m, "E:\\*.*", 0, &err).size(), 0u);
    EXPECT_EQ(err, kvp::kErrNotReady);
    // One event per failed call: getCurrentDir on D: and the search on E:. The driveInfo calls
    // before them raised none. Event drives count from 0, so D:, passed as 4 above, is reported as
    // 3.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, kvp::kCritNotReady);
    EXPECT_EQ(events[0].drive, 3);
    EXPECT_EQ(events[1].drive, 4);
    // C: is unaffected.
    EXPECT_EQ(m.getCurrentDir(3, cur), 0);
    EXPECT_EQ(events.size(), 2u);
}

TEST(DosPaths, ReadOnlyDrivesAreWriteProtected) {
    TempDir t;
    t.write("a.txt");
    TestMachine m;
    mountHost(m, t.path(), 2, "ro");
    std::vector<int> codes;
    m.setCriticalHook([&](const kvp::CriticalEvent& e) { codes.push_back(e.code); });
    int h = -1;
    EXPECT_EQ(m.create("B.TXT", 0, h), kvp::kErrWriteProtect);
    EXPECT_EQ(m.removeFile("A.TXT"), kvp::kErrWriteProtect);
    EXPECT_EQ(m.open("A.TXT", TestMachine::kWrite, h), kvp::kErrWriteProtect);
    EXPECT_EQ(m.open("A.TXT", TestMachine::kRead, h), 0);
    m.close(h);
    // Three refused writes give three write-protect events, whose code is 0; opening the file for
    // reading adds none.
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(t.names(), std::vector<std::string>{"a.txt"});
}

TEST(DosPaths, HostErrorsMapToDosCodes) {
    // The errno alone does not settle the code; ctx does the rest. ENOENT is a missing file under
    // 'o' but a missing path under 'd', and EIO is a read fault under 'R' and a write fault under
    // 'W'.
    struct Case {
        int err;
        char ctx;
        int dos;
    } cases[] = {
        {ENOENT, 'o', kvp::kErrFileNotFound},
        {ENOENT, 'd', kvp::kErrPathNotFound},
        {ENOTDIR, 'o', kvp::kErrPathNotFound},
        {EACCES, 'o', kvp::kErrAccessDenied},
        {EPERM, 'o', kvp::kErrAccessDenied},
        {EEXIST, 'm', kvp::kErrAccessDenied},
        {ENOTEMPTY, 'm', kvp::kErrAccessDenied},
        {EMFILE, 'o', kvp::kErrTooManyOpen},
        {ENFILE, 'o', kvp::kErrTooManyOpen},
        {EXDEV, 'r', kvp::kErrNotSameDevice},
        {EROFS, 'W', kvp::critical(kvp::kCritWriteProtect)},
        {EIO, 'R', kvp::critical(kvp::kCritReadFault)},
        {EIO, 'W', kvp::critical(kvp::kCritWriteFault)},
        {ENOMEDIUM, 'o', kvp::critical(kvp::kCritNotReady)},
        {ENXIO, 'o', kvp::critical(kvp::kCritNotReady)},
    };
    for (const Case& c : cases) EXPECT_EQ(kvp::dosErrorOfErrno(c.err, c.ctx), c.dos) << c.err << c.ctx;
}

TEST(DosPaths, AbsoluteReadsAndLabelsOnHostDrives) {
    TempDir t;
    TestMachine m;
    mountHost(m, t.path(), 2, "label=Work");
    uint8_t buf[512];
    int err = 0;
    EXPECT_EQ(m.absRead(2, 0, 1, buf, &err), -1);
    EXPECT_EQ(err, kvp::kErrInvalidFunction);
    EXPECT_EQ(m.driveInfo(2).label, "WORK");
    EXPECT_EQ(findAll(m, "C:\\*.*", kvp::kAttrLabel), std::vector<std::string>{"WORK"});
    const char all[11] = {'?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?'};
    // The FCB calls count drives from 1, so 3 is C:, and answer 0xFF on failure.
    EXPECT_EQ(m.fcbDelete(3, kvp::kAttrLabel, all), 0xFF);  // the drive map's label stays
    EXPECT_EQ(m.fcbCreateLabel(3, "NEWLABEL   "), 0xFF);
    EXPECT_EQ(m.driveInfo(2).label, "WORK");
    kvp::DiskFree df;
    ASSERT_EQ(m.freeSpace(0, df), 0);
    EXPECT_GT(df.totalBytes, 0u);
    EXPECT_LE(df.freeBytes, df.totalBytes);
}

TEST(DosPaths, FcbDeleteMatchesInTheCurrentDirectory) {
    TempDir t;
    t.write("sub/a.bak");
    t.write("sub/b.bak");
    t.write("sub/keep.txt");
    t.write("sub/.hid.bak");
    t.write("top.bak");
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(m.changeDir("SUB"), 0);
    // An FCB pattern is eight characters of name and three of extension, without a dot; this one
    // takes any name with the extension BAK. With attribute 0 the dot file stays, as does top.bak,
    // which lies outside the current directory.
    const char pat[11] = {'?', '?', '?', '?', '?', '?', '?', '?', 'B', 'A', 'K'};
    EXPECT_EQ(m.fcbDelete(0, 0, pat), 0);
    EXPECT_EQ(t.names("sub"), (std::vector<std::string>{".hid.bak", "keep.txt"}));
    EXPECT_TRUE(t.exists("top.bak"));
    EXPECT_EQ(m.fcbDelete(0, 0, pat), 0xFF);  // nothing left to match
}

}  // namespace
