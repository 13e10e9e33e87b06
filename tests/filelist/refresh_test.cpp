/*
 * Checks that a refresh brings a hand-filled file list back in line with the disk. Each test
 * writes files into a temporary host directory, puts stale records into list.rec, and calls
 * recount() so that the totals match them. The refresh then runs either on the list itself or
 * through the window, which adds a progress box and a check for interruption. Stale sizes differ
 * from the sizes on disk, so a size shows whether its record was looked up again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "filelist/filewindow.h"
#include "platform/test_machine.h"
#include "support/temp_dir.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// The order argument matters only to the multi-directory tests, where it is the index of the
// record's directory in list.paths. Time and date are not set here.
FileRecord named(const char* dotted, uint8_t attr, uint32_t size, uint16_t order = 0) {
    FileRecord r;
    toName11(dotted, r.name);
    r.attr = attr;
    r.size = size;
    r.order = order;
    return r;
}

// A host directory mounted as drive C: of a test machine, with a file
// window over a list that the tests fill by hand (sizes deliberately
// stale, so that a refresh shows).
struct RefreshFixture : ::testing::Test {
    // Members are built in the order they are declared, and the later ones take the earlier ones
    // as arguments: root needs tmp, screen needs m and s, and win comes last.
    kvtest::TempDir tmp;
    fs::path root = tmp.path();
    kvp::TestMachine m{80, 25};
    Settings s;
    Screen screen{m, s};
    FileList list;
    std::string path = "C:\\";
    FileWindow win{screen, s, list, path};

    RefreshFixture() {
        s.setDefaults();
        s.applyColorFallbacks();
        screen.initVideo();
        m.mount(kvp::parseDriveMap("C: \"" + root.string() + "\""));
        // Drives count from zero, so 2 is C:, the drive mounted on the line before.
        m.selectDrive(2);
        win.computeLayout();
    }
    void write(const std::string& rel, size_t bytes) {
        fs::create_directories((root / rel).parent_path());
        // The stream is a temporary, so the file is written and closed when this statement ends,
        // before a refresh looks at it.
        std::ofstream(root / rel, std::ios::binary) << std::string(bytes, 'x');
    }
    const FileRecord* find(const char* dotted) {
        // The record made here only carries the converted name; its attribute and size play no
        // part. The returned pointer leads into the list, so fetch it again after a refresh.
        int i = list.findName(named(dotted, 0, 0).name);
        return i < 0 ? nullptr : &list.at(i);
    }
};

}  // namespace

TEST_F(RefreshFixture, UpdatesFoundRecordsAndDropsVanishedOnes) {
    write("a.txt", 10);
    write("c.txt", 30);
    fs::create_directories(root / "sub");
    list.rec = {named("..", 0x10, 0), named("A.TXT", 0x20, 1), named("GONE.TXT", 0x20, 5), named("C.TXT", 0x20, 3),
                named("SUB", 0x10, 0), named("OLDDIR", 0x10, 0)};
    list.recount();
    list.highlight = 3;   // C.TXT
    EXPECT_EQ(list.refresh(m, path, nullptr), RefreshEnd::Done);
    std::vector<std::string> names;
    for (auto& r : list.rec) names.push_back(r.dotted());
    // The ".." record stays although the test created no such entry, while OLDDIR goes because a
    // directory is looked up like a file.
    EXPECT_EQ(names, (std::vector<std::string>{"..", "A.TXT", "C.TXT", "SUB"}));
    EXPECT_EQ(find("A.TXT")->size, 10u);
    EXPECT_EQ(find("C.TXT")->size, 30u);
    EXPECT_NE(find("A.TXT")->date, 0);
    EXPECT_EQ(list.fileCount(), 2);
    EXPECT_EQ(list.fileBytes(), 40u);
    EXPECT_EQ(list.dirCount(), 2);
    // C.TXT moved from index 3 to 2 when GONE.TXT before it was dropped.
    EXPECT_EQ(list.at(list.highlight).dotted(), "C.TXT");   // the highlight stays on its file
}

TEST_F(RefreshFixture, OnlyTaggedRecordsWhenSomeAreTagged) {
    write("a.txt", 10);
    write("b.txt", 20);
    write("d.txt", 40);
    list.rec = {named("A.TXT", 0x20, 1), named("GONE.TXT", 0x20, 5), named("B.TXT", 0x20, 2), named("D.TXT", 0x20, 4)};
    list.recount();
    list.setTag(1, kTagged);
    list.setTag(2, kTagged);
    EXPECT_EQ(list.refresh(m, path, nullptr), RefreshEnd::Done);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(find("A.TXT")->size, 1u);    // untagged: left alone
    EXPECT_EQ(find("B.TXT")->size, 20u);
    EXPECT_EQ(find("D.TXT")->size, 4u);
    EXPECT_EQ(list.taggedCount(), 1);
    EXPECT_EQ(list.taggedBytes(), 20u);
    // 1 + 20 + 4: the two untagged records still count with their stale sizes.
    EXPECT_EQ(list.fileBytes(), 25u);

    // When the only tagged record vanished, the untagged ones stay untouched.
    list.rec = {named("GONE.TXT", 0x20, 5), named("A.TXT", 0x20, 1)};
    list.recount();
    list.setTag(0, kTagged);
    EXPECT_EQ(list.refresh(m, path, nullptr), RefreshEnd::Done);
    ASSERT_EQ(list.count(), 1);
    // The file on disk has 10 bytes. The size stays 1 because losing the last tagged record does
    // not turn the run into a refresh of the whole list.
    EXPECT_EQ(list.at(0).size, 1u);
    EXPECT_EQ(list.taggedCount(), 0);
}

TEST_F(RefreshFixture, MultiDirectoryListFollowsThePathEntries) {
    write("one/x.txt", 11);
    write("two/y.txt", 22);
    list.multi = true;
    list.paths = {{1, "C:\\ONE"}, {2, "C:\\TWO"}, {1, "C:\\THREE"}};
    // The last argument picks the path entry: X in ONE, Y and Z in TWO, W in THREE. Only X and Y
    // exist on disk, so TWO drops from two records to one and THREE to none.
    list.rec = {named("X.TXT", 0x20, 1, 0), named("Y.TXT", 0x20, 2, 1), named("Z.TXT", 0x20, 3, 1),
                named("W.TXT", 0x20, 4, 2)};
    list.recount();
    EXPECT_EQ(list.refresh(m, path, nullptr), RefreshEnd::Done);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.paths.size(), 2u);   // C:\THREE lost its only entry
    EXPECT_EQ(list.paths[1].count, 1);
    EXPECT_EQ(list.fullName(1, path), "C:\\TWO\\Y.TXT");
    EXPECT_EQ(list.at(1).size, 22u);
    EXPECT_EQ(path, "C:\\THREE");       // the directory of the last record looked at
}

// Many records vanish at once across several directories: the survivors
// keep their order, their directories and the highlighted file, and every
// emptied path entry goes with its last record.
TEST_F(RefreshFixture, ManyVanishedRecordsAcrossDirectoriesGoInOnePass) {
    const int dirs = 6, perDir = 40;
    list.multi = true;
    for (int d = 0; d < dirs; ++d) list.paths.push_back({uint32_t(perDir), "C:\\D" + std::to_string(d)});
    std::vector<std::string> kept;
    for (int d = 0; d < dirs; ++d) {
        for (int f = 0; f < perDir; ++f) {
            const std::string name = "F" + std::to_string(f) + ".TXT";
            // Directories 1 and 4 lose every file; the others every third.
            const bool stays = d != 1 && d != 4 && f % 3 != 0;
            if (stays) {
                write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", size_t(d + 1));
                kept.push_back("C:\\D" + std::to_string(d) + "\\" + name);
            }
            list.rec.push_back(named(name.c_str(), 0x20, 999, uint16_t(d)));
        }
    }
    list.recount();
    list.highlight = 5 * perDir + 2;   // D5\F2.TXT, which stays
    EXPECT_EQ(list.refresh(m, path, nullptr), RefreshEnd::Done);
    ASSERT_EQ(list.count(), int(kept.size()));
    ASSERT_EQ(list.paths.size(), size_t(dirs - 2));
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.fullName(i, path), kept[size_t(i)]) << i;
    // Of f = 0 to 39, the 14 multiples of three vanish, which leaves 40 - 13 - 1 = 26 in each
    // surviving directory.
    for (const auto& p : list.paths) EXPECT_EQ(p.count, perDir - perDir / 3 - 1) << p.path;
    // The highlight starts at index 202 and must end at 79: three surviving directories of 26
    // before D5, then F1, then F2.
    EXPECT_EQ(list.fullName(list.highlight, path), "C:\\D5\\F2.TXT");
    EXPECT_EQ(list.at(list.highlight).size, 6u);
}

TEST_F(RefreshFixture, QuitInTheInterruptedBoxStops) {
    write("a.txt", 10);
    write("b.txt", 20);
    list.rec = {named("A.TXT", 0x20, 1), named("B.TXT", 0x20, 2)};
    list.recount();
    int asked = 0;
    std::string boxRow;
    win.resumeCheck = [&] {
        // The screen row is taken during the first check, while the box is still up. The second
        // check returns 1, which ends the refresh before B.TXT.
        if (++asked == 1) boxRow = m.line(12);
        return asked == 2 ? 1 : 0;
    };
    EXPECT_EQ(win.refresh(), RefreshEnd::Quit);
    EXPECT_EQ(asked, 2);
    // The text has 19 characters, so starting at column 31 leaves 30 columns to its right on the
    // 80-column screen.
    EXPECT_EQ(boxRow.find("Refreshing Files..."), 31u) << boxRow;
    EXPECT_EQ(list.at(0).size, 10u);
    EXPECT_EQ(list.at(1).size, 2u);   // not reached
    EXPECT_FALSE(screen.popupUp());
    EXPECT_EQ(m.line(12).find("Refreshing Files..."), std::string::npos);
}

TEST_F(RefreshFixture, AKeyTypedAheadIsNoInterruption) {
    write("a.txt", 10);
    list.rec = {named("A.TXT", 0x20, 1)};
    list.recount();
    int asked = 0;
    // This would return 1 on its first call, the answer that made the refresh quit in the test
    // above, so Done also shows that it was not consulted.
    win.resumeCheck = [&] { return ++asked; };
    m.stuffKey(0x011B);
    EXPECT_EQ(win.refresh(), RefreshEnd::Done);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(list.at(0).size, 10u);
}
