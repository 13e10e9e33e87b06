#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <string>

#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/temp_dir.h"
#include "system/dos_file.h"

namespace {

struct ReplaceFile : ::testing::Test {
    kvtest::TempDir dir;
    kvp::TestMachine m;
    void SetUp() override { kvtest::mountHost(m, dir.path()); }
};

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
    ASSERT_EQ(kv::replaceDosFile(m, "C:\\NOTES.TXT", "first"), 0);
    EXPECT_EQ(dir.read("notes.txt"), "first");
    ASSERT_EQ(kv::replaceDosFile(m, "C:\\NOTES.TXT", "second, longer"), 0);
    EXPECT_EQ(dir.read("notes.txt"), "second, longer");
    EXPECT_FALSE(dir.exists("notes.$$$"));
}

// A file of the scratch name that is there already belongs to the user.
TEST_F(ReplaceFile, NeverWritesOverAFileOfTheScratchName) {
    dir.write("notes.$$$", "the user's own");
    dir.write("notes.$01", "this one too");
    ASSERT_EQ(kv::replaceDosFile(m, "C:\\NOTES.TXT", "data"), 0);
    EXPECT_EQ(dir.read("notes.txt"), "data");
    EXPECT_EQ(dir.read("notes.$$$"), "the user's own");
    EXPECT_EQ(dir.read("notes.$01"), "this one too");
    EXPECT_FALSE(dir.exists("notes.$02"));
}

TEST_F(ReplaceFile, AReadOnlyFileStaysAsItWas) {
    dir.write("notes.txt", "old");
    ASSERT_EQ(m.setAttr("C:\\NOTES.TXT", kvp::kAttrReadOnly), 0);
    EXPECT_NE(kv::replaceDosFile(m, "C:\\NOTES.TXT", "new"), 0);
    EXPECT_EQ(dir.read("notes.txt"), "old");
    EXPECT_FALSE(dir.exists("notes.$$$"));
    m.setAttr("C:\\NOTES.TXT", 0);
}

// Notes and every other whole-file save go through the machine's
// replacement: a link keeps pointing at the file it names, whose contents
// change; a dangling link is left as it is.
TEST_F(ReplaceFile, ThroughALinkTheLinkStays) {
    dir.write("real.ion", "old");
    ASSERT_EQ(symlink("real.ion", (dir.path() + "/descript.ion").c_str()), 0);
    ASSERT_EQ(symlink("gone.ion", (dir.path() + "/dangling.ion").c_str()), 0);
    ASSERT_EQ(kv::replaceDosFile(m, "C:\\DESCRIPT.ION", "new"), 0);
    EXPECT_EQ(dir.read("real.ion"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/descript.ion"));
    EXPECT_EQ(kv::replaceDosFile(m, "C:\\DANGLING.ION", "new"), kvp::kErrAccessDenied);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/dangling.ion"));
    EXPECT_FALSE(dir.exists("gone.ion"));
}

}  // namespace
