// Damaged VIDEO.KAR files: whatever the file holds, reading it must not
// crash or read out of bounds, the table it gives has at most 15 entries,
// and switching through every entry leaves a screen that can be written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace {

using kv::Adapter;
using kv::VideoMode;
using namespace std::string_literals;

struct DamagedVideoKar : ::testing::Test {
    kvtest::TempDir dir;
    kvtest::UiFixture f;

    void SetUp() override {
        f.machine.modeSetsRows = true;  // a VGA, whose line modes VIDEO.KAR extends
        f.screen.buildModeTable();
        kvtest::mountHost(f.machine, dir.path());
        f.settings[kv::kGrowPopups] = 0;
    }

    // Reads the text as VIDEO.KAR from the disk into a fresh table.
    bool readKar(const std::string& text) {
        dir.write("VIDEO.KAR", text);
        f.screen.buildModeTable();
        return f.screen.readVideoKar("C:\\VIDEO.KAR");
    }

    // Switches to every entry in turn (and, when full, round again with
    // Ctrl+V's next mode), writing into the corners and opening a pop-up
    // over the whole screen each time.
    void useEveryMode(const std::string& what, bool full = true) {
        SCOPED_TRACE(what);
        kv::Screen& scr = f.screen;
        const int n = int(scr.modes().size());
        ASSERT_GE(n, 1);
        ASSERT_LE(n, kv::kMaxVideoModes);
        auto check = [&] {
            EXPECT_EQ(scr.rows(), f.machine.biosRows());
            EXPECT_EQ(scr.columns(), f.machine.columns());
            const int R = scr.rows(), C = scr.columns();
            scr.writeText(1, 1, "top left", 0x07);
            scr.writeText(C - 2, R, "end", 0x07);
            EXPECT_EQ(f.machine.charAt(C, R), 'd');
            if (!full) return;
            ASSERT_EQ(scr.openPopup("Whole", 1, 1, C, R), 0);
            scr.closePopup();
            scr.clearScreen(0x07);
        };
        for (int i = 0; i < n; ++i) {
            scr.setVideoMode(i);
            check();
            EXPECT_LT(scr.findMode(scr.modes()[size_t(i)].rows, scr.modes()[size_t(i)].columns), n);
        }
        if (!full) return;
        for (int i = 0; i < 2 * n; ++i) {
            scr.nextVideoMode();
            EXPECT_GE(scr.modeIndex(), 0);
            EXPECT_LT(scr.modeIndex(), n);
            check();
        }
        for (auto [rows, cols] : {std::pair{0, 0}, {-1, -1}, {65535, 65535}, {-32768, 32767}, {25, 80}}) {
            const int i = scr.findMode(rows, cols);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, n);
        }
    }
};

TEST_F(DamagedVideoKar, TargetedDamages) {
    const std::string digits(5000, '7');
    struct Case {
        const char* name;
        std::string text;
        std::vector<VideoMode> want;   // empty: the built-in table stays
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"only line ends", std::string(3000, '\n') + std::string(3000, '\r'), {}},
        {"only CRs between entries", "3 25 80\r3 50 80\r", {{3, 25, 80, 0x3, 0x50}}},
        {"no line end", "3 28", {{3, 28, 0, 0, 0}}},
        {"overflowing numbers", "99999 4294967296 70000 FFFFFFFFF 123456789\n",
         {{uint16_t(99999 & 0xFFFF), 0, uint16_t(70000 & 0xFFFF), 0xFFFF, 0x6789}}},
        {"signs", "3 -25 +80 -1 +2\n", {{3, 0, 0, 0x1, 0x2}}},
        {"tokens past the fifth", "3 25 80 1 2 3 4 5 6\n", {{3, 25, 80, 1, 2}}},
        {"NUL inside a line", "3 2\0 5 80\n"s, {{3, 2, 5, 0x80, 0}}},
        {"only NULs", std::string(4000, '\0'), {}},
        {"names in any case with junk after", "vGa50xyz\nega43\nVGA5\nVGA2\n", {{3, 50, 80, 0x1112, 0x1202}}},
        {"a line of thousands of digits",
         digits + "\n",
         std::vector<VideoMode>(15, VideoMode{uint16_t(0), 0, 0, 0, 0})},
        {"binary", "\x01\x02\xFF\xFE\x80 25\n\xC9\xCD\n", {}},
        {"more than 15 entries", [] {
             std::string t;
             for (int i = 0; i < 40; ++i) t += "3 " + std::to_string(20 + i) + " 80\n";
             return t;
         }(),
         [] {
             std::vector<VideoMode> v;
             for (int i = 0; i < 15; ++i) v.push_back({3, uint16_t(20 + i), 80, 0, 0});
             return v;
         }()},
        {"rows and columns beyond any screen", "3 65535 65535 1112 1202\n3 1 1\n",
         {{3, 65535, 65535, 0x1112, 0x1202}, {3, 1, 1, 0, 0}}},
        {"BIOS calls of every kind", "255 0 0 0F00 0100\n7 0 0 0200 0003\n",
         {{255, 0, 0, 0x0F00, 0x0100}, {7, 0, 0, 0x0200, 0x0003}}},
        // Comment lines in any number before the entries: all of the file is read.
        {"many comment lines first", [] {
             std::string t;
             for (int i = 0; i < 400; ++i) t += "; " + std::string(60, '-') + " comment line " + std::to_string(i) + "\r\n";
             return t + "VGA50\r\n3 28 80 1111 1202\r\n";
         }(),
         {{3, 50, 80, 0x1112, 0x1202}, {3, 28, 80, 0x1111, 0x1202}}},
    };
    const auto builtIn = f.screen.modes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VideoMode> want = c.want;
        // The long digit line gives 15 entries of its 149-digit pieces.
        if (std::string(c.name) == "a line of thousands of digits") {
            uint32_t v = 0;
            for (int i = 0; i < 149; ++i) v = (v * 10 + 7) & 0xFFFF;
            for (auto& e : want) e.mode = uint16_t(v);
        }
        const bool replaced = readKar(c.text);
        EXPECT_EQ(replaced, !want.empty());
        EXPECT_EQ(f.screen.modes(), want.empty() ? builtIn : want);
        useEveryMode(c.name);
        if (HasFatalFailure()) return;
    }
}

// Several megabytes of garbage are read only in part, and the table still
// holds at most 15 entries.
TEST_F(DamagedVideoKar, HugeFiles) {
    std::mt19937 rng(7u);
    std::string noise(4u << 20, '\0');
    for (char& c : noise) c = char(rng() & 0xFF);
    const std::string cases[] = {
        std::string(3u << 20, '3'),
        std::string(3u << 20, ' '),
        std::string(3u << 20, '\n') + "VGA28\n",
        noise,
    };
    for (const std::string& text : cases) {
        readKar(text);
        EXPECT_LE(f.screen.modes().size(), size_t(kv::kMaxVideoModes));
        useEveryMode("huge file");
    }
}

// The other adapters take only their own names, and a plain adapter takes
// nothing at all.
TEST_F(DamagedVideoKar, AdaptersTakeOnlyTheirOwnNames) {
    const std::string text = "EGA25\nEGA43\nVGA25\nVGA28\nVGA50\nega4\n\n";
    EXPECT_EQ(kv::parseVideoKar(text, Adapter::Ega, 3),
              (std::vector<VideoMode>{{3, 25, 80, 0x1111, 0x1201}, {3, 43, 80, 0x1112, 0x1201}}));
    EXPECT_EQ(kv::parseVideoKar(text, Adapter::Vga, 7).size(), 3u);
    EXPECT_TRUE(kv::parseVideoKar(text + "3 25 80\n", Adapter::Plain, 3).empty());
}

// A bounded random walk over damaged versions of a valid file.
TEST_F(DamagedVideoKar, RandomDamage) {
    const std::string valid = "; my modes\r\nVGA25\r\n3 28 80 1111 1202\r\nvga50\r\n3 0 0 1112 1202\r\n";
    ASSERT_TRUE(readKar(valid));
    ASSERT_EQ(f.screen.modes().size(), 4u);
    std::mt19937 rng(19890415u);
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const std::string alphabet = std::string("0123456789abcdefABCDEFVvGgAaEe \r\n\t-+x;") + '\0';
    for (int round = 0; round < 300; ++round) {
        std::string t = valid;
        for (int k = 0, steps = 1 + int(pick(4)); k < steps; ++k) {
            switch (pick(5)) {
            case 0: t.resize(pick(t.size() + 1)); break;
            case 1:
                for (int i = 0, n = 1 + int(pick(8)); i < n && !t.empty(); ++i) t[pick(t.size())] ^= char(1 << pick(8));
                break;
            case 2: {
                std::string g;
                for (size_t i = 0, n = 1 + pick(60); i < n; ++i) g += char(rng() & 0xFF);
                t.insert(pick(t.size() + 1), g + "\n");
                break;
            }
            case 3: {
                std::string g;
                for (size_t i = 0, n = 100 + pick(2000); i < n; ++i) g += alphabet[pick(alphabet.size())];
                t.insert(pick(t.size() + 1), g);
                break;
            }
            default: {
                std::string u;
                for (char c : t)
                    if (c != '\r') u += c;
                t = pick(2) ? u : t + std::string(1 + pick(300), '\n');
                break;
            }
            }
        }
        const std::string what = "round " + std::to_string(round);
        const auto parsed = kv::parseVideoKar(t, Adapter::Vga, 3);
        EXPECT_LE(parsed.size(), size_t(kv::kMaxVideoModes)) << what;
        readKar(t);
        if (!parsed.empty()) {
            EXPECT_EQ(f.screen.modes(), parsed) << what;
        }
        // The whole round of switches on every fifth round keeps the test fast.
        useEveryMode(what, round % 5 == 0);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            ADD_FAILURE() << what << " failed with a file of " << t.size() << " bytes";
            return;
        }
    }
}

}  // namespace

// On a terminal, whose size decides the rows, VIDEO.KAR is not read: the
// table keeps its one entry.
TEST_F(DamagedVideoKar, TerminalKeepsItsSingleMode) {
    f.machine.modeSetsRows = false;
    EXPECT_FALSE(readKar("VGA25\r\nVGA50\r\n3 28 80 1111 1202\r\n"));
    EXPECT_EQ(f.screen.modes(), (std::vector<VideoMode>{{3, 25, 80, 0, 0}}));
    useEveryMode("terminal");
}
