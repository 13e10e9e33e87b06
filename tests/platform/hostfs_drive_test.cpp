/*
 * Checks how a host directory looks and behaves once it is mounted as a DOS drive. A typical test
 * builds files in a temporary directory, mounts it on a test machine, acts through DOS calls and
 * then looks at the host side again, so that both views must agree. Searches are gathered by host
 * name where the DOS alias is itself under test, and as plain name lists elsewhere. Tests that
 * need sparse files, user extended attributes or /proc skip when the host lacks them. The later
 * tests change the directory behind a mounted machine's back and compare what it shows with a
 * newly made machine.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/hostfs.h"
#include "platform/names83.h"
#include "platform/test_machine.h"

using kvp::FindData;
using kvp::TestMachine;
using kvtest::findAll;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

// Runs one search to its end and keys each result by host name, so a test can ask which alias a
// given host file got. Any nonzero result ends the loop, so a failed search gives an empty map,
// just like one without matches.
std::map<std::string, FindData> findMap(kvp::Machine& m, const std::string& pattern, uint8_t mask) {
    std::map<std::string, FindData> out;
    FindData fd;
    for (int r = m.findFirst(pattern, mask, fd); r == 0; r = m.findNext(fd)) out[fd.hostName] = fd;
    return out;
}

// Finds out by trying whether the file system under dir stores user attributes. The probe file is
// removed again before returning, because it would otherwise show up in the searches of the
// calling test.
bool xattrsWork(const std::string& dir) {
    std::string f = dir + "/.xattr-probe";
    int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    ::close(fd);
    // The length 4 leaves out the terminating zero, so just the characters 0x20 are stored.
    bool ok = setxattr(f.c_str(), "user.DOSATTRIB", "0x20", 4, 0) == 0;
    unlink(f.c_str());
    return ok;
}

// A leading dot on the host stands for the hidden attribute on the drive. The dot itself is
// dropped from the DOS name, yet the lookup by DOS name must still find the dotted host file.
TEST(HostDrive, DotNamesAreHiddenAndShownWithoutDots) {
    TempDir t;
    t.write(".profile");
    t.write("plain.txt");
    t.mkdir(".config");
    TestMachine m;
    mountHost(m, t.path());
    EXPECT_EQ(findAll(m, "*.*", kvp::kAttrDirectory), std::vector<std::string>{"PLAIN.TXT"});
    auto all = findMap(m, "*.*", kvp::kAttrHidden | kvp::kAttrDirectory);
    // The mounted directory is the root of the drive, so no . and .. entries are added to the
    // three made here.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[".profile"].name, "PROFILE");
    EXPECT_TRUE(all[".profile"].attr & kvp::kAttrHidden);
    EXPECT_STREQ(all[".config"].name, "CONFIG");
    EXPECT_EQ(all[".config"].attr & (kvp::kAttrHidden | kvp::kAttrDirectory), kvp::kAttrHidden | kvp::kAttrDirectory);
    // The DOS name reaches the host file.
    int h = -1;
    ASSERT_EQ(m.open("PROFILE", TestMachine::kRead, h), 0);
    m.close(h);
    EXPECT_EQ(m.hostPath("C:\\PROFILE"), t / ".profile");
}

TEST(HostDrive, AwkwardHostNamesAreReachableThroughTheirAliases) {
    TempDir t;
    // These names hold what a shell, a quoting rule or the 8.3 form would trip over: blanks,
    // quotes, a line break, a dollar sign, bytes outside ASCII, and a base name of ten letters
    // where eight fit.
    std::vector<std::string> names = {"a b;$(touch pwned).txt", "it's \"q\".txt", "new\nline", "$HOME",
                                      "caf\xc3\xa9.txt", "CMakeLists.txt"};
    // Each file holds its own name in angle brackets, so reading through an alias proves that it
    // leads to that very file and not to a neighbour.
    for (const auto& n : names) t.write(n, "<" + n + ">");
    TestMachine m;
    mountHost(m, t.path());
    auto found = findMap(m, "*.*", 0);
    ASSERT_EQ(found.size(), names.size());
    for (const auto& n : names) {
        ASSERT_TRUE(found.count(n)) << n;
        std::string dos = found[n].name;
        EXPECT_TRUE(kvp::names83::valid83(dos)) << dos;
        int h = -1;
        ASSERT_EQ(m.open("C:\\" + dos, TestMachine::kRead, h), 0) << dos;
        char buf[64] = {};
        uint32_t done = 0;
        m.read(h, buf, sizeof buf, done);
        m.close(h);
        EXPECT_EQ(std::string(buf, done), "<" + n + ">");
        // The mapping must hold in both directions: alias to host path here, and host path back to
        // the same alias on the next line.
        EXPECT_EQ(m.hostPath("C:\\" + dos), t / n);
        EXPECT_EQ(m.dosPathOf(t / n), "C:\\" + dos);
    }
    // Had the first name ever been run as a shell command in this directory, touch would have left
    // this file behind.
    EXPECT_FALSE(t.exists("pwned"));
}

// An alias may be remembered by a program, so it must not depend on which other files happen to be
// present. The second half covers two host names that differ only in case and so want the same DOS
// name.
TEST(HostDrive, AliasSurvivesOtherFilesAndCaseCollisionIsResolved) {
    TempDir t;
    t.write("CMakeLists.txt");
    TestMachine m;
    mountHost(m, t.path());
    auto first = findMap(m, "*.*", 0)["CMakeLists.txt"];
    // Twenty names with the same opening letters compete for similar aliases. The alias is
    // compared once while they are there and once after they are gone.
    for (int i = 0; i < 20; ++i) t.write("cmake file " + std::to_string(i) + ".txt");
    EXPECT_STREQ(findMap(m, "*.*", 0)["CMakeLists.txt"].name, first.name);
    for (int i = 0; i < 20; ++i) std::filesystem::remove(t / ("cmake file " + std::to_string(i) + ".txt"));
    EXPECT_STREQ(findMap(m, "*.*", 0)["CMakeLists.txt"].name, first.name);

    t.write("Readme.txt", "mixed");
    t.write("README.TXT", "upper");
    auto f = findMap(m, "*.*", 0);
    // The host name that already is the DOS name, letter for letter, keeps it; the mixed-case one
    // has to take a different alias. The read below confirms that opening README.TXT reaches the
    // upper-case file.
    EXPECT_STREQ(f["README.TXT"].name, "README.TXT");
    EXPECT_STRNE(f["Readme.txt"].name, "README.TXT");
    int h = -1;
    ASSERT_EQ(m.open("README.TXT", TestMachine::kRead, h), 0);
    char buf[8] = {};
    uint32_t done = 0;
    m.read(h, buf, 8, done);
    m.close(h);
    EXPECT_EQ(std::string(buf, done), "upper");
}

// The size field of a search result has 32 bits and must stop at its maximum instead of wrapping.
// Wrapped, this file of 4294971392 bytes would be listed with 4096.
TEST(HostDrive, LargeSparseFileSaturatesButHandlesUse64BitOffsets) {
    TempDir t;
    const int64_t big = (int64_t(1) << 32) + 4096;
    {
        int fd = ::open((t / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        if (ftruncate(fd, big) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no sparse files here";
        }
        // The mark lies at 4294967306. An offset cut to 32 bits would become 10, where the sparse
        // file holds zeros, so the read below would not return MARK.
        ASSERT_EQ(pwrite(fd, "MARK", 4, (int64_t(1) << 32) + 10), 4);
        ::close(fd);
    }
    TestMachine m;
    mountHost(m, t.path());
    auto f = findMap(m, "*.*", 0);
    EXPECT_EQ(f["big.bin"].size, 4294967295u);
    int h = -1;
    ASSERT_EQ(m.open("BIG.BIN", TestMachine::kReadWrite, h), 0);
    int64_t pos = 0;
    // The third argument picks the base of the offset: 2 is the end of the file, 0 its start and 1
    // the current position.
    ASSERT_EQ(m.seek(h, 0, 2, pos), 0);
    EXPECT_EQ(pos, big);
    ASSERT_EQ(m.seek(h, (int64_t(1) << 32) + 10, 0, pos), 0);
    char buf[4] = {};
    uint32_t done = 0;
    ASSERT_EQ(m.read(h, buf, 4, done), 0);
    EXPECT_EQ(std::string(buf, done), "MARK");
    // The read moved the position to 2^32 + 14. Going back 4 puts it on the mark again, so the
    // write replaces those bytes and the file keeps its length.
    ASSERT_EQ(m.seek(h, -4, 1, pos), 0);
    ASSERT_EQ(m.write(h, "mark", 4, done), 0);
    m.close(h);
    EXPECT_EQ(std::filesystem::file_size(t / "big.bin"), uint64_t(big));
}

// The links form loops on purpose: up leads from B back to A, self leads from A to itself, and
// root leads back to the top. Another leads out of the mounted directory and one leads nowhere.
TEST(HostDrive, DirectoryLinksAreListedAndEnteredButAScanNeverFollowsThem) {
    TempDir t;
    t.mkdir("top/a/b");
    t.write("top/a/b/file.txt");
    ASSERT_EQ(symlink("..", (t / "top/a/b/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (t / "top/a/self").c_str()), 0);
    ASSERT_EQ(symlink((t / "top").c_str(), (t / "top/a/b/root").c_str()), 0);
    t.mkdir("other/deep");
    ASSERT_EQ(symlink((t / "other").c_str(), (t / "top/a/b/away").c_str()), 0);
    ASSERT_EQ(symlink((t / "nowhere").c_str(), (t / "top/a/b/gone").c_str()), 0);
    TestMachine m;
    mountHost(m, t / "top");
    // A walk that passes over links, as the tree scan does, stays inside.
    std::vector<std::string> visited;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        // Caps a walk that did follow a loop, so it fails instead of recursing without end. The
        // assertion leaves just the current call of the lambda.
        ASSERT_LT(visited.size(), 50u) << "endless scan";
        visited.push_back(dir);
        // Names are collected first and entered after the search has run to its end, so a nested
        // search never starts while the outer one is still going.
        std::vector<std::string> subs;
        FindData fd;
        for (int r = m.findFirst(dir + "\\*.*", kvp::kAttrDirectory | kvp::kAttrHidden | kvp::kFindDirsOnly, fd);
             r == 0; r = m.findNext(fd)) {
            EXPECT_TRUE(fd.attr & kvp::kAttrDirectory) << fd.name;
            // Skips . and .. as well as links; following either would lead the walk back to
            // directories it has already visited.
            if (fd.name[0] != '.' && !fd.link) subs.push_back(fd.name);
        }
        for (auto& s : subs) walk(dir + "\\" + s);
    };
    walk("C:");
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"C:", "C:\\A", "C:\\A\\B"}));
    // Every link is listed as what it points to; the dangling one as a file of size 0.
    auto b = findMap(m, "C:\\A\\B\\*.*", kvp::kAttrDirectory);
    for (const char* l : {"up", "root", "away"}) {
        ASSERT_TRUE(b.count(l)) << l;
        EXPECT_TRUE(b[l].link) << l;
        EXPECT_EQ(b[l].attr, kvp::kAttrDirectory) << l;
    }
    ASSERT_TRUE(b.count("gone"));
    EXPECT_TRUE(b["gone"].link);
    EXPECT_EQ(b["gone"].attr, kvp::kAttrArchive);
    EXPECT_EQ(b["gone"].size, 0u);
    EXPECT_FALSE(b["file.txt"].link);
    EXPECT_EQ(findAll(m, "C:\\A\\*.*", kvp::kAttrDirectory), (std::vector<std::string>{".", "..", "B", "SELF"}));
    // Each directory link can be entered; the path keeps the way it was entered by.
    EXPECT_EQ(findAll(m, "C:\\A\\B\\UP\\*.*", kvp::kAttrDirectory),
              (std::vector<std::string>{".", "..", "B", "SELF"}));
    EXPECT_EQ(findAll(m, "C:\\A\\B\\ROOT\\*.*", kvp::kAttrDirectory),
              (std::vector<std::string>{".", "..", "A"}));
    EXPECT_EQ(findAll(m, "C:\\A\\B\\AWAY\\*.*", kvp::kAttrDirectory),
              (std::vector<std::string>{".", "..", "DEEP"}));
    // SELF points to its own directory, so passing through it twice still ends in A, and B is
    // found there.
    EXPECT_EQ(findAll(m, "C:\\A\\SELF\\SELF\\B\\*.TXT", 0), std::vector<std::string>{"FILE.TXT"});
    ASSERT_EQ(m.changeDir("C:\\A\\B\\UP\\SELF"), 0);
    std::string cwd;
    ASSERT_EQ(m.getCurrentDir(3, cwd), 0);
    // The current directory comes back without drive and leading backslash, and with the links as
    // typed; resolved, UP\SELF would have shrunk to plain A.
    EXPECT_EQ(cwd, "A\\B\\UP\\SELF");
    uint8_t attr = 0;
    EXPECT_EQ(m.getAttr("C:\\A\\B\\UP", attr), 0);
    EXPECT_EQ(attr, kvp::kAttrDirectory);
}

// Each link here has a target outside the drive, so any call that went through the link would
// change or lose something that the host-side checks would notice.
TEST(HostDrive, EraseRemoveAndRenameActOnALinkNeverOnWhatItPointsTo) {
    TempDir t;
    t.mkdir("drive/sub");
    t.mkdir("target");
    t.write("target/keep.txt", "k");
    t.write("file.txt", "f");
    ASSERT_EQ(symlink((t / "target").c_str(), (t / "drive/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((t / "file.txt").c_str(), (t / "drive/filelink").c_str()), 0);
    ASSERT_EQ(symlink((t / "target").c_str(), (t / "drive/moved").c_str()), 0);
    ASSERT_EQ(symlink((t / "nowhere").c_str(), (t / "drive/dangle").c_str()), 0);
    TestMachine m;
    mountHost(m, t / "drive");
    struct stat st {};
    // A directory link is removed as a directory, however full its target is.
    EXPECT_EQ(m.removeFile("DIRLINK"), kvp::kErrAccessDenied);
    // The target still holds keep.txt, so treating this as the removal of a real directory would
    // fail because it is not empty.
    ASSERT_EQ(m.removeDir("DIRLINK"), 0);
    EXPECT_FALSE(t.exists("drive/dirlink"));
    EXPECT_EQ(t.read("target/keep.txt"), "k");
    // A link to a file and a dangling link are erased themselves.
    ASSERT_EQ(m.removeFile("FILELINK"), 0);
    EXPECT_FALSE(t.exists("drive/filelink"));
    EXPECT_EQ(t.read("file.txt"), "f");
    ASSERT_EQ(m.removeFile("DANGLE"), 0);
    EXPECT_FALSE(t.exists("drive/dangle"));
    // A move takes the link along; its target stays where it is.
    ASSERT_EQ(m.rename("MOVED", "SUB\\MOVED"), 0);
    // lstat looks at the link itself, where stat would follow it and report the target directory.
    ASSERT_EQ(lstat((t / "drive/sub/moved").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(t.names("target"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(findAll(m, "SUB\\MOVED\\*.*", 0), std::vector<std::string>{"KEEP.TXT"});
}

// The read-only attribute lives in the host's write permissions, while hidden, system and a
// cleared archive bit need an extended attribute. The test therefore checks the permission part
// first and skips the rest where such attributes are not available.
TEST(HostDrive, AttributesReadOnlyAndStoredBits) {
    TempDir t;
    t.write("file.txt");
    t.mkdir("dir");
    TestMachine m;
    mountHost(m, t.path());
    uint8_t a = 0;
    ASSERT_EQ(m.getAttr("FILE.TXT", a), 0);
    EXPECT_EQ(a, kvp::kAttrArchive);
    ASSERT_EQ(m.getAttr("DIR", a), 0);
    EXPECT_EQ(a, kvp::kAttrDirectory);

    ASSERT_EQ(m.setAttr("FILE.TXT", kvp::kAttrReadOnly | kvp::kAttrArchive), 0);
    struct stat st {};
    ASSERT_EQ(stat((t / "file.txt").c_str(), &st), 0);
    // All three write bits must be gone, for owner, group and others. Clearing the attribute later
    // has to bring back at least the owner's.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(m.getAttr("FILE.TXT", a), 0);
    EXPECT_EQ(a, kvp::kAttrReadOnly | kvp::kAttrArchive);
    int h = -1;
    EXPECT_EQ(m.open("FILE.TXT", TestMachine::kWrite, h), kvp::kErrAccessDenied);
    EXPECT_EQ(m.removeFile("FILE.TXT"), kvp::kErrAccessDenied);
    EXPECT_TRUE(t.exists("file.txt"));
    ASSERT_EQ(m.setAttr("FILE.TXT", 0), 0);
    ASSERT_EQ(stat((t / "file.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);

    if (!xattrsWork(t.path())) GTEST_SKIP() << "no user extended attributes here";
    ASSERT_EQ(m.getAttr("FILE.TXT", a), 0);
    EXPECT_EQ(a, 0);  // archive cleared and stored
    ASSERT_EQ(m.setAttr("FILE.TXT", kvp::kAttrHidden | kvp::kAttrSystem), 0);
    ASSERT_EQ(m.getAttr("FILE.TXT", a), 0);
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrSystem);
    char buf[16] = {};
    ssize_t n = getxattr((t / "file.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf);
    // The bits are stored as hexadecimal text, here 0x06 for hidden and system together. A failed
    // getxattr returns -1, which the check turns into an empty string and not into a huge length.
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "0x06");
    // Writing the file sets its archive bit again.
    ASSERT_EQ(m.open("FILE.TXT", TestMachine::kWrite, h), 0);
    uint32_t done = 0;
    m.write(h, "y", 1, done);
    m.close(h);
    ASSERT_EQ(m.getAttr("FILE.TXT", a), 0);
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrArchive);
    // A new file created hidden keeps the bit.
    ASSERT_EQ(m.create("NEW.TXT", kvp::kAttrHidden, h), 0);
    m.close(h);
    ASSERT_EQ(m.getAttr("NEW.TXT", a), 0);
    // Creation adds the archive bit to the attribute that was asked for.
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrArchive);
    ASSERT_EQ(m.setAttr("DIR", kvp::kAttrHidden), 0);
    ASSERT_EQ(m.getAttr("DIR", a), 0);
    // The directory bit was not passed to setAttr; it is reported from what the host entry is,
    // next to the stored bits.
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrDirectory);
}

// A pipe or a pseudo file system is no ordinary content, so it is marked system, and searches that
// do not ask for system entries leave it out. The pipe is only looked at, not opened, since
// opening one can block.
TEST(HostDrive, SpecialFilesAndPseudoFileSystemsAreSystem) {
    TempDir t;
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    TestMachine m;
    mountHost(m, t.path());
    uint8_t a = 0;
    ASSERT_EQ(m.getAttr("PIPE", a), 0);
    EXPECT_TRUE(a & kvp::kAttrSystem);
    EXPECT_TRUE(findAll(m, "*.*", 0).empty());

    struct stat st {};
    if (stat("/proc/self", &st) != 0) GTEST_SKIP() << "no /proc";
    TestMachine r;
    mountHost(r, "/");
    ASSERT_EQ(r.getAttr("C:\\PROC", a), 0);
    EXPECT_EQ(a & (kvp::kAttrSystem | kvp::kAttrDirectory), kvp::kAttrSystem | kvp::kAttrDirectory);
    auto dirs = findAll(r, "C:\\*.*", kvp::kAttrDirectory);
    // The mask asks for directories but not for system entries, so PROC is missing from the list
    // although getAttr finds it.
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "PROC"), 0);
}

// A DOS date keeps the year since 1980 in seven bits above four bits for the month and five for
// the day, so it reaches from 1980 to 2107. Host times outside that are moved to the nearest end.
TEST(HostDrive, DatesAreClampedToTheDosRange) {
    TempDir t;
    t.write("old.txt");
    t.write("future.txt");
    t.write("now.txt");
    struct utimbuf old {0, 0};
    ASSERT_EQ(utime((t / "old.txt").c_str(), &old), 0);
    struct utimbuf fut {0, time_t(7000000000LL)};  // the year 2191
    ASSERT_EQ(utime((t / "future.txt").c_str(), &fut), 0);
    TestMachine m;
    mountHost(m, t.path());
    auto f = findMap(m, "*.*", 0);
    // Time 0 on the host falls around the start of 1970, before the range, and becomes 1 January
    // 1980: (1 << 5) | 1 = 33, with year 0.
    EXPECT_EQ(f["old.txt"].date, (1 << 5) | 1);
    EXPECT_EQ(f["old.txt"].time, 0);
    EXPECT_EQ(f["future.txt"].date, (127 << 9) | (12 << 5) | 31);
    // A time set through a handle reads back the same.
    int h = -1;
    ASSERT_EQ(m.open("NOW.TXT", TestMachine::kReadWrite, h), 0);
    // This is 3 February 2001, 04:05:06. Seconds are stored halved, so 3 stands for 6, and only
    // even seconds can come back unchanged.
    uint16_t dt = uint16_t((2001 - 1980) << 9 | 2 << 5 | 3), tm = uint16_t(4 << 11 | 5 << 5 | 3);
    ASSERT_EQ(m.setFileTime(h, tm, dt), 0);
    uint16_t t2 = 0, d2 = 0;
    ASSERT_EQ(m.getFileTime(h, t2, d2), 0);
    m.close(h);
    EXPECT_EQ(d2, dt);
    EXPECT_EQ(t2, tm);
}

TEST(HostDrive, NewNamesAreLowerCaseAndMovesKeepTheHostName) {
    TempDir t;
    t.write("CMakeLists.txt", "cm");
    t.mkdir("sub");
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(m.makeDir("NEWDIR"), 0);
    EXPECT_TRUE(t.exists("newdir"));
    // The alias is looked up and not written out, so the test does not depend on how aliases are
    // formed.
    std::string alias = findMap(m, "*.*", 0)["CMakeLists.txt"].name;
    // A move under the same DOS name keeps the host name; a rename takes the new one.
    ASSERT_EQ(m.rename(alias, "SUB\\" + alias), 0);
    EXPECT_TRUE(t.exists("sub/CMakeLists.txt"));
    ASSERT_EQ(m.rename("SUB\\" + alias, "SUB\\BUILD.TXT"), 0);
    EXPECT_TRUE(t.exists("sub/build.txt"));
    // A blank is not accepted in a new DOS name. The file keeps its old name, which the next
    // rename relies on.
    EXPECT_EQ(m.rename("SUB\\BUILD.TXT", "SUB\\BAD NAME.TXT"), kvp::kErrPathNotFound);
    t.write("sub/other.txt");
    // A rename onto an existing name is refused and the source stays as it was, checked by its
    // contents below.
    EXPECT_EQ(m.rename("SUB\\BUILD.TXT", "SUB\\OTHER.TXT"), kvp::kErrAccessDenied);
    EXPECT_EQ(t.read("sub/build.txt"), "cm");
    int h = -1;
    EXPECT_EQ(m.createNew("SUB\\OTHER.TXT", 0, h), kvp::kErrFileExists);
    EXPECT_EQ(m.create("SUB\\*.TXT", 0, h), kvp::kErrPathNotFound);
}

}  // namespace

namespace {

// A link may lead out of the mounted directory and still be read through. Creating through a link
// without a target is refused, because it would make a new file at a place outside the drive.
TEST(HostDrive, LinksAreFollowedButDanglingLinksCreateNothing) {
    TempDir outer;
    outer.mkdir("drive");
    outer.write("target.txt", "outside");
    ASSERT_EQ(symlink((outer / "target.txt").c_str(), (outer / "drive/link.txt").c_str()), 0);
    ASSERT_EQ(symlink((outer / "made.txt").c_str(), (outer / "drive/dangle.txt").c_str()), 0);
    TestMachine m;
    mountHost(m, outer / "drive");
    int h = -1;
    ASSERT_EQ(m.open("LINK.TXT", TestMachine::kRead, h), 0);
    char buf[16] = {};
    uint32_t done = 0;
    m.read(h, buf, sizeof buf, done);
    m.close(h);
    EXPECT_EQ(std::string(buf, done), "outside");
    EXPECT_EQ(m.create("DANGLE.TXT", 0, h), kvp::kErrAccessDenied);
    EXPECT_FALSE(outer.exists("made.txt"));
}

}  // namespace

namespace {

// Everything find first reports for a directory, by host name: name, attribute, time, date, size.
std::map<std::string, std::string> seenBy(kvp::Machine& m, const std::string& pattern) {
    std::map<std::string, std::string> out;
    FindData fd;
    for (int r = m.findFirst(pattern, 0x37, fd); r == 0; r = m.findNext(fd))
        out[fd.hostName] = std::string(fd.name) + " " + std::to_string(fd.attr) + " " + std::to_string(fd.time) +
                           " " + std::to_string(fd.date) + " " + std::to_string(fd.size) + (fd.link ? " link" : "");
    return out;
}

// Sets access and modification time to whole seconds, on the link itself if path is one. The
// assertion ends only this helper; the calling test goes on, marked as failed.
void setMtime(const std::string& path, time_t when) {
    struct timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A second read of a directory, right after a change or long after the
// first read, shows the directory as it is now: what a machine that never
// read it before shows.
TEST(HostDrive, ASecondReadShowsEveryChangeMadeSinceTheFirst) {
    // Each change is made straight on the host, between the first and the second read of the
    // mounted machine. The text names the case in a failure message.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
    } cases[] = {
        {"a file added", [](const TempDir& t) { t.write("d/new.txt", "n"); }},
        {"a file removed", [](const TempDir& t) { unlink((t / "d/b.txt").c_str()); }},
        {"a file renamed", [](const TempDir& t) { ::rename((t / "d/b.txt").c_str(), (t / "d/c.txt").c_str()); }},
        {"a file grown", [](const TempDir& t) { t.write("d/b.txt", "longer now"); }},
        {"a file's time set back", [](const TempDir& t) { setMtime(t / "d/b.txt", 1000000000); }},
        {"a file made read-only", [](const TempDir& t) { chmod((t / "d/b.txt").c_str(), 0444); }},
        {"a file replaced by a directory",
         [](const TempDir& t) {
             unlink((t / "d/b.txt").c_str());
             t.mkdir("d/b.txt");
         }},
        {"a name taken by its upper-case form", [](const TempDir& t) { t.write("d/README.TXT", "upper"); }},
        {"a link turned from a file to a directory",
         [](const TempDir& t) {
             unlink((t / "d/link").c_str());
             ASSERT_EQ(symlink("sub", (t / "d/link").c_str()), 0);
         }},
        {"a change with the directory's times put back",
         [](const TempDir& t) {
             // The times are saved before the file is added and put back after it, so the
             // modification time alone no longer tells of the change. The change time cannot be
             // set by utimensat and still moves on.
             struct stat st {};
             ASSERT_EQ(stat((t / "d").c_str(), &st), 0);
             t.write("d/late.txt", "l");
             struct timespec ts[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (t / "d").c_str(), ts, 0), 0);
         }},
    };
    for (bool settled : {false, true}) {
        for (const auto& c : cases) {
            TempDir t;
            t.write("d/a.txt", "a");
            t.write("d/b.txt", "b");
            t.write("d/readme.txt", "lower");
            t.mkdir("d/sub");
            ASSERT_EQ(symlink("a.txt", (t / "d/link").c_str()), 0);
            // Settled: the directory has not changed for a while, so its first
            // read is kept and a second one is proved current by its times.
            if (settled) usleep(150000);
            TestMachine m;
            mountHost(m, t / "d");
            auto before = seenBy(m, "*.*");
            uint8_t attr = 0;
            // Also looks up one name before the change, so that a result kept from a single lookup
            // is put to the test as well as a whole listing.
            ASSERT_EQ(m.getAttr("README.TXT", attr), 0);
            c.change(t);
            // Made after the change, so nothing it shows can stem from an earlier read.
            TestMachine fresh;
            mountHost(fresh, t / "d");
            EXPECT_EQ(seenBy(m, "*.*"), seenBy(fresh, "*.*")) << c.what << (settled ? ", settled" : "");
            // Guards the comparison above: if the change did not show at all, two equal listings
            // would prove nothing.
            EXPECT_NE(seenBy(m, "*.*"), before) << c.what;
            // Searches for single names must agree too. C.TXT and LATE.TXT exist in some cases
            // only; in the others both machines have to report nothing.
            for (const char* name : {"README.TXT", "B.TXT", "LINK", "C.TXT", "LATE.TXT"})
                EXPECT_EQ(seenBy(m, name), seenBy(fresh, name)) << c.what << ": " << name;
        }
    }
}

// Find first yields its matches as find next asks: a search stopped early
// leaves the rest of the directory unread, and entries gone meanwhile are
// passed over.
TEST(HostDrive, FindNextReadsEntriesAsItGoes) {
    TempDir t;
    // Numbers from 100 to 119 have equal length, so their order as text is also their order as
    // numbers.
    for (int i = 0; i < 20; ++i) t.write("f" + std::to_string(100 + i) + ".txt");
    TestMachine m;
    mountHost(m, t.path());
    FindData fd;
    ASSERT_EQ(m.findFirst("*.*", 0, fd), 0);
    std::vector<std::string> seen{fd.name};
    // Removes the last ten files while the search stands at its first match. Names from 110 on
    // must then be passed over, which leaves 100 to 109: ten results ending with F109.TXT.
    for (int i = 110; i < 120; ++i) unlink((t / ("f" + std::to_string(i) + ".txt")).c_str());
    while (m.findNext(fd) == 0) seen.push_back(fd.name);
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.back(), "F109.TXT");
}

// A search for directories alone may pass over the names of a directory
// that holds none; what it and every later search show is what a full
// search of the same directory shows.
TEST(HostDrive, DirectoriesOnlySearchesShowTheNamesOfAFullSearch) {
    // The names in files and dirs are made side by side in one directory, so they compete for the
    // same aliases.
    struct Case {
        const char* what;
        std::vector<std::string> files, dirs;
    } cases[] = {
        {"files only", {"Readme.txt", "README.TXT", "CMakeLists.txt", ".profile", "a.b.c"}, {}},
        {"nothing", {}, {}},
        {"a directory among colliding files",
         {"SUB", "Sub.txt", "CMakeLists.txt", "CMakeLists.txt~"},
         {"sub", "CMakeLists", "long directory name"}},
    };
    constexpr uint8_t kAll = kvp::kAttrHidden | kvp::kAttrSystem;
    for (const Case& c : cases) {
        TempDir t;
        // The search runs in a subdirectory and not in the drive's root, so . and .. are part of
        // the results.
        t.mkdir("d");
        for (const auto& f : c.files) t.write("d/" + f);
        for (const auto& d : c.dirs) t.mkdir("d/" + d);
        // A new machine is used for each order, so either kind of search gets to be the first to
        // read the directory.
        for (bool dirsFirst : {true, false}) {
            TestMachine m;
            mountHost(m, t.path());
            std::vector<std::string> dirsOnly, full;
            auto readDirs = [&] {
                dirsOnly = findAll(m, "C:\\D\\*.*", kAll | kvp::kAttrDirectory | kvp::kFindDirsOnly);
            };
            if (dirsFirst) readDirs();
            FindData fd;
            for (int r = m.findFirst("C:\\D\\*.*", kAll | kvp::kAttrDirectory, fd); r == 0; r = m.findNext(fd))
                if (fd.attr & kvp::kAttrDirectory) full.push_back(fd.name);
            if (!dirsFirst) readDirs();
            EXPECT_EQ(dirsOnly, full) << c.what << (dirsFirst ? ", directories first" : ", full search first");
            // The two extra entries are . and .., which also turn up in the cases without any
            // directory.
            EXPECT_EQ(full.size(), c.dirs.size() + 2) << c.what;
            // A full search after the directories-only one shows every name.
            std::vector<std::string> names = c.files, files;
            // Directories join the list before mapping because they take part in name collisions:
            // sub and SUB cannot both be shown as SUB. Only the aliases of files are kept
            // afterwards, as the search below does not ask for directories.
            names.insert(names.end(), c.dirs.begin(), c.dirs.end());
            std::sort(names.begin(), names.end());
            for (const auto& e : kvp::names83::mapDirectory(names))
                if (std::find(c.files.begin(), c.files.end(), e.host) != c.files.end()) files.push_back(e.dos);
            EXPECT_EQ(findAll(m, "C:\\D\\*.*", kAll), files) << c.what;
        }
    }
}

}  // namespace
