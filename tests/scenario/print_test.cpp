// Printing on the whole program: the Print menu's Hilighted, Tagged and
// Listing, the tree window's P, with LPT1 going to a file; the Configure
// Printer form as the screen shows it.
#include <filesystem>

#include "platform/keys.h"
#include "scenario/scenario.h"
#include "print/printer_config.h"
#include "support/drives.h"

using namespace kv;
using kvtest::Scenario;

namespace {

struct PrintScenario : Scenario {
    PrintScenario() {
        kvtest::mountHost(m, dir.path(), 2, "", "LPT1: " + (dir / "lpt1.out"));
        file("WORK/A.TXT", "first file\r\n");
        file("WORK/B.TXT", "second file\r\n\x1A\x1A");
        file("WORK/C.TXT", "third file\r\n");
        subdir("WORK/SUB");
        subdir("WORK/SUB/DEEP");
    }
    void begin() {
        m.pushKey(kKeyDown);   // past the title box
        start("C:\\WORK");
        ASSERT_FALSE(exited);
    }
    std::string printed() const { return dir.read("lpt1.out"); }
};

TEST_F(PrintScenario, TheConfigurePrinterFormShowsItsLabelsAndTheDefaults) {
    begin();
    highlight("A.TXT");
    keys({'P', 'H'});   // the script ends while the form waits
    EXPECT_NE(m.line(5).find("Configure Printer"), std::string::npos) << m.screenText();
    auto at = [&](int column, int row, const std::string& text) {
        EXPECT_EQ(m.line(row).substr(size_t(column - 1), text.size()), text) << "row " << row << ": " << m.line(row);
    };
    // The labels with the fields in their gaps (the defaults).
    at(9, 7, " Print Without Formatting Y    Hex Print");
    at(9, 8, "Initial Setup");
    at(9, 9, "  Final Setup");
    at(9, 10, "  Page Header");
    at(9, 11, "    Margins:  Left   Right   Top   Bottom   Page Length");
    at(9, 13, "Change Tabstop  8  Print Filename  N   Line Numbers  N");
    at(9, 14, "  Printer Port  1   Destination (P/F)  P");
    at(9, 15, "    Filename");
    at(9, 16, "  Page Start  1    Page Stop  9999 Page Step  1");
    at(17, 18, "[F10]: Proceed  [Esc]: Quit  [Alt+Z]: Escape char");
    at(35, 7, "Y");
    at(24, 12, "0");
    at(31, 12, "80");
    at(38, 12, "0");
    at(45, 12, "0");
    at(58, 12, "66");
    at(25, 13, "8");
    at(25, 14, "1");
    at(48, 14, "P");
    at(23, 16, "1");
    at(39, 16, "9999");
    at(55, 16, "1");
}

TEST_F(PrintScenario, EscOnTheFormPrintsNothingAndWritesNoConfiguration) {
    begin();
    highlight("A.TXT");
    keys({'P', 'H', kKeyEsc});
    EXPECT_FALSE(dir.exists("lpt1.out"));
    EXPECT_FALSE(dir.exists("KARNOVA/karnova.pfg"));
    EXPECT_EQ(m.line(5).find("Configure Printer"), std::string::npos);
}

TEST_F(PrintScenario, TaggedFilesArePrintedOneAfterTheOtherAndTheChangedFormIsSaved) {
    begin();
    tag("B.TXT");
    tag("C.TXT");
    keys({kKeyDown, kKeyUp});
    // Print, Tagged; the form: Final Setup gets "END", then F10.
    m.pushKeys({'P', 'T', kKeyDown, kKeyDown, kKeyDown});
    m.pushText("END");
    m.pushKeys({kKeyF10});
    resume();
    EXPECT_EQ(printed(), "second file\r\n\x0C" "END" "third file\r\n\x0C" "END");
    const std::string pfg = dir.read("KARNOVA/karnova.pfg");
    ASSERT_EQ(pfg.size(), 256u);
    EXPECT_EQ(pfg.substr(203, 4), std::string("END\0", 4));
    EXPECT_EQ(m.line(5).find("Configure Printer"), std::string::npos);
    EXPECT_NE(m.screenText().find("B       .TXT"), std::string::npos) << m.screenText();
    EXPECT_EQ(pfgGet(app->config.printerBlock, PfgField::FinalSetup), "END");
}

TEST_F(PrintScenario, TheHighlightedFileWithNoFileChosenGivesTheTip) {
    begin();
    highlight("SUB");
    keys({'P', 'H'});
    EXPECT_NE(m.screenText().find("You must first pick one or more files"), std::string::npos) << m.screenText();
    EXPECT_FALSE(dir.exists("lpt1.out"));
}

TEST_F(PrintScenario, TheListingHasTheDirectoryLineAndTheFileLines) {
    begin();
    keys({'P', 'L', kKeyF10});
    const std::string out = printed();
    EXPECT_EQ(out.substr(0, 40), "   Directory of C:\\WORK  (4 items;  39 b") << out;
    for (const char* name : {"A       .TXT", "B       .TXT", "C       .TXT", "SUB"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.back(), '\x0C');
}

TEST_F(PrintScenario, AListingOfTaggedFilesOnlyAsksAndLeavesTheOthersOut) {
    begin();
    tag("A.TXT");
    keys({kKeyDown, kKeyUp});
    keys({'P', 'L', 'Y', 'N', kKeyF10});
    const std::string out = printed();
    EXPECT_NE(out.find("(1 items;  12 bytes)"), std::string::npos) << out;
    EXPECT_NE(out.find("A       .TXT"), std::string::npos) << out;
    EXPECT_EQ(out.find("B       .TXT"), std::string::npos) << out;
}

TEST_F(PrintScenario, TheTreeWindowPrintsTheTree) {
    begin();
    keys({'D', 'P', kKeyF10});
    const std::string out = printed();
    ASSERT_EQ(out.substr(0, 29), "Directory tree for drive C:\r\n") << out;
    for (const char* name : {"C:\\", "KARNOVA", "WORK", "SUB", "DEEP"})
        EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_LT(out.find("WORK"), out.find("SUB"));
    EXPECT_LT(out.find("SUB"), out.find("DEEP"));
    EXPECT_EQ(out.back(), '\x0C');
    // Back in the tree window, drawn again.
    EXPECT_NE(m.screenText().find("Print"), std::string::npos);
}

TEST_F(PrintScenario, ATreeWithTaggedDirectoriesCanShowTheirSpace) {
    begin();
    file("WORK/SUB/BIG.DAT", std::string(1500, 'z'));
    // The highlight starts on WORK; Right goes to SUB, Space tags it.
    keys({'D', kKeyRight, ' ', 'P', 'Y', kKeyF10});
    const std::string out = printed();
    EXPECT_NE(out.find("1,500"), std::string::npos) << out;
    EXPECT_NE(out.find("Totals: 1,500 bytes       1 files"), std::string::npos) << out;
}

}  // namespace

// The viewer's Block Menu prints the marked block as a job of its own: the
// form first, then the block's bytes as a file's would go.
TEST_F(PrintScenario, TheViewersBlockIsPrintedThroughTheForm) {
    begin();
    highlight("A.TXT");
    // View, F5 marks the whole file and opens the Block Menu, A prints
    // (F10 on the form), X leaves the menu and Esc the viewer.
    keys({'V', kKeyF5, 'A', kKeyF10, 'X', kKeyEsc});
    EXPECT_EQ(printed(), "first file\r\n\f") << m.screenText();
}
