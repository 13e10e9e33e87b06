// An image mounted as a drive of the test machine: the DOS services work
// on it, and a write-protected image reaches the critical-error hook.
#include "support/fat_images.h"
#include "platform/test_machine.h"

using namespace fattest;

namespace {

TEST(FatMachine, DosServicesOnAMountedImage) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Floppy12, "-n FLOPPY");
    writeHostFile(dir / "x", "from mtools");
    mustRun("mcopy -i " + img.m() + " " + q(dir / "x") + " ::/OLD.TXT");
    kvp::TestMachine m;
    kvp::DriveMapLine line;
    line.drive = 0;
    line.path = img.file;
    m.mount({line});
    EXPECT_EQ(m.driveInfo(0).kind, kvp::DriveKind::Image);
    EXPECT_TRUE(m.driveInfo(0).removable);

    // The directory has to exist before a file can be created in it.
    ASSERT_EQ(m.makeDir("A:\\WORK"), 0);
    int h = -1;
    ASSERT_EQ(m.create("A:\\WORK\\NEW.TXT", 0, h), 0);
    uint32_t done = 0;
    ASSERT_EQ(m.write(h, "written", 7, done), 0);
    ASSERT_EQ(m.close(h), 0);
    // mtype reads the image file itself while the drive is still mounted, so the bytes must have
    // reached that file by the time close returned.
    EXPECT_EQ(mtype(img, "WORK/NEW.TXT").output, "written");

    kvp::FindData fd;
    ASSERT_EQ(m.findFirst("A:\\*.*", kvp::kAttrLabel, fd), 0);
    EXPECT_STREQ(fd.name, "FLOPPY");
    m.findClose(fd);
    ASSERT_EQ(m.findFirst("A:\\WORK\\*.*", kvp::kAttrDirectory, fd), 0);
    // A subdirectory starts with its own "." entry, and a zero cluster there would mean the entry
    // doesn't point at WORK.
    EXPECT_STREQ(fd.name, ".");
    EXPECT_NE(fd.cluster, 0u);
    m.findClose(fd);

    uint8_t sector[512];
    int err = 0;
    ASSERT_EQ(m.absRead(0, 0, 1, sector, &err), 0);
    // 0x55 is the first byte of the 55 AA signature that ends a boot sector.
    EXPECT_EQ(sector[510], 0x55);
    // This call counts drives from 1 for A:, unlike driveInfo and absRead. The name fills the
    // 11-character field with blanks, which driveInfo leaves off.
    EXPECT_EQ(m.fcbCreateLabel(1, "NEWLABEL   "), 0);
    EXPECT_EQ(m.driveInfo(0).label, "NEWLABEL");
    RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

TEST(FatMachine, AWriteProtectedImageCallsTheCriticalHook) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Floppy12);
    // Taken before the mount, so the final comparison also catches a byte changed by mounting
    // alone.
    std::string before = readHostFile(img.file);
    kvp::TestMachine m;
    kvp::DriveMapLine line;
    line.drive = 1;
    line.path = img.file;
    line.options.readOnly = true;
    m.mount({line});
    std::vector<kvp::CriticalEvent> events;
    m.setCriticalHook([&](const kvp::CriticalEvent& e) { events.push_back(e); });
    EXPECT_NE(m.makeDir("B:\\D"), 0);
    int h = -1;
    EXPECT_NE(m.create("B:\\F.TXT", 0, h), 0);
    // One event for each refused call, so neither failure may report twice.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, kvp::kCritWriteProtect);
    EXPECT_EQ(events[0].drive, 1);
    EXPECT_EQ(readHostFile(img.file), before);
}

}  // namespace
