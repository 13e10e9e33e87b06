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

#include "hostfs_test_util.h"
#include "platform/hostfs.h"
#include "platform/names83.h"
#include "platform/test_machine.h"

using kvp::FindData;
using kvp::TestMachine;
using kvtest::findAll;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

std::map<std::string, FindData> findMap(kvp::Machine& m, const std::string& pattern, uint8_t mask) {
    std::map<std::string, FindData> out;
    FindData fd;
    for (int r = m.findFirst(pattern, mask, fd); r == 0; r = m.findNext(fd)) out[fd.hostName] = fd;
    return out;
}

bool xattrsWork(const std::string& dir) {
    std::string f = dir + "/.xattr-probe";
    int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    ::close(fd);
    bool ok = setxattr(f.c_str(), "user.DOSATTRIB", "0x20", 4, 0) == 0;
    unlink(f.c_str());
    return ok;
}

TEST(HostDrive, DotNamesAreHiddenAndShownWithoutDots) {
    TempDir t;
    t.write(".profile");
    t.write("plain.txt");
    t.mkdir(".config");
    TestMachine m;
    mountHost(m, t.path());
    EXPECT_EQ(findAll(m, "*.*", kvp::kAttrDirectory), std::vector<std::string>{"PLAIN.TXT"});
    auto all = findMap(m, "*.*", kvp::kAttrHidden | kvp::kAttrDirectory);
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
    std::vector<std::string> names = {"a b;$(touch pwned).txt", "it's \"q\".txt", "new\nline", "$HOME",
                                      "caf\xc3\xa9.txt", "CMakeLists.txt"};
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
        EXPECT_EQ(m.hostPath("C:\\" + dos), t / n);
        EXPECT_EQ(m.dosPathOf(t / n), "C:\\" + dos);
    }
    EXPECT_FALSE(t.exists("pwned"));
}

TEST(HostDrive, AliasSurvivesOtherFilesAndCaseCollisionIsResolved) {
    TempDir t;
    t.write("CMakeLists.txt");
    TestMachine m;
    mountHost(m, t.path());
    auto first = findMap(m, "*.*", 0)["CMakeLists.txt"];
    for (int i = 0; i < 20; ++i) t.write("cmake file " + std::to_string(i) + ".txt");
    EXPECT_STREQ(findMap(m, "*.*", 0)["CMakeLists.txt"].name, first.name);
    for (int i = 0; i < 20; ++i) std::filesystem::remove(t / ("cmake file " + std::to_string(i) + ".txt"));
    EXPECT_STREQ(findMap(m, "*.*", 0)["CMakeLists.txt"].name, first.name);

    t.write("Readme.txt", "mixed");
    t.write("README.TXT", "upper");
    auto f = findMap(m, "*.*", 0);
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
    ASSERT_EQ(m.seek(h, 0, 2, pos), 0);
    EXPECT_EQ(pos, big);
    ASSERT_EQ(m.seek(h, (int64_t(1) << 32) + 10, 0, pos), 0);
    char buf[4] = {};
    uint32_t done = 0;
    ASSERT_EQ(m.read(h, buf, 4, done), 0);
    EXPECT_EQ(std::string(buf, done), "MARK");
    ASSERT_EQ(m.seek(h, -4, 1, pos), 0);
    ASSERT_EQ(m.write(h, "mark", 4, done), 0);
    m.close(h);
    EXPECT_EQ(std::filesystem::file_size(t / "big.bin"), uint64_t(big));
}

TEST(HostDrive, SymlinkLoopsDoNotMakeScansEndless) {
    TempDir t;
    t.mkdir("top/a/b");
    t.write("top/a/b/file.txt");
    ASSERT_EQ(symlink("..", (t / "top/a/b/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (t / "top/a/self").c_str()), 0);
    ASSERT_EQ(symlink((t / "top").c_str(), (t / "top/a/b/root").c_str()), 0);
    t.mkdir("other");
    ASSERT_EQ(symlink((t / "other").c_str(), (t / "top/a/b/away").c_str()), 0);
    TestMachine m;
    mountHost(m, t / "top");
    std::vector<std::string> visited;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        ASSERT_LT(visited.size(), 50u) << "endless scan";
        visited.push_back(dir);
        std::vector<std::string> subs;
        FindData fd;
        for (int r = m.findFirst(dir + "\\*.*", kvp::kAttrDirectory | kvp::kAttrHidden, fd); r == 0;
             r = m.findNext(fd))
            if ((fd.attr & kvp::kAttrDirectory) && fd.name[0] != '.') subs.push_back(fd.name);
        for (auto& s : subs) walk(dir + "\\" + s);
    };
    walk("C:");
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"C:", "C:\\A", "C:\\A\\B", "C:\\A\\B\\AWAY"}));
    // The file behind the links is still there, and a link to a directory
    // off the path is followed.
    EXPECT_EQ(findAll(m, "C:\\A\\B\\*.*", 0), std::vector<std::string>{"FILE.TXT"});
    uint8_t attr = 0;
    EXPECT_EQ(m.getAttr("C:\\A\\B\\UP", attr), kvp::kErrFileNotFound);
}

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
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrArchive);
    ASSERT_EQ(m.setAttr("DIR", kvp::kAttrHidden), 0);
    ASSERT_EQ(m.getAttr("DIR", a), 0);
    EXPECT_EQ(a, kvp::kAttrHidden | kvp::kAttrDirectory);
}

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
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "PROC"), 0);
}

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
    EXPECT_EQ(f["old.txt"].date, (1 << 5) | 1);
    EXPECT_EQ(f["old.txt"].time, 0);
    EXPECT_EQ(f["future.txt"].date, (127 << 9) | (12 << 5) | 31);
    // A time set through a handle reads back the same.
    int h = -1;
    ASSERT_EQ(m.open("NOW.TXT", TestMachine::kReadWrite, h), 0);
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
    std::string alias = findMap(m, "*.*", 0)["CMakeLists.txt"].name;
    // A move under the same DOS name keeps the host name; a rename takes the new one.
    ASSERT_EQ(m.rename(alias, "SUB\\" + alias), 0);
    EXPECT_TRUE(t.exists("sub/CMakeLists.txt"));
    ASSERT_EQ(m.rename("SUB\\" + alias, "SUB\\BUILD.TXT"), 0);
    EXPECT_TRUE(t.exists("sub/build.txt"));
    EXPECT_EQ(m.rename("SUB\\BUILD.TXT", "SUB\\BAD NAME.TXT"), kvp::kErrPathNotFound);
    t.write("sub/other.txt");
    EXPECT_EQ(m.rename("SUB\\BUILD.TXT", "SUB\\OTHER.TXT"), kvp::kErrAccessDenied);
    EXPECT_EQ(t.read("sub/build.txt"), "cm");
    int h = -1;
    EXPECT_EQ(m.createNew("SUB\\OTHER.TXT", 0, h), kvp::kErrFileExists);
    EXPECT_EQ(m.create("SUB\\*.TXT", 0, h), kvp::kErrPathNotFound);
}

}  // namespace

namespace {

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
