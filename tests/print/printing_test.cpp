// Printing files on a test machine: to a file named as LPT1, through a
// recording stand-in for the printer command on PATH, and to an output
// file; the page formatting, the page range, line numbers, hexadecimal
// lines; and printers that are not there, which ask "Quit print?" and
// never hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/keys.h"
#include "print/print_commands.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_dialog_fixture.h"
#include "support/watchdog.h"
#include "system/dos_file.h"

using namespace kv;
using kvtest::TempDir;

namespace {

struct Printing : ::testing::Test, kvtest::UiDialogFixture {
    TempDir dir;
    PrinterBlock block{};
    std::string pfg = "C:\\KARNOVA.PFG";
    std::unique_ptr<PrintCommands> print;

    Printing() {
        pfgFillDefaults(block, 8, 0);
        pfgSet(block, PfgField::Right, "80");
    }
    // Drive C: is the temporary directory; more: drive map lines for ports.
    void mount(const std::string& more) {
        kvtest::mountHost(machine, dir.path(), 2, "", more);
        print = std::make_unique<PrintCommands>(machine, screen, dialogs, settings, critical, block, pfg);
    }
    void mountToFile() { mount("LPT1: " + (dir / "lpt1.out")); }
    void set(PfgField f, const std::string& v) { pfgSet(block, f, v); }
    // The form is left with F10 at once; then the file is printed and the
    // job ended. The result of the file.
    int printFile(const std::string& name, bool endJob = true) {
        machine.pushKey(kKeyF10);
        if (print->configure() != 0) return kKeyEsc;
        const int r = print->printOneFile("C:\\" + name, std::filesystem::file_size(dir / name), 0);
        if (endJob) ended = print->printer.end();
        return r;
    }
    bool ended = false;
    std::string printed() { return dir.read("lpt1.out"); }
    // The screen as the snapshot taken while a box waited shows it.
    std::string shown() const {
        std::string s;
        for (const std::string& l : shot.lines) s += l + "\n";
        return s;
    }
    bool onShot(const std::string& text) const { return shown().find(text) != std::string::npos; }
    // Lines "line 1\r\n" .. "line n\r\n".
    static std::string numbered(int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
        return s;
    }
};

TEST_F(Printing, UnformattedIsTheFileItsFormFeedAndFinalSetup) {
    mountToFile();
    const std::string body = std::string("plain\ttext\r\n\x1B(s3B bytes of every kind \x01\x7F\xFE\r\n", 44) + std::string(5000, 'w');
    dir.write("A.TXT", body);
    set(PfgField::FinalSetup, "\x1B" "E");
    set(PfgField::InitialSetup, "INIT");
    set(PfgField::Left, "5");
    set(PfgField::LineNumbers, "Y");
    EXPECT_EQ(printFile("A.TXT"), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(printed(), body + "\x0C\x1B" "E");
}

TEST_F(Printing, TrailingEndOfFileBytesAreDroppedAndAFileEndingInAFormFeedGetsNoOther) {
    mountToFile();
    dir.write("A.TXT", "text\r\n\x1A\x1A\x1A\x1A");
    dir.write("B.TXT", "page\x0C");
    dir.write("C.TXT", "mid\x1A" "dle\x1A");
    EXPECT_EQ(printFile("A.TXT"), 0);
    EXPECT_EQ(printed(), "text\r\n\x0C");
    std::filesystem::remove(dir / "lpt1.out");
    EXPECT_EQ(printFile("B.TXT"), 0);
    EXPECT_EQ(printed(), "page\x0C");
    std::filesystem::remove(dir / "lpt1.out");
    EXPECT_EQ(printFile("C.TXT"), 0);
    EXPECT_EQ(printed(), "mid\x1A" "dle\x0C");   // only the ones at the end go
}

TEST_F(Printing, ThroughTheStandInPrinterCommandOnPath) {
    dir.mkdir("bin");
    dir.write("bin/lp", "#!/bin/sh\ncat > '" + (dir / "lp.out") + "'\necho \"$#\" > '" + (dir / "lp.args") + "'\n");
    chmod((dir / "bin/lp").c_str(), 0755);
    kvtest::ScopedEnv path("PATH", dir.path() + "/bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    mount("");   // LPT1 is "| lp" by default when lp is there
    const std::string body = std::string(70000, 'p') + "\r\nend";
    dir.write("BIG.TXT", body);
    set(PfgField::FinalSetup, "FIN");
    kvtest::Watchdog dog("printing through the printer command", 30);
    EXPECT_EQ(printFile("BIG.TXT"), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(dir.read("lp.out"), body + "\x0C" "FIN");
    EXPECT_EQ(dir.read("lp.args"), "0\n");   // the command as the map names it, nothing added
}

TEST_F(Printing, PageRangeTwoFourSixStopsAfterPageSix) {
    mountToFile();
    dir.write("A.TXT", numbered(100));
    set(PfgField::NoFormatting, "N");
    set(PfgField::PageLength, "10");
    set(PfgField::PageStart, "2");
    set(PfgField::PageStep, "2");
    set(PfgField::PageStop, "6");
    set(PfgField::FinalSetup, "F");
    EXPECT_EQ(printFile("A.TXT"), 0);
    std::string want;
    for (int first : {11, 31, 51})
        for (int i = first; i < first + 10; ++i) want += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(printed(), want + "F");
}

TEST_F(Printing, BottomMarginEndsEachPageWithAFormFeed) {
    mountToFile();
    dir.write("A.TXT", numbered(7));
    set(PfgField::NoFormatting, "N");
    set(PfgField::PageLength, "5");
    set(PfgField::Bottom, "2");
    set(PfgField::InitialSetup, "<I>");
    EXPECT_EQ(printFile("A.TXT"), 0);
    EXPECT_EQ(printed(), "<I>line 1\r\nline 2\r\nline 3\r\n\x0C<I>line 4\r\nline 5\r\nline 6\r\n\x0C<I>line 7\r\n\x0C");
}

TEST_F(Printing, LineNumbersInAMarginOfThreeStopAtLineOneThousand) {
    mount("LPT1: " + (dir / "lpt1.out"));
    dir.write("A.TXT", numbered(1001));
    set(PfgField::NoFormatting, "N");
    set(PfgField::Left, "3");
    set(PfgField::LineNumbers, "Y");
    set(PfgField::PageLength, "999");
    set(PfgField::Destination, "F");
    set(PfgField::FileName, "C:\\OUT.PRN");   // an output file: no CR before the margin
    EXPECT_EQ(printFile("A.TXT"), 0);
    const std::string out = dir.read("out.prn");   // made under its DOS name in lower case
    EXPECT_EQ(out.substr(0, 26), "1  line 1\r\n2  line 2\r\n3  l");
    EXPECT_NE(out.find("\r\n99 line 99\r\n100line 100\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n999line 999\r\n   line 1000\r\n   line 1001\r\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("lpt1.out"));
}

TEST_F(Printing, ToAPrinterTheMarginStartsWithACarriageReturnAndLongLinesWrap) {
    mountToFile();
    dir.write("A.TXT", "abcdefghij\tX\r\n");
    set(PfgField::NoFormatting, "N");
    set(PfgField::Left, "2");
    set(PfgField::Right, "8");
    set(PfgField::TabStop, "4");
    EXPECT_EQ(printFile("A.TXT"), 0);
    // The tab goes to the next stop (column 8 from the margin) and the line
    // wraps there.
    EXPECT_EQ(printed(), "\r  abcdef\r\n\r  ghij    \r\n\r  X\r\n\x0C");
}

TEST_F(Printing, PageTopHasTheFileNameAndHeaderInsideTheTopMargin) {
    mountToFile();
    dir.write("A.TXT", "one\r\ntwo\r\n");
    set(PfgField::NoFormatting, "N");
    set(PfgField::Top, "6");
    set(PfgField::PrintFilename, "Y");
    set(PfgField::PageHeader, "My header");
    set(PfgField::LineNumbers, "Y");
    set(PfgField::Left, "2");
    EXPECT_EQ(printFile("A.TXT"), 0);
    // Two empty lines (6 / 2 - 1), the name, the header, two more empty
    // lines; the numbers count the file's lines only.
    EXPECT_EQ(printed(), "\r\n\r\nC:\\A.TXT\r\nMy header\r\n\r\n\r\n\r1 one\r\n\r2 two\r\n\x0C");
}

TEST_F(Printing, HexPrintShowsOffsetsPastFFFF) {
    mountToFile();
    std::string body;
    for (int i = 0; i < 65536 + 20; ++i) body += char(i & 0xFF);
    dir.write("A.BIN", body);
    set(PfgField::HexPrint, "Y");
    EXPECT_EQ(printFile("A.BIN"), 0);
    const std::string out = printed();
    const std::string first = "00000000  00 01 02 03 04 05 06 07   08 09 0A 0B 0C 0D 0E 0F   ................\r\n";
    EXPECT_EQ(out.substr(0, first.size()), first);
    const std::string printable = "00000040  40 41 42 43 44 45 46 47   48 49 4A 4B 4C 4D 4E 4F   @ABCDEFGHIJKLMNO\r\n";
    EXPECT_NE(out.find(printable), std::string::npos);
    EXPECT_NE(out.find("\r\n0000FFF0  F0 F1"), std::string::npos);
    EXPECT_NE(out.find("\r\n00010000  00 01"), std::string::npos);
    // The last, short line and the end of the file.
    const std::string last = "00010010  10 11 12 13";
    const size_t at = out.rfind(last);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(at), last + std::string(78 - last.size() - 16, ' ') + "...." + std::string(12, ' ') + "\r\n\x0C");
    EXPECT_EQ(out.size(), size_t(4098 * 80 + 1));
}

TEST_F(Printing, AnOutputFileThatCannotBeMadeCancelsTheJob) {
    mountToFile();
    dir.write("A.TXT", "x");
    set(PfgField::Destination, "F");
    set(PfgField::FileName, "C:\\NODIR\\OUT.PRN");
    machine.pushKey(kKeyF10);
    pause();
    machine.pushKey(kKeyEsc);
    EXPECT_EQ(print->configure(), kKeyEsc);
    EXPECT_TRUE(onShot("Can't open")) << shown();
}

TEST_F(Printing, AFullDiskStopsThePrintToAFile) {
    const fattest::Image img = fattest::makeImage(dir, fattest::Kind::Floppy12);
    kvtest::mountHost(machine, dir.path(), 2, "", "A: " + img.file);
    print = std::make_unique<PrintCommands>(machine, screen, dialogs, settings, critical, block, pfg);
    dir.write("A.TXT", std::string(8000, 'z'));
    fattest::fillDisk(machine, "A:\\FILL");
    ASSERT_EQ(machine.removeFile("A:\\FILL"), 0);
    // Room for a few clusters only.
    int h = -1;
    ASSERT_EQ(machine.create("A:\\FILL2", 0, h), 0);
    (void)machine.close(h);
    fattest::fillDisk(machine, "A:\\FILL3");
    set(PfgField::Destination, "F");
    set(PfgField::FileName, "A:\\OUT.PRN");
    machine.pushKey(kKeyF10);
    pause();
    machine.pushKey(kKeyEsc);
    ASSERT_EQ(print->configure(), 0);
    EXPECT_EQ(print->printOneFile("C:\\A.TXT", 8000, 0), kKeyEsc);
    EXPECT_FALSE(print->printer.end());
    EXPECT_TRUE(onShot("Error writing file")) << shown();
}

// A printer that is not there: the question comes up at once and Y ends
// the job; nothing hangs.
struct Absent {
    const char* what;
    std::string map;   // the LPT1 line's target
};

TEST_F(Printing, APrinterThatIsNotThereAsksWhetherToQuit) {
    const std::string fifo = dir / "nobody.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Absent table[] = {
        {"command missing", "| no-such-printer-command-here"},
        {"command ending at once", "| true"},
        {"command failing at once", "| exit 3"},
        {"FIFO nobody reads", fifo},
        {"no LPT1 at all", ""},
    };
    dir.write("A.TXT", "some text\r\n");
    for (const Absent& a : table) {
        SCOPED_TRACE(a.what);
        kvtest::ScopedEnv path("PATH", "/usr/bin:/bin");
        mount(a.map.empty() ? "LPT2: /dev/null" : "LPT1: " + a.map);
        kvtest::Watchdog dog(a.what, 20);
        shot = {};
        machine.pushKey(kKeyF10);
        ASSERT_EQ(print->configure(), 0);
        pause();
        machine.pushKey('Y');
        EXPECT_EQ(print->printOneFile("C:\\A.TXT", 11, 0), kKeyEsc);
        EXPECT_FALSE(print->printer.end());
        ASSERT_TRUE(shot.taken);
        EXPECT_TRUE(onShot("Printer not ready")) << shown();
        EXPECT_TRUE(onShot("Quit print? Y/N"));
    }
}

// A reader that stops reading: the pipe fills, the port times out, the
// question comes; N tries again and Y quits.
TEST_F(Printing, APrinterCommandThatStopsReadingTimesOut) {
    mount("LPT1: | sleep 30");
    dir.write("BIG.TXT", std::string(300000, 'b'));
    kvtest::Watchdog dog("a printer command that does not read", 40);
    machine.pushKey(kKeyF10);
    ASSERT_EQ(print->configure(), 0);
    pause();
    machine.pushKey('N');
    pause();
    machine.pushKey('Y');
    EXPECT_EQ(print->printOneFile("C:\\BIG.TXT", 300000, 0), kKeyEsc);
    EXPECT_FALSE(print->printer.end());
    ASSERT_TRUE(shot.taken);
    EXPECT_TRUE(onShot("Quit print? Y/N")) << shown();
}

TEST_F(Printing, ASerialPortThatIsNotThereIsNotActive) {
    mount("COM2: " + (dir / "no-such-device"));
    dir.write("A.TXT", "x");
    set(PfgField::Port, "B");
    machine.pushKey(kKeyF10);
    ASSERT_EQ(print->configure(), 0);
    pause();
    machine.pushKey(kKeyEsc);
    EXPECT_EQ(print->printOneFile("C:\\A.TXT", 1, 0), kKeyEsc);
    ASSERT_TRUE(shot.taken);
    EXPECT_TRUE(onShot("Serial port 2 is not active")) << shown();
    EXPECT_EQ(settings[kLastPrinterPort], 0x11);
}

TEST_F(Printing, EscWhilePrintingAsksAndQuits) {
    mountToFile();
    dir.write("BIG.TXT", std::string(20000, 'e'));
    machine.pushKey(kKeyF10);
    ASSERT_EQ(print->configure(), 0);
    machine.pushKey(kKeyEsc);   // typed while printing
    pause();
    machine.pushKey(kKeyEsc);   // the answer to "Interrupted"
    EXPECT_EQ(print->printOneFile("C:\\BIG.TXT", 20000, 0), kKeyEsc);
    print->printer.end();
    EXPECT_LT(printed().size(), 20000u);
    EXPECT_TRUE(onShot("[R]esume, [Esc]: Quit")) << shown();
}

TEST_F(Printing, TheFormSavesAChangedBlockThroughAScratchFileAndKeepsItWhenTheWriteFails) {
    mountToFile();
    dir.write("KARNOVA.PFG", std::string(256, '\0'));
    // Type "N" into Print Without Formatting, leave with F10.
    machine.pushKey('N');
    machine.pushKey(kKeyF10);
    ASSERT_EQ(print->configure(), 0);
    print->printer.end();
    const std::string saved = dir.read("KARNOVA.PFG");
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved.substr(128, 2), std::string("N\0", 2));
    EXPECT_EQ(saved.substr(110, 4), std::string("80\0\0", 4));
    // Unchanged: nothing written.
    std::filesystem::remove(dir / "KARNOVA.PFG");
    machine.pushKey(kKeyF10);
    ASSERT_EQ(print->configure(), 0);
    print->printer.end();
    EXPECT_FALSE(dir.exists("KARNOVA.PFG"));
    // A full disk: the old file stays as it was.
    const fattest::Image img = fattest::makeImage(dir, fattest::Kind::Floppy12);
    kvtest::mountHost(machine, dir.path(), 2, "", "A: " + img.file + ";LPT1: " + (dir / "lpt1.out"));
    ASSERT_EQ(replaceDosFile(machine, "A:\\KARNOVA.PFG", saved), 0);
    fattest::fillDisk(machine, "A:\\FILL");
    pfg = "A:\\KARNOVA.PFG";
    machine.pushKey(kKeyDown);
    machine.pushKey(kKeyDown);
    machine.pushText("ESC");   // into Initial Setup
    machine.pushKey(kKeyF10);
    pause();
    machine.pushKey(kKeyEsc);
    shot = {};
    EXPECT_EQ(print->configure(), 0);
    print->printer.end();
    EXPECT_NE(print->saveError, 0);
    EXPECT_TRUE(onShot("Can't write")) << shown();
    std::string now;
    ASSERT_EQ(readDosFile(machine, "A:\\KARNOVA.PFG", now, 1000), 0);
    EXPECT_EQ(now, saved);
    EXPECT_EQ(fattest::names(*fattest::open(img), "")
                  .size(), 2u);   // KARNOVA.PFG and FILL: no scratch file left
    EXPECT_EQ(pfgGet(block, PfgField::InitialSetup), "ESC");   // the job used what was typed
}

TEST_F(Printing, InImmediateModeAPrintWithoutFormattingNeedsOnlyTheFirstField) {
    mountToFile();
    settings[kMode] = 1;
    machine.pushKey(kKeyEnter);
    EXPECT_EQ(print->configure(), 0);
    print->printer.end();
    // Formatted printing goes through the whole form.
    set(PfgField::NoFormatting, "N");
    for (int i = 0; i < 19; ++i) machine.pushKey(kKeyEnter);
    machine.pushKey(kKeyEsc);
    EXPECT_EQ(print->configure(), kKeyEsc);
}

TEST_F(Printing, APortLetterThatNamesNoPortIsPutBackToTheLastPortUsed) {
    mountToFile();
    settings[kLastPrinterPort] = 2;
    for (int i = 0; i < 13; ++i) machine.pushKey(kKeyDown);
    machine.pushKey('Z');   // Printer Port; the field is full and moves on
    machine.pushKey(kKeyF10);
    EXPECT_EQ(print->configure(), 0);
    print->printer.end();
    EXPECT_EQ(pfgGet(block, PfgField::Port), "3");
    EXPECT_EQ(print->printer.layout().port, 2);
}

}  // namespace
