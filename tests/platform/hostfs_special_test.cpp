// FIFOs and devices where KARNOVA expects a file: every open of a file on a
// host drive, and every whole-file read of the launcher's own files, refuses
// them at once instead of waiting for a writer that never comes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hostfs.h"
#include "platform/launcher_shm.h"
#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"

using kvp::TestMachine;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

struct SpecialFiles : ::testing::Test {
    TempDir t;
    void SetUp() override {
        t.write("plain.txt", "text");
        ASSERT_EQ(mkfifo((t / "pipe.txt").c_str(), 0644), 0);
        ASSERT_EQ(symlink("/dev/null", (t / "null.txt").c_str()), 0);  // a character device
    }
};

TEST_F(SpecialFiles, DosOpenAndCreateRefuseThemAtOnce) {
    kvtest::Watchdog dog("a DOS open of a FIFO or a device", 20);
    TestMachine m;
    mountHost(m, t.path());
    for (const char* name : {"PIPE.TXT", "NULL.TXT"}) {
        SCOPED_TRACE(name);
        for (int mode : {TestMachine::kRead, TestMachine::kWrite, TestMachine::kReadWrite}) {
            int h = -1;
            EXPECT_EQ(m.open(name, mode, h), kvp::kErrAccessDenied) << mode;
        }
        int h = -1;
        EXPECT_EQ(m.create(name, 0, h), kvp::kErrAccessDenied);
    }
    // Nothing was replaced, and a regular file opens as before.
    struct stat st {};
    ASSERT_EQ(lstat((t / "pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    int h = -1;
    ASSERT_EQ(m.open("PLAIN.TXT", TestMachine::kRead, h), 0);
    char buf[8];
    uint32_t done = 0;
    EXPECT_EQ(m.read(h, buf, sizeof buf, done), 0);
    EXPECT_EQ(std::string(buf, done), "text");
    m.close(h);
}

TEST_F(SpecialFiles, HostReadsRefuseThemAndRegularFilesStayBlocking) {
    kvtest::Watchdog dog("a host read of a FIFO or a device", 20);
    for (const char* name : {"pipe.txt", "null.txt"}) {
        errno = 0;
        EXPECT_EQ(kvp::openRegularFile(t / name, O_RDONLY), -1) << name;
        EXPECT_EQ(errno, EACCES) << name;
        std::string text = "old";
        EXPECT_FALSE(kvp::hostReadFile(t / name, text)) << name;
    }
    int fd = kvp::openRegularFile(t / "plain.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    std::string text;
    EXPECT_TRUE(kvp::hostReadFile(t / "plain.txt", text));
    EXPECT_EQ(text, "text");
}

// KARNOVA's own drive map as a FIFO counts as missing: the drives of the
// default map, at once.
TEST_F(SpecialFiles, AFifoAsTheDriveMapFileCountsAsMissing) {
    kvtest::Watchdog dog("reading a FIFO as the drive map", 20);
    ASSERT_EQ(mkfifo((t / "drives").c_str(), 0644), 0);
    kvtest::ScopedEnv home("KARNOVA_HOME", t.path()), drives("KARNOVA_DRIVES", std::nullopt),
        user("HOME", t / "user");
    std::vector<kvp::DriveMapLine> map = kvp::loadDriveMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].drive, 2);
    EXPECT_EQ(map[0].path, t / "user");
}

}  // namespace
