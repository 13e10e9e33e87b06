// Replacing a whole file through a scratch file: links keep pointing where
// they did and the file they lead to is replaced; a link that leads nowhere
// fails and stays; the old contents stay whole on every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"

using kvp::TestMachine;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

std::string linkOf(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

int replace(TestMachine& m, const std::string& path, const std::string& text) {
    return m.replaceFile(path, text.data(), text.size());
}

}  // namespace

// A link to a file, in the same directory, elsewhere on the drive, or off
// the drive altogether (the user put it there), and a chain of two links.
TEST(ReplaceFile, ThroughALinkTheTargetIsReplacedAndTheLinkKept) {
    struct Case {
        const char* what;
        const char* target;   // relative to the drive's parent directory
        const char* link;     // what the link KARNOVA.CFG says
    } cases[] = {
        {"beside", "drive/real.cfg", "real.cfg"},
        {"deeper", "drive/dots/real.cfg", "dots/real.cfg"},
        {"off the drive", "outside/real.cfg", "../outside/real.cfg"},
        {"chain", "drive/real.cfg", "second"},
    };
    for (const Case& c : cases) {
        TempDir t;
        t.mkdir("drive");
        t.write(c.target, "old");
        ASSERT_EQ(symlink(c.link, (t / "drive/karnova.cfg").c_str()), 0);
        if (std::string(c.what) == "chain") {
            ASSERT_EQ(symlink("real.cfg", (t / "drive/second").c_str()), 0);
        }
        TestMachine m;
        mountHost(m, t / "drive");
        EXPECT_EQ(replace(m, "C:\\KARNOVA.CFG", "new contents"), 0) << c.what;
        EXPECT_EQ(t.read(c.target), "new contents") << c.what;
        EXPECT_EQ(linkOf(t / "drive/karnova.cfg"), c.link) << c.what;
        // No scratch file stays beside the target or the link.
        const std::string dir = std::string(c.target).substr(0, std::string(c.target).rfind('/'));
        for (const std::string& n : t.names(dir)) EXPECT_EQ(n.find(".kv"), std::string::npos) << c.what << ": " << n;
        for (const std::string& n : t.names("drive")) EXPECT_EQ(n.find(".kv"), std::string::npos) << c.what << ": " << n;
    }
}

// A dangling link, a link to itself and two links pointing at each other
// lead nowhere: the save fails and the link stays exactly as it was.
TEST(ReplaceFile, ALinkThatLeadsNowhereFailsAndStays) {
    struct Case {
        const char* what;
        const char* link;
    } cases[] = {{"dangling", "missing/real.cfg"}, {"dangling here", "gone.cfg"}, {"itself", "karnova.cfg"},
                 {"pair", "other"}};
    for (const Case& c : cases) {
        TempDir t;
        ASSERT_EQ(symlink(c.link, (t / "karnova.cfg").c_str()), 0);
        if (std::string(c.what) == "pair") {
            ASSERT_EQ(symlink("karnova.cfg", (t / "other").c_str()), 0);
        }
        const auto before = t.names();
        TestMachine m;
        mountHost(m, t.path());
        EXPECT_EQ(replace(m, "C:\\KARNOVA.CFG", "new"), kvp::kErrAccessDenied) << c.what;
        EXPECT_EQ(linkOf(t / "karnova.cfg"), c.link) << c.what;
        EXPECT_EQ(t.names(), before) << c.what;
        EXPECT_FALSE(t.exists("gone.cfg")) << c.what;
    }
}

TEST(ReplaceFile, KeepsPermissionsAndStoredAttributes) {
    TempDir t;
    t.write("notes.txt", "old");
    ASSERT_EQ(chmod((t / "notes.txt").c_str(), 0640), 0);
    const bool xattrs = setxattr((t / "notes.txt").c_str(), "user.DOSATTRIB", "0x02", 4, 0) == 0;
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(replace(m, "NOTES.TXT", "fresh"), 0);
    EXPECT_EQ(t.read("notes.txt"), "fresh");
    struct stat st {};
    ASSERT_EQ(stat((t / "notes.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        uint8_t attr = 0;
        ASSERT_EQ(m.getAttr("NOTES.TXT", attr), 0);
        EXPECT_EQ(attr & (kvp::kAttrHidden | kvp::kAttrArchive), kvp::kAttrHidden | kvp::kAttrArchive);
    }
}

TEST(ReplaceFile, MakesANewFileUnderItsLowerCaseName) {
    TempDir t;
    TestMachine m;
    mountHost(m, t.path());
    ASSERT_EQ(replace(m, "C:\\NEW.CFG", "abc"), 0);
    EXPECT_EQ(t.read("new.cfg"), "abc");
    EXPECT_EQ(t.names(), std::vector<std::string>{"new.cfg"});
    ASSERT_EQ(replace(m, "C:\\NEW.CFG", ""), 0);
    EXPECT_EQ(t.read("new.cfg"), "");
}

// What cannot be replaced is refused and left as it was.
TEST(ReplaceFile, RefusalsChangeNothing) {
    TempDir t;
    t.write("ro.cfg", "old");
    ASSERT_EQ(chmod((t / "ro.cfg").c_str(), 0444), 0);
    t.mkdir("dir.cfg");
    ASSERT_EQ(mkfifo((t / "fifo.cfg").c_str(), 0644), 0);
    ASSERT_EQ(symlink("dir.cfg", (t / "todir.cfg").c_str()), 0);
    ASSERT_EQ(symlink("..", (t / "dir.cfg/loop").c_str()), 0);   // left out of the listing
    const auto before = t.names();
    TestMachine m;
    mountHost(m, t.path());
    struct Case {
        const char* path;
        int want;
    } cases[] = {
        {"C:\\RO.CFG", kvp::kErrAccessDenied},   {"C:\\DIR.CFG", kvp::kErrAccessDenied},
        {"C:\\FIFO.CFG", kvp::kErrAccessDenied}, {"C:\\TODIR.CFG", kvp::kErrAccessDenied},
        {"C:\\DIR.CFG\\LOOP", kvp::kErrAccessDenied}, {"C:\\", kvp::kErrAccessDenied},
        {"C:\\NO\\NEW.CFG", kvp::kErrPathNotFound}, {"C:\\*.CFG", kvp::kErrPathNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(replace(m, c.path, "new"), c.want) << c.path;
    EXPECT_EQ(t.names(), before);
    EXPECT_EQ(t.read("ro.cfg"), "old");
    EXPECT_EQ(linkOf(t / "dir.cfg/loop"), "..");
}

TEST(ReplaceFile, AReadOnlyDriveIsWriteProtected) {
    TempDir t;
    t.write("a.cfg", "old");
    TestMachine m;
    mountHost(m, t.path(), 2, "ro");
    int code = -1;
    m.setCriticalHook([&](const kvp::CriticalEvent& e) { code = e.code; });
    EXPECT_EQ(replace(m, "C:\\A.CFG", "new"), int(kvp::kErrWriteProtect) + int(kvp::kCritWriteProtect));
    EXPECT_EQ(code, kvp::kCritWriteProtect);
    EXPECT_EQ(t.read("a.cfg"), "old");
}

// On an image the scratch file lies in the file's directory and is renamed
// over it; a full disk keeps the old file whole and leaves nothing behind.
TEST(ReplaceFile, OnAnImageThroughAScratchFileInTheSameDirectory) {
    fattest::TempDir dir;
    fattest::Image img = fattest::makeImage(dir, fattest::Kind::Floppy12);
    fattest::writeHostFile(dir / "old.txt", "old");
    fattest::mustRun("mmd -i " + img.m() + " ::SUB");
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(dir / "old.txt") + " ::SUB/NOTES.TXT");
    fattest::mustRun("mattrib -i " + img.m() + " +h ::SUB/NOTES.TXT");
    // A file of the scratch name belongs to the user: it is never written over.
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(dir / "old.txt") + " " + fattest::q("::SUB/NOTES.$$$"));
    TestMachine m;
    m.mount(kvp::parseDriveMap("A: " + img.file));
    ASSERT_EQ(replace(m, "A:\\SUB\\NOTES.TXT", "new text"), 0);
    EXPECT_EQ(fattest::mtype(img, "SUB/NOTES.TXT").output, "new text");
    uint8_t attr = 0;
    ASSERT_EQ(m.getAttr("A:\\SUB\\NOTES.TXT", attr), 0);
    EXPECT_TRUE(attr & kvp::kAttrHidden);
    EXPECT_EQ(fattest::mtype(img, "SUB/NOTES.$$$").output, "old");
    EXPECT_NE(m.getAttr("A:\\SUB\\NOTES.$01", attr), 0);
    EXPECT_EQ(img.fsck().status, 0);

    // Fill the disk: the next replacement does not fit.
    fattest::fillDisk(m, "A:\\FILL");
    EXPECT_EQ(replace(m, "A:\\SUB\\NOTES.TXT", std::string(20000, 'x')), kvp::kErrDiskFull);
    EXPECT_EQ(fattest::mtype(img, "SUB/NOTES.TXT").output, "new text");
    EXPECT_NE(m.getAttr("A:\\SUB\\NOTES.$01", attr), 0);
    EXPECT_EQ(img.fsck().status, 0);
}
