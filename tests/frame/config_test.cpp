/*
 * Tests how the settings table is read from, and saved to, a text configuration file on a test
 * machine whose C: drive is a temporary host directory. A test usually plants files or environment
 * values first, calls the reader, then checks the settings table, the paths and formats in the
 * configuration record, or the bytes saved. The reader must run before a save, because it works
 * out the file name that the save is given. The round-trip tests then clear both records and read
 * again, so values can only come back from the file. The last test needs no file and checks the
 * settings summary as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/config.h"
#include "settings/settings.h"
#include "support/drives.h"
#include "support/fat_images.h"
#include "support/settings_print.h"
#include "support/temp_dir.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "system/services.h"

namespace {

// The order of the members matters: sv is initialised from m, s and crit, and C++ builds members
// in declaration order, so those three must stay above it.
struct ConfigTest : ::testing::Test {
    kvtest::TempDir dir;
    kvp::TestMachine m;
    kv::Settings s;
    kv::CriticalState crit;
    kv::Services sv{m, s, crit, 622, 0};
    kv::Config cfg;

    // The directory made here as kv is what the program sees as C:\KV. Defaults and homeDir are
    // set before a read because the tests expect built-in values wherever the file supplies none.
    void SetUp() override {
        dir.mkdir("kv");
        kvtest::mountHost(m, dir.path());
        crit.install(m);
        s.setDefaults();
        cfg.homeDir = "C:\\KV";
    }
    // Gives 0 when a configuration file was read and -1 when there was none.
    int read() { return kv::readConfiguration(m, sv, s, crit, cfg, 622); }
    // Reads into a fresh table and configuration.
    int readFresh() {
        // Assigning a new value keeps s the same object that sv was built from. Without this
        // reset, values left by the save would satisfy the comparisons even if the reader set
        // nothing.
        s = kv::Settings();
        s.setDefaults();
        cfg = kv::Config();
        cfg.homeDir = "C:\\KV";
        return read();
    }
    // An entry as the file holds it: the full-width capacities, the others
    // as their 16-bit values.
    static int entry(const kv::Settings& t, int i) {
        // A null pointer from wide() marks an ordinary 16-bit entry.
        const int32_t* w = t.wide(i);
        return w ? int(*w) : int(t[i]);
    }
    // numbers(3) gives "1 2 3 ", so with the default start entry i holds i + 1, which shows at
    // once if an entry lands in the wrong place.
    static std::string numbers(int count, int first = 1) {
        std::string line;
        for (int i = 0; i < count; ++i) line += std::to_string(first + i) + " ";
        return line;
    }
};

TEST_F(ConfigTest, SaveAndReadBackReproduceEveryEntryAndString) {
    ASSERT_EQ(read(), -1);
    // A different value for each entry, negative at first (entry 2 is 2 * 7 - 300 = -286), so
    // swapped or shifted entries can't compare equal.
    for (int i = 0; i < kv::kSettingCount; ++i) s[i] = int16_t(i * 7 - 300);
    s[kv::kVisibleAttrMask] = -7;
    // 0xFFF9 as a signed 16-bit value is 65529 - 65536 = -7, the same number as the mask above.
    s[kv::kSearchAttrMask] = int16_t(0xFFF9);
    // The pair is 60 columns apart, so the check for narrow boxes leaves it alone and it can be
    // compared after reading.
    s[kv::kBoxLeft] = 10;
    s[kv::kBoxRight] = 70;
    s[kv::kUniqueExitKey] = 11520;
    s[0] = -32768;
    s[1] = 32767;
    // The capacities beyond 16 bits are written and read at full width.
    s.capacity.files = 1000000;
    // Cut to 16 bits, 65536 would become 0 and -40000 would become 25536, so a narrow write or
    // read fails the comparison.
    s.capacity.dirs = 65536;
    s.capacity.notes = 100000;
    s.capacity.findDirs = -40000;
    s.fileSpec = "*.TXT:*.DOC";
    s.editor = "C:\\TOOLS\\ED.EXE";
    s.editorParams = "/N /L #L";
    s.searchSpec = "*.C";
    s.formatProgram = "C:\\DOS\\FORMAT.COM";
    s.formatParams = "/Q /U";
    s.dayNames = "SonMonDieMitDonFreSam";
    s.monthNames = "JanFebMrzAprMaiJunJulAugSepOktNovDez";
    // Copied before the save, because saving itself sets the wanted columns to 80; the comparison
    // loop below allows for that one entry.
    const kv::Settings saved = s;
    std::vector<bool> popup;
    kv::saveSettings(m, s, cfg.configFile, [&](bool show) { popup.push_back(show); });
    EXPECT_EQ(popup, (std::vector<bool>{true, false}));
    EXPECT_EQ(s[kv::kWantedColumns], 80);

    const std::string text = dir.read("kv/karnova.cfg");
    ASSERT_FALSE(text.empty());
    // The final minus sign is the start of entry 2, -286.
    EXPECT_EQ(text.substr(0, 14), "-32768 32767 -");
    EXPECT_NE(text.find(" -7 "), std::string::npos);
    EXPECT_NE(text.find(" 1000000 65536 "), std::string::npos);
    // Holds only if the first line feed has a carriage return before it. With no line end at all
    // it fails too, since npos + 1 wraps to 0.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.find("\r\n*.TXT:*.DOC  C:\\TOOLS\\ED.EXE /N /L #L\r\n*.C  C:\\DOS\\FORMAT.COM  /Q /U\r\n"
                        "SonMonDieMitDonFreSam\r\nJanFebMrzAprMaiJunJulAugSepOktNovDez\r\n"),
              std::string::npos);

    ASSERT_EQ(readFresh(), 0);
    EXPECT_FALSE(cfg.noConfig);
    for (int i = 0; i < kv::kSettingCount; ++i) {
        int want = i == kv::kWantedColumns ? 80 : entry(saved, i);
        EXPECT_EQ(entry(s, i), want) << "entry " << i;
    }
    EXPECT_EQ(s.fileSpec, saved.fileSpec);
    EXPECT_EQ(s.editor, saved.editor);
    EXPECT_EQ(s.editorParams, saved.editorParams);
    EXPECT_EQ(s.searchSpec, saved.searchSpec);
    EXPECT_EQ(s.formatProgram, saved.formatProgram);
    EXPECT_EQ(s.formatParams, saved.formatParams);
    EXPECT_EQ(s.dayNames, saved.dayNames);
    EXPECT_EQ(s.monthNames, saved.monthNames);
}

TEST_F(ConfigTest, SavingWithoutAConfigurationKeepsEmptyFieldsApart) {
    // Nothing read: the file spec is empty and there is no format program.
    ASSERT_EQ(read(), -1);
    kv::saveSettings(m, s, cfg.configFile, nullptr);
    // Kept aside because readFresh() replaces the whole table.
    const std::string editor = s.editor;
    ASSERT_EQ(readFresh(), 0);
    EXPECT_EQ(s.fileSpec, "*.*");
    EXPECT_EQ(s.editor, editor);
    EXPECT_EQ(s.editorParams, "");
    EXPECT_EQ(s.formatProgram, "");
    EXPECT_EQ(s.formatParams, "");
}

TEST_F(ConfigTest, ShortFirstLineSetsOnlyTheEntriesItHolds) {
    dir.write("kv/karnova.cfg", numbers(50) + "\r\n");
    ASSERT_EQ(read(), 0);
    for (int i = 0; i < 50; ++i) {
        if (i == kv::kBoxLeft || i == kv::kBoxRight) continue;  // too narrow: reset below
        EXPECT_EQ(entry(s, i), i + 1) << i;
    }
    kv::Settings builtIn;
    builtIn.setDefaults();
    for (int i = 50; i < kv::kSettingCount; ++i) {
        // These four take their value from another entry when the line stops short of them, so
        // they are checked separately below.
        if (i == kv::kMenuHilightColor || i == kv::kDirHilightColor || i == kv::kMenuLetterColor ||
            i == kv::kMouseBarColor)
            continue;
        EXPECT_EQ(entry(s, i), entry(builtIn, i)) << i;
    }
    // The colour fallbacks take the Hilighted Color (entry 2 = 3 here).
    EXPECT_EQ(s[kv::kMenuHilightColor], 3);
    EXPECT_EQ(s[kv::kMenuLetterColor], 3);
    EXPECT_EQ(s[kv::kDirHilightColor], 3);
    EXPECT_EQ(s[kv::kMouseBarColor], 3);
}

TEST_F(ConfigTest, OnlyTheFirstLine) {
    // 106 numbers fill entries 0 to 105 and no string lines follow, so the strings must come from
    // the reader's fallbacks.
    dir.write("kv/karnova.cfg", numbers(106) + "\r\n");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(s.editor, "C:\\KV\\KAREDIT.EXE");
    EXPECT_EQ(s.fileSpec, "*.*");
    EXPECT_EQ(s.searchSpec, "*.*");
    EXPECT_EQ(s.dayNames, "SunMonTueWedThuFriSat");
    EXPECT_EQ(s.monthNames, "JanFebMarAprMayJunJulAugSepOctNovDec");
    EXPECT_EQ(s[105], 106);
}

TEST_F(ConfigTest, NoFileKeepsTheBuiltInValuesAndPutsDirectoriesFirst) {
    EXPECT_EQ(read(), -1);
    EXPECT_TRUE(cfg.noConfig);
    EXPECT_EQ(s[kv::kDirsFirst], 1);
    // The file spec becomes "*.*" only when a file was read; with no file it stays empty.
    EXPECT_EQ(s.fileSpec, "");
    EXPECT_FALSE(crit.pending());
    // The paths are filled in even though the file is absent, so a later save knows where to
    // write.
    EXPECT_EQ(cfg.configFile, "C:\\KV\\KARNOVA.CFG");
    EXPECT_EQ(cfg.printerFile, "C:\\KV\\KARNOVA.PFG");
    EXPECT_EQ(cfg.cdromMapFile, "C:\\KV\\KVCDRMAP.KEY");
    EXPECT_EQ(cfg.lastFindName, "LASTFIND.KVG");
    EXPECT_EQ(cfg.processor, 0x486);
}

TEST_F(ConfigTest, KvconfigNamesTheFileReadAndWritten) {
    m.env["KVCONFIG"] = "OTHER.CFG";
    dir.write("kv/other.cfg", "1 2 3 \r\n");
    // A decoy under the usual name: it must be neither read nor changed by the save.
    dir.write("kv/karnova.cfg", "9 9 9 \r\n");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cfg.configFile, "C:\\KV\\OTHER.CFG");
    EXPECT_EQ(s[0], 1);
    s[0] = 42;
    kv::saveSettings(m, s, cfg.configFile, nullptr);
    EXPECT_EQ(dir.read("kv/other.cfg").substr(0, 3), "42 ");
    EXPECT_EQ(dir.read("kv/karnova.cfg"), "9 9 9 \r\n");
}

TEST_F(ConfigTest, KvfindInLowerCaseNamesTheConfigurationDirectory) {
    dir.mkdir("setup");
    std::string pfg(300, 'P');
    // The odd first byte shows that the printer block starts at the beginning of the file.
    pfg[0] = 'Q';
    dir.write("setup/karnova.pfg", pfg);
    dir.write("setup/karnova.cfg", "7 \r\n");
    m.env["KVFIND"] = "c:\\setup";
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cfg.configDir, "C:\\SETUP");
    EXPECT_EQ(cfg.configFile, "C:\\SETUP\\KARNOVA.CFG");
    EXPECT_EQ(cfg.cdromMapFile, "C:\\SETUP\\KVCDRMAP.KEY");
    EXPECT_EQ(s[0], 7);
    EXPECT_EQ(cfg.printerBlock[0], 'Q');
    EXPECT_EQ(cfg.printerBlock[255], 'P');
    // The editor stays in the program's own directory.
    EXPECT_EQ(s.editor, "C:\\KV\\KAREDIT.EXE");
}

TEST_F(ConfigTest, CountryData) {
    // Date orders 0, 1 and 2 become formats 0, 2 and 1. A comma selects separator 0 and a full
    // stop 1; another character selects 2 and is stored in that slot, a blank as 0xFF.
    struct Case { int order; bool h24; char th, dsep, tsep; int wantDate, wantTime, wantIndex; char third; };
    const Case cases[] = {
        {0, false, ',', '-', ':', 0, 0, 0, ','},
        {1, true, '.', '.', '.', 2, 1, 1, ','},
        {2, true, '\'', '/', ':', 1, 1, 2, '\''},
        {1, false, ' ', '-', ':', 2, 0, 2, char(0xFF)},
    };
    for (const Case& c : cases) {
        s.setDefaults();
        // Put back in each round, so a character stored by an earlier case can't pass for this
        // one's result.
        s.thousandsSeparators[2] = ',';
        m.countryData.dateOrder = c.order;
        m.countryData.time24 = c.h24;
        m.countryData.thousands = c.th;
        m.countryData.dateSep = c.dsep;
        m.countryData.timeSep = c.tsep;
        read();
        EXPECT_EQ(s[kv::kDateFormat], c.wantDate) << c.order;
        EXPECT_EQ(s[kv::kTimeFormat], c.wantTime);
        EXPECT_EQ(s[kv::kThousandsIndex], c.wantIndex) << c.th;
        EXPECT_EQ(s.thousandsSeparators[2], c.third);
        EXPECT_EQ(cfg.dateFormat, std::string("%2d") + c.dsep + "%02d" + c.dsep + "%02d");
        EXPECT_EQ(cfg.clockFormat, std::string("%2d") + c.tsep + "%02d %cm");
    }
    // A configuration file's entry 29 wins over the country.
    m.countryData.thousands = '.';
    std::string line;
    // Entry 29 is 0 while the country's full stop would select 1, so the result tells which source
    // won.
    for (int i = 0; i < 30; ++i) line += i == 29 ? "0 " : "1 ";
    dir.write("kv/karnova.cfg", line + "\r\n");
    ASSERT_EQ(readFresh(), 0);
    EXPECT_EQ(s[kv::kThousandsIndex], 0);
}

TEST_F(ConfigTest, SummaryText) {
    // Shown as Yes, so a value other than 1 counts as on.
    s[kv::kEnhancedKeyboard] = 16;
    s[kv::kCopyOverwrite] = 2;
    s[kv::kViewShrink] = 2;
    s[kv::kTamberTouch] = 1;
    s.capacity.findDirs = 77;
    // The drive is held as a character code and printed as its letter.
    s[kv::kLastDrive] = 'R';
    s[kv::kMacroSymbol] = '@';
    EXPECT_EQ(kv::settingsSummary(s, "MENU.KVU"),
              "\r   Current KARNOVA settings are as follows:\r\r"
              "      Files:100000    Store Tree:Yes     Tamber Touch:Yes\r\r"
              "Directories:100000    Prof. mode: No    Alt/Ctrl lock: No\r\r"
              "      Notes: 1000    High Speed:Yes      Enhanced KB:Yes\r\r"
              "  Find Dirs:   77  Erase Prompt:Yes       Last Drive:R\r\r"
              " Macro keys:  100     Save Tags:Yes     Macro Symbol:@\r\r"
              "  Menu Line:  500    Alt+X exit: No     Startup Menu:MENU.KVU\r\r"
              "  Overwrite:  N/C   View Shrink:Yes   Toss Filespace: No");
}

}  // namespace
