/*
 * Runs DOS file, directory and search calls on a TestMachine and compares what they report with
 * what the host directory then holds. A test makes a temporary directory, mounts it, or an image
 * file inside it, as a drive and works through one long sequence, so later steps depend on the
 * state the earlier ones left. Calls return 0 or a DOS error code and hand results back through
 * reference arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"

using kvp::TestMachine;
using kvtest::findAll;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

TEST(DosFiles, CreateWriteReadCloseAndFind) {
    TempDir t;
    TestMachine m;
    mountHost(m, t.path());
    int h = -1;
    ASSERT_EQ(m.create("C:\\NOTES.TXT", 0, h), 0);
    // DOS keeps handles 0 to 4 for the standard devices, so a program's first file starts at 5.
    EXPECT_GE(h, 5);
    uint32_t done = 0;
    ASSERT_EQ(m.write(h, "hello", 5, done), 0);
    EXPECT_EQ(done, 5u);
    ASSERT_EQ(m.close(h), 0);
    EXPECT_EQ(t.read("notes.txt"), "hello");  // created in lower case on the host

    ASSERT_EQ(m.open("c:/notes.txt", TestMachine::kRead, h), 0);
    char buf[16] = {};
    ASSERT_EQ(m.read(h, buf, sizeof buf, done), 0);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(buf, done), "hello");
    EXPECT_EQ(m.close(h), 0);
    EXPECT_EQ(m.close(h), kvp::kErrInvalidHandle);

    EXPECT_EQ(findAll(m, "C:\\*.*", 0), std::vector<std::string>{"NOTES.TXT"});
}

TEST(DosFiles, DirectoriesAndCurrentDirectory) {
    TempDir t;
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(m.makeDir("C:\\WORK"), 0);
    EXPECT_TRUE(t.exists("work"));
    EXPECT_EQ(m.makeDir("C:\\WORK"), kvp::kErrAccessDenied);
    ASSERT_EQ(m.changeDir("WORK"), 0);
    std::string cur;
    // Drive numbers here count from 1, with 0 for the current drive, so C: is 3 below; driveInfo
    // counts from 0, where A: is 0.
    ASSERT_EQ(m.getCurrentDir(0, cur), 0);
    EXPECT_EQ(cur, "WORK");
    ASSERT_EQ(m.makeDir("SUB"), 0);
    EXPECT_TRUE(t.exists("work/sub"));
    ASSERT_EQ(m.changeDir("SUB\\..\\.\\SUB"), 0);
    ASSERT_EQ(m.getCurrentDir(3, cur), 0);
    EXPECT_EQ(cur, "WORK\\SUB");
    EXPECT_EQ(m.changeDir("NOPE"), kvp::kErrPathNotFound);
    EXPECT_EQ(m.removeDir("C:\\WORK\\SUB"), kvp::kErrCurrentDirectory);
    // The current directory cannot be removed, so the test leaves it before taking the tree down
    // from the inside out.
    ASSERT_EQ(m.changeDir("\\"), 0);
    EXPECT_EQ(m.removeDir("C:\\WORK"), kvp::kErrAccessDenied);  // not empty
    EXPECT_EQ(m.removeDir("C:\\WORK\\SUB"), 0);
    EXPECT_EQ(m.removeDir("C:\\WORK"), 0);
    EXPECT_FALSE(t.exists("work"));
    // A subdirectory lists "." and ".." first, as DOS does.
    t.mkdir("d/e");
    EXPECT_EQ(findAll(m, "C:\\D\\*.*", kvp::kAttrDirectory), (std::vector<std::string>{".", "..", "E"}));
}

}  // namespace

namespace {

TEST(DosFiles, ImageFilesMountAsImageDrives) {
    TempDir t;
    std::string img = t / "floppy.img";
    fattest::mustMkfs(img, "-n FLOPPY", 1440);
    TestMachine m;
    // A: is given the path of a file rather than a directory, and the drive comes up as an image
    // without an option saying so.
    m.mount(kvp::parseDriveMap("C: " + t.path() + "\nA: " + img));
    kvp::DriveInfo a = m.driveInfo(0);
    EXPECT_EQ(a.kind, kvp::DriveKind::Image);
    ASSERT_TRUE(a.ready);
    int h = -1;
    ASSERT_EQ(m.create("A:\\HELLO.TXT", 0, h), 0);
    uint32_t done = 0;
    ASSERT_EQ(m.write(h, "hi", 2, done), 0);
    ASSERT_EQ(m.close(h), 0);
    EXPECT_EQ(findAll(m, "A:\\*.*", 0), std::vector<std::string>{"HELLO.TXT"});
    EXPECT_EQ(findAll(m, "A:\\*.*", kvp::kAttrLabel), std::vector<std::string>{"FLOPPY"});
}

}  // namespace
