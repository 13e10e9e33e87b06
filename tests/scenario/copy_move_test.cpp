// Copy and Move on the whole program: the drive chooser and the destination
// tree, the questions on the screen, and the files on the disk afterwards,
// between host drives and FAT images.
#include <sys/stat.h>

#include <set>

#include "notes/notes.h"
#include "platform/keys.h"
#include "scenario/scenario.h"
#include "support/fat_images.h"

using namespace kv;
using kvtest::Scenario;

namespace {

using Names = std::vector<std::string>;

// The fixture for the copy and move tests. The host directory dir stands for drive C: and other
// for D:. A test lays out its files, mounts D: if it needs it, calls begin(), then queues a whole
// run of keys and lets resume() play them. The questions are therefore gone when resume() returns:
// a test names the texts with watch(), puts look() at the point where the question is up, and asks
// wasSeen() afterwards.
struct Copying : Scenario {
    kvtest::TempDir other;   // drive D:

    // DEST has to exist before the program reads the tree. Its name also matters: toDest() reaches
    // it with one Down from the root, so a directory sorting before DEST would be picked in its
    // place.
    Copying() { dir.mkdir("DEST"); }
    // Has to come before begin(), which starts the program on the mounted drives. An empty d takes
    // the directory other as D:, anything else is the path of a FAT image. Drives count from 0, so
    // 2 is C:.
    void mountBoth(const std::string& d = "") {
        m.mount(kvp::parseDriveMap("C: " + dir.path() + ";D: " + (d.empty() ? other.path() : d)));
        m.selectDrive(2);
    }
    void begin(const std::string& where = "C:\\WORK") {
        m.pushKey(kKeyDown);   // past the title box
        start(where);
        // A failed ASSERT leaves only begin(), not the test that called it.
        ASSERT_FALSE(exited);
        watchScreen();
    }
    // The command key, then Tagged when files are tagged.
    void command(char key) {
        m.pushKey(uint16_t(key));
        // The extra question comes only when files are tagged; without tags the 't' would answer
        // the next one. The count is taken when the keys are queued, not when they are played, so
        // the tags must be set before this is called.
        if (files().taggedCount() > 0) m.pushKey('t');
    }
    // To C:\DEST: drive C, its tree, Home and down to DEST. firstTree:
    // C:'s tree is read for the purpose and, the first stored one, asks
    // for a note (Esc).
    void toDest(char key, bool firstTree = false) {
        command(key);
        m.pushKey('C');
        if (firstTree) {
            m.pushWait(100);
            m.pushKey(kKeyEsc);
        }
        // Home puts the tree's highlight on the root wherever it stood, so that a single Down is
        // enough.
        m.pushKeys({kKeyHome, kKeyDown, kKeyEnter});
    }
    // To the root of D:, its tree read for the purpose.
    void toD(char key) {
        command(key);
        m.pushKey('D');
        m.pushWait(100);
        // No Down here: after Home the root itself is highlighted, and Enter takes it.
        m.pushKeys({kKeyHome, kKeyEnter});
    }
    // Reads the host's disk directly, not through the emulated drives, so rel needs the host's
    // spelling: a file copied as COPY.TXT is found as copy.txt.
    std::string host(const std::string& rel) { return fattest::readHostFile(dir / rel); }
    // Date and time as the emulated DOS search reports them. Both sides of a comparison come
    // through here, so they are in the same form and rounded alike.
    std::pair<int, int> stamp(const std::string& dosPath) {
        kvp::FindData fd;
        EXPECT_EQ(m.findFirst(dosPath, 0x16, fd), 0) << dosPath;
        m.findClose(fd);
        return {fd.date, fd.time};
    }
    void fileAt(const std::string& rel, const std::string& content, int hour) {
        // The content goes first, since writing it would set the modification time anew.
        file(rel, content);
        struct tm t = {};
        t.tm_year = 2025 - 1900;
        // Months count from 0, so this is June; together with the day below it gives 1 June 2025.
        t.tm_mon = 5;
        t.tm_mday = 1;
        t.tm_hour = hour;
        // Lets mktime find out whether summer time applies, so that hour is the local clock hour.
        t.tm_isdst = -1;
        const std::time_t when = std::mktime(&t);
        auto sys = std::chrono::system_clock::from_time_t(when);
        // The file clock may count from another starting point than the system clock, so the time
        // is carried over as a distance from now. The two readings of now lie a moment apart;
        // tests therefore use times hours apart and compare stamps with each other, not with a
        // fixed value.
        auto ft = std::filesystem::file_time_type::clock::now() + (sys - std::chrono::system_clock::now());
        std::filesystem::last_write_time(dir / rel, ft);
    }
};

}  // namespace

TEST_F(Copying, EmptyFileKeepsItsDateAndALongerFileIsCutToTheSource) {
    file("WORK/EMPTY.TXT", "");
    fileAt("WORK/SHORT.TXT", "new", 9);
    // 5000 bytes against the source's 3: if the old length stayed, the result would be "new"
    // followed by 4997 times 'o'.
    file("DEST/SHORT.TXT", std::string(5000, 'o'));
    begin();
    highlight("EMPTY.TXT");
    // DEST has no EMPTY.TXT yet, so no question comes up and no answer is queued.
    toDest('c');
    resume();
    ASSERT_TRUE(std::filesystem::exists(dir / "DEST/EMPTY.TXT")) << m.screenText();
    EXPECT_EQ(host("DEST/EMPTY.TXT"), "");
    EXPECT_EQ(stamp("C:\\DEST\\EMPTY.TXT"), stamp("C:\\WORK\\EMPTY.TXT"));
    EXPECT_EQ(files().at(indexOf("EMPTY.TXT")).tag, kRetagged);

    watch({"exists already. Replace it?", "Permission Requested", "  Copying to>C:\\DEST"});
    highlight("SHORT.TXT");
    toDest('c');
    // Stands between the keys that bring up the question and the 'y' that closes it.
    look();
    m.pushKey('y');
    resume();
    EXPECT_TRUE(wasSeen("Permission Requested"));
    EXPECT_TRUE(wasSeen("exists already. Replace it?"));
    EXPECT_TRUE(wasSeen("  Copying to>C:\\DEST"));
    EXPECT_EQ(host("DEST/SHORT.TXT"), "new");
    EXPECT_EQ(stamp("C:\\DEST\\SHORT.TXT"), stamp("C:\\WORK\\SHORT.TXT"));
}

TEST_F(Copying, LaterCopiesOnlyNewerFilesAndThoseWithNoCounterpart) {
    // The three cases of Later: 8 against 10 o'clock is older and stays behind, 12 against 10 is
    // newer and replaces, and ONLY.TXT has nothing to be compared with and is copied.
    fileAt("WORK/OLD.TXT", "old source", 8);
    fileAt("DEST/OLD.TXT", "old dest", 10);
    fileAt("WORK/NEW.TXT", "new source", 12);
    fileAt("DEST/NEW.TXT", "new dest", 10);
    fileAt("WORK/ONLY.TXT", "only", 10);
    begin();
    for (const char* n : {"OLD.TXT", "NEW.TXT", "ONLY.TXT"}) tag(n);
    watch({"Request Permission", "(Later) = Newer files only"});
    toDest('c');
    look();
    m.pushKey('l');
    resume();
    EXPECT_TRUE(wasSeen("Request Permission"));
    EXPECT_TRUE(wasSeen("(Later) = Newer files only"));
    EXPECT_EQ(host("DEST/OLD.TXT"), "old dest");
    EXPECT_EQ(host("DEST/NEW.TXT"), "new source");
    EXPECT_EQ(host("DEST/ONLY.TXT"), "only");
    EXPECT_EQ(files().at(indexOf("NEW.TXT")).tag, kRetagged);
    EXPECT_EQ(files().at(indexOf("OLD.TXT")).tag, kTagged) << "a skipped file keeps its tag";
}

TEST_F(Copying, AppendKeepsTheExistingFilesDateAndRenameGivesANewName) {
    fileAt("WORK/LOG.TXT", "+more", 12);
    fileAt("DEST/LOG.TXT", "base", 8);
    begin();
    // Taken before the copy: the source is from 12 o'clock and the destination from 8, so a stamp
    // taken over from the source would show.
    const auto before = stamp("C:\\DEST\\LOG.TXT");
    highlight("LOG.TXT");
    toDest('c');
    m.pushKey('a');
    resume();
    EXPECT_EQ(host("DEST/LOG.TXT"), "base+more");
    EXPECT_EQ(stamp("C:\\DEST\\LOG.TXT"), before);

    // R: a new name; one that exists is refused first.
    file("DEST/TAKEN.TXT", "taken");
    watch({"A file by that name already exists."});
    toDest('c');
    m.pushKey('r');
    // Ctrl+Backspace clears the name offered in the field; without it the typed text would not be
    // the whole name.
    m.pushText(std::string(1, char(kKeyCtrlBackspace)) + "TAKEN.TXT");
    m.pushKey(kKeyEnter);
    look();
    // Closes the refusal; the name is then asked for again.
    m.pushKey(kKeyEnter);
    m.pushText(std::string(1, char(kKeyCtrlBackspace)) + "COPY.TXT");
    m.pushKey(kKeyEnter);
    resume();
    EXPECT_TRUE(wasSeen("A file by that name already exists."));
    // A new DOS name takes the host drive's lower case.
    EXPECT_EQ(dir.names("DEST"), (Names{"LOG.TXT", "TAKEN.TXT", "copy.txt"}));
    EXPECT_EQ(host("DEST/copy.txt"), "+more");
    EXPECT_EQ(host("DEST/TAKEN.TXT"), "taken");
    EXPECT_EQ(host("DEST/LOG.TXT"), "base+more");
}

TEST_F(Copying, MoveWithinADriveRenamesAndTakesTheNote) {
    file("WORK/A.TXT", "a body");
    file("WORK/B.TXT", "b body");
    begin();
    // The key is made while A.TXT is still in the list; after the move it serves to look for the
    // note in both directories.
    const NoteKey key = noteKeyOf("A.TXT");
    ASSERT_EQ(setNote(app->notes, key, "note of a"), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "WORK/A.TXT").c_str(), &st), 0);
    // A rename keeps the inode, while a copy followed by an erase would give the file in DEST a
    // new one.
    const ino_t inode = st.st_ino;
    tag("A.TXT");
    tag("B.TXT");
    toDest('m');
    m.pushKey('n');   // Request Permission: ask for each
    resume();
    EXPECT_EQ(dir.names("WORK"), Names{});
    EXPECT_EQ(host("DEST/A.TXT"), "a body");
    ASSERT_EQ(::stat((dir / "DEST/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "a move within a drive is a rename";
    EXPECT_EQ(indexOf("A.TXT"), -1);
    EXPECT_EQ(files().fileCount(), 0);
    // The note has to leave this directory's notes and turn up in those of C:\DEST, not merely be
    // copied.
    EXPECT_FALSE(hasNote(app->notes, key));
    std::string text;
    EXPECT_TRUE(noteInDirectory(m, app->notes, app->settings[kNoteType], "C:\\DEST", key, text));
    EXPECT_EQ(text, "note of a");
}

TEST_F(Copying, MoveToAnotherDriveCopiesThenErases) {
    file("WORK/A.TXT", "a body");
    mountBoth();
    begin();
    highlight("A.TXT");
    toD('m');
    resume();
    EXPECT_EQ(fattest::readHostFile(other / "A.TXT"), "a body") << m.screenText();
    EXPECT_FALSE(std::filesystem::exists(dir / "WORK/A.TXT"));
    EXPECT_EQ(indexOf("A.TXT"), -1);
}

TEST_F(Copying, NamesWithOddCharactersCopyAsThemselves) {
    // Blanks, quotes, a dollar sign, a semicolon and a two-byte UTF-8 letter. Each body contains
    // its own name, so files swapped with one another would be noticed.
    const std::vector<std::string> odd = {"with blank.txt", "it's \"q\".txt", "$HOME;x.txt", "caf\xc3\xa9.txt"};
    for (const std::string& n : odd) file("WORK/" + n, "body of " + n);
    mountBoth();
    begin();
    // Tagged by index, because the list may hold these files under other names than the host's.
    for (int i = 0; i < files().count(); ++i)
        if (files().at(i).isPlain()) files().setTag(i, kTagged);
    toD('c');
    m.pushKey('n');
    resume();
    for (const std::string& n : odd) EXPECT_EQ(fattest::readHostFile(other / n), "body of " + n) << n;
    EXPECT_EQ(dir.names("WORK").size(), odd.size());
}

TEST_F(Copying, TipWhenNothingIsPicked) {
    dir.mkdir("WORK/SUB");
    begin();
    highlight("SUB");
    m.pushKey('c');
    m.pushWait(1500);
    // Early enough, since the queued keys are played only in resume().
    watch({"You must first pick one or more files"});
    resume();
    EXPECT_TRUE(wasSeen("You must first pick one or more files")) << m.screenText();
}

TEST_F(Copying, DuplicateAsksANameAndMarksBothFiles) {
    fileAt("WORK/A.TXT", "a body", 9);
    file("WORK/Z.TXT", "z");
    begin();
    tag("Z.TXT");   // a duplicate is of the highlighted file, tags or not
    highlight("A.TXT");
    m.pushKey('"');
    look();
    m.pushText(std::string(1, char(kKeyCtrlBackspace)) + "B.TXT");
    m.pushKey(kKeyEnter);
    resume();
    EXPECT_EQ(host("WORK/b.txt"), "a body");
    EXPECT_EQ(stamp("C:\\WORK\\B.TXT"), stamp("C:\\WORK\\A.TXT"));
    ASSERT_NE(indexOf("B.TXT"), -1) << m.screenText();
    // Source and duplicate both get the retag mark, while Z.TXT, which took no part, keeps its
    // tag.
    EXPECT_EQ(files().at(indexOf("B.TXT")).tag, kRetagged);
    EXPECT_EQ(files().at(indexOf("A.TXT")).tag, kRetagged);
    EXPECT_EQ(files().at(indexOf("Z.TXT")).tag, kTagged);
    EXPECT_EQ(highlighted(), "B.TXT");
    EXPECT_EQ(files().fileCount(), 3);

    // The question, with the highlighted file's name to start with (the
    // script ends while it waits).
    keys({'"'});
    EXPECT_TRUE(onScreen("Duplicate Item")) << m.screenText();
    EXPECT_TRUE(onScreen("Enter the name of the file"));
    EXPECT_TRUE(onScreen("B.TXT"));
}

TEST_F(Copying, CombineMakesOneFileOfTheTaggedOnes) {
    fileAt("WORK/A.TXT", "one,", 9);
    fileAt("WORK/B.TXT", "two,", 9);
    fileAt("WORK/C.TXT", "three", 9);
    begin();
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) tag(n);
    // The keys are queued by hand because '&' does not ask about tagged files, so the 't' of
    // command() would be one key too many.
    m.pushKey('&');
    m.pushKey('C');
    m.pushKeys({kKeyHome, kKeyDown, kKeyEnter});
    m.pushText(std::string(1, char(kKeyCtrlBackspace)) + "ALL.TXT");
    m.pushKey(kKeyEnter);
    resume();
    // Joined in list order with nothing put in between; the commas belong to the files' contents.
    EXPECT_EQ(host("DEST/all.txt"), "one,two,three") << m.screenText();
    EXPECT_NE(stamp("C:\\DEST\\ALL.TXT"), stamp("C:\\WORK\\A.TXT")) << "a combination is a new file";
    EXPECT_EQ(tagged(), Names{});
    EXPECT_EQ(files().at(indexOf("C.TXT")).tag, kRetagged);
}

TEST_F(Copying, AReadOnlyDestinationAsksBeforeItsMarkIsRemoved) {
    file("WORK/R.TXT", "new");
    file("DEST/R.TXT", "old");
    ::chmod((dir / "DEST/R.TXT").c_str(), 0444);
    begin();
    highlight("R.TXT");
    watch({"Read Only Permission", "is marked READ-ONLY."});
    toDest('c');
    m.pushKey('y');   // replace
    look();
    m.pushKey('n');   // but keep the mark: nothing happens
    resume();
    EXPECT_TRUE(wasSeen("Read Only Permission"));
    EXPECT_TRUE(wasSeen("is marked READ-ONLY."));
    EXPECT_EQ(host("DEST/R.TXT"), "old");
    toDest('c');
    // The first 'y' replaces the file, the second allows the read-only mark to be removed.
    m.pushKeys({'y', 'y'});
    resume();
    EXPECT_EQ(host("DEST/R.TXT"), "new");
}

// ---- FAT images -------------------------------------------------------------------

struct ImageCopy : Copying {
    fattest::Image img;
    // The image file lies in the directory that is also drive C:.
    ImageCopy() { img = fattest::makeImage(dir, fattest::Kind::Floppy12, "-n DISK1"); }
    void mountImage() { mountBoth(img.file); }
    // Checks the image's file system with fsck; any status but 0 fails the test and prints what
    // fsck reported.
    void clean() {
        const fattest::RunResult r = img.fsck();
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

TEST_F(ImageCopy, HostToImageAndBack) {
    // More than 65536 bytes, so the length does not fit in 16 bits.
    const std::string body = fattest::pattern(70000, 3);
    file("WORK/BIG.BIN", body);
    file("WORK/Long name here.txt", "long");
    mountImage();
    begin();
    tag("BIG.BIN");
    for (int i = 0; i < files().count(); ++i)
        if (files().at(i).isPlain()) files().setTag(i, kTagged);
    toD('c');
    m.pushKey('n');
    resume();
    // mtools reads the image here, so the check does not depend on the program's own view of the
    // disk.
    EXPECT_EQ(fattest::mtype(img, "BIG.BIN").output, body);
    EXPECT_EQ(fattest::mtype(img, "Long name here.txt").output, "long");
    EXPECT_NE(fattest::run("mdir -i " + img.m() + " ::").output.find("Long name here.txt"), std::string::npos);
    clean();
}

TEST_F(ImageCopy, AFullFloppyAsksAndKeepsTheOldDestination) {
    const std::string old = fattest::pattern(3000, 5);
    {
        const std::string h = dir / "put";
        fattest::writeHostFile(h, old);
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(h) + " ::DATA.BIN");
    }
    file("WORK/DATA.BIN", fattest::pattern(200000, 6));
    mountImage();
    // Written through the emulated drive, so the image must be mounted by now. The new file is
    // 200000 bytes and the old one 3000, so even giving up the old file's space would not make
    // room.
    fattest::fillDisk(m, "D:\\FILL.BIN");
    begin();
    highlight("DATA.BIN");
    watch({"Problem While Copying", "(S)kip (C)ontinue (Q)uit"});
    toD('c');
    m.pushKey('y');   // replace
    look();
    m.pushKey('s');
    resume();
    EXPECT_TRUE(wasSeen("Problem While Copying")) << m.screenText();
    EXPECT_TRUE(wasSeen("(S)kip (C)ontinue (Q)uit"));
    // The old file may be given up only once the new one is complete, so after Skip all its bytes
    // must still be there.
    EXPECT_EQ(fattest::mtype(img, "DATA.BIN").output, old);
    clean();
}

TEST_F(ImageCopy, EscMidCopyLosesNothing) {
    const std::string old = "the old destination";
    {
        const std::string h = dir / "put";
        fattest::writeHostFile(h, old);
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(h) + " ::DATA.BIN");
    }
    const std::string body = fattest::pattern(600000, 8);
    file("WORK/DATA.BIN", body);
    mountImage();
    begin();
    // Takes the place of the drive chooser and the tree, so 'c' leads straight to the replace
    // question. It is set on app, hence after begin().
    app->fileOps.chooseDestination = [](const std::string&) { return std::string("D:\\"); };
    highlight("DATA.BIN");
    watch({"Interrupted"});
    m.pushKey('c');
    m.pushKey('y');   // replace
    m.pushKey(kKeyEsc);   // waiting before the first piece: Interrupted
    look();
    m.pushKey(kKeyEsc);
    resume();
    EXPECT_TRUE(wasSeen("Interrupted")) << m.screenText();
    EXPECT_EQ(fattest::mtype(img, "DATA.BIN").output, old);
    EXPECT_EQ(host("WORK/DATA.BIN"), body);
    clean();
}

TEST_F(ImageCopy, ImageToHostKeepsLongNamesAndBytes) {
    const std::string body = fattest::pattern(90000, 4);
    for (const char* n : {"BIG.BIN", "Long name here.txt"}) {
        const std::string h = dir / "put";
        // The name is added to the body so that the two files differ.
        fattest::writeHostFile(h, body + n);
        fattest::mustRun("mcopy -i " + img.m() + " " + fattest::q(h) + " " + fattest::q(std::string("::") + n));
    }
    mountImage();
    // Overrides the C: chosen by mountBoth(), so that the program starts on the image.
    m.selectDrive(3);
    begin("D:\\");
    ASSERT_EQ(app->start.currentPath, "D:\\");
    for (int i = 0; i < files().count(); ++i)
        if (files().at(i).isPlain()) files().setTag(i, kTagged);
    // The program started on D:, so C:'s tree has not been read yet and the note question has to
    // be answered.
    toDest('c', true);
    m.pushKey('n');
    resume();
    // A name without a long name takes the host drive's lower case.
    EXPECT_EQ(dir.names("DEST"), (Names{"Long name here.txt", "big.bin"}));
    for (const char* n : {"BIG.BIN", "Long name here.txt"}) {
        const std::string there = std::string("DEST/") + (n[0] == 'B' ? "big.bin" : n);
        EXPECT_EQ(host(there), body + n) << n << m.screenText()
            << testing::PrintToString(dir.names(""));
        const std::string h = dir / "back";
        // Fetches the file from the image again with mtools, so that cmp sets the copy against
        // what the image really holds; -n keeps mcopy from asking before it overwrites.
        fattest::mustRun("mcopy -n -i " + img.m() + " " + fattest::q(std::string("::") + n) + " " + fattest::q(h));
        EXPECT_EQ(fattest::run("cmp " + fattest::q(h) + " " + fattest::q(dir / there)).status, 0) << n;
        std::remove(h.c_str());
    }
    clean();
}
