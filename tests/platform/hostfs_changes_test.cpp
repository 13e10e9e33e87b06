// Changes to host files that the file commands rely on: Commit File, a
// rename that never takes a name another entry holds, and no date set
// through a handle on a write-protected drive.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/temp_dir.h"

using kvtest::mountHost;
using kvtest::TempDir;

namespace {

int criticalCalls = 0;

void countCriticals(kvp::Machine& m) {
    criticalCalls = 0;
    m.setCriticalHook([](const kvp::CriticalEvent&) { ++criticalCalls; });
}

}  // namespace

TEST(HostChanges, CommitWritesThroughAndSaysSo) {
    TempDir t;
    t.write("a.txt", "abcdef");
    kvp::TestMachine m;
    mountHost(m, t.path());
    int h = -1;
    ASSERT_EQ(m.open("C:\\A.TXT", kvp::Machine::kReadWrite, h), 0);
    uint32_t done = 0;
    ASSERT_EQ(m.write(h, "\0\0\0", 3, done), 0);
    EXPECT_EQ(m.commit(h), 0);
    EXPECT_EQ(t.read("a.txt"), std::string("\0\0\0def", 6));
    EXPECT_EQ(m.close(h), 0);
    EXPECT_EQ(m.commit(h), kvp::kErrInvalidHandle);
}

// The name is taken by an entry the drive's listing does not know about
// yet (made by another program after the listing was read): the rename
// fails and both entries stay.
TEST(HostChanges, RenameNeverReplacesAnEntryMadeMeanwhile) {
    TempDir t;
    t.write("a.txt", "a");
    kvp::TestMachine m;
    mountHost(m, t.path());
    EXPECT_EQ(kvtest::findAll(m, "C:\\*.*", 0x16), std::vector<std::string>{"A.TXT"});
    t.write("b.txt", "made meanwhile");
    EXPECT_NE(m.rename("C:\\A.TXT", "C:\\B.TXT"), 0);
    EXPECT_EQ(t.read("a.txt"), "a");
    EXPECT_EQ(t.read("b.txt"), "made meanwhile");
    // A free name is taken, and the file keeps its bytes.
    EXPECT_EQ(m.rename("C:\\A.TXT", "C:\\C.TXT"), 0);
    EXPECT_EQ(t.read("c.txt"), "a");
    EXPECT_FALSE(t.exists("a.txt"));
}

TEST(HostChanges, NoDateIsSetOnAWriteProtectedDrive) {
    TempDir t;
    t.write("a.txt", "a");
    kvp::TestMachine m;
    mountHost(m, t.path(), 2, "ro");
    countCriticals(m);
    const auto before = std::filesystem::last_write_time(t / "a.txt");
    int h = -1;
    ASSERT_EQ(m.open("C:\\A.TXT", kvp::Machine::kRead, h), 0);
    EXPECT_NE(m.setFileTime(h, 0, (2003 - 1980) << 9 | 1 << 5 | 2), 0);
    EXPECT_EQ(criticalCalls, 1);
    EXPECT_EQ(m.close(h), 0);
    EXPECT_EQ(std::filesystem::last_write_time(t / "a.txt"), before);
}
