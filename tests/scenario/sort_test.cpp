// Sorting on the whole program: the order a loaded directory takes, F2 and
// its levels, the Sort Files dialog as the screen shows it, the highlight
// after a sort, and the sort order kept in KARNOVA.CFG.
#include <chrono>
#include <filesystem>

#include "filelist/sorting.h"
#include "notes/notes.h"
#include "scenario/scenario.h"
#include "settings/config_file.h"
#include "platform/keys.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct SortScenario : Scenario {
    // Files of different sizes and ages: OLD.TXT is the oldest, NEW.DOC the
    // newest; SUB is a directory.
    void someFiles() {
        aged("WORK/MIDDLE.C", 300, 2);
        aged("WORK/NEW.DOC", 10, 0);
        aged("WORK/OLD.TXT", 20, 9);
        aged("WORK/BIG.TXT", 5000, 5);
        subdir("WORK/SUB");
    }
    // A file of size bytes written daysAgo days before the scenario's fixed time.
    void aged(const std::string& rel, size_t size, int daysAgo) {
        file(rel, std::string(size, 'x'));
        const std::string p = dir.path() + "/" + rel;
        std::error_code ec;
        const auto t = std::filesystem::last_write_time(p, ec);
        std::filesystem::last_write_time(p, t - std::chrono::hours(24 * daysAgo), ec);
    }
    void begin(std::vector<std::string> args = {}) {
        m.pushKey(kKeyDown);   // past the title box
        start("C:\\WORK", std::move(args));
        ASSERT_FALSE(exited);
    }
    // A new run of the program, as the launcher starts it again.
    void restart() {
        app.reset();
        kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, "C:\\KARNOVA\\KV.EXE");
        begin();
    }
    // Starts with a KARNOVA.CFG whose first sort level is key ascending,
    // Dirs first on.
    void beginWithFirstKey(int16_t key) {
        Settings s;
        s.setDefaults();
        s[kSortKey1] = key;
        s[kDirsFirst] = 1;
        saveSettings(m, s, "C:\\KARNOVA\\KARNOVA.CFG", {});
        begin();
    }
    void keys(std::initializer_list<uint16_t> k) {
        m.pushKeys(k);
        resume();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const FileRecord& r : files().rec) out.push_back(r.dotted());
        return out;
    }
    void highlight(const std::string& name) {
        for (int i = 0; i < files().count(); ++i)
            if (files().at(i).dotted() == name) files().highlight = i;
        ASSERT_EQ(highlighted(), name);
    }
    SortLevel level(int i) { return SortOrder::of(app->settings).levels[size_t(i)]; }
    // The dialog of level L is up: its title row, its level label.
    bool dialogOfLevel(int L) {
        static const char* const kLabels[] = {" Level I  ", " Level II ", " Level III", " Level IV "};
        const int x = 27 + 2 * L;
        return m.line(3 + L).find("Sort Files") != std::string::npos &&
               m.line(20 + L).substr(size_t(x - 1), 10) == kLabels[L];
    }
};

}  // namespace

TEST_F(SortScenario, ALoadedDirectoryIsSortedWithDirectoriesFirst) {
    someFiles();
    begin();
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "BIG.TXT", "MIDDLE.C", "NEW.DOC", "OLD.TXT"}));
}

// Level 1 ascending Disk Order: a load keeps the directory's own order and
// puts no directory first; a sort by F2 on that key still does.
TEST_F(SortScenario, AscendingDiskOrderKeepsTheDirectoryOrderOnLoad) {
    someFiles();
    beginWithFirstKey(kSortDiskOrder);
    for (int i = 0; i < files().count(); ++i) EXPECT_EQ(files().at(i).order, uint32_t(i)) << i;
    const int sub = [&] {
        for (int i = 0; i < files().count(); ++i)
            if (files().at(i).dotted() == "SUB") return i;
        return -1;
    }();
    EXPECT_GT(sub, 1);   // among the files, where the directory holds it
    keys({kKeyF2, 'o'});
    EXPECT_EQ(names()[1], "SUB");
}

TEST_F(SortScenario, FourF2PressesSetTheFourLevelsAndAFifthOpensLevelOne) {
    someFiles();
    begin();
    m.pushKeys({kKeyF2, 's', kKeyF2, kKeySpace, 'd', kKeyF2, 'e', kKeyF2, '-', 'a', kKeyF2});
    resume();   // the script ends in the fifth dialog
    EXPECT_TRUE(dialogOfLevel(0)) << m.screenText();
    EXPECT_EQ(level(0), (SortLevel{kSortSize, 1}));
    EXPECT_EQ(level(1), (SortLevel{kSortDateTime, -1}));
    EXPECT_EQ(level(2), (SortLevel{kSortExtension, 1}));
    EXPECT_EQ(level(3), (SortLevel{kSortAttribute, -1}));
}

TEST_F(SortScenario, EachF2InARowOpensTheNextLevelsDialog) {
    someFiles();
    begin();
    for (int L = 0; L < kSortLevels; ++L) {
        for (int k = 0; k < L; ++k) m.pushKeys({kKeyF2, 'n'});
        m.pushKey(kKeyF2);
        resume();
        EXPECT_TRUE(dialogOfLevel(L)) << L << "\n" << m.screenText();
        restart();
    }
}

TEST_F(SortScenario, EscLeavesTheLevelAndTheNextF2OpensTheSameLevel) {
    someFiles();
    begin();
    keys({kKeyF2, 'm'});   // level I: Time Only
    m.pushKeys({kKeyF2, kKeyDown, kKeyDown, kKeySpace, kKeyEsc, kKeyF2});
    resume();
    EXPECT_TRUE(dialogOfLevel(1)) << m.screenText();
    EXPECT_EQ(level(0), (SortLevel{kSortTimeOnly, 1}));
    EXPECT_EQ(level(1), (SortLevel{kSortName, 1}));
    // Another key between two F2 presses starts again at level I.
    app.reset();
    kv::setBlockString(m.launcherBlock(), kvp::block::kProgramPath, kvp::block::kPathSize, "C:\\KARNOVA\\KV.EXE");
    m.pushKeys({kKeyDown, kKeyF2, 'n', kKeyDown, kKeyF2});
    start();
    EXPECT_TRUE(dialogOfLevel(0)) << m.screenText();
}

TEST_F(SortScenario, TheHighlightStaysOnItsFileUnlessDateTimeComesFirst) {
    someFiles();
    begin();
    highlight("MIDDLE.C");
    keys({kKeyF2, '-', 's'});   // size descending: BIG.TXT, MIDDLE.C, OLD.TXT, NEW.DOC
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "BIG.TXT", "MIDDLE.C", "OLD.TXT", "NEW.DOC"}));
    EXPECT_EQ(highlighted(), "MIDDLE.C");
    EXPECT_FALSE(onScreen("Which Way?"));   // the dialog is gone
    restart();   // a new run, so that the next F2 opens level I again
    highlight("OLD.TXT");
    keys({kKeyF2, '-', 'd'});   // level I Date/Time descending: the first record
    EXPECT_EQ(files().highlight, 0);
    EXPECT_EQ(files().top, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "NEW.DOC", "MIDDLE.C", "BIG.TXT", "OLD.TXT"}));
    const int row = rowOf("NEW     .DOC");
    const int bigRow = rowOf("BIG     .TXT");
    EXPECT_GT(row, 0);
    EXPECT_GT(bigRow, row) << m.screenText();   // the window shows the new order
}

TEST_F(SortScenario, TheSortOrderIsSavedAndReadBack) {
    someFiles();
    begin();
    keys({kKeyF2, kKeySpace, 't', kKeyF2, 'p', kKeyF9});
    Settings saved;
    saved.setDefaults();
    // A file KARNOVA creates on a host drive gets a lower-case name.
    parseConfiguration(dir.read("KARNOVA/karnova.cfg"), saved);
    EXPECT_EQ(SortOrder::of(saved), SortOrder::of(app->settings));
    restart();
    EXPECT_EQ(level(0), (SortLevel{kSortTag, -1}));
    EXPECT_EQ(level(1), (SortLevel{kSortPctSlack, 1}));
    EXPECT_EQ(level(2), (SortLevel{kSortName, 1}));
}

// Note Content orders a directory by its own notes as it is loaded, not by
// the notes of the directory shown before.
TEST_F(SortScenario, NoteContentUsesTheNotesOfTheDirectoryLoaded) {
    auto notesFile = [this](const std::string& dirRel, const std::vector<std::pair<std::string, std::string>>& list) {
        Notes n;
        n.capacity = 999;
        for (const auto& [name, text] : list) setNote(n, noteKeyOf(name), text);
        file(dirRel + "/" + notesFileName(kNotesKv), formatNotes(n, kNotesKv));
    };
    for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/SUB/A.TXT", "WORK/SUB/B.TXT", "WORK/SUB/C.TXT"}) file(f);
    notesFile("WORK", {{"A.TXT", "2 second"}, {"B.TXT", "1 first"}});
    notesFile("WORK/SUB", {{"A.TXT", "x last"}, {"C.TXT", "m middle"}});
    beginWithFirstKey(kSortNoteContent);
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "SUB", "KARNOVA.NTE", "B.TXT", "A.TXT"}));
    highlight("SUB");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\SUB");
    EXPECT_EQ(names(), (std::vector<std::string>{"..", "B.TXT", "KARNOVA.NTE", "C.TXT", "A.TXT"}));
}
