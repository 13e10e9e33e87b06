// The byte comparison of two files on host drives and FAT images (and
// between them), its pieces, interruption and progress, and the marks of
// Diff's properties mode. A comparison never changes either file.
#include "fileops/compare.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "filelist/filewindow.h"
#include "platform/keys.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"
#include "support/ui_dialog_fixture.h"

using namespace kv;

namespace {

struct Compare : ::testing::Test {
    kvtest::TempDir dir;
    kvp::TestMachine m{80, 25};
    Compare() { kvtest::mountHost(m, dir.path()); }
    int compare(const std::string& a, const std::string& b, const CompareHooks& hooks = {}, size_t piece = 4096) {
        return compareFiles(m, "C:\\" + a, "C:\\" + b, hooks, piece);
    }
};

// The modification time and contents of a host file: what must not change.
std::string fingerprint(const std::string& path) {
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           fattest::readHostFile(path);
}

TEST_F(Compare, ResultsOnAHostDrive) {
    const std::string big = fattest::pattern(3 * 4096 + 17, 1);
    std::string lastByte = big, firstByte = big;
    lastByte.back() ^= 1;
    firstByte.front() ^= 1;
    struct Case {
        const char* what;
        std::string a, b;   // contents; "-" no such file, "/" a directory
        int result;
    } cases[] = {
        {"equal over several pieces", big, big, kCompareSame},
        {"equal, one piece exactly", std::string(4096, 'q'), std::string(4096, 'q'), kCompareSame},
        {"two empty files", "", "", kCompareSame},
        {"the last byte differs", big, lastByte, kCompareDifferent},
        {"the first byte differs", big, firstByte, kCompareDifferent},
        {"the lengths differ", big, big + "x", kCompareDifferent},
        {"an empty file and a full one", "", "x", kCompareDifferent},
        {"no counterpart", "abc", "-", kCompareError},
        {"the counterpart is a directory", "abc", "/", kCompareError},
        {"the current file is missing", "-", "abc", kCompareQuit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir / "A");
        std::filesystem::remove_all(dir / "B");
        for (const auto& [name, body] : {std::pair{"A", c.a}, std::pair{"B", c.b}}) {
            if (body == "/") dir.mkdir(name);
            else if (body != "-") dir.write(name, body);
        }
        const std::string before = fingerprint(dir / "A") + fingerprint(dir / "B");
        EXPECT_EQ(compare("A", "B"), c.result);
        EXPECT_EQ(fingerprint(dir / "A") + fingerprint(dir / "B"), before) << "a comparison changed a file";
    }
}

TEST_F(Compare, PiecesProgressAndQuitting) {
    const std::string body = fattest::pattern(10 * 1000, 2);
    dir.write("A", body);
    dir.write("B", body);
    std::vector<uint64_t> seen;
    CompareHooks hooks;
    hooks.progress = [&seen](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, 10000u);
        seen.push_back(done);
    };
    EXPECT_EQ(compare("A", "B", hooks), kCompareSame);
    EXPECT_EQ(seen, (std::vector<uint64_t>{4096, 8192, 10000}));

    // The quit check runs once per piece; quitting ends the comparison.
    int checks = 0;
    hooks.progress = nullptr;
    hooks.quit = [&checks] { return ++checks == 2; };
    EXPECT_EQ(compare("A", "B", hooks), kCompareQuit);
    EXPECT_EQ(checks, 2);

    // The buffers come from a third of the free memory: with none, the
    // files cannot be told the same and count as different.
    hooks.quit = nullptr;
    m.memory = 2;
    EXPECT_EQ(compare("A", "B", hooks), kCompareDifferent);
    m.memory = 3 * 100;   // small buffers still compare the whole files
    EXPECT_EQ(compare("A", "B", hooks), kCompareSame);
}

// Images made by mkfs.fat with files put there by mcopy: compared with each
// other and with host files, the image is left byte for byte as it was and
// fsck.fat finds it clean.
TEST_F(Compare, FatImagesAndHostDrivesBetweenThem) {
    kvtest::TempDir images;
    for (fattest::Kind kind : {fattest::Kind::Floppy12, fattest::Kind::Disk16}) {
        SCOPED_TRACE(fattest::kindName(kind));
        fattest::Image img = fattest::makeImage(images, kind);
        const std::string body = fattest::pattern(70 * 1000, 3);
        std::string other = body;
        other[69999] = '!';
        fattest::writeHostFile(images / "same", body);
        fattest::writeHostFile(images / "other", other);
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "same") + " ::SAME.BIN");
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "same") + " ::COPY.BIN");
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "other") + " ::OTHER.BIN");
        dir.write("SAME.BIN", body);
        dir.write("OTHER.BIN", other);
        kvtest::mountHost(m, dir.path(), 2, "", "A: " + img.file);
        const std::string image = fattest::readHostFile(img.file);
        auto cmp = [this](const std::string& a, const std::string& b) { return compareFiles(m, a, b, {}, 8192); };
        EXPECT_EQ(cmp("A:\\SAME.BIN", "A:\\COPY.BIN"), kCompareSame);
        EXPECT_EQ(cmp("A:\\SAME.BIN", "A:\\OTHER.BIN"), kCompareDifferent);
        EXPECT_EQ(cmp("A:\\SAME.BIN", "C:\\SAME.BIN"), kCompareSame);
        EXPECT_EQ(cmp("C:\\SAME.BIN", "A:\\OTHER.BIN"), kCompareDifferent);
        EXPECT_EQ(cmp("C:\\OTHER.BIN", "A:\\OTHER.BIN"), kCompareSame);
        EXPECT_EQ(cmp("A:\\SAME.BIN", "A:\\NONE.BIN"), kCompareError);
        EXPECT_EQ(fattest::readHostFile(img.file), image) << "a comparison wrote to the image";
        fattest::RunResult fsck = img.fsck();
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    }
}

// A file whose directory entry claims more than its cluster chain holds:
// the read fails with a disk error, and the comparison says so.
TEST_F(Compare, AReadThatFailsIsAnError) {
    kvtest::TempDir images;
    fattest::Image img = fattest::makeImage(images, fattest::Kind::Floppy12);
    const std::string body(400, 'b');
    fattest::writeHostFile(images / "b", body);
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "b") + " ::BROKEN.BIN");
    // The root directory of a 1.44 MB floppy starts at sector 19.
    std::string bytes = fattest::readHostFile(img.file);
    const size_t root = 19 * 512;
    size_t entry = 0;
    for (size_t e = root; e < root + 14 * 512; e += 32)
        if (bytes.compare(e, 11, "BROKEN  BIN") == 0) entry = e;
    ASSERT_NE(entry, 0u);
    bytes[entry + 28] = char(0x58);   // 600 bytes: more than its one cluster
    bytes[entry + 29] = char(0x02);
    fattest::writeHostFile(img.file, bytes);
    dir.write("BROKEN.BIN", std::string(600, 'b'));
    kvtest::mountHost(m, dir.path(), 2, "", "A: " + img.file);
    CriticalState critical;
    critical.install(m);
    EXPECT_EQ(compareFiles(m, "C:\\BROKEN.BIN", "A:\\BROKEN.BIN", {}, 8192), kCompareError);
    EXPECT_TRUE(critical.pending());
    EXPECT_EQ(fattest::readHostFile(img.file), bytes);
}

// Properties mode looks only at the stored time, date and size.
TEST(CompareMarks, PropertiesModeMarksByTimeDateAndSize) {
    auto record = [](const char* name, uint16_t time, uint16_t date, uint32_t size, uint8_t attr = 0x20) {
        FileRecord r;
        toName11(name, r.name);
        r.time = time;
        r.date = date;
        r.size = size;
        r.attr = attr;
        return r;
    };
    const std::vector<FileRecord> previous = {
        record("SAME.TXT", 1, 2, 3),   record("ATTR.TXT", 1, 2, 3, 0x01), record("TIME.TXT", 9, 2, 3),
        record("DATE.TXT", 1, 9, 3),   record("SIZE.TXT", 1, 2, 9),       record("SUB", 0, 0, 0, 0x10),
    };
    FileList list;
    for (const char* n : {"SAME.TXT", "ATTR.TXT", "TIME.TXT", "DATE.TXT", "SIZE.TXT", "NEW.TXT"})
        list.rec.push_back(record(n, 1, 2, 3));
    list.rec.push_back(record("SUB", 0, 0, 0, 0x10));
    list.rec.push_back(record("NEWDIR", 0, 0, 0, 0x10));
    list.recount();
    // Marks set before are overwritten, directories keep theirs.
    for (int i = 0; i < list.count(); ++i)
        if (list.at(i).isPlain()) list.setTag(i, kTagged);
    markByProperties(list, previous);
    std::string states;
    for (const FileRecord& r : list.rec) states += "0123"[r.tag];
    EXPECT_EQ(states, "00222100");
    EXPECT_EQ(list.taggedCount(), 3);
    EXPECT_TRUE(list.redrawAll);
}

// A comparison that runs a while shows its progress in a box, which
// closes when it ends; Esc between pieces asks "Interrupted".
struct RecordingMachine : kvp::TestMachine {
    std::vector<std::string> shots;
    void flush() override {
        kvp::TestMachine::flush();
        shots.push_back(screenText());
    }
};

TEST(CompareProgress, ABoxShowsHowFarALongComparisonGot) {
    kvtest::TempDir dir;
    RecordingMachine m;
    kvtest::mountHost(m, dir.path());
    Settings settings = kvtest::UiDialogFixture::defaults();
    CriticalState critical;
    Screen screen(m, settings);
    Keyboard keyboard(m, settings, screen);
    Dialogs dialogs(screen, keyboard, settings, critical);
    screen.initVideo();
    keyboard.init();
    FileList list;
    std::string path = "C:\\";
    FileWindow window(screen, settings, list, path);
    CompareView v{m, screen, dialogs, critical, list, window, path, {}};
    v.piece = 1000;
    const std::string body = fattest::pattern(4000, 4);
    dir.write("A", body);
    dir.write("B", body);

    v.progressAfterTicks = 1000;   // a short comparison shows nothing
    EXPECT_EQ(compareWithProgress(v, "C:\\A", "C:\\B"), kCompareSame);
    for (const std::string& s : m.shots) EXPECT_EQ(s.find("Comparing Files"), std::string::npos);

    v.progressAfterTicks = 0;
    m.shots.clear();
    EXPECT_EQ(compareWithProgress(v, "C:\\A", "C:\\B"), kCompareSame);
    std::vector<std::string> said;
    for (const std::string& s : m.shots)
        for (const char* p : {"25% compared", "50% compared", "75% compared", "100% compared"})
            if (s.find(p) != std::string::npos && s.find("Comparing Files") != std::string::npos &&
                (said.empty() || said.back() != p))
                said.push_back(p);
    EXPECT_EQ(said, (std::vector<std::string>{"25% compared", "50% compared", "75% compared", "100% compared"}));
    EXPECT_EQ(m.screenText().find("Comparing Files"), std::string::npos) << "the box stays after the end";

    // Esc between pieces: "Interrupted"; R goes on, Esc quits. The answers
    // come after a pause, so the box shows (answers typed ahead are taken
    // without it).
    m.pushKey(kKeyEsc);
    m.pushWait(1500);
    m.pushKey('r');
    EXPECT_EQ(compareWithProgress(v, "C:\\A", "C:\\B"), kCompareSame);
    m.pushKeys({kKeyEsc, kKeyEsc});
    EXPECT_EQ(compareWithProgress(v, "C:\\A", "C:\\B"), kCompareQuit);
    bool asked = false;
    for (const std::string& s : m.shots) asked = asked || s.find("[R]esume, [Esc]: Quit") != std::string::npos;
    EXPECT_TRUE(asked);
    // Another key waiting is left for later.
    m.pushKeys({'x'});
    EXPECT_EQ(compareWithProgress(v, "C:\\A", "C:\\B"), kCompareSame);
    uint16_t k = 0;
    EXPECT_TRUE(m.keyWaiting(k));
    EXPECT_EQ(k, 'x');
}

}  // namespace
