// The scan progress box on the text screen.
#include <gtest/gtest.h>

#include "tree/scan_box.h"
#include "tree_rig.h"
#include "ui/keyboard.h"

namespace fs = std::filesystem;

namespace {

struct BoxRig : treetest::Rig {
    treetest::TempDir dir;
    kv::Screen screen;
    kv::ScreenScanView view;
    std::vector<std::vector<std::string>> shots;   // the screen at each resume check

    BoxRig() : screen(m, s), view(screen) {
        s[kv::kGrowPopups] = 0;
        screen.initVideo();
        fs::create_directories(dir / "alpha/beta");
        m.mountDrive(2, kvp::openHostDrive(dir.path(), {}));
        log.view = &view;
        log.hooks.resumeCheck = [this] {
            shots.push_back(m.screen());
            m.advance(250);   // the path line follows the tick clock
            return 0;
        };
    }
    static bool has(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(ScanBox, ShowsTheDosScanAndGoesAway) {
    BoxRig rig;
    std::vector<std::string> before = rig.m.screen();
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    ASSERT_EQ(rig.shots.size(), 3u);   // C:\, ALPHA, ALPHA\BETA
    const auto& second = rig.shots[1];
    EXPECT_TRUE(BoxRig::has(second, "Growing Tree"));
    EXPECT_TRUE(BoxRig::has(second, "Please wait..."));
    EXPECT_TRUE(BoxRig::has(second, "Tap [Esc] to interrupt"));
    // The path is centred on the box's path line.
    int row = rig.view.top() + 4;
    int x = rig.view.left() + 34 - 3 / 2;
    EXPECT_EQ(second[size_t(row - 1)].substr(size_t(x - 1), 3), "C:\\");
    const auto& third = rig.shots[2];
    x = rig.view.left() + 34 - 8 / 2;
    EXPECT_EQ(third[size_t(row - 1)].substr(size_t(x - 1), 8), "C:\\ALPHA");
    EXPECT_EQ(rig.m.screen(), before);   // the box is closed

    rig.shots.clear();
    ASSERT_EQ(rig.log.rescan(rig.tree.indexOfPath("C:\\ALPHA")), 0);
    ASSERT_FALSE(rig.shots.empty());
    EXPECT_TRUE(BoxRig::has(rig.shots[0], "Updating Tree"));
}

// A scan box that counts what it is asked to show.
struct CountingView : kv::ScanView {
    std::vector<std::string> paths;
    void open(const std::string&) override {}
    void showStatus(const std::string&) override {}
    void showHint(const std::string&) override {}
    void showPath(const std::string& path) override { paths.push_back(path); }
    void close() override {}
};

TEST(ScanBox, ThePathFollowsTheTickClockNotEachDirectory) {
    BoxRig rig;
    for (int i = 0; i < 60; ++i) fs::create_directories(fs::path(rig.dir.path()) / ("d" + std::to_string(i)));
    CountingView counting;
    rig.log.view = &counting;
    // 61 directories over about three seconds: the path changes a few times a second.
    rig.log.hooks.resumeCheck = [&] {
        rig.m.advance(50);
        return 0;
    };
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    EXPECT_EQ(rig.tree.count(), 63);
    ASSERT_FALSE(counting.paths.empty());
    EXPECT_EQ(counting.paths[0], "C:\\");
    EXPECT_GE(counting.paths.size(), 10u);
    EXPECT_LE(counting.paths.size(), 16u);
    // With the clock standing still, the first path stays.
    counting.paths.clear();
    rig.log.hooks.resumeCheck = [] { return 0; };
    ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
    EXPECT_EQ(counting.paths, std::vector<std::string>{"C:\\"});
}

// With a delay, a quick scan shows no box and waits for no animation; a
// slow one brings the box up once the delay has passed, showing what the
// scan is at.
TEST(ScanBox, ABoxOnlyForAScanThatTakesItsTime) {
    for (int stepMs : {0, 200}) {
        BoxRig rig;
        rig.s[kv::kGrowPopups] = 1;
        rig.view.delayMs = 500;
        fs::create_directories(rig.dir / "alpha/gamma");
        fs::create_directories(rig.dir / "delta");
        fs::create_directories(rig.dir / "omega");
        rig.log.hooks.resumeCheck = [&rig, stepMs] {
            rig.shots.push_back(rig.m.screen());
            rig.m.advance(stepMs);
            return 0;
        };
        const std::vector<std::string> before = rig.m.screen();
        const uint64_t slept = rig.m.sleptMs();
        ASSERT_EQ(rig.log.rebuildDrive('C'), 0);
        ASSERT_EQ(rig.shots.size(), 6u);
        EXPECT_EQ(rig.m.screen(), before);
        if (stepMs == 0) {
            for (const auto& shot : rig.shots) EXPECT_FALSE(BoxRig::has(shot, "Growing Tree"));
            EXPECT_EQ(rig.m.sleptMs(), slept);   // no box grew or shrank
        } else {
            // 0, 200 and 400 ms in: no box yet; from 600 ms on the box.
            for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(BoxRig::has(rig.shots[k], "Growing Tree")) << k;
            for (size_t k = 4; k < 6; ++k) {
                EXPECT_TRUE(BoxRig::has(rig.shots[k], "Growing Tree")) << k;
                EXPECT_TRUE(BoxRig::has(rig.shots[k], "Please wait...")) << k;
                EXPECT_TRUE(BoxRig::has(rig.shots[k], "Tap [Esc] to interrupt")) << k;
            }
            EXPECT_GT(rig.m.sleptMs(), slept);   // the box the user saw grew
        }
    }
}

TEST(ScanBox, MessagesGoThroughTheDialogs) {
    BoxRig rig;
    kv::Keyboard keyboard(rig.m, rig.s, rig.screen);
    keyboard.init();
    kv::Dialogs dialogs(rig.screen, keyboard, rig.s, rig.crit);
    kv::DirTree small(2);
    kv::connectDialogs(dialogs, small, rig.log);
    small.reset('C');
    ASSERT_GT(small.insertChild(0, kv::recordNameFromDotted("A"), 0), 0);
    rig.m.pushWait(500);
    rig.m.pushKey(0x1C0D);
    EXPECT_EQ(small.insertChild(0, kv::recordNameFromDotted("B"), 0), -1);
    EXPECT_EQ(rig.m.pendingEvents(), 0u);   // the box took the key
}
