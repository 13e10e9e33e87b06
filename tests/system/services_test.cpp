/*
 * Checks the drive, label, key and text services against a machine whose drive calls answer from a
 * script. Each test fills the fake's drive table, calls a service and then looks at the result, at
 * the calls the fake logged and at the critical error state. The fixture installs that state on
 * the machine before it makes the services, so an error raised while a drive is read can reach it.
 * Questions, message boxes and format offers are replaced by callbacks that the tests set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "system/services.h"

namespace {

// A test machine whose drive calls are scripted here, so the services can be
// checked against exact DOS answers.
class FakeDrives : public kvp::TestMachine {
public:
    struct D {
        kvp::DriveInfo info;
        std::string cwd;             // without drive and leading backslash
        int critical = -1;           // critical code raised on reading it
        std::string trueRoot;        // true name prefix (SUBST-like), "" for none
    };
    // Keyed by drive number from zero: 0 is A, 2 is C. A drive without an entry does not exist for
    // the calls below.
    std::map<int, D> drives;
    int current = 2;
    // Kept so that getCurrentDir can raise a scripted critical error.
    kvp::CriticalHook hook;
    // absRead script
    int absFailAbove = -1;           // sectors >= this fail (-1: never)
    bool absAlwaysFails = false;
    // Logs the sector of every absolute read, failed ones included, so a test can count the
    // attempts.
    std::vector<uint32_t> absReads;
    // label calls
    std::vector<std::string> calls;
    // The media ID block of the one scripted disk, shared by all drives. The tests use the 11
    // bytes from offset 6, which hold the label.
    uint8_t media[0x19] = {};

    // Replaces an entry that is there already, so a directory, true name or critical code has to
    // be set after this call.
    void add(int d, bool removable = false, bool remote = false, bool cdrom = false) {
        D x;
        x.info.kind = kvp::DriveKind::Host;
        x.info.removable = removable;
        x.info.remote = remote;
        x.info.cdrom = cdrom;
        drives[d] = x;
    }
    void setCriticalHook(kvp::CriticalHook h) override { hook = std::move(h); }
    kvp::DriveInfo driveInfo(int d) override {
        auto it = drives.find(d);
        return it == drives.end() ? kvp::DriveInfo{} : it->second.info;
    }
    int currentDrive() override { return current; }
    int selectDrive(int d) override {
        if (!drives.count(d)) return kvp::kErrInvalidDrive;
        current = d;
        return 0;
    }
    // The drive counts from 1 here, and 0 means the current one, unlike the numbers from zero in
    // the table.
    int getCurrentDir(int drive1, std::string& out) override {
        int d = drive1 == 0 ? current : drive1 - 1;
        auto it = drives.find(d);
        if (it == drives.end()) return kvp::kErrInvalidDrive;
        if (it->second.critical >= 0) {
            // The hook runs before the error is returned, so the critical state is already set
            // when the service sees the failure. Critical code 2 comes back as error 21.
            if (hook) hook({it->second.critical, d, false});
            return 19 + it->second.critical;
        }
        out = it->second.cwd;
        return 0;
    }
    int changeDir(const std::string& p) override {
        calls.push_back("cd " + p);
        return 0;
    }
    int trueName(const std::string& p, std::string& out) override {
        int d = p[0] - 'A';
        auto it = drives.find(d);
        if (it == drives.end()) return kvp::kErrInvalidDrive;
        // The prefix takes the place of the drive letter and colon: with E:\REAL, C:\DOS becomes
        // E:\REAL\DOS.
        out = it->second.trueRoot.empty() ? p : it->second.trueRoot + p.substr(2);
        return 0;
    }
    int absRead(int, uint32_t sector, uint16_t, uint8_t* buf, int* err) override {
        absReads.push_back(sector);
        if (absAlwaysFails || (absFailAbove >= 0 && sector >= uint32_t(absFailAbove))) {
            *err = 0x0207;
            return -1;
        }
        // The low byte of the sector marks the buffer, so a test can tell which sector was read.
        buf[0] = uint8_t(sector);
        return 0;
    }
    int genericIoctl(int drive1, int minor, uint8_t* block, int*) override {
        calls.push_back("ioctl " + std::to_string(drive1) + " " + std::to_string(minor));
        // Minor 0x66 reads the block and 0x46 writes it back. The log shows them in decimal, as
        // 102 and 70.
        if (minor == 0x66) std::memcpy(block, media, sizeof media);
        if (minor == 0x46) std::memcpy(media, block, sizeof media);
        return 0;
    }
    int fcbDelete(int drive1, uint8_t attr, const char name11[11]) override {
        calls.push_back("del " + std::to_string(drive1) + " " + std::to_string(attr) + " [" + std::string(name11, 11) + "]");
        return 0;
    }
    int fcbCreateLabel(int drive1, const char name11[11]) override {
        calls.push_back("create " + std::to_string(drive1) + " [" + std::string(name11, 11) + "]");
        // The FCB answer for failure; the label tests see it come back from the service as 0xFFFF.
        return 0xFF;
    }
};

struct ServicesTest : ::testing::Test {
    FakeDrives m;
    kv::Settings s;
    kv::CriticalState crit;
    // Declared last, so it is destroyed before the machine, settings and critical state it was
    // made with.
    std::unique_ptr<kv::Services> sv;
    void SetUp() override {
        s.setDefaults();
        crit.install(m);
        // No floppy drives and DOS 6.22. A test that needs other values calls make again, which
        // gives it a fresh object with nothing detected or decided yet.
        make(0, 622);
    }
    void make(int floppies, int dos) { sv = std::make_unique<kv::Services>(m, s, crit, dos, floppies); }
};

TEST_F(ServicesTest, AbsoluteReadChoosesTheLargeFormOnTheFirstClassicFailure) {
    uint8_t buf[512];
    m.add(2);
    EXPECT_EQ(sv->absRead(2, 100, 1, buf), 0);
    // A classic read that works settles nothing; the choice waits for the first failure.
    EXPECT_EQ(sv->absReadMethod(), kv::AbsReadMethod::Undecided);
    // A sector beyond what the classic request can hold.
    EXPECT_EQ(sv->absRead(2, 70000, 1, buf), 0);
    EXPECT_EQ(sv->absReadMethod(), kv::AbsReadMethod::Large);
    // 70000 is 273 * 256 + 112, so the marker byte is 112.
    EXPECT_EQ(buf[0], uint8_t(70000 & 0xFF));
    // A run reaching past sector 65535 is refused by the classic form.
    EXPECT_EQ(sv->absReadClassic(2, 65535, 2, buf), -1);
    // One sector at 65535 still fits, while two would reach 65536.
    EXPECT_EQ(sv->absReadClassic(2, 65535, 1, buf), 0);
}

TEST_F(ServicesTest, AbsoluteReadKeepsTheClassicFormWhenBothFail) {
    uint8_t buf[512];
    m.absAlwaysFails = true;
    // Both forms are tried and fail, so the failure says nothing about the form and the classic
    // one is kept.
    EXPECT_EQ(sv->absRead(2, 5, 1, buf), -1);
    EXPECT_EQ(sv->absReadMethod(), kv::AbsReadMethod::Classic);
    EXPECT_EQ(sv->lastAbsError(), 0x0207);
    // Emptied so that the count below covers the second call alone.
    m.absReads.clear();
    EXPECT_EQ(sv->absRead(2, 5, 1, buf), -1);
    EXPECT_EQ(m.absReads.size(), 1u);  // no second try once decided
}

TEST_F(ServicesTest, DriveClassificationAndCdromTable) {
    m.add(0, true);
    m.add(2);
    m.add(3, false, true);
    m.add(4, true, false, true);
    EXPECT_EQ(sv->driveIsRemovable('A'), 1);
    EXPECT_EQ(sv->driveIsRemovable('C'), 0);
    EXPECT_EQ(sv->driveIsRemovable('Q'), 0);
    EXPECT_TRUE(sv->driveIsRemote('D'));
    EXPECT_FALSE(sv->driveIsRemote('C'));
    // Before detection there is no CD-ROM driver: never a CD-ROM.
    EXPECT_EQ(sv->driveIsCdrom('E'), 0);
    sv->detectCdrom();
    EXPECT_EQ(sv->cdrom().count, 1);
    EXPECT_EQ(sv->cdrom().drives[0], 4);
    EXPECT_EQ(sv->driveIsCdrom('E'), 1);
    // A drive number from zero is accepted as well as a letter, so 4 and 'E' name the same drive.
    EXPECT_EQ(sv->driveIsCdrom(4), 1);
    EXPECT_EQ(sv->driveIsCdrom('C'), 0);
}

TEST_F(ServicesTest, TrueNamesAndCurrentDirectories) {
    m.add(2);
    m.drives[2].cwd = "DOS\\SUB";
    m.drives[2].trueRoot = "E:\\REAL";
    m.add(3, false, true);
    m.drives[3].cwd = "NET";
    m.drives[3].trueRoot = "\\\\SERVER\\SHARE";
    std::string out;
    // Drives count from 1 here: 3 is C and 4 is D.
    EXPECT_EQ(sv->currentDir(3, out), 0);
    EXPECT_EQ(out, "C:\\DOS\\SUB");
    // With this setting the scripted true root replaces "C:" in the result.
    s[kv::kGetTrueNames] = 1;
    EXPECT_EQ(sv->currentDir(3, out), 0);
    EXPECT_EQ(out, "E:\\REAL\\DOS\\SUB");
    // A network drive: unchanged with and without Get True Names.
    EXPECT_EQ(sv->currentDir(4, out), 0);
    EXPECT_EQ(out, "D:\\NET");
    EXPECT_EQ(sv->trueName(out, "D:\\NET\\X"), 0);
    EXPECT_EQ(out, "D:\\NET\\X");
    m.current = 3;
    EXPECT_EQ(sv->currentDirDefault(out), 0);
    EXPECT_EQ(out, "D:\\NET");
    // Drive 10 is J, which was not added.
    EXPECT_NE(sv->currentDir(10, out), 0);
    // Drive 0 is the default drive, with its own letter.
    m.current = 2;
    s[kv::kGetTrueNames] = 0;
    EXPECT_EQ(sv->currentDir(0, out), 0);
    EXPECT_EQ(out, "C:\\DOS\\SUB");
}

TEST_F(ServicesTest, VolumeLabelNamesAndMediaId) {
    m.add(0, true);
    std::memcpy(m.media + 6, "OLD LABEL  ", 11);
    EXPECT_EQ(sv->volumeLabel('A', "BACKUPDISK1", 0x16), 0xFFFF);
    // A label without a dot is cut to eight characters, as in a file name, and padded with blanks,
    // not NULs. With a dot after the eighth, as below, all eleven are used.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.media + 6), 11), "BACKUPDI   ");
    EXPECT_EQ(m.calls.back(), "create 1 [BACKUPDI   ]");
    EXPECT_EQ(sv->volumeLabel('A', "BACKUPDI.SK1", 0x16), 0xFFFF);
    EXPECT_EQ(m.calls.back(), "create 1 [BACKUPDISK1]");
    m.calls.clear();
    // Function 0x13 deletes the label where 0x16 creates one. The media ID is read, given the text
    // for no label and written back before the directory entry is deleted.
    EXPECT_EQ(sv->volumeLabel('A', "*.*", 0x13), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.media + 6), 11), "NO NAME    ");
    ASSERT_EQ(m.calls.size(), 3u);
    EXPECT_EQ(m.calls[0], "ioctl 1 102");
    EXPECT_EQ(m.calls[1], "ioctl 1 70");
    // Attribute 8 limits the deletion to volume labels, which matters with a pattern that matches
    // every name.
    EXPECT_EQ(m.calls[2], "del 1 8 [???????????]");
}

TEST_F(ServicesTest, VolumeLabelLeavesMediaIdAloneBeforeDos4) {
    // DOS 3.30 in place of the fixture's 6.22. The single logged call shows that the media ID was
    // neither read nor written.
    make(0, 330);
    sv->volumeLabel('A', "X", 0x16);
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0], "create 1 [X          ]");
}

TEST_F(ServicesTest, DeleteByExtendedFcb) {
    uint8_t fcb[44];
    std::memset(fcb, ' ', sizeof fcb);
    // 0xFF marks an extended FCB, which puts the attribute at byte 6, the drive (from 1, so 3 is
    // C) at byte 7 and the name from byte 8.
    fcb[0] = 0xFF;
    fcb[6] = 0x08;
    fcb[7] = 3;
    std::memcpy(fcb + 8, "???????????", 11);
    EXPECT_EQ(sv->deleteByFcb(fcb), 0);
    EXPECT_EQ(m.calls.back(), "del 3 8 [???????????]");
}

// Mode 0 only answers whether the drive can be used, and mode 1 also makes it the current one.
// Mode 2 shows a box for a drive that does not exist, but leaves a missing disk in the critical
// state without a box.
TEST_F(ServicesTest, ValidateDriveModes) {
    std::vector<std::string> boxes;
    sv->messageBox = [&](const std::string& msg) { boxes.push_back(msg); };
    m.add(2);
    m.add(3);
    m.drives[3].cwd = "WORK";
    m.add(0, true);
    m.drives[0].critical = 2;  // no disk

    EXPECT_EQ(sv->validateDrive('D', 0), 1);
    EXPECT_EQ(m.current, 2);  // quiet mode selects nothing
    EXPECT_EQ(sv->validateDrive('D', 1), 1);
    EXPECT_EQ(m.current, 3);

    EXPECT_EQ(sv->validateDrive('A', 0), 0);
    EXPECT_TRUE(crit.pending());
    EXPECT_TRUE(boxes.empty());
    // Without a format offer the error stays for the caller's DOS Error box.
    EXPECT_EQ(sv->validateDrive('A', 2), 0);
    EXPECT_EQ(crit.message, "\r No disk detected in A");

    EXPECT_EQ(sv->validateDrive('Q', 0), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(sv->validateDrive('Q', 2), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "\r Drive Q does not exist");
}

TEST_F(ServicesTest, ValidateDriveRereadsAfterAFormat) {
    m.add(0, true);
    m.drives[0].critical = 2;
    sv->formatOffer = [&](char letter) {
        EXPECT_EQ(letter, 'A');
        // Stands for the format: from here on the drive can be read. The 1 returned makes the
        // service read it again, which clears the error and selects A.
        m.drives[0].critical = -1;
        return 1;
    };
    EXPECT_EQ(sv->validateDrive('A', 1), 1);
    EXPECT_FALSE(crit.pending());
    EXPECT_EQ(m.current, 0);
}

TEST_F(ServicesTest, DriveListOrderAndLimits) {
    make(2, 622);
    m.add(0, true);
    m.add(1, true);
    m.add(2);
    m.add(4, true);
    m.drives[4].critical = 2;  // removable without a disk: still offered
    m.add(5);
    m.drives[5].critical = 2;  // fixed drive that cannot be read: left out
    m.add(7);
    m.add(25);
    // Leaves out Z, which exists and can be read.
    s[kv::kLastDrive] = 'H';
    EXPECT_EQ(sv->driveList(true), "ABCEH");
    // Looking at E and F raised critical errors; none may be left over for the caller.
    EXPECT_FALSE(crit.pending());
    m.current = 4;
    // With false the current drive comes first and the others follow in letter order.
    EXPECT_EQ(sv->driveList(false), "EABCH");
    // A current drive beyond Last Drive is not offered either.
    m.current = 25;
    EXPECT_EQ(sv->driveList(false), "ABCEH");
}

TEST_F(ServicesTest, DriveListWithoutFloppiesKeepsAOnlyForARemoteC) {
    m.add(0, true);
    // The machine reports a drive A, but the services were made with no floppies, so A is left out
    // until C becomes a network drive.
    m.add(2);
    EXPECT_EQ(sv->driveList(true), "C");
    m.drives[2].info.remote = true;
    EXPECT_EQ(sv->driveList(true), "AC");
}

TEST_F(ServicesTest, AskDriveQuestionsAndShortcuts) {
    make(1, 622);
    m.add(0, true);
    m.drives[0].critical = 2;
    m.add(2);
    m.add(3);
    std::vector<uint16_t> answers;
    std::vector<std::string> offered;
    sv->questionBox = [&](const std::string& title, const std::string&, const std::string& letters) {
        EXPECT_EQ(title, "Disk, Please");
        offered.push_back(letters);
        // Each question takes the next scripted key, so a test must queue as many keys as it will
        // be asked questions.
        uint16_t k = answers.front();
        answers.erase(answers.begin());
        return k;
    };
    kv::AskDriveContext ctx;
    ctx.currentPath = "C:\\WORK\\SUB";

    answers = {0x011B};
    EXPECT_EQ(sv->askDrive("\r Copy to?", 1, ctx), kv::DriveChoice::cancelled());
    // C is current and comes first, followed by the others in order.
    EXPECT_EQ(offered.back(), "CAD");

    // A drive without a disk is asked again; the current drive comes back.
    answers = {0x1E61, 0x2064};
    // The first key picks A, which has no disk, so the question comes again and the second key
    // picks D.
    EXPECT_EQ(sv->askDrive("\r Copy to?", 1, ctx), kv::DriveChoice::drive('D'));
    EXPECT_EQ(m.current, 3);
    EXPECT_TRUE(answers.empty());

    ctx.fileOperation = true;
    // Ctrl+P asks for the parent directory. A file operation also adds "." at the end of the
    // letters offered.
    answers = {0x1910};
    EXPECT_EQ(sv->askDrive("m", 1, ctx), kv::DriveChoice::parent());
    EXPECT_EQ(sv->chooserPath, "C:\\WORK");
    EXPECT_EQ(offered.back().back(), '.');
    // The "." choice is the parent directory too.
    sv->chooserPath.clear();
    answers = {'.'};
    EXPECT_EQ(sv->askDrive("m", 1, ctx), kv::DriveChoice::parent());
    EXPECT_EQ(sv->chooserPath, "C:\\WORK");
    // At a root there is no "." to offer, and a typed "." is no answer.
    ctx.currentPath = "C:\\";
    answers = {'.', 0x011B};
    EXPECT_EQ(sv->askDrive("m", 1, ctx), kv::DriveChoice::cancelled());
    EXPECT_NE(offered.back().back(), '.');
    ctx.currentPath = "C:\\WORK\\SUB";

    // Shift+letter of a listed drive: no question.
    size_t asked = offered.size();
    ctx.startKey = 0x2E43;  // Shift+C
    EXPECT_EQ(sv->askDrive("m", 1, ctx), kv::DriveChoice::drive('C'));
    // The count of questions has not grown, so the box was never opened.
    EXPECT_EQ(offered.size(), asked);
}

TEST_F(ServicesTest, KeyPrimitivesNormaliseCodes) {
    m.typeAhead(0x3920);
    // Waiting reports a plain character without its scan code and leaves the key in place; the
    // read then returns the full code and removes it.
    EXPECT_EQ(sv->keyWaiting(), 0x0020);
    EXPECT_EQ(sv->readKey(), 0x3920);
    EXPECT_EQ(sv->keyWaiting(), 0);
    m.typeAhead(0x48E0);  // grey Up
    // The 0xE0 that marks a grey key is cleared in both calls, so callers have one code for both
    // Up keys.
    EXPECT_EQ(sv->keyWaiting(), 0x4800);
    EXPECT_EQ(sv->readKey(), 0x4800);
    m.typeAhead(0xE00D);  // keypad Enter
    EXPECT_EQ(sv->readKey(), 0x1C0D);
    m.typeAhead(0xA600);
    // Alt with the keypad Enter becomes the code of Alt with the main Enter.
    EXPECT_EQ(sv->readKey(), 0x1C00);
    m.typeAhead(0x1E01);  // Ctrl+A keeps its scan code when waiting
    EXPECT_EQ(sv->keyWaiting(), 0x1E01);
    m.setShiftFlags(kvp::kShiftLeft);
    EXPECT_EQ(sv->shiftState(), kvp::kShiftLeft);
}

TEST_F(ServicesTest, WriteTextPadsWithNulAndClips) {
    // Six cells from column 78 would end at 83, so only A, B and C fit on the row.
    sv->writeText(78, 2, "ABCDEF", 6, 0x1E);
    EXPECT_EQ(m.charAt(78, 2), 'A');
    EXPECT_EQ(m.charAt(80, 2), 'C');
    EXPECT_EQ(m.charAt(1, 3), ' ');  // nothing wrapped to the next row
    sv->writeText(1, 1, "AB", 4, 0x70);
    EXPECT_EQ(m.charAt(2, 1), 'B');
    // Cells 3 and 4 are padding: character 0 in the given colour. Cell 5 lies outside the width
    // and keeps its blank.
    EXPECT_EQ(m.charAt(3, 1), 0);
    EXPECT_EQ(m.attrAt(4, 1), 0x70);
    EXPECT_EQ(m.charAt(5, 1), ' ');
    // A NUL ends the text: what follows it is not written.
    sv->writeText(1, 4, std::string("AB\0CD", 5), 5, 0x1F);
    EXPECT_EQ(m.charAt(2, 4), 'B');
    // Cell 4 would hold the C if writing went on past the NUL.
    EXPECT_EQ(m.charAt(4, 4), 0);
    EXPECT_EQ(m.attrAt(5, 4), 0x1F);
}

TEST_F(ServicesTest, WriteItemTextColours) {
    s[kv::kNormalMenuColor] = 0x07;
    s[kv::kMenuHilightColor] = 0x70;
    s[kv::kMenuLetterColor] = 0x0E;
    sv->menuRow = 1;
    // The arguments after the text are the style, the position of the marked letter from zero and
    // the width. Style 0 uses the normal colour with the letter marked, 1 the highlight for every
    // cell, and 2 the highlight with the letter marked.
    sv->writeItemText(1, 1, "Copy", 0, 0, 6);
    EXPECT_EQ(m.attrAt(1, 1), 0x0E);
    EXPECT_EQ(m.attrAt(2, 1), 0x07);
    EXPECT_EQ(m.attrAt(6, 1), 0x07);
    sv->writeItemText(1, 5, "Copy", 1, 0, 6);
    EXPECT_EQ(m.attrAt(1, 5), 0x70);
    EXPECT_EQ(m.attrAt(6, 5), 0x70);
    EXPECT_EQ(m.charAt(6, 5), 0);
    sv->writeItemText(1, 6, "Copy", 2, 3, 6);
    EXPECT_EQ(m.attrAt(1, 6), 0x70);
    EXPECT_EQ(m.attrAt(4, 6), 0x0E);
    // The marked letter is the last of "Copy", so its colour carries on into the padding. On the
    // menu row above, the padding had the normal colour.
    EXPECT_EQ(m.attrAt(6, 6), 0x0E);  // below the menu row: the last colour used
}

TEST_F(ServicesTest, AdapterAndProcessor) {
    sv->detectAdapter();
    EXPECT_TRUE(sv->ega);
    EXPECT_TRUE(sv->vga);
    // The processor is given in hexadecimal digits, so it reads as its usual name.
    EXPECT_EQ(sv->processor(), 0x486);
}

}  // namespace
