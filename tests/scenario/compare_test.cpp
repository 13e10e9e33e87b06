// Diff and Dupe on the whole program: Ctrl+F8 and the Tag menu compare the
// files of the current directory with the directory shown before it (by
// size, date and time, or byte by byte), on host drives and FAT images and
// between them; Dupe tags the duplicate names of a list of several
// directories. The marks are read from the screen.
#include <filesystem>
#include <string>
#include <vector>

#include "filelist/selection.h"
#include "filelist/sorting.h"
#include "platform/keys.h"
#include "scenario/scenario.h"
#include "support/fat_images.h"

using namespace kv;
using kvtest::Scenario;

namespace {

constexpr const char* kQuestion = "Compare bytes (slow) or";

struct Diff : Scenario {
    // C:\WORK\NEW is the current directory, C:\WORK the one shown before.
    void begin() {
        m.pushKey(kKeyDown);   // past the title box
        start();
        ASSERT_FALSE(exited);
        highlight("NEW");
        keys({kKeyCtrlRight});
        ASSERT_EQ(app->start.currentPath, "C:\\WORK\\NEW");
    }
    // The same file in both directories.
    void both(const std::string& name, const std::string& now, const std::string& before) {
        file("WORK/NEW/" + name, now);
        file("WORK/" + name, before);
    }
    // The mark in front of a name on the screen: ' ', 'T' (the tag
    // character), 'r' (the retag character), '?' when not shown.
    char shownMark(const std::string& name) {
        const int i = indexOf(name);
        if (i < 0 || i < files().top || i >= files().top + app->window.layout.filesPerScreen) return '?';
        int x = 0, y = 0;
        app->window.position(i, x, y);
        const uint8_t c = m.charAt(x, y);
        if (c == uint8_t(app->settings[kTagChar])) return 'T';
        if (c == uint8_t(app->settings[kRetagChar])) return 'r';
        return c == ' ' ? ' ' : '?';
    }
    // The marks of these names on the screen, and their tag states in the
    // list (one character each: ' ' untagged, 'T' tagged, 'r' retag mark).
    std::string marks(const std::vector<std::string>& names) {
        std::string shown, states;
        for (const std::string& n : names) {
            shown += shownMark(n);
            const int i = indexOf(n);
            states += i < 0 ? '?' : " rT?"[files().at(i).tag];
        }
        EXPECT_EQ(shown, states) << "the screen shows other marks than the list holds\n" << m.screenText();
        return states;
    }
    // The index of a name among the records of the directory shown before.
    int indexIn(const std::string& name) {
        const std::vector<FileRecord>& rec = app->navigation.snapshot().records;
        for (size_t i = 0; i < rec.size(); ++i)
            if (rec[i].dotted() == name) return int(i);
        return -1;
    }
    void setAll(uint8_t state) {
        for (int i = 0; i < files().count(); ++i)
            if (files().at(i).isPlain()) files().setTag(i, state);
    }
    // Moves a host file's modification time by seconds.
    void touch(const std::string& rel, int seconds) {
        const std::string p = dir / rel;
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(seconds));
    }
};

TEST_F(Diff, NothingIsAskedBeforeADirectoryWasLeft) {
    file("WORK/A.TXT");
    m.pushKey(kKeyDown);
    start();
    ASSERT_FALSE(exited);
    keys({kKeyCtrlF8});
    EXPECT_FALSE(onScreen(kQuestion)) << m.screenText();
    keys({'t', 'd'});
    EXPECT_FALSE(onScreen(kQuestion)) << m.screenText();
    EXPECT_EQ(app->loop.menuLevel(), 1);
    EXPECT_EQ(files().at(indexOf("A.TXT")).tag, kUntagged);
}

// Properties: the stored size, date and time decide; the contents and the
// attributes take no part; every plain file gets a new state, directories
// none.
TEST_F(Diff, PropertiesModeMarksByTheStoredSizeDateAndTime) {
    subdir("WORK/NEW");
    both("SAME.TXT", "abc", "abc");
    both("OTHER.TXT", "abc", "xyz");   // same size, date and time
    both("SIZE.TXT", "abc", "abcd");
    both("DATE.TXT", "abc", "abc");
    touch("WORK/DATE.TXT", 3600);
    both("ATTR.TXT", "abc", "abc");
    file("WORK/NEW/ONLY.TXT", "abc");
    subdir("WORK/NEW/SUB");
    std::filesystem::permissions(dir / "WORK/ATTR.TXT", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);   // read-only there
    begin();
    ASSERT_EQ(app->navigation.snapshot().records.at(size_t(indexIn("ATTR.TXT"))).attr & 0x01, 0x01);
    setAll(kTagged);
    m.pushKey(kKeyCtrlF8);
    resume();
    EXPECT_TRUE(onScreen(kQuestion)) << m.screenText();
    EXPECT_TRUE(onScreen("properties (fast)?")) << m.screenText();
    keys({kKeyCtrlF8, 'f'});
    EXPECT_FALSE(onScreen(kQuestion)) << m.screenText();
    EXPECT_EQ(marks({"SAME.TXT", "OTHER.TXT", "SIZE.TXT", "DATE.TXT", "ATTR.TXT", "ONLY.TXT", "SUB"}), "  TT r ");
    EXPECT_EQ(files().at(indexOf("SUB")).tag, kUntagged);
    // Esc at the question changes nothing.
    setAll(kTagged);
    keys({'t', 'd', kKeyEsc});
    EXPECT_EQ(tagged().size(), 6u);
}

// Bytes: the tagged files are compared with their counterparts and nothing
// else; an identical one is untagged, a different one stays tagged, one
// without a readable counterpart gets the retag mark.
TEST_F(Diff, BytesModeComparesTheTaggedFiles) {
    subdir("WORK/NEW");
    const std::string body = fattest::pattern(70000, 7);
    std::string last = body;
    last.back() = '#';
    both("SAME.BIN", body, body);
    both("LAST.BIN", body, last);
    both("LONGER.BIN", body, body + "+");
    both("EMPTY.BIN", "", "");
    file("WORK/NEW/MISSING.BIN", "abc");
    file("WORK/NEW/ISDIR.BIN", "abc");
    subdir("WORK/ISDIR.BIN");
    both("UNTAGGED.BIN", "abc", "xyz");
    begin();
    const std::vector<std::string> names = {"SAME.BIN",    "LAST.BIN",  "LONGER.BIN",  "EMPTY.BIN",
                                            "MISSING.BIN", "ISDIR.BIN", "UNTAGGED.BIN"};
    for (const std::string& n : names)
        if (n != "UNTAGGED.BIN") tag(n);
    keys({'t', 'd', 's'});
    EXPECT_EQ(marks(names), " TT rr ");
    EXPECT_EQ(dir.read("WORK/NEW/SAME.BIN"), body);
    EXPECT_EQ(dir.read("WORK/LAST.BIN"), last);

    // With nothing tagged only the highlighted file is compared.
    keys({'t', 'u', 't', 'u'});
    highlight("LAST.BIN");
    keys({kKeyCtrlF8, 's'});
    EXPECT_EQ(marks(names), " T     ");
    // On a directory there is nothing to compare: a tip says so.
    keys({'t', 'u'});
    highlight("..");
    m.pushKeys({kKeyCtrlF8, 's'});
    resume();
    EXPECT_TRUE(onScreen("You must first pick one or more files")) << m.screenText();
}

// The current file cannot be opened: "Can't open" and the command ends
// there; the files after it are not compared.
TEST_F(Diff, ACurrentFileThatCannotBeOpenedEndsTheCommand) {
    subdir("WORK/NEW");
    both("A.TXT", "abc", "abc");
    both("B.TXT", "abc", "abc");
    begin();
    tag("A.TXT");
    tag("B.TXT");
    std::filesystem::remove(dir / "WORK/NEW/A.TXT");
    // The script ends while the box waits (which unwinds the command), so
    // the box can be read; then the command runs again to its end.
    m.pushKeys({kKeyCtrlF8, 's'});
    resume();
    EXPECT_TRUE(onScreen("File Error")) << m.screenText();
    EXPECT_TRUE(onScreen("Can't open")) << m.screenText();
    EXPECT_TRUE(onScreen("A.TXT")) << m.screenText();
    m.pushKeys({kKeyCtrlF8, 's'});
    m.pushWait(1500);
    m.pushKey(kKeyEnter);
    resume();
    EXPECT_FALSE(onScreen("Can't open")) << m.screenText();
    EXPECT_EQ(marks({"A.TXT", "B.TXT"}), "TT");
}

// A long comparison: Esc between its pieces asks "Interrupted"; Resume
// goes on, Esc ends the command and the files after it keep their tags.
TEST_F(Diff, EscBetweenPiecesOfALongComparison) {
    subdir("WORK/NEW");
    const std::string body = fattest::pattern(64 * 1024, 8);
    both("BIG.BIN", body, body);
    both("NEXT.BIN", "abc", "abc");
    begin();
    app->compareView.piece = 4096;
    tag("BIG.BIN");
    tag("NEXT.BIN");
    m.pushKeys({kKeyCtrlF8, 's', kKeyEsc});
    resume();
    EXPECT_TRUE(onScreen("Interrupted")) << m.screenText();
    EXPECT_TRUE(onScreen("[R]esume, [Esc]: Quit")) << m.screenText();
    m.pushKeys({kKeyCtrlF8, 's', kKeyEsc});
    m.pushWait(1500);
    m.pushKey('r');
    resume();
    EXPECT_EQ(marks({"BIG.BIN", "NEXT.BIN"}), "  ");

    setAll(kTagged);
    m.pushKeys({kKeyCtrlF8, 's', kKeyEsc});
    m.pushWait(1500);
    m.pushKey(kKeyEsc);
    resume();
    EXPECT_EQ(marks({"BIG.BIN", "NEXT.BIN"}), "TT");
}

// A FAT image as the current directory and a host directory as the one
// before it: both modes work between them, the image is left as it was and
// fsck.fat finds it clean; a file of the image that cannot be read gives
// the DOS Error box, and Skip leaves it with the retag mark.
TEST_F(Diff, BetweenAFatImageAndAHostDrive) {
    kvtest::TempDir images;
    fattest::Image img = fattest::makeImage(images, fattest::Kind::Disk16);
    const std::string body = fattest::pattern(50000, 9);
    std::string other = body;
    other[100] = '@';
    fattest::writeHostFile(images / "body", body);
    fattest::writeHostFile(images / "other", other);
    for (const char* n : {"SAME.BIN", "OTHER.BIN"}) {
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "body") + " ::" + n);
        file(std::string("WORK/") + n, n == std::string("SAME.BIN") ? body : other);
    }
    fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(images / "body") + " ::ONLY.BIN");
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + img.file));
    m.selectDrive(2);
    m.pushKeys({kKeyDown, kKeyF6, 'D'});
    m.pushWait(100);
    m.pushKey(kKeyEsc);   // no note for the disk's first stored tree
    start();
    ASSERT_FALSE(exited);
    ASSERT_EQ(app->start.currentPath, "D:\\");
    const std::vector<std::string> names = {"SAME.BIN", "OTHER.BIN", "ONLY.BIN"};
    const std::string image = fattest::readHostFile(img.file);
    setAll(kTagged);
    keys({kKeyCtrlF8, 's'});
    EXPECT_EQ(marks(names), " Tr");
    EXPECT_EQ(fattest::readHostFile(img.file), image) << "the comparison wrote to the image";
    fattest::RunResult fsck = img.fsck();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    // The host side's dates differ from the image's: properties mode says
    // different where the bytes are the same.
    keys({kKeyCtrlF8, 'f'});
    EXPECT_EQ(marks(names), "TTr");

    // An entry that claims more bytes than its clusters hold cannot be
    // read to the end.
    std::string bytes = fattest::readHostFile(img.file);
    const size_t at = bytes.find("SAME    BIN");
    ASSERT_NE(at, std::string::npos);
    const uint32_t size = 50000 + 3 * 65536;
    for (int k = 0; k < 4; ++k) bytes[at + 28 + size_t(k)] = char(size >> (8 * k));
    fattest::writeHostFile(img.file, bytes);
    file("WORK/SAME.BIN", std::string(size, 'x'));
    m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + img.file));
    (void)m.selectDrive(3);
    keys({'\\'});
    ASSERT_NE(indexOf("SAME.BIN"), -1);
    setAll(kUntagged);
    highlight("SAME.BIN");
    m.pushKeys({kKeyCtrlF8, 's'});
    resume();
    EXPECT_TRUE(onScreen("DOS Error")) << m.screenText();
    m.pushKeys({kKeyCtrlF8, 's'});
    m.pushWait(1500);
    m.pushKey('s');
    resume();
    EXPECT_EQ(marks({"SAME.BIN"}), "r");
}

// Dupe in a list of several directories loaded from a saved selection:
// sorted by name and extension first when the first level is not the name,
// then every file whose name occurs more than once is tagged, the first of
// each group included; a name that occurs once keeps its state.
struct Dupe : Diff {
    void multiList() {
        for (const char* d : {"WORK", "WORK/SRC", "OTHER"}) subdir(d);
        FileList l;
        l.multi = true;
        l.paths = {{3, "C:\\WORK"}, {2, "C:\\WORK\\SRC"}, {2, "C:\\OTHER"}};
        struct {
            const char* name;
            uint32_t path, size;
            uint8_t tag;
        } entries[] = {
            {"MAIN.C", 0, 30, kUntagged}, {"README", 0, 10, kRetagged}, {"ONCE.TXT", 0, 5, kTagged},
            {"MAIN.C", 1, 20, kUntagged}, {"MAIN.H", 1, 40, kUntagged},  {"README", 2, 70, kUntagged},
            {"MAIN.C", 2, 60, kUntagged},
        };
        for (const auto& e : entries) {
            FileRecord r;
            toName11(e.name, r.name);
            r.attr = 0x20;
            r.order = e.path;
            r.size = e.size;
            r.tag = e.tag;
            l.rec.push_back(r);
        }
        l.recount();
        std::string bytes;
        ASSERT_EQ(encodeSelection(l, {}, bytes), SelectionFit::Fits);
        dir.write("KARNOVA/MULTI.KVG", bytes);
        m.pushKey(kKeyDown);
        start();
        ASSERT_FALSE(exited);
        session({'f', 'l'}, "MULTI", {kKeyEnter});
        ASSERT_TRUE(files().multi) << m.screenText();
    }
    std::vector<std::string> order() {
        std::vector<std::string> out;
        for (const FileRecord& r : files().rec) out.push_back(r.dotted() + "/" + std::to_string(r.size));
        return out;
    }
};

TEST_F(Dupe, SortedBySizeTheListIsSortedByNameFirst) {
    multiList();
    app->settings[kSortKey1] = kSortSize;
    app->settings[kSortDir1] = -1;
    keys({'t'});
    EXPECT_NE(m.line(app->window.layout.M).find("All  Dupe  Group"), std::string::npos) << m.screenText();
    keys({'d'});
    EXPECT_EQ(app->settings[kSortKey1], kSortName);
    EXPECT_EQ(app->settings[kSortDir1], 1);
    EXPECT_EQ(app->settings[kSortKey2], kSortExtension);
    EXPECT_EQ(app->settings[kSortDir2], 1);
    EXPECT_EQ(order()[0].substr(0, 7), "MAIN.C/");
    EXPECT_EQ(order()[3], "MAIN.H/40");
    EXPECT_EQ(order()[4], "ONCE.TXT/5");
    std::vector<std::string> shownTagged;
    for (const std::string& n : tagged()) shownTagged.push_back(n);
    EXPECT_EQ(shownTagged, (std::vector<std::string>{"MAIN.C", "MAIN.C", "MAIN.C", "ONCE.TXT", "README", "README"}));
    EXPECT_EQ(marks({"MAIN.H", "ONCE.TXT"}), " T");
}

// Already sorted by name first (descending, sizes next): not sorted again,
// and the duplicates are tagged though a name's files lie apart.
TEST_F(Dupe, AlreadyByNameTheOrderStays) {
    multiList();
    app->settings[kSortKey1] = kSortName;
    app->settings[kSortDir1] = -1;
    app->settings[kSortKey2] = kSortSize;
    app->settings[kSortDir2] = 1;
    keys({'t', 'u', 't', 'u'});
    const std::vector<std::string> before = order();
    keys({kKeyCtrlF8});
    EXPECT_EQ(order(), before);
    EXPECT_EQ(app->settings[kSortKey2], kSortSize);
    EXPECT_EQ(tagged().size(), 5u);
    EXPECT_EQ(marks({"MAIN.H", "ONCE.TXT"}), "  ");
}

}  // namespace
