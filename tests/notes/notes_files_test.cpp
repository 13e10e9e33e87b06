// The notes files on a host drive (C:) and on a FAT floppy image made by
// mkfs.fat (A:), read back through mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notes/notes.h"
#include "platform/names83.h"
#include "platform/test_machine.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"
#include "system/dos_file.h"

namespace {

using kv::noteKeyOf;

// A 64-byte record built by hand from its fields.
std::string record(const std::string& name, const std::string& ext, const std::string& text) {
    std::string r(64, '\0');
    r.replace(0, name.size(), name);
    r.replace(8, ext.size(), ext);
    r.replace(11, text.size(), text);
    return r;
}

struct NotesDisks : ::testing::Test {
    kvtest::TempDir host;
    fattest::TempDir tmp;
    fattest::Image img;
    kvp::TestMachine m;
    kv::Notes n;

    void SetUp() override {
        img = fattest::makeImage(tmp, fattest::Kind::Floppy12);
        kvtest::mountHost(m, host.path(), 2, "", "A: " + img.file);
        n.capacity = 100;
    }
    // A file as the drive holds it, read from outside KARNOVA: the host
    // file (new names are lower case there), or mtype on the image.
    std::string outside(bool image, const std::string& name) {
        if (!image) return host.read(kvp::names83::lower(name));
        fattest::RunResult r = fattest::mtype(img, name);
        return r.status == 0 ? r.output : "<missing>";
    }
    // Puts a file there as another program would: on the host directly, on
    // the image through the machine (which holds the image open).
    void putOutside(bool image, const std::string& name, const std::string& data) {
        if (!image) return host.write(kvp::names83::lower(name), data);
        putThrough("A:\\" + name, data);
    }
    void putThrough(const std::string& dosPath, const std::string& data) {
        int h = -1;
        uint32_t done = 0;
        ASSERT_EQ(m.create(dosPath, 0, h), 0) << dosPath;
        ASSERT_EQ(m.write(h, data.data(), uint32_t(data.size()), done), 0);
        ASSERT_EQ(done, data.size());
        ASSERT_EQ(m.close(h), 0);
    }
    bool exists(const std::string& dosPath) {
        uint8_t attr = 0;
        return m.getAttr(dosPath, attr) == 0;
    }
    // Fills every free cluster of the floppy.
    void fillFloppy() { fattest::fillDisk(m, "A:\\FILL"); }
};

struct FormatCase {
    int type;
    bool image;
};

struct NotesFormats : NotesDisks, ::testing::WithParamInterface<FormatCase> {};

// Each format is written as its bytes say and read back byte for byte.
TEST_P(NotesFormats, SavedFileReadsBackByteForByte) {
    const FormatCase c = GetParam();
    const std::string dir = c.image ? "A:\\" : "C:\\";
    const std::string name = kv::notesFileName(c.type);
    kv::loadNotes(m, n, dir, c.type);
    EXPECT_EQ(n.count(), 0u);   // no notes file: an empty table
    const std::string longText(52, 'L');
    const std::string cp437 = "caf\x82 \xB0\xB1\xB2 \x9B";
    ASSERT_EQ(kv::setNote(n, noteKeyOf("README.TXT"), "Read me first"), 0);
    ASSERT_EQ(kv::setNote(n, noteKeyOf("MAKEFILE"), "Build rules"), 0);
    ASSERT_EQ(kv::setNote(n, noteKeyOf("LONG.DOC"), longText), 0);
    ASSERT_EQ(kv::setNote(n, noteKeyOf("X.C"), cp437), 0);
    int shown = 0;
    ASSERT_EQ(kv::saveNotes(m, n, [&](bool on) { shown += on ? 1 : 0; }), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(n.saved);

    std::string want;
    if (c.type == kv::kNotesKv) {
        want = record("LONG", "DOC", longText) + record("MAKEFILE", "", "Build rules") +
               record("README", "TXT", "Read me first") + record("X", "C", cp437);
    } else {
        const std::string sep = c.type == kv::kNotesProF ? "," : " ";
        want = "LONG.DOC" + sep + std::string(40, 'L') + "\r\n" + "MAKEFILE" + sep + "Build rules\r\n" +
               "README.TXT" + sep + "Read me first\r\n" + "X.C" + sep + cp437 + "\r\n";
        if (c.type == kv::kNotesProF) want += '\x1A';
    }
    EXPECT_EQ(outside(c.image, name), want);

    // Loaded again and saved again: the same bytes.
    kv::loadNotes(m, n, dir, c.type);
    ASSERT_EQ(n.count(), 4u);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("MAKEFILE")), "Build rules");
    EXPECT_EQ(kv::noteText(n, noteKeyOf("X.C")), cp437);
    n.saved = false;
    ASSERT_EQ(kv::saveNotes(m, n), 0);
    EXPECT_EQ(outside(c.image, name), want);
    EXPECT_FALSE(exists(dir + name.substr(0, name.find('.')) + ".$$$"));   // no scratch file left
    if (c.image) {
        EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;
        uint8_t attr = 0;
        ASSERT_EQ(m.getAttr(dir + name, attr), 0);
        EXPECT_EQ(attr & kvp::kAttrHidden, c.type == kv::kNotes4Dos ? kvp::kAttrHidden : 0);
    }

    // The same bytes put on a fresh image by mcopy read as the same notes.
    if (c.image) {
        fattest::TempDir otherDir;
        fattest::Image other = fattest::makeImage(otherDir, fattest::Kind::Floppy12);
        fattest::writeHostFile(otherDir / "notes", want);
        fattest::mustRun("mcopy -i " + other.m() + " " + fattest::q(otherDir / "notes") + " ::" + name);
        m.mountDrive(1, fattest::open(other));
        kv::Notes copy;
        copy.capacity = 100;
        kv::loadNotes(m, copy, "B:\\", c.type);
        EXPECT_EQ(kv::formatNotes(copy, c.type), want);
        EXPECT_EQ(kv::noteText(copy, noteKeyOf("README.TXT")), "Read me first");
    }

    // Saving an emptied table deletes the notes file.
    for (const char* f : {"README.TXT", "MAKEFILE", "LONG.DOC", "X.C"}) kv::deleteNote(n, noteKeyOf(f));
    shown = 0;
    ASSERT_EQ(kv::saveNotes(m, n, [&](bool on) { shown += on ? 1 : 0; }), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(exists(dir + name));
    if (c.image) {
        EXPECT_EQ(img.fsck().status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, NotesFormats,
                         ::testing::Values(FormatCase{kv::kNotesKv, false}, FormatCase{kv::kNotesKv, true},
                                           FormatCase{kv::kNotes4Dos, false}, FormatCase{kv::kNotes4Dos, true},
                                           FormatCase{kv::kNotesProF, false}, FormatCase{kv::kNotesProF, true}),
                         [](const ::testing::TestParamInfo<FormatCase>& i) {
                             return std::string(i.param.type == 0 ? "Kv" : i.param.type == 1 ? "Descript" : "Titles") +
                                    (i.param.image ? "OnImage" : "OnHost");
                         });

TEST_F(NotesDisks, AnUnchangedTableIsNotWritten) {
    putOutside(false, "KARNOVA.NTE", record("A", "", "one"));
    kv::loadNotes(m, n, "C:\\", kv::kNotesKv);
    ASSERT_EQ(n.count(), 1u);
    host.write("karnova.nte", "changed behind our back");
    EXPECT_EQ(kv::saveNotes(m, n), 0);
    EXPECT_EQ(host.read("karnova.nte"), "changed behind our back");
}

// A full floppy: the save fails, the old notes file stays whole and the
// table stays marked changed, so that the next save tries again.
TEST_F(NotesDisks, AFailedSaveOnAFullFloppyKeepsTheOldFileWhole) {
    for (int type : {kv::kNotesKv, kv::kNotes4Dos, kv::kNotesProF}) {
        SCOPED_TRACE(type);
        const std::string name = kv::notesFileName(type);
        const std::string old = type == kv::kNotesKv ? record("OLD", "TXT", "old note")
                                                     : std::string("OLD.TXT") + (type == 2 ? "," : " ") + "old note\r\n";
        putOutside(true, name, old);
        kv::loadNotes(m, n, "A:\\", type);
        ASSERT_EQ(n.count(), 1u);
        fillFloppy();
        for (int i = 0; i < 40; ++i)
            kv::setNote(n, noteKeyOf("FILE" + std::to_string(i) + ".TXT"), std::string(50, char('a' + i % 26)));
        int rc = kv::saveNotes(m, n);
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(n.saved);
        EXPECT_EQ(outside(true, name), old);
        EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;
        const std::string listing = fattest::run("mdir -b -i " + img.m() + " ::").output;
        EXPECT_EQ(listing.find('$'), std::string::npos) << listing;   // no scratch file left behind

        // With room again the same table is saved.
        ASSERT_EQ(m.removeFile("A:\\FILL"), 0);
        ASSERT_EQ(kv::saveNotes(m, n), 0);
        kv::Notes back;
        back.capacity = 100;
        kv::loadNotes(m, back, "A:\\", type);
        EXPECT_EQ(back.count(), 41u);
        EXPECT_EQ(img.fsck().status, 0);
        ASSERT_EQ(m.removeFile("A:\\" + name), 0);
    }
}

// DESCRIPT.ION as other programs write it: LF or CR LF line ends, quoted
// names with blanks, long host names, descriptions longer than 40
// characters. On the image the file is put there by mcopy before the image
// is mounted.
TEST_F(NotesDisks, AnotherProgramsDescriptIonSurvivesASave) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
        const std::string foreign[] = {
            "\"Annual report 1994.doc\" The report with its long name" + eol,
            "CMakeLists.txt Build description of another tool" + eol,
            "very-long-host-file-name.tar.gz " + std::string(300, 'z') + eol,
        };
        const std::string longLine = "notes.txt " + std::string(200, 'n') + eol;
        const std::string file = foreign[0] + "readme.txt Read me" + eol + foreign[1] + longLine + foreign[2];
        fattest::TempDir otherDir;
        fattest::Image other = fattest::makeImage(otherDir, fattest::Kind::Floppy12);
        fattest::writeHostFile(otherDir / "descript.ion", file);
        fattest::mustRun("mcopy -i " + other.m() + " " + fattest::q(otherDir / "descript.ion") + " ::DESCRIPT.ION");
        fattest::mustRun("mattrib -i " + other.m() + " +h ::DESCRIPT.ION");
        m.mountDrive(1, fattest::open(other));
        host.write("DESCRIPT.ION", file);  // as another program names it on the host
        for (bool image : {false, true}) {
            SCOPED_TRACE(image);
            const std::string dir = image ? "B:\\" : "C:\\";
            auto saved = [&] {
                if (!image) return host.read("DESCRIPT.ION");
                fattest::RunResult r = fattest::mtype(other, "DESCRIPT.ION");
                EXPECT_EQ(r.status, 0);
                return r.output;
            };
            kv::loadNotes(m, n, dir, kv::kNotes4Dos);
            ASSERT_EQ(n.count(), 2u);
            EXPECT_EQ(kv::noteText(n, noteKeyOf("README.TXT")), "Read me");
            EXPECT_EQ(kv::noteText(n, noteKeyOf("NOTES.TXT")), std::string(52, 'n'));
            ASSERT_EQ(kv::setNote(n, noteKeyOf("NEW.TXT"), "added by KARNOVA"), 0);
            ASSERT_EQ(kv::saveNotes(m, n), 0);
            std::string text = saved();
            for (const std::string& l : foreign) EXPECT_NE(text.find(l), std::string::npos) << l.substr(0, 30);
            EXPECT_NE(text.find(longLine), std::string::npos);  // the long note unchanged
            EXPECT_NE(text.find("readme.txt Read me" + eol), std::string::npos);
            EXPECT_NE(text.find("NEW.TXT added by KARNOVA\r\n"), std::string::npos);

            // A renamed file's line keeps its whole text under the new name.
            ASSERT_TRUE(kv::rekeyNote(n, noteKeyOf("NOTES.TXT"), noteKeyOf("MEMO.TXT")));
            ASSERT_EQ(kv::saveNotes(m, n), 0);
            EXPECT_NE(saved().find("MEMO.TXT " + std::string(200, 'n') + eol), std::string::npos);

            // Every KARNOVA note erased: the other lines still stand, byte for
            // byte.
            kv::eraseNotes(n, {noteKeyOf("README.TXT"), noteKeyOf("MEMO.TXT"), noteKeyOf("NEW.TXT")});
            ASSERT_EQ(kv::saveNotes(m, n), 0);
            EXPECT_EQ(saved(), foreign[0] + foreign[1] + foreign[2]);
            EXPECT_FALSE(host.exists("descript.ion"));  // the host name stays as it was
            if (image) {
                EXPECT_EQ(other.fsck().status, 0) << other.fsck().output;
            }
        }
    }
}

// More notes than the capacity: those beyond it are not shown, and a save
// keeps them.
TEST_F(NotesDisks, NotesBeyondTheCapacityAreKept) {
    n.capacity = 5;
    std::string nte, ion;
    for (int i = 0; i < 8; ++i) {
        std::string f = "F" + std::to_string(i);
        nte += record(f, "", "note " + f);
        ion += f + " note " + f + "\r\n";
    }
    for (int type : {kv::kNotesKv, kv::kNotes4Dos}) {
        putOutside(false, kv::notesFileName(type), type == 0 ? nte : ion);
        kv::loadNotes(m, n, "C:\\", type);
        EXPECT_EQ(n.count(), 5u);
        EXPECT_FALSE(kv::hasNote(n, noteKeyOf("F6")));
        kv::setNote(n, noteKeyOf("F0"), "changed");
        ASSERT_EQ(kv::saveNotes(m, n), 0);
        n.capacity = 100;
        kv::loadNotes(m, n, "C:\\", type);
        EXPECT_EQ(n.count(), 8u);
        EXPECT_EQ(kv::noteText(n, noteKeyOf("F0")), "changed");
        EXPECT_EQ(kv::noteText(n, noteKeyOf("F7")), "note F7");
        n.capacity = 5;
    }
}

// Changing the Note Type carries the notes to the new format; DESCRIPT.ION
// and TITLES.PF take 40 characters of a note.
TEST_F(NotesDisks, ChangingTheTypeCarriesTheNotesCutTo40) {
    const std::string text52(52, 'w');
    putOutside(false, "KARNOVA.NTE", record("A", "TXT", text52) + record("B", "", "short"));
    kv::loadNotes(m, n, "C:\\", kv::kNotesKv);
    ASSERT_EQ(kv::changeNoteType(m, n, kv::kNotesProF), 0);
    EXPECT_EQ(host.read("titles.pf"), "A.TXT," + std::string(40, 'w') + "\r\nB,short\r\n\x1A");
    EXPECT_EQ(n.type, kv::kNotesProF);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("A.TXT")), std::string(40, 'w'));
    ASSERT_EQ(kv::changeNoteType(m, n, kv::kNotes4Dos), 0);
    EXPECT_EQ(host.read("descript.ion"), "A.TXT " + std::string(40, 'w') + "\r\nB short\r\n");
    EXPECT_TRUE(n.saved);
    EXPECT_EQ(host.read("karnova.nte").size(), 128u);   // the old file stays

    // A DESCRIPT.ION of another program there already keeps its lines; a
    // note of the same name gives way to the table's.
    host.write("sub/descript.ion", "OTHER.TXT other's note\n\"long name.txt\" kept\nA.TXT old\n");
    host.write("sub/karnova.nte", record("A", "TXT", "new") + record("Z", "", "zed"));
    kv::loadNotes(m, n, "C:\\SUB", kv::kNotesKv);
    ASSERT_EQ(kv::changeNoteType(m, n, kv::kNotes4Dos), 0);
    EXPECT_EQ(host.read("sub/descript.ion"),
              "A.TXT new\r\nOTHER.TXT other's note\nZ zed\r\n\"long name.txt\" kept\n");
    EXPECT_EQ(n.count(), 3u);

    // An empty table carries nothing over.
    kv::Notes empty;
    empty.capacity = 10;
    kv::loadNotes(m, empty, "C:\\NONE", kv::kNotesKv);
    ASSERT_EQ(kv::changeNoteType(m, empty, kv::kNotes4Dos), 0);
    EXPECT_EQ(empty.count(), 0u);
}

// A notes file that cannot be read is never written over.
TEST_F(NotesDisks, AnUnreadableNotesFileIsNeverReplaced) {
    host.mkdir("karnova.nte");   // a directory where the file should be
    kv::loadNotes(m, n, "C:\\", kv::kNotesKv);
    EXPECT_EQ(n.count(), 0u);
    EXPECT_TRUE(n.unreadable);
    kv::setNote(n, noteKeyOf("A"), "x");
    EXPECT_NE(kv::saveNotes(m, n), 0);
    EXPECT_FALSE(n.saved);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(host.path()) / "karnova.nte"));
}

TEST_F(NotesDisks, TheNoteOfAFileInAnotherDirectory) {
    host.write("other/karnova.nte", record("TREE", "", "the tree note"));
    putOutside(false, "KARNOVA.NTE", record("HERE", "", "current"));
    kv::loadNotes(m, n, "C:\\", kv::kNotesKv);
    kv::setNote(n, noteKeyOf("HERE2"), "unsaved");
    std::string text;
    EXPECT_TRUE(kv::noteInDirectory(m, n, kv::kNotesKv, "C:\\OTHER", noteKeyOf("TREE"), text));
    EXPECT_EQ(text, "the tree note");
    EXPECT_FALSE(kv::noteInDirectory(m, n, kv::kNotesKv, "C:\\OTHER", noteKeyOf("HERE"), text));
    EXPECT_FALSE(kv::noteInDirectory(m, n, kv::kNotesKv, "C:\\MISSING", noteKeyOf("TREE"), text));
    EXPECT_TRUE(kv::noteInDirectory(m, n, kv::kNotesKv, "C:\\", noteKeyOf("HERE2"), text));
    EXPECT_EQ(text, "unsaved");
    // The current table is untouched.
    EXPECT_EQ(n.dir, "C:\\");
    EXPECT_EQ(n.count(), 2u);
    EXPECT_FALSE(n.saved);
}

struct CarryCase {
    const char* name;
    int type;
    std::string before;   // the destination's notes file ("<none>": missing)
    std::string after;
};

// Carrying B.TXT's note ("two") into DEST.
TEST_F(NotesDisks, CarryAppendsToTheDestinationNotesFile) {
    const std::string rec = record("B", "TXT", "two");
    const CarryCase cases[] = {
        {"new NTE", 0, "<none>", rec},
        {"NTE appended", 0, record("A", "", "one"), record("A", "", "one") + rec},
        {"cut-off record written over", 0, record("A", "", "one") + "junk", record("A", "", "one") + rec},
        {"new DESCRIPT.ION", 1, "<none>", "B.TXT two\r\n"},
        {"DESCRIPT.ION appended", 1, "A one\n", "A one\nB.TXT two\r\n"},
        {"last line without its end", 1, "A one", "A one\r\nB.TXT two\r\n"},
        {"new TITLES.PF", 2, "<none>", "B.TXT,two\r\n\x1A"},
        {"TITLES.PF Ctrl+Z dropped", 2, "A,one\r\n\x1A", "A,one\r\nB.TXT,two\r\n\x1A"},
        {"TITLES.PF many Ctrl+Z dropped", 2, "A,one\r\n" + std::string(700, '\x1A'), "A,one\r\nB.TXT,two\r\n\x1A"},
        {"TITLES.PF only Ctrl+Z", 2, "\x1A\x1A", "B.TXT,two\r\n\x1A"},
    };
    for (bool image : {false, true}) {
        for (const CarryCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (image ? " on the image" : " on the host"));
            const std::string root = image ? "A:\\" : "C:\\";
            const std::string dest = root + "DEST";
            if (exists(dest)) {
                for (int t = 0; t < 3; ++t) m.removeFile(dest + "\\" + kv::notesFileName(t));
            } else {
                ASSERT_EQ(m.makeDir(dest), 0);
            }
            const std::string file = dest + "\\" + kv::notesFileName(c.type);
            if (c.before != "<none>") putThrough(file, c.before);
            kv::Notes src;
            src.capacity = 10;
            src.type = c.type;
            kv::setNote(src, noteKeyOf("B.TXT"), "two");
            EXPECT_EQ(kv::carryNote(m, src, c.type, dest + "\\B.TXT", dest, noteKeyOf("B.TXT")), 0);
            std::string got;
            ASSERT_EQ(kv::readDosFile(m, file, got, 1 << 20), 0);
            EXPECT_EQ(got, c.after);
            if (image) {
                uint8_t attr = 0;
                ASSERT_EQ(m.getAttr(file, attr), 0);
                if (c.type == kv::kNotes4Dos && c.before == "<none>") {
                    EXPECT_EQ(attr & kvp::kAttrHidden, kvp::kAttrHidden);
                }
                EXPECT_EQ(fattest::mtype(img, "DEST/" + std::string(kv::notesFileName(c.type))).output, c.after);
                EXPECT_EQ(img.fsck().status, 0);
            }
            // A file without a note carries nothing.
            EXPECT_EQ(kv::carryNote(m, src, c.type, dest + "\\C.TXT", dest, noteKeyOf("C.TXT")), 0);
            ASSERT_EQ(kv::readDosFile(m, file, got, 1 << 20), 0);
            EXPECT_EQ(got, c.after);
        }
    }
}

// Copying onto a name that already exists adds no second note.
TEST_F(NotesDisks, CarryOntoAnExistingNameAddsNothing) {
    host.write("dest/b.txt", "already here");
    host.write("dest/descript.ion", "B.TXT the old note\r\n");
    kv::Notes src;
    src.capacity = 10;
    src.type = kv::kNotes4Dos;
    kv::setNote(src, noteKeyOf("B.TXT"), "two");
    EXPECT_EQ(kv::carryNote(m, src, kv::kNotes4Dos, "C:\\DEST\\B.TXT", "C:\\DEST", noteKeyOf("B.TXT")), 0);
    EXPECT_EQ(host.read("dest/descript.ion"), "B.TXT the old note\r\n");
    EXPECT_FALSE(host.exists("dest/karnova.nte"));
}

// The note of a stored tree: a given record, carried in the type of the
// destination; a line read from another file type is not copied over.
TEST_F(NotesDisks, CarryKeepsALongLineOfTheSameType) {
    kv::Notes src;
    src.capacity = 10;
    src.type = kv::kNotes4Dos;
    kv::parseNotes(src, "long.txt " + std::string(100, 'x') + "\n", kv::kNotes4Dos);
    host.mkdir("d1");
    host.mkdir("d2");
    ASSERT_EQ(kv::carryNote(m, src, kv::kNotes4Dos, "C:\\D1\\LONG.TXT", "C:\\D1", noteKeyOf("LONG.TXT")), 0);
    EXPECT_EQ(host.read("d1/descript.ion"), "long.txt " + std::string(100, 'x') + "\n");
    ASSERT_EQ(kv::carryNote(m, src, kv::kNotesProF, "C:\\D2\\LONG.TXT", "C:\\D2", noteKeyOf("LONG.TXT")), 0);
    EXPECT_EQ(host.read("d2/titles.pf"), "LONG.TXT," + std::string(40, 'x') + "\r\n\x1A");
}

// A copy under another name (into another directory or beside the file):
// the note goes under the copy's name, a long line with its whole text.
TEST_F(NotesDisks, CarryUnderANewNameTakesTheCopysName) {
    host.mkdir("d1");
    kv::Notes src;
    src.capacity = 10;
    src.type = kv::kNotes4Dos;
    kv::parseNotes(src, "long.txt " + std::string(60, 'x') + "\n", kv::kNotes4Dos);
    ASSERT_EQ(kv::carryNote(m, src, kv::kNotes4Dos, "C:\\D1\\COPY.TXT", "C:\\D1", noteKeyOf("LONG.TXT")), 0);
    EXPECT_EQ(host.read("d1/descript.ion"), "COPY.TXT " + std::string(60, 'x') + "\n");
    ASSERT_EQ(kv::carryNote(m, src, kv::kNotesKv, "C:\\D1\\NOEXT", "C:\\D1", noteKeyOf("LONG.TXT")), 0);
    EXPECT_EQ(host.read("d1/karnova.nte"), record("NOEXT", "", std::string(52, 'x')));
}

// A copy into the directory whose notes are shown: the table, with its
// changes not yet saved, is saved first and read again, so that the next
// save keeps the carried note, also when the table is full.
TEST_F(NotesDisks, CarryIntoTheDirectoryShownKeepsTheTableAndTheCarriedNote) {
    for (int type : {kv::kNotesKv, kv::kNotes4Dos, kv::kNotesProF}) {
        SCOPED_TRACE(type);
        const std::string sub = "T" + std::to_string(type);
        const std::string dir = "C:\\" + sub;
        host.mkdir(kvp::names83::lower(sub));
        n.capacity = 2;
        kv::loadNotes(m, n, dir, type);
        ASSERT_EQ(kv::setNote(n, noteKeyOf("A.TXT"), "first"), 0);
        ASSERT_EQ(kv::setNote(n, noteKeyOf("B.TXT"), "second"), 0);
        ASSERT_FALSE(n.saved);
        ASSERT_EQ(kv::carryNote(m, n, type, dir + "\\COPY.TXT", dir, noteKeyOf("B.TXT")), 0);
        EXPECT_TRUE(n.saved);
        EXPECT_EQ(n.count(), 2u);   // full: the carried note waits beyond the capacity
        EXPECT_EQ(n.dir, dir);
        kv::setNote(n, noteKeyOf("A.TXT"), "changed");
        ASSERT_EQ(kv::saveNotes(m, n), 0);
        kv::Notes back;
        back.capacity = 10;
        kv::loadNotes(m, back, dir, type);
        EXPECT_EQ(back.count(), 3u);
        EXPECT_EQ(kv::noteText(back, noteKeyOf("A.TXT")), "changed");
        EXPECT_EQ(kv::noteText(back, noteKeyOf("COPY.TXT")), "second");
    }
    // When the table cannot be saved first, nothing is carried and the
    // table keeps its changes.
    kv::loadNotes(m, n, "A:\\", kv::kNotesKv);
    ASSERT_EQ(kv::setNote(n, noteKeyOf("A.TXT"), std::string(50, 'a')), 0);
    fillFloppy();
    EXPECT_NE(kv::carryNote(m, n, kv::kNotesKv, "A:\\COPY.TXT", "A:\\", noteKeyOf("A.TXT")), 0);
    EXPECT_FALSE(n.saved);
    EXPECT_EQ(kv::noteText(n, noteKeyOf("A.TXT")), std::string(50, 'a'));
    EXPECT_FALSE(exists("A:\\KARNOVA.NTE"));
    EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;
}

// A read-only notes file is not changed by a carry, as DOS would not open
// it for writing.
TEST_F(NotesDisks, CarryIntoAReadOnlyNotesFileChangesNothing) {
    host.write("dest/descript.ion", "A.TXT one\r\n");
    const std::filesystem::path file = std::filesystem::path(host.path()) / "dest/descript.ion";
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    kv::Note note;
    note.key = noteKeyOf("B.TXT");
    note.text = "two";
    EXPECT_EQ(kv::carryNote(m, kv::kNotes4Dos, "C:\\DEST\\B.TXT", "C:\\DEST", note), kvp::kErrAccessDenied);
    EXPECT_EQ(host.read("dest/descript.ion"), "A.TXT one\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// A carry that finds the disk full leaves the destination's notes file as
// it was.
TEST_F(NotesDisks, AFailedCarryLeavesTheNotesFileAsItWas) {
    const std::string before512 = std::string(505, 'a') + ",b\r\n\x1A\x1A\x1A";   // one whole cluster
    const struct {
        int type;
        std::string before;
    } cases[] = {{kv::kNotesKv, std::string(8 * 64, 'r')}, {kv::kNotesProF, before512}, {kv::kNotes4Dos, "<none>"}};
    ASSERT_EQ(m.makeDir("A:\\DEST"), 0);
    fillFloppy();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = kv::notesFileName(c.type);
        if (c.before != "<none>") {
            // Room for exactly this file, taken from the filler.
            ASSERT_EQ(m.removeFile("A:\\FILL"), 0);
            putThrough("A:\\DEST\\" + name, c.before);
            fillFloppy();
        }
        kv::Note note;
        note.key = noteKeyOf("B.TXT");
        note.text = "two";
        EXPECT_NE(kv::carryNote(m, c.type, "A:\\DEST\\B.TXT", "A:\\DEST", note), 0);
        fattest::RunResult r = fattest::mtype(img, "DEST/" + name);
        if (c.before == "<none>") {
            EXPECT_NE(r.status, 0);   // no empty file left behind
        } else {
            EXPECT_EQ(r.output, c.before);
        }
        EXPECT_EQ(img.fsck().status, 0) << img.fsck().output;
    }
}

}  // namespace
