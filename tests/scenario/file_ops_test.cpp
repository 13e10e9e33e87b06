// Erase, Rename, Attrib, the date/time and the label commands on the whole
// program: their questions on the screen, the files on the disk afterwards,
// on host drives and on FAT images, and what happens when the disk says no.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "notes/notes.h"
#include "platform/keys.h"
#include "scenario/scenario.h"
#include "support/fat_images.h"

using namespace kv;
using kvtest::Scenario;

namespace {

// Ctrl+Backspace empties the name field before the new name is typed.
const std::string kClear(1, char(kKeyCtrlBackspace));

struct FileOps : Scenario {
    void begin(const std::string& where = "C:\\WORK") {
        m.pushKey(kKeyDown);   // past the title box
        start(where);
        ASSERT_FALSE(exited);
        watchScreen();
    }
    // R, and the new name typed over the old one (what follows is pushed
    // after it).
    void renameTo(const std::string& name) {
        m.pushKey('r');
        m.pushText(kClear + name);
        m.pushKey(kKeyEnter);
    }
    void someFiles() {
        for (const char* f : {"WORK/A.TXT", "WORK/B.TXT", "WORK/C.TXT", "WORK/D.TXT"}) file(f, f);
    }
    std::vector<std::string> names(const std::string& rel = "WORK") { return dir.names(rel); }
    bool writable(const std::string& rel) {
        struct stat st {};
        return ::stat((dir / rel).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
    }
    void readOnly(const std::string& rel) { ::chmod((dir / rel).c_str(), 0444); }
    // The date and time of a host file, as DOS packs them.
    std::pair<int, int> stamp(const std::string& dosPath) {
        kvp::FindData fd;
        EXPECT_EQ(m.findFirst(dosPath, 0x16, fd), 0) << dosPath;
        m.findClose(fd);
        return {fd.date, fd.time};
    }
};

using Names = std::vector<std::string>;

// A directory no one may change, root included: chattr +i where the test
// runs as root (which write permissions do not stop), else chmod.
struct LockedDir {
    std::string path;
    bool locked = false;
    explicit LockedDir(const std::string& p) : path(p) {
        if (geteuid() == 0)
            locked = std::system(("chattr +i " + fattest::q(path) + " 2>/dev/null").c_str()) == 0;
        else
            locked = ::chmod(path.c_str(), 0555) == 0;
    }
    ~LockedDir() {
        if (geteuid() == 0) (void)std::system(("chattr -i " + fattest::q(path) + " 2>/dev/null").c_str());
        else ::chmod(path.c_str(), 0755);
    }
};

}  // namespace

// ---- Erase ----------------------------------------------------------------------

TEST_F(FileOps, EraseOfTaggedFilesAsksOnceWithTheWordFiles) {
    someFiles();
    begin();
    watch({"Erase Files?", "Erase Which Files?"});
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) tag(n);
    m.pushKey(kKeyDel);
    look();
    m.pushKey('y');
    look();
    keys({'t'});
    EXPECT_TRUE(wasSeen("Erase Files?"));
    EXPECT_TRUE(wasSeen("Erase Which Files?"));   // Delay mode asks which
    EXPECT_EQ(names(), (Names{"D.TXT"}));
    EXPECT_EQ(indexOf("A.TXT"), -1);
    EXPECT_EQ(files().fileCount(), 1);
    EXPECT_EQ(files().taggedCount(), 0);
    EXPECT_FALSE(onScreen("A       .TXT")) << m.screenText();
    EXPECT_TRUE(onScreen("D       .TXT")) << m.screenText();
}

TEST_F(FileOps, EraseAnswersNoAndHilightedKeepWhatTheySay) {
    someFiles();
    begin();
    tag("A.TXT");
    tag("B.TXT");
    keys({kKeyDel, 'n'});
    EXPECT_EQ(names().size(), 4u);
    EXPECT_EQ(tagged(), (Names{"A.TXT", "B.TXT"}));
    // "H" in "Erase Which Files?": the highlighted file only.
    highlight("C.TXT");
    keys({kKeyF7, 'y', 'h'});
    EXPECT_EQ(names(), (Names{"A.TXT", "B.TXT", "D.TXT"}));
    EXPECT_EQ(tagged(), (Names{"A.TXT", "B.TXT"}));
    // Immediate mode does not ask which.
    app->settings[kMode] = 1;
    keys({kKeyCtrlK, 'y'});
    EXPECT_EQ(names(), (Names{"D.TXT"}));
}

TEST_F(FileOps, CtrlDelErasesTheHighlightedFileOnlyAndNeverTheParent) {
    someFiles();
    file("WORK/SUB/X.TXT");
    begin();
    watch({"Erase C.TXT?"});
    tag("A.TXT");
    highlight("C.TXT");
    m.pushKey(kKeyCtrlDel);
    look();
    keys({'y'});
    EXPECT_TRUE(wasSeen("Erase C.TXT?"));
    EXPECT_EQ(names(), (Names{"A.TXT", "B.TXT", "D.TXT", "SUB"}));
    EXPECT_EQ(tagged(), (Names{"A.TXT"}));
    // In the subdirectory, Ctrl+Del on ".." ends quietly: the Y after it is
    // a key of the file window again.
    highlight("SUB");
    keys({kKeyCtrlRight});
    ASSERT_EQ(app->start.currentPath, "C:\\WORK\\SUB");
    highlight("..");
    keys({kKeyCtrlDel, 'y'});
    EXPECT_FALSE(onScreen("Erase")) << m.screenText();
    EXPECT_EQ(names("WORK/SUB"), (Names{"X.TXT"}));
    EXPECT_TRUE(dir.exists("WORK/SUB"));
}

// A directory highlighted alone is erased without the question when it is
// empty; one that holds files is handled as in the tree window: kept whole
// with a tip, or in Professional Mode the question what to do with its
// files (N keeps it, S saws it off with all it holds, and the tree loses
// its record).
TEST_F(FileOps, EmptyDirectoryGoesAFullOneAsksWhatToDo) {
    someFiles();
    subdir("WORK/EMPTY");
    file("WORK/FULL/X.TXT", "x");
    file("WORK/FULL/SUB/Y.TXT", "y");
    begin();
    ASSERT_LT(app->tree.indexOfPath("C:\\WORK\\FULL"), app->tree.count());
    watch({"erasing ALL of its files", "Some directories have files."});
    highlight("EMPTY");
    keys({kKeyDel});
    EXPECT_FALSE(dir.exists("WORK/EMPTY"));
    EXPECT_EQ(indexOf("EMPTY"), -1);
    EXPECT_EQ(app->tree.indexOfPath("C:\\WORK\\EMPTY"), app->tree.count());

    highlight("FULL");
    m.pushKey(kKeyDel);
    look();
    keys({kKeyEnter});
    EXPECT_TRUE(wasSeen("erasing ALL of its files"));
    EXPECT_EQ(dir.read("WORK/FULL/X.TXT"), "x");
    EXPECT_GE(indexOf("FULL"), 0);

    app->settings[kProfessionalMode] = 1;
    m.pushKey(kKeyDel);
    look();
    keys({'n'});
    EXPECT_TRUE(wasSeen("Some directories have files."));
    EXPECT_EQ(dir.read("WORK/FULL/SUB/Y.TXT"), "y");
    EXPECT_GE(indexOf("FULL"), 0);
    m.pushKey(kKeyDel);
    look();
    keys({'s'});
    EXPECT_FALSE(dir.exists("WORK/FULL")) << m.screenText();
    EXPECT_EQ(indexOf("FULL"), -1);
    EXPECT_EQ(app->tree.indexOfPath("C:\\WORK\\FULL"), app->tree.count());
    EXPECT_EQ(names(), (Names{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}));
}

// Renaming a directory in the file window renames its tree record too.
TEST_F(FileOps, RenameOfADirectoryFollowsInTheTree) {
    someFiles();
    file("WORK/OLD/X.TXT", "x");
    begin();
    highlight("OLD");
    renameTo("NEW");
    look();
    keys({kKeyEnter});
    EXPECT_TRUE(dir.exists("WORK/new/X.TXT")) << m.screenText();
    EXPECT_GE(indexOf("NEW"), 0);
    EXPECT_LT(app->tree.indexOfPath("C:\\WORK\\NEW"), app->tree.count());
    EXPECT_EQ(app->tree.indexOfPath("C:\\WORK\\OLD"), app->tree.count());
}

// W wipes: the file's bytes are overwritten before it goes, so another
// name of the same file (a hard link) finds nothing left; Y only deletes.
TEST_F(FileOps, WipeOverwritesTheDataYOnlyDeletes) {
    file("WORK/SECRET.TXT", "the secret text");
    file("WORK/PLAIN.TXT", "plain text");
    std::filesystem::create_hard_link(dir / "WORK/SECRET.TXT", dir / "KARNOVA/SECRET.LNK");
    std::filesystem::create_hard_link(dir / "WORK/PLAIN.TXT", dir / "KARNOVA/PLAIN.LNK");
    begin();
    highlight("SECRET.TXT");
    keys({kKeyDel, 'w'});
    highlight("PLAIN.TXT");
    keys({kKeyDel, 'y'});
    EXPECT_EQ(names(), Names{});
    EXPECT_EQ(dir.read("KARNOVA/SECRET.LNK"), "");
    EXPECT_EQ(dir.read("KARNOVA/PLAIN.LNK"), "plain text");
}

// A symbolic link is erased as itself: wiping never reaches the file it
// leads to.
TEST_F(FileOps, WipeOfALinkLeavesItsTarget) {
    file("KARNOVA/TARGET.TXT", "kept");
    std::filesystem::create_symlink(dir / "KARNOVA/TARGET.TXT", dir / "WORK/LINK.TXT");
    begin();
    highlight("LINK.TXT");
    keys({kKeyDel, 'w'});
    EXPECT_FALSE(dir.exists("WORK/link.txt"));
    EXPECT_FALSE(dir.exists("WORK/LINK.TXT"));
    EXPECT_EQ(dir.read("KARNOVA/TARGET.TXT"), "kept");
}

TEST_F(FileOps, ReadOnlyFileAsksPermissionAndStaysWhenRefused) {
    someFiles();
    readOnly("WORK/B.TXT");
    begin();
    watch({"Read Only Permission", "is marked READ-ONLY.  May I remove"});
    highlight("B.TXT");
    m.pushKey(kKeyDel);
    look();
    m.pushKey('y');
    look();
    keys({'n'});
    EXPECT_TRUE(wasSeen("Read Only Permission"));
    EXPECT_TRUE(wasSeen("is marked READ-ONLY.  May I remove"));
    EXPECT_TRUE(dir.exists("WORK/B.TXT"));
    EXPECT_FALSE(writable("WORK/B.TXT"));
    EXPECT_GE(indexOf("B.TXT"), 0);
    keys({kKeyDel, 'y', 'y'});
    EXPECT_FALSE(dir.exists("WORK/B.TXT"));
    EXPECT_EQ(indexOf("B.TXT"), -1);
}

// Names a shell would take apart are erased and renamed as themselves,
// through their aliases; their neighbours stay.
TEST_F(FileOps, OddHostNamesEraseAndRenameAsThemselves) {
    const std::vector<std::string> odd = {"my file.txt", "it's \"q\".txt", "$HOME;x.txt", "new\nline.txt",
                                          "caf\xc3\xa9 x.txt", "-rf *"};
    for (const std::string& n : odd) file("WORK/" + n, n);
    file("WORK/my file2.txt", "guard");
    file("WORK/HOME.TXT", "guard");
    begin();
    ASSERT_EQ(files().fileCount(), int(odd.size()) + 2);
    // Every odd name but the first is tagged and erased.
    std::vector<std::string> aliases;
    for (const std::string& n : odd) {
        const std::string dos = m.dosPathOf(dir / ("WORK/" + n));
        ASSERT_FALSE(dos.empty()) << n;
        aliases.push_back(dos.substr(dos.rfind('\\') + 1));
    }
    for (size_t i = 1; i < aliases.size(); ++i) tag(aliases[i]);
    keys({kKeyDel, 'y', 't'});
    EXPECT_EQ(names(), (Names{"HOME.TXT", "my file.txt", "my file2.txt"}));
    highlight(aliases[0]);
    session({'r'}, kClear + "NEW.TXT", {kKeyEnter});
    EXPECT_EQ(names(), (Names{"HOME.TXT", "my file2.txt", "new.txt"}));
    EXPECT_EQ(dir.read("WORK/new.txt"), "my file.txt");
    EXPECT_EQ(dir.read("WORK/my file2.txt"), "guard");
}

// Files that went away after they were tagged: nothing is said, their
// records go, the others are erased.
TEST_F(FileOps, FileVanishedBetweenTagAndEraseIsDropped) {
    someFiles();
    begin();
    tag("A.TXT");
    tag("B.TXT");
    std::filesystem::remove(dir / "WORK/B.TXT");
    keys({kKeyDel, 'y', 't'});
    EXPECT_FALSE(onScreen("Error")) << m.screenText();
    EXPECT_EQ(names(), (Names{"C.TXT", "D.TXT"}));
    EXPECT_EQ(indexOf("B.TXT"), -1);
    EXPECT_EQ(indexOf("A.TXT"), -1);
}

// A directory that may not change: each failure is said with its reason,
// the files and their records stay, and nothing is claimed done.
TEST_F(FileOps, ReadOnlyDirectoryKeepsEverythingAndSaysSo) {
    someFiles();
    begin();
    LockedDir lock(dir / "WORK");
    if (!lock.locked) GTEST_SKIP() << "the directory cannot be locked here";
    watch({"Can't erase", "Access denied", "You chose a name that the"});
    tag("A.TXT");
    tag("B.TXT");
    m.pushKeys({kKeyDel, 'y', 't'});
    look();
    m.pushKey(kKeyEnter);
    look();
    m.pushKey(kKeyEnter);
    keys({});
    EXPECT_TRUE(wasSeen("Can't erase"));
    EXPECT_TRUE(wasSeen("Access denied"));
    EXPECT_EQ(names().size(), 4u);
    EXPECT_EQ(tagged(), (Names{"A.TXT", "B.TXT"}));
    keys({'t', 'u'});
    highlight("C.TXT");
    renameTo("E.TXT");
    look();
    m.pushKey(kKeyEnter);
    keys({});
    EXPECT_TRUE(wasSeen("You chose a name that the"));
    EXPECT_EQ(names().size(), 4u);
    EXPECT_EQ(dir.read("WORK/C.TXT"), "WORK/C.TXT");
    EXPECT_GE(indexOf("C.TXT"), 0);
}

// ---- Rename -----------------------------------------------------------------------

TEST_F(FileOps, RenameOneFileKeepsItsNoteAndRetagMark) {
    someFiles();
    {
        Notes n;
        n.capacity = 99;
        setNote(n, noteKeyOf("A.TXT"), "about a");
        file("WORK/KARNOVA.NTE", formatNotes(n, kNotesKv));
    }
    begin();
    watch({"Rename Item", "Enter your new name for"});
    highlight("A.TXT");
    m.pushKey('r');
    look();
    m.pushText(kClear + "alpha.doc");
    keys({kKeyEnter});
    EXPECT_TRUE(wasSeen("Rename Item"));
    EXPECT_TRUE(wasSeen("Enter your new name for"));
    EXPECT_TRUE(dir.exists("WORK/alpha.doc"));
    EXPECT_FALSE(dir.exists("WORK/A.TXT"));
    EXPECT_EQ(dir.read("WORK/alpha.doc"), "WORK/A.TXT");
    ASSERT_GE(indexOf("ALPHA.DOC"), 0);
    EXPECT_EQ(files().at(indexOf("ALPHA.DOC")).tag, kRetagged);
    EXPECT_EQ(noteText(app->notes, noteKeyOf("ALPHA.DOC")), "about a");
    EXPECT_EQ(noteText(app->notes, noteKeyOf("A.TXT")), "");
}

struct PatternCase {
    const char* answer;
    Names before, after;   // after: the host names, sorted
    int stillTagged;       // files the pattern leaves as they were
};

// Patterns over three tagged files, each answered Y to "Use this pattern":
// no further question, every file renamed (a name the pattern leaves as it
// is stays tagged).
TEST_F(FileOps, RenamePatternsOverTaggedFiles) {
    const PatternCase cases[] = {
        {"*.OLD", {"REPORT.TXT", "XYZ.DOC", "NOTES"}, {"notes.old", "report.old", "xyz.old"}, 0},
        {"A?C.*", {"XYZ.DOC", "ABC.TXT", "Q.C"}, {"ABC.TXT", "ac.c", "ayc.doc"}, 1},
        {".BAK", {"ONE.TXT", "TWO.DOC", "THREE"}, {"one.bak", "three.bak", "two.bak"}, 0},
        {"*.", {"ONE.TXT", "TWO.DOC", "THREE.X"}, {"one", "three", "two"}, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.answer);
        app.reset();
        std::filesystem::remove_all(dir / "WORK");
        dir.mkdir("WORK");
        for (const std::string& n : c.before) file("WORK/" + n, n);
        seen.clear();
        watched.clear();
        begin();
        watch({"Use this pattern to rename all tagged"});
        keys({'t', 'a'});
        m.pushKeys({'r', 't'});
        m.pushText(kClear + c.answer);
        m.pushKey(kKeyEnter);
        look();
        keys({'y'});
        EXPECT_TRUE(wasSeen("Use this pattern to rename all tagged"));
        EXPECT_EQ(names(), c.after);
        EXPECT_EQ(files().taggedCount(), c.stillTagged);
    }
}

TEST_F(FileOps, CombineNameAndExtensionAsksLongNamesAsUsual) {
    file("WORK/AB.TXT");
    file("WORK/CD.DOC");
    file("WORK/LONGNAME.TXT");
    begin();
    watch({"Combine Name/Extension?"});
    keys({'t', 'a'});
    highlight("AB.TXT");
    m.pushKeys({'r', 't'});
    m.pushText(kClear + "ABTXT");
    m.pushKey(kKeyEnter);
    look();
    m.pushKey('y');
    // LONGNAME.TXT is asked for: Esc ends the command there.
    look();
    keys({kKeyEsc});
    EXPECT_TRUE(wasSeen("Combine Name/Extension?"));
    EXPECT_EQ(names(), (Names{"LONGNAME.TXT", "abtxt", "cddoc"}));
    EXPECT_EQ(tagged(), Names{"LONGNAME.TXT"});
}

// A name that is taken: the rename is refused with the message, and both
// files are there with their contents; a pattern goes on with the others.
TEST_F(FileOps, RenameOntoAnExistingNameLosesNothing) {
    file("WORK/A.TXT", "a");
    file("WORK/B.TXT", "b");
    file("WORK/A.OLD", "the old a");
    begin();
    watch({"You chose a name that the", "system considered illegal."});
    highlight("A.TXT");
    renameTo("B.TXT");
    look();
    keys({kKeyEnter});
    EXPECT_TRUE(wasSeen("You chose a name that the"));
    EXPECT_TRUE(wasSeen("system considered illegal."));
    EXPECT_EQ(dir.read("WORK/A.TXT"), "a");
    EXPECT_EQ(dir.read("WORK/B.TXT"), "b");
    tag("A.TXT");
    tag("B.TXT");
    m.pushKeys({'r', 't'});
    m.pushText(kClear + "*.OLD");
    m.pushKeys({kKeyEnter, 'y'});
    look();
    keys({kKeyEnter});
    EXPECT_EQ(names(), (Names{"A.OLD", "A.TXT", "b.old"}));
    EXPECT_EQ(dir.read("WORK/A.OLD"), "the old a");
    EXPECT_EQ(dir.read("WORK/b.old"), "b");
    EXPECT_EQ(tagged(), Names{"A.TXT"});
}

// Names that no DOS directory may hold, or that would reach into another
// directory, are refused before the disk is asked.
TEST_F(FileOps, RenameRefusesPathsAndIllegalNames) {
    someFiles();
    subdir("WORK/SUB");
    begin();
    // (The name field itself takes no "\\" or ":".)
    for (const char* bad : {"A+B.TXT", "A[1].X", "A\"B.TXT", "A=B.TXT", "A B.TXT"}) {
        SCOPED_TRACE(bad);
        highlight("A.TXT");
        m.pushKey('r');
        m.pushText(kClear + bad);
        m.pushKeys({kKeyEnter, kKeyEnter});
        keys({});
        EXPECT_EQ(names(), (Names{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "SUB"}));
        EXPECT_EQ(names("WORK/SUB"), Names{});
        EXPECT_EQ(names(""), (Names{"KARNOVA", "WORK"}));
    }
}

// ---- Attrib and date/time ---------------------------------------------------------

TEST_F(FileOps, AttribSetsAndClearsReadOnlyOnTaggedFilesKeepingTheRest) {
    someFiles();
    begin();
    watch({"Attributes"});
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) tag(n);
    const uint8_t archive = files().at(indexOf("A.TXT")).attr & kvp::kAttrArchive;
    // Tagged: every line starts at N/C; R twice is Yes.
    m.pushKeys({'a', 't'});
    look();
    keys({'r', 'r', kKeyEnter});
    EXPECT_TRUE(wasSeen("Attributes"));
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
        EXPECT_FALSE(writable(std::string("WORK/") + n)) << n;
        const FileRecord& r = files().at(indexOf(n));
        EXPECT_EQ(r.attr, uint8_t(archive | kvp::kAttrReadOnly)) << n;
        EXPECT_EQ(r.tag, kRetagged);
    }
    EXPECT_TRUE(writable("WORK/D.TXT"));
    keys({'t', 'r'});   // retag them
    keys({'a', 't', 'r', kKeyEnter});   // R once from N/C is No
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) EXPECT_TRUE(writable(std::string("WORK/") + n)) << n;
}

TEST_F(FileOps, DateTimeSetsTheHighlightedFile) {
    someFiles();
    begin();
    watch({"Change File Date/Time"});
    struct Case {
        const char* text;
        int year, month, day, hour, minute;
    } cases[] = {{"1-2-03 3:04p", 2003, 1, 2, 15, 4}, {"12-31-1989 12:00a", 1989, 12, 31, 0, 0}};
    for (const Case& c : cases) {
        highlight("B.TXT");
        m.pushKey(kKeyCtrlT);
        look();
        m.pushText(c.text);
        keys({kKeyEnter});
        const auto [date, time] = stamp("C:\\WORK\\B.TXT");
        EXPECT_EQ(date, (c.year - 1980) << 9 | c.month << 5 | c.day) << c.text;
        EXPECT_EQ(time, c.hour << 11 | c.minute << 5) << c.text;
        const FileRecord& r = files().at(indexOf("B.TXT"));
        EXPECT_EQ(r.date, date);
        EXPECT_EQ(r.time, time);
    }
    EXPECT_TRUE(wasSeen("Change File Date/Time"));
    EXPECT_NE(stamp("C:\\WORK\\A.TXT"), stamp("C:\\WORK\\B.TXT"));
    // Something that is no date changes nothing and says so.
    const auto before = stamp("C:\\WORK\\B.TXT");
    keys({kKeyCtrlT});
    m.pushText("13-45-03 3:04p");
    m.pushKeys({kKeyEnter, kKeyEnter});
    keys({});
    EXPECT_EQ(stamp("C:\\WORK\\B.TXT"), before);
}

TEST_F(FileOps, DateTimeOnTaggedFilesF10GivesNow) {
    someFiles();
    begin();
    m.setDate(2025, 3, 4);
    m.setTime(17, 30, 0);
    tag("A.TXT");
    tag("C.TXT");
    app->settings[kMode] = 1;   // Immediate: no Tagged/Hilighted question
    keys({kKeyCtrlT, kKeyF10, kKeyEnter});
    for (const char* n : {"C:\\WORK\\A.TXT", "C:\\WORK\\C.TXT"}) {
        const auto [date, time] = stamp(n);
        EXPECT_EQ(date, (2025 - 1980) << 9 | 3 << 5 | 4) << n;
        EXPECT_EQ(time >> 11, 17) << n;
        EXPECT_EQ((time >> 5) & 63, 30) << n;
    }
    EXPECT_NE(stamp("C:\\WORK\\B.TXT").first, (2025 - 1980) << 9 | 3 << 5 | 4);
}

// ---- FAT images -------------------------------------------------------------------

namespace {

struct ImageOps : FileOps {
    fattest::Image img;
    void image() { img = fattest::makeImage(dir, fattest::Kind::Floppy12, "-n DISK1"); }
    // The image as drive A:, after its files were put on it.
    void mountImage(const std::string& options = "") {
        m.mount(kvp::parseDriveMap("C: " + dir.path() + ";A: " + img.file + " " + options));
        m.selectDrive(0);
    }
    void put(const std::string& name, const std::string& data) {
        const std::string host = dir / ("put_" + name);
        fattest::writeHostFile(host, data);
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(host) + " ::" + name);
    }
    std::string mdir() { return fattest::run("mdir -b -i " + img.m() + " ::").output; }
    void clean() {
        const fattest::RunResult r = img.fsck();
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

}  // namespace

TEST_F(ImageOps, EraseWipeAndRenameOnAnImage) {
    image();
    const std::string secret = fattest::pattern(5000, 7);
    put("SECRET.DAT", secret);
    put("PLAIN.DAT", "plain bytes that stay on the disk after an erase");
    put("KEEP.TXT", "keep");
    put("ONE.TXT", "1");
    put("TWO.TXT", "2");
    mountImage();
    begin("A:\\");
    highlight("SECRET.DAT");
    keys({kKeyDel, 'w'});
    clean();
    highlight("PLAIN.DAT");
    keys({kKeyDel, 'y'});
    clean();
    const std::string bytes = fattest::readHostFile(img.file);
    EXPECT_EQ(bytes.find(secret.substr(0, 64)), std::string::npos) << "the wiped bytes are gone";
    EXPECT_NE(bytes.find("plain bytes that stay"), std::string::npos) << "an erase only frees the clusters";
    tag("ONE.TXT");
    tag("TWO.TXT");
    m.pushKeys({'r', 't'});
    m.pushText(kClear + "*.BAK");
    keys({kKeyEnter, 'y'});
    clean();
    const std::string listing = mdir();
    EXPECT_NE(listing.find("ONE.BAK"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TWO.BAK"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("SECRET"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("ONE.TXT"), std::string::npos) << listing;
    EXPECT_EQ(fattest::mtype(img, "ONE.BAK").output, "1");
    EXPECT_NE(listing.find("KEEP.TXT"), std::string::npos) << listing;
}

TEST_F(ImageOps, AttributesDateAndLabelOnAnImage) {
    image();
    put("A.TXT", "a");
    put("B.TXT", "b");
    mountImage();
    begin("A:\\");
    tag("A.TXT");
    tag("B.TXT");
    keys({'a', 't', 'r', 'r', 'h', 'h', kKeyEnter});   // read-only and hidden: Yes
    clean();
    const fattest::RunResult attrs = fattest::run("mattrib -i " + img.m() + " ::A.TXT ::B.TXT");
    EXPECT_NE(attrs.output.find("R"), std::string::npos) << attrs.output;
    EXPECT_NE(attrs.output.find("H"), std::string::npos) << attrs.output;
    highlight("A.TXT");
    m.pushKey(kKeyCtrlT);
    m.pushText("7-8-2004 9:10a");
    keys({kKeyEnter, 'h'});
    clean();
    EXPECT_EQ(stamp("A:\\A.TXT"), std::make_pair((2004 - 1980) << 9 | 7 << 5 | 8, 9 << 11 | 10 << 5));
    // A read-only file's date is set too (the file is only read).
    // Ctrl+L at the root: the new label replaces the old one.
    session({kKeyCtrlL}, "NEWLABEL", {kKeyEnter});
    clean();
    EXPECT_EQ(m.driveInfo(0).label, "NEWLABEL");
    EXPECT_NE(fattest::run("mlabel -s -i " + img.m() + " ::").output.find("NEWLABEL"), std::string::npos);
    session({kKeyCtrlL}, "ELEVENCHARS", {kKeyEnter});
    clean();
    EXPECT_EQ(m.driveInfo(0).label, "ELEVENCHARS");
}

// A write-protected image: every change is a critical error, offered again
// in the DOS Error box; Skip keeps the file and its record.
TEST_F(ImageOps, ReadOnlyImageKeepsEverything) {
    image();
    put("A.TXT", "a");
    put("B.TXT", "b");
    mountImage("ro");
    begin("A:\\");
    watch({"DOS Error", "write-protected"});
    highlight("A.TXT");
    m.pushKeys({kKeyDel, 'y'});
    look();
    m.pushKey('r');   // retry: still protected
    look();
    m.pushKey('s');
    keys({});
    EXPECT_TRUE(wasSeen("DOS Error"));
    EXPECT_TRUE(wasSeen("write-protected"));
    EXPECT_GE(indexOf("A.TXT"), 0);
    renameTo("C.TXT");
    look();
    m.pushKey('s');
    keys({});
    EXPECT_GE(indexOf("A.TXT"), 0);
    session({kKeyCtrlL}, "NEW", {kKeyEnter});
    keys({kKeyEnter});
    EXPECT_EQ(m.driveInfo(0).label, "DISK1");
    clean();
    const std::string listing = mdir();
    EXPECT_NE(listing.find("A.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
}

// A host drive's label comes from the drive map: Ctrl+L says it cannot be
// changed rather than claiming a new one.
TEST_F(FileOps, LabelOfAHostDriveCannotChange) {
    someFiles();
    m.mount(kvp::parseDriveMap("C: " + dir.path() + " label=HOSTDISK"));
    m.selectDrive(2);
    m.pushKey(kKeyDown);
    start("C:\\");
    ASSERT_FALSE(exited);
    watch({"Can't change the label of drive C:"});
    watchScreen();
    m.pushKey(kKeyCtrlL);
    m.pushText("OTHER");
    m.pushKey(kKeyEnter);
    look();
    keys({kKeyEnter});
    EXPECT_TRUE(wasSeen("Can't change the label of drive C:"));
    EXPECT_EQ(m.driveInfo(2).label, "HOSTDISK");
}
