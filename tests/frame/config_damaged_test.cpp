// Damaged settings files: whatever KARNOVA.CFG (or the file KVCONFIG names)
// and KARNOVA.PFG hold, reading them must not crash, hang or read out of
// bounds, and must leave settings that the screen, the question boxes, the
// file window and the settings summary can use. Each case reads the file and
// then runs those consumers on the test machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filelist/filewindow.h"
#include "frame/config.h"
#include "settings/settings.h"
#include "support/drives.h"
#include "support/settings_print.h"
#include "support/temp_dir.h"
#include "platform/test_machine.h"
#include "scenario/scenario.h"
#include "system/critical.h"
#include "system/services.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "platform/keys.h"
#include "ui/screen.h"

namespace {

using namespace std::string_literals;

// A valid configuration line 1 with every entry given.
std::string validLine1(const kv::Settings& s) {
    std::string line;
    for (int i = 0; i < kv::kSettingCount; ++i) line += std::to_string(int(s[i])) + " ";
    return line;
}

struct DamagedConfig : ::testing::Test {
    kvtest::TempDir dir;
    kvp::TestMachine m{80, 25};
    kv::Settings s;
    kv::CriticalState crit;
    kv::Services sv{m, s, crit, 622, 0};
    kv::Config cfg;
    kv::Screen screen{m, s};
    kv::Keyboard keyboard{m, s, screen};
    kv::Dialogs dialogs{screen, keyboard, s, crit};
    kv::FileList list;
    std::string path = "C:\\KV";
    kv::FileWindow window{screen, s, list, path};
    // The places of the pop-up seen while the keyboard waited (one entry
    // for each place it stood at).
    std::vector<kv::PopupRect> shown;

    void SetUp() override {
        dir.mkdir("kv");
        kvtest::mountHost(m, dir.path());
        crit.install(m);
        screen.initVideo();
        keyboard.init();
        keyboard.clock = [this] {
            if (!screen.popupUp()) return;
            const kv::PopupRect p = screen.popup();
            if (shown.empty() || shown.back().x1 != p.x1 || shown.back().y1 != p.y1 || shown.back().x2 != p.x2 ||
                shown.back().y2 != p.y2)
                shown.push_back(p);
        };
        addRecord("README.TXT", 0x20, 1234567);
        addRecord("SUB", 0x10, 0);
        addRecord("PROG.EXE", 0x01 | 0x20, 42);
        list.setTag(0, kv::kTagged);
        list.setTag(2, kv::kRetagged);
    }
    void addRecord(const char* dotted, uint8_t attr, uint32_t size) {
        kv::FileRecord r;
        kv::toName11(dotted, r.name);
        r.attr = attr;
        r.size = size;
        r.date = uint16_t((2024 - 1980) << 9 | 7 << 5 | 14);
        r.time = uint16_t(13 << 11 | 5 << 5 | 10);
        list.rec.push_back(r);
        list.recount();
    }

    // Reads the configuration into fresh built-in settings.
    int readFresh() {
        s = kv::Settings();
        s.setDefaults();
        cfg = kv::Config();
        cfg.homeDir = "C:\\KV";
        crit.clear();
        return kv::readConfiguration(m, sv, s, crit, cfg, 622);
    }
    int readText(const std::string& text) {
        dir.write("kv/karnova.cfg", text);
        return readFresh();
    }

    // Drops the keys a failed box left unread, so that the next case
    // starts clean.
    void drainKeys() {
        try {
            while (m.pendingEvents() > 0) m.readKey();
        } catch (const kvp::ScriptEnded&) {
        }
    }

    // What every reader of the settings relies on.
    void expectUsable(const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_GE(s[kv::kBoxLeft], 1);
        EXPECT_LE(s[kv::kBoxRight], m.columns());
        EXPECT_GE(s[kv::kBoxRight] - s[kv::kBoxLeft], 43);
        EXPECT_GE(s[kv::kBoxTop], 3);
        EXPECT_EQ(s.dayNames.size(), 21u);
        EXPECT_EQ(s.monthNames.size(), 36u);
        for (const std::string* t : {&s.fileSpec, &s.editor, &s.editorParams, &s.searchSpec, &s.formatProgram,
                                     &s.formatParams, &s.dayNames, &s.monthNames})
            EXPECT_EQ(t->find('\0'), std::string::npos) << "a text setting ends at its NUL";
    }

    // Runs what consumes the settings: the file window, the settings
    // summary, a question box moved around, the "Saving..." pop-up and a
    // save that reads back the same.
    void useSettings(const std::string& what) {
        SCOPED_TRACE(what);
        screen.syncGeometry();
        // The file window with tagged, retagged and plain records, the spec
        // compiled for the list.
        window.computeLayout();
        window.redrawWindow(false);
        window.drawLine(0, 0);
        for (int i = 0; i < list.count(); ++i) EXPECT_GE(int(window.buildLine(i).size()), 1);
        window.drawClock();
        {
            kv::FileSpec spec;
            std::string text = s.fileSpec;
            spec.set(text);
            for (const auto& r : list.rec) (void)spec.matches(r.name);
        }
        s[kv::kShowFileSpec] = 1;
        window.drawFileSpec();

        // The "Current Settings" screen.
        m.pushWait(1500);
        m.pushKey(kv::kKeyEsc);
        dialogs.textScreen(kv::settingsSummary(s, "MENU.KVU"));
        EXPECT_EQ(m.pendingEvents(), 0u) << "the settings screen took its key";
        drainKeys();

        // A question box at the saved place: it must show on the screen,
        // and the moves keep it there.
        shown.clear();
        m.pushWait(1500);
        for (uint16_t k : {kv::kKeyCtrlLeft, kv::kKeyCtrlRight, kv::kKeyUp, kv::kKeyDown}) m.pushKey(k);
        m.pushWait(1500);
        m.pushKey(kv::kKeyEsc);
        EXPECT_EQ(dialogs.question("Confirm", "YN\x1b", "\r Erase the file?"), kv::kKeyEsc);
        EXPECT_GE(shown.size(), 1u) << "the question box was shown";
        for (const kv::PopupRect& p : shown) {
            EXPECT_GE(p.x1, 1);
            EXPECT_LE(p.x2, screen.columns());
            EXPECT_GE(p.y1, 1);
            EXPECT_LE(p.y2, screen.rows());
        }
        EXPECT_FALSE(screen.popupUp());
        EXPECT_EQ(m.pendingEvents(), 0u) << "every key went to the box";
        drainKeys();

        // Save settings: its pop-up, then the file read back is the same.
        const kv::Settings before = s;
        kv::saveSettings(m, s, cfg.configFile, [&](bool show) {
            if (show) screen.openPopup("", 70, screen.rows() - 5, 80, screen.rows() - 1);
            else screen.closePopup();
        });
        ASSERT_EQ(readFresh(), 0);
        kv::Settings want = before;
        want[kv::kWantedColumns] = s[kv::kWantedColumns];
        want[kv::kShowFileSpec] = s[kv::kShowFileSpec];
        EXPECT_EQ(s, want);
    }
};

// One targeted damage and what the reader must make of it.
struct Damage {
    const char* name;
    std::string text;
    std::function<void(const kv::Settings&)> check;
};

TEST_F(DamagedConfig, TargetedDamages) {
    kv::Settings builtIn;
    builtIn.setDefaults();
    const std::string line1 = validLine1(builtIn);
    const std::string rest = "\r\n*.C  ED.EXE -x\r\n*.H  FMT.EXE  /Q\r\nSonMonDieMitDonFreSam\r\n"
                             "JanFebMrzAprMaiJunJulAugSepOktNovDez\r\n";
    auto entries = [&](std::vector<std::pair<int, std::string>> set) {
        std::string line;
        for (int i = 0; i < kv::kSettingCount; ++i) {
            std::string v = std::to_string(int(builtIn[i]));
            for (auto& [k, text] : set)
                if (k == i) v = text;
            line += v + " ";
        }
        return line + rest;
    };
    const std::string longLine(5000, 'x');
    const Damage cases[] = {
        {"empty file", "",
         [](const kv::Settings& t) {
             EXPECT_EQ(t.fileSpec, "*.*");
             EXPECT_EQ(t[kv::kMenuHilightColor], 112);
         }},
        {"only Ctrl-Z", "\x1A 1 2 3", [](const kv::Settings& t) { EXPECT_EQ(t[0], 15); }},
        {"cut in the middle of a number", line1.substr(0, 8),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[2], 11);
             EXPECT_EQ(t[3], 15);
         }},
        // Cut to 16 bits: 10^23 - 1 leaves FFFFh.
        {"overflowing numbers", entries({{0, std::string(23, '9')}, {1, "65536"}, {2, "4294967297"},
                                         {3, "-4294967295"}, {4, "-32769"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[0], -1);
             EXPECT_EQ(t[1], 0);
             EXPECT_EQ(t[2], 1);
             EXPECT_EQ(t[3], 1);
             EXPECT_EQ(t[4], 32767);
         }},
        {"odd signs", entries({{0, "--5"}, {1, "+-3"}, {2, "-"}, {3, "+"}, {4, "-0"}, {5, "+7"}}),
         [](const kv::Settings& t) {
             for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], 0) << i;
             EXPECT_EQ(t[5], 7);
         }},
        {"box left of the screen", entries({{kv::kBoxLeft, "0"}, {kv::kBoxRight, "60"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[kv::kBoxLeft], 20);
             EXPECT_EQ(t[kv::kBoxRight], 63);
         }},
        {"box far left", entries({{kv::kBoxLeft, "-32768"}, {kv::kBoxRight, "32767"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[kv::kBoxLeft], 20);
             EXPECT_EQ(t[kv::kBoxRight], 63);
         }},
        {"box right of the screen", entries({{kv::kBoxLeft, "100"}, {kv::kBoxRight, "200"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[kv::kBoxLeft], 20);
             EXPECT_EQ(t[kv::kBoxRight], 63);
         }},
        {"box at both edges", entries({{kv::kBoxLeft, "1"}, {kv::kBoxRight, "80"}, {kv::kBoxTop, "3"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[kv::kBoxLeft], 1);
             EXPECT_EQ(t[kv::kBoxRight], 80);
             EXPECT_EQ(t[kv::kBoxTop], 3);
         }},
        {"box top above the screen", entries({{kv::kBoxTop, "-30000"}}),
         [](const kv::Settings& t) { EXPECT_EQ(t[kv::kBoxTop], 3); }},
        {"box top below the screen", entries({{kv::kBoxTop, "30000"}}),
         [](const kv::Settings& t) { EXPECT_EQ(t[kv::kBoxTop], 30000) << "the box itself keeps it on the screen"; }},
        {"hostile indexes", entries({{kv::kThousandsIndex, "-9"}, {kv::kDateFormat, "77"}, {kv::kTimeFormat, "-3"},
                                     {kv::kDisplayMode, "-32768"}, {kv::kBoxBorderType, "31000"},
                                     {kv::kFileBorderType, "-4"}, {kv::kCopyOverwrite, "9"}, {kv::kViewShrink, "-9"},
                                     {kv::kTagChar, "-1"}, {kv::kLastDrive, "0"}, {kv::kNoteType, "-2"},
                                     {kv::kFileColumns, "-1"}, {kv::kSlackDisplay, "5"}, {kv::kMouse, "-1"}}),
         [](const kv::Settings& t) { EXPECT_EQ(t[kv::kThousandsIndex], -9) << "read as written"; }},
        {"start-up key that names no menu", entries({{kv::kOpenIn, "2"}, {kv::kStartupMenu, "-1"}}),
         [](const kv::Settings& t) { EXPECT_EQ(t[kv::kStartupMenu], -1) << "read as written"; }},
        {"colours of every byte", entries({{0, "-1"}, {1, "256"}, {2, "0"}, {3, "-32768"}, {kv::kMenuHilightColor, "0"},
                                           {kv::kMenuLetterColor, "0"}}),
         [](const kv::Settings& t) {
             EXPECT_EQ(t[kv::kMenuHilightColor], 0) << "falls back to the Hilighted Color";
             EXPECT_EQ(t[kv::kMenuLetterColor], 0);
         }},
        {"only CRs", line1 + "\r*.C  ED.EXE\r*.H\rSonMonDieMitDonFreSam\r",
         [](const kv::Settings& t) {
             EXPECT_EQ(t.fileSpec, "*.*");
             EXPECT_EQ(t.dayNames, "SunMonTueWedThuFriSat");
         }},
        {"only LFs", line1 + "\n*.C  ED.EXE -x\n*.H  FMT.EXE  /Q\nSonMonDieMitDonFreSam\n",
         [](const kv::Settings& t) {
             EXPECT_EQ(t.fileSpec, "*.C");
             EXPECT_EQ(t.editorParams, "-x");
             EXPECT_EQ(t.formatParams, "/Q");
             EXPECT_EQ(t.dayNames, "SonMonDieMitDonFreSam");
         }},
        {"no line end at all", "1 2 3",
         [](const kv::Settings& t) {
             EXPECT_EQ(t[2], 3);
             EXPECT_EQ(t.searchSpec, "*.*");
         }},
        {"NUL inside line 1", "7 8\0 9 10 \r\n*.C  ED.EXE\r\n"s,
         [](const kv::Settings& t) {
             EXPECT_EQ(t[0], 7);
             EXPECT_EQ(t[1], 8);
             EXPECT_EQ(t[2], 112) << "line 1 ends at its NUL";
             EXPECT_EQ(t.fileSpec, "*.C");
         }},
        {"NUL inside the strings",
         line1 + "\r\n*.C\0X  ED.EXE -x\r\n*.H  F\0MT.EXE  /Q\r\nSon\0MonDieMitDonFreSamXX\r\nJan\0"s +
             std::string(40, 'M') + "\r\n",
         [](const kv::Settings& t) {
             EXPECT_EQ(t.fileSpec, "*.C");
             EXPECT_EQ(t.editor, "C:\\KV\\KAREDIT.EXE");
             EXPECT_EQ(t.searchSpec, "*.H");
             EXPECT_EQ(t.formatProgram, "F");
             EXPECT_EQ(t.formatParams, "");
             EXPECT_EQ(t.dayNames, "SunMonTueWedThuFriSat");
             EXPECT_EQ(t.monthNames, "JanFebMarAprMayJunJulAugSepOctNovDec");
         }},
        {"only NULs", std::string(5000, '\0'), [](const kv::Settings& t) { EXPECT_EQ(t[0], 15); }},
        {"a line 1 of thousands of digits", std::string(6000, '7') + " 5 \r\n",
         [](const kv::Settings& t) { EXPECT_EQ(t[1], 5); }},
        {"a line 1 of thousands of blanks", std::string(6000, ' ') + "5 6\r\n",
         [](const kv::Settings& t) {
             EXPECT_EQ(t[0], 5);
             EXPECT_EQ(t[1], 6);
         }},
        {"very long strings", line1 + "\r\n" + longLine + "  " + longLine + " " + longLine + "\r\n" + longLine +
                                  "  " + longLine + "  " + longLine + "\r\n" + longLine + "\r\n" + longLine + "\r\n",
         [&](const kv::Settings& t) {
             // No text setting is longer than a DOS command line.
             for (const std::string* v : {&t.fileSpec, &t.editor, &t.editorParams, &t.searchSpec, &t.formatProgram,
                                          &t.formatParams})
                 EXPECT_EQ(*v, std::string(127, 'x'));
             EXPECT_EQ(t.dayNames, std::string(21, 'x'));
             EXPECT_EQ(t.monthNames, std::string(36, 'x'));
         }},
        {"binary line 2", line1 + "\r\n\x01\x02\xFF\xFE\x1B[2J  \x07\x08\t\r\n",
         [](const kv::Settings& t) { EXPECT_EQ(t.fileSpec, "\x01\x02\xFF\xFE\x1B[2J"); }},
        {"blank lines", line1 + "\r\n\r\n\r\n\r\n\r\n",
         [](const kv::Settings& t) {
             EXPECT_EQ(t.fileSpec, "*.*");
             EXPECT_EQ(t.editor, "C:\\KV\\KAREDIT.EXE");
         }},
    };
    for (const Damage& c : cases) {
        ASSERT_EQ(readText(c.text), 0) << c.name;
        EXPECT_FALSE(cfg.noConfig) << c.name;
        {
            SCOPED_TRACE(c.name);
            c.check(s);
        }
        expectUsable(c.name);
        useSettings(c.name);
        if (HasFatalFailure()) return;
    }
}

// The fault this guards against: a saved box whose columns do not lie on
// the screen makes every question box fail to open, so each question is
// answered Esc at once (the program can then not even be left).
TEST_F(DamagedConfig, QuestionBoxesOpenWhateverColumnsWereSaved) {
    kv::Settings builtIn;
    builtIn.setDefaults();
    for (auto [left, right] : {std::pair{0, 50}, {-5, 70}, {37, 81}, {200, 300}}) {
        kv::Settings w = builtIn;
        w[kv::kBoxLeft] = int16_t(left);
        w[kv::kBoxRight] = int16_t(right);
        ASSERT_EQ(readText(validLine1(w) + "\r\n"), 0);
        shown.clear();
        m.pushWait(1500);
        m.pushKey('N');
        EXPECT_EQ(dialogs.question("", "YN", "\r Exit Now?"), 'N') << left << "," << right;
        drainKeys();
        ASSERT_EQ(shown.size(), 1u) << left << "," << right;
        EXPECT_EQ(shown[0].x1, 20);
        EXPECT_EQ(shown[0].x2, 63);
    }
}

// A box top saved above row 3 is shown at row 3; Down must then move it at
// once, not after as many presses as the saved value is off.
TEST_F(DamagedConfig, BoxTopSavedAboveTheScreenMovesWithTheFirstDown) {
    kv::Settings w;
    w.setDefaults();
    for (int top : {-500, 0, 2}) {
        w[kv::kBoxTop] = int16_t(top);
        ASSERT_EQ(readText(validLine1(w) + "\r\n"), 0);
        shown.clear();
        m.pushWait(1500);
        m.pushKey(kv::kKeyDown);
        m.pushWait(1500);
        m.pushKey('N');
        EXPECT_EQ(dialogs.question("", "YN", "\r Exit Now?"), 'N');
        drainKeys();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].y1, 3) << top;
        EXPECT_EQ(shown[1].y1, 4) << top;
    }
}

TEST_F(DamagedConfig, HugeFiles) {
    // Several megabytes: numbers repeated, one endless line, endless blank lines.
    const std::string cases[] = {
        [] {
            std::string t;
            while (t.size() < (5u << 20)) t += "1 ";
            return t;
        }(),
        std::string(4u << 20, '9'),
        std::string(3u << 20, '\n'),
        std::string(3u << 20, '\r'),
        validLine1(kv::Settings()) + "\r\n" + std::string(4u << 20, '*') + "\r\n",
    };
    for (const std::string& text : cases) {
        ASSERT_EQ(readText(text), 0);
        expectUsable("huge file");
    }
    // The last one holds a 4 MB file spec: what is kept of it saves and
    // reads back the same (a file cut by the reader's limit would not),
    // and the file window copes.
    EXPECT_EQ(s.fileSpec, std::string(127, '*'));
    useSettings("huge file spec");
}

// KVCONFIG and KVFIND come from the environment: a directory, a missing
// path, odd names. Reading and saving must cope with each.
TEST_F(DamagedConfig, EnvironmentNamesDirectoriesAndMissingPaths) {
    dir.mkdir("kv/sub");
    dir.write("kv/sub/karnova.cfg", "1 2 3 \r\n");
    dir.write("kv/karnova.cfg", "4 5 6 \r\n");
    dir.write("kv/plain.txt", "not a directory");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        int want;   // 0 read, -1 none
    };
    const Case cases[] = {
        {"KVCONFIG names a directory", {{"KVCONFIG", "SUB"}}, -1},
        {"KVCONFIG names a missing file", {{"KVCONFIG", "NONE.CFG"}}, -1},
        {"KVCONFIG names a path", {{"KVCONFIG", "SUB\\KARNOVA.CFG"}}, 0},
        {"KVCONFIG with a drive", {{"KVCONFIG", "C:\\KV\\KARNOVA.CFG"}}, -1},
        {"KVCONFIG of wildcards", {{"KVCONFIG", "*.CFG"}}, -1},
        {"KVCONFIG very long", {{"KVCONFIG", std::string(3000, 'A')}}, -1},
        {"KVCONFIG of blanks", {{"KVCONFIG", "   "}}, -1},
        {"KVFIND names a file", {{"KVFIND", "c:\\kv\\plain.txt"}}, -1},
        {"KVFIND names a missing directory", {{"KVFIND", "C:\\NOWHERE\\AT\\ALL"}}, -1},
        {"KVFIND on a missing drive", {{"KVFIND", "Q:\\"}}, -1},
        {"KVFIND with a final backslash", {{"KVFIND", "c:\\kv\\sub\\"}}, 0},
        {"KVFIND very long", {{"KVFIND", "C:\\" + std::string(3000, 'D')}}, -1},
        {"KVFIND of control characters", {{"KVFIND", "\x01\x02\x1b"}}, -1},
        {"both odd", {{"KVFIND", "C:\\KV\\SUB"}, {"KVCONFIG", ".."}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.env = c.env;
        const int got = readFresh();
        EXPECT_EQ(got, c.want);
        EXPECT_FALSE(crit.pending());
        if (got != 0) {
            EXPECT_TRUE(cfg.noConfig);
            EXPECT_EQ(s[kv::kDirsFirst], 1);
        }
        expectUsable(c.name);
        // Saving to such a place writes nothing or a whole file, and never
        // hurts the directory or the files beside it.
        kv::saveSettings(m, s, cfg.configFile, nullptr);
        crit.clear();
        EXPECT_TRUE(dir.exists("kv/sub"));
        EXPECT_EQ(dir.read("kv/plain.txt"), "not a directory");
    }
    m.env.clear();
}

TEST_F(DamagedConfig, PrinterBlockOfAnyShape) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string wantStart;
    };
    const Case cases[] = {
        {"missing", [] {}, ""},
        {"empty", [&] { dir.write("kv/karnova.pfg", ""); }, ""},
        {"short", [&] { dir.write("kv/karnova.pfg", "ESC"); }, "ESC"},
        {"a directory", [&] { dir.mkdir("kv/karnova.pfg"); }, ""},
        {"several megabytes", [&] { dir.write("kv/karnova.pfg", std::string(3u << 20, '\xFF')); },
         std::string(256, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(std::filesystem::path(dir.path()) / "kv" / "karnova.pfg");
        c.make();
        dir.write("kv/karnova.cfg", "1 2 3 \r\n");
        ASSERT_EQ(readFresh(), 0);
        EXPECT_EQ(s[0], 1) << "the configuration is read whatever the printer file is";
        EXPECT_FALSE(crit.pending());
        for (size_t i = 0; i < cfg.printerBlock.size(); ++i)
            EXPECT_EQ(cfg.printerBlock[i], i < c.wantStart.size() ? uint8_t(c.wantStart[i]) : 0) << i;
    }
}

// A bounded random walk over damaged versions of a valid file: truncation,
// flipped bytes, inserted garbage and long lines, changed line ends.
TEST_F(DamagedConfig, RandomDamage) {
    kv::Settings w;
    w.setDefaults();
    w[kv::kBoxLeft] = 5;
    w[kv::kBoxRight] = 70;
    w[kv::kBoxTop] = 12;
    w[kv::kVisibleAttrMask] = -7;
    w.fileSpec = "*.TXT:*.DOC";
    w.editor = "C:\\TOOLS\\ED.EXE";
    w.editorParams = "/N #L";
    w.searchSpec = "*.C";
    w.formatProgram = "C:\\DOS\\FORMAT.COM";
    w.formatParams = "/Q";
    const std::string valid = kv::formatConfiguration(w);
    ASSERT_EQ(readText(valid), 0);
    EXPECT_EQ(s.fileSpec, w.fileSpec);

    std::mt19937 rng(20240611u);
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const std::string alphabet = std::string("0123456789 -+\r\n\t\x1A") + '\0' + "\xFF*.:\\";
    auto garbage = [&](size_t n, bool anyByte) {
        std::string g;
        for (size_t i = 0; i < n; ++i) g += anyByte ? char(rng() & 0xFF) : alphabet[pick(alphabet.size())];
        return g;
    };
    for (int round = 0; round < 300; ++round) {
        std::string t = valid;
        const int steps = 1 + int(pick(4));
        for (int k = 0; k < steps; ++k) {
            switch (pick(7)) {
            case 0: t.resize(pick(t.size() + 1)); break;                          // truncated
            case 1:                                                                // flipped bytes
                for (int i = 0, n = 1 + int(pick(8)); i < n && !t.empty(); ++i) t[pick(t.size())] ^= char(1 << pick(8));
                break;
            case 2: t.insert(pick(t.size() + 1), garbage(1 + pick(40), true) + "\r\n"); break;    // garbage line
            case 3: t.insert(pick(t.size() + 1), garbage(1000 + pick(4000), false)); break;       // long run
            case 4: {                                                              // line ends changed
                const char* to[] = {"\r", "\n", "", "\r\r\n", "\n\r"};
                const std::string with = to[pick(5)];
                std::string u;
                for (size_t i = 0; i < t.size(); ++i) {
                    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
                        u += with;
                        ++i;
                    } else {
                        u += t[i];
                    }
                }
                t = u;
                break;
            }
            case 5: t.insert(pick(t.size() + 1), (pick(2) ? "-" : "") + std::to_string(uint64_t(rng()) * uint64_t(rng()))); break;
            default: t.insert(pick(t.size() + 1), std::string(1 + pick(3), pick(2) ? '-' : '+')); break;
            }
        }
        const std::string what = "round " + std::to_string(round);
        ASSERT_EQ(readText(t), 0) << what;
        expectUsable(what);
        // The heavier consumers on every fourth round keep the test fast.
        if (round % 4 == 0) useSettings(what);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            ADD_FAILURE() << what << " failed with a file of " << t.size() << " bytes";
            return;
        }
    }
}

// The whole program started over a damaged configuration and VIDEO.KAR: it
// reaches its file window, takes the keys that change how the window looks,
// switches video modes, and saves the settings.
struct WholeProgram : kvtest::Scenario, ::testing::WithParamInterface<int> {
    static std::string configuration(int which) {
        auto every = [](const std::string& v) {
            std::string line;
            for (int i = 0; i < kv::kSettingCount; ++i) line += v + " ";
            return line + "\r\n";
        };
        std::mt19937 rng(uint32_t(which) * 7919u);
        std::string noise(3000, '\0');
        for (char& c : noise) c = char(rng() & 0xFF);
        kv::Settings w;
        w.setDefaults();
        std::string flipped = kv::formatConfiguration(w);
        for (int i = 0; i < 12; ++i) flipped[rng() % flipped.size()] ^= char(1 << (rng() % 8));
        switch (which) {
        case 0: return "";
        case 1: return every("-32768");
        case 2: return every("32767");
        case 3: return every("-1");
        case 4: return every("0");
        case 5: return every("2") + "\r\n\r\n";
        case 6: return std::string(2000, '\0');
        case 7: return noise;
        default: return flipped;
        }
    }
};

TEST_P(WholeProgram, StartsOverADamagedConfiguration) {
    file("WORK/A.TXT", "abc");
    file("WORK/B.DOC", std::string(5000, 'b'));
    subdir("WORK/SUB");
    subdir("WORK");
    dir.write("KARNOVA/KARNOVA.CFG", configuration(GetParam()));
    dir.write("KARNOVA/VIDEO.KAR", "3 0 0 1112 1202\r\n3 65535 65535 FFFF 0100\r\nvga50\r\n\x01\xFF\r\n");
    for (uint16_t k : {kv::kKeyDown, kv::kKeyTab, kv::kKeyTab, kv::kKeyTab, kv::kKeyTab, uint16_t('Y'), uint16_t('Y'),
                       uint16_t(','), uint16_t(','), uint16_t(';'), uint16_t(';'), uint16_t('%'), uint16_t('%'),
                       kv::kKeyCtrlV, kv::kKeyCtrlV, kv::kKeyCtrlV, kv::kKeyEnd, kv::kKeyHome, kv::kKeyF9})
        m.pushKey(k);
    m.pushWait(1500);
    start();
    // The settings may hide the files (a mask or a reverse spec), or open
    // the tree window at start-up, but a window is up.
    EXPECT_FALSE(exited);
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK") || onScreen("DirTree Options:")) << m.screenText();
    // What Save settings wrote reads back.
    const std::string saved = dir.read("KARNOVA/KARNOVA.CFG");
    EXPECT_FALSE(saved.empty());
    kv::Settings back;
    back.setDefaults();
    kv::parseConfiguration(saved, back);
    EXPECT_GE(back[kv::kBoxLeft], 1);
}

INSTANTIATE_TEST_SUITE_P(Damaged, WholeProgram, ::testing::Range(0, 12));

// With Open in Menu the main loop starts with the Startup Menu key. A saved
// key that names no menu (Del here, with Prompt for Erase off) must neither
// run its command over and over (the program would hang) nor touch a file.
TEST_F(WholeProgram, StartupKeyThatNamesNoMenu) {
    file("WORK/A.TXT", "abc");
    file("WORK/B.TXT", "abc");
    subdir("WORK");
    kv::Settings w;
    w.setDefaults();
    w[kv::kOpenIn] = 2;
    w[kv::kStartupMenu] = int16_t(kv::kKeyDel);
    w[kv::kPromptForErase] = 0;
    dir.write("KARNOVA/KARNOVA.CFG", kv::formatConfiguration(w));
    m.pushWait(1500);
    m.pushKey(kv::kKeyEsc);
    m.pushWait(1500);
    start();
    EXPECT_FALSE(exited);
    EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
    EXPECT_TRUE(dir.exists("WORK/A.TXT"));
    EXPECT_TRUE(dir.exists("WORK/B.TXT"));
}

}  // namespace
