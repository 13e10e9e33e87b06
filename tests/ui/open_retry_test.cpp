// The open and create routines with their answers to failures, and the
// read-only permission question, on a host drive and a write-protected one.
#include "ui/open_retry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "support/ui_dialog_fixture.h"

using namespace kv;

namespace {

struct OpenRetry : ::testing::Test {
    kvtest::UiDialogFixture f;
    kvtest::TempDir dir;
    FileAccess access{f.machine, f.dialogs, f.critical};

    void mount(const std::string& options = "") {
        kvtest::mountHost(f.machine, dir.path(), 2, options);
        f.critical.install(f.machine);
    }
    void readOnly(const std::string& rel) { ::chmod((dir / rel).c_str(), 0444); }
    bool writable(const std::string& rel) {
        struct stat st {};
        return ::stat((dir / rel).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
    }
    // The screen as it was while the box waited.
    std::string shotText() const {
        std::string text;
        for (int r = 1; r <= 25; ++r) text += f.shot.line(r) + "\n";
        return text;
    }
    // Answers the next box after the user has looked at it.
    void answer(uint16_t key) {
        f.pause();
        f.machine.pushKey(key);
    }
};

}  // namespace

TEST_F(OpenRetry, ReadOnlyFileAsksAndKeepsItUnlessAllowed) {
    struct Case {
        uint16_t key;
        int result;
        bool writableAfter;
        std::string content;
    } cases[] = {
        {'n', kOpenGaveUp, false, "old"},
        {kKeyEsc, kKeyEsc, false, "old"},
        {'y', 0, true, ""},   // the mark goes, and create empties the file
    };
    for (const Case& c : cases) {
        dir.write("R.TXT", "old");
        readOnly("R.TXT");
        mount();
        f.shot = {};
        answer(c.key);
        kvp::DosHandle h(f.machine);
        EXPECT_EQ(createWithRetry(access, h, "C:\\R.TXT"), c.result) << std::hex << c.key;
        ASSERT_TRUE(f.shot.taken);
        const std::string text = shotText();
        EXPECT_NE(text.find("Read Only Permission"), std::string::npos) << text;
        EXPECT_NE(text.find("C:\\R.TXT"), std::string::npos) << text;
        EXPECT_NE(text.find("is marked READ-ONLY.  May I remove"), std::string::npos) << text;
        EXPECT_EQ(h.isOpen(), c.result == 0);
        (void)h.close();
        EXPECT_EQ(writable("R.TXT"), c.writableAfter);
        EXPECT_EQ(dir.read("R.TXT"), c.content);
        ::chmod((dir / "R.TXT").c_str(), 0644);
    }
}

TEST_F(OpenRetry, WritingKeepsTheContentsAppendGoesToTheEnd) {
    dir.write("A.TXT", "abc");
    mount();
    {
        kvp::DosHandle h(f.machine);
        ASSERT_EQ(openForWritingWithRetry(access, h, "C:\\A.TXT"), 0);
        uint32_t done = 0;
        ASSERT_EQ(h.write(std::as_bytes(std::span("X", 1)), done), 0);
    }
    EXPECT_EQ(dir.read("A.TXT"), "Xbc");
    {
        kvp::DosHandle h(f.machine);
        ASSERT_EQ(openForAppendWithRetry(access, h, "C:\\A.TXT"), 0);
        uint32_t done = 0;
        ASSERT_EQ(h.write(std::as_bytes(std::span("yz", 2)), done), 0);
    }
    EXPECT_EQ(dir.read("A.TXT"), "Xbcyz");
    // Both make a file that is missing (in lower case on the host).
    for (const char* name : {"NEW1.TXT", "NEW2.TXT"}) {
        kvp::DosHandle h(f.machine);
        const std::string path = std::string("C:\\") + name;
        ASSERT_EQ(name[3] == '1' ? openForWritingWithRetry(access, h, path) : openForAppendWithRetry(access, h, path), 0);
        (void)h.close();
        EXPECT_TRUE(dir.exists(name[3] == '1' ? "new1.txt" : "new2.txt")) << name;
    }
}

TEST_F(OpenRetry, MissingFileSaysCantOpenWhenAskedTo) {
    mount();
    answer(kKeyEnter);
    kvp::DosHandle h(f.machine);
    EXPECT_EQ(openWithRetry(access, h, "C:\\NONE.TXT", true, "NONE.TXT"), kOpenGaveUp);
    ASSERT_TRUE(f.shot.taken);
    const std::string text = shotText();
    EXPECT_NE(text.find("File Error"), std::string::npos) << text;
    EXPECT_NE(text.find("Can't open"), std::string::npos) << text;
    EXPECT_NE(text.find("NONE.TXT"), std::string::npos) << text;
    // Quietly, no box: the key stays unread.
    f.machine.pushKey('q');
    EXPECT_EQ(openWithRetry(access, h, "C:\\NONE.TXT", false), kOpenGaveUp);
    EXPECT_EQ(f.machine.pendingEvents(), 1u);
}

// A write-protected drive is a critical error: the DOS Error box offers a
// retry; Skip gives up, Cancel ends the command, nothing is made.
TEST_F(OpenRetry, WriteProtectedDriveOffersRetrySkipCancel) {
    mount("ro");
    for (uint16_t key : {uint16_t('s'), kKeyEsc}) {
        answer(key);
        kvp::DosHandle h(f.machine);
        EXPECT_EQ(createWithRetry(access, h, "C:\\NEW.TXT"), key == kKeyEsc ? kKeyEsc : kOpenGaveUp);
        EXPECT_FALSE(h.isOpen());
        EXPECT_FALSE(f.critical.pending());
        EXPECT_FALSE(dir.exists("new.txt"));
    }
    // Retry twice, then skip: the call is made three times.
    answer('r');
    answer('r');
    answer('s');
    kvp::DosHandle h(f.machine);
    EXPECT_EQ(createWithRetry(access, h, "C:\\NEW.TXT"), kOpenGaveUp);
    EXPECT_EQ(f.machine.pendingEvents(), 0u);
}

TEST_F(OpenRetry, PermissionWithoutAskingKeepsHiddenAndSystem) {
    dir.write("R.TXT", "old");
    readOnly("R.TXT");
    mount();
    EXPECT_EQ(readOnlyPermission(access, "R.TXT", "C:\\R.TXT", 0x20, false), kNotReadOnly);
    EXPECT_FALSE(writable("R.TXT"));
    EXPECT_EQ(readOnlyPermission(access, "R.TXT", "C:\\R.TXT", 0x21, false), kMarkRemoved);
    EXPECT_TRUE(writable("R.TXT"));
    EXPECT_EQ(readOnlyPermission(access, "GONE.TXT", "C:\\GONE.TXT", 0x01, false), kPermissionRefused);
}
