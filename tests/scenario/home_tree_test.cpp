// Start-up in a tree the size of a home directory: 20,000 directories and a
// directory of 200,000 files, on a host drive, made of empty files so that
// it is quick to build; one fixture serves all three start-ups.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "scenario.h"

namespace {

constexpr int kTopDirs = 100, kSubDirs = 199;   // 100 + 100 x 199 = 20,000
constexpr int kBigFiles = 200000;

class HomeTree : public kvtest::Scenario {
protected:
    HomeTree() {
        char name[64];
        dir.mkdir("TREE");
        for (int t = 0; t < kTopDirs; ++t) {
            std::snprintf(name, sizeof name, "TREE/D%03d", t);
            dir.mkdir(name);
            for (int s = 0; s < kSubDirs; ++s) {
                std::snprintf(name, sizeof name, "TREE/D%03d/S%03d", t, s);
                dir.mkdir(name);
            }
        }
        dir.mkdir("BIG");
        const std::string big = dir.path() + "/BIG/";
        for (int f = 0; f < kBigFiles; ++f) {
            std::snprintf(name, sizeof name, "F%06d.DAT", f);
            int fd = ::open((big + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
        // A restart: no title box waits for a key.
        m.launcherBlock()[kv::block::kVideoMode] = 1;
    }

    // Every directory of the drive: the root, KARNOVA, WORK, TREE, its
    // 20,000 and BIG.
    static constexpr int kAllDirs = 1 + 3 + kTopDirs * (1 + kSubDirs) + 1;

    bool anyBox() const {
        for (const char* text : {"Can't show all", "Growing Tree", "Updating Tree", "Insufficient memory"})
            if (onScreen(text)) return true;
        return false;
    }
};

TEST_F(HomeTree, StartUpShowsTheWholeTreeAndAllFilesWithNoSwitchAndNoBox) {
    // In the tree: every directory is in the tree, the list is complete.
    // The first stored tree of C: asks for its note: Esc gives none (once
    // the scan is over).
    m.pushWait(100);
    m.pushKey(kv::kKeyEsc);
    start("C:\\TREE\\D042");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->tree.count(), kAllDirs);
    EXPECT_LT(app->tree.indexOfPath("C:\\TREE\\D099\\S198"), app->tree.count());
    EXPECT_EQ(files().count(), 1 + kSubDirs);   // ".." and S000..S198
    EXPECT_FALSE(anyBox()) << m.screenText();
    EXPECT_TRUE(onScreen("S000")) << m.screenText();

    // The directory of 200,000 files with the capacity that holds it.
    app.reset();
    start("C:\\BIG", {"/F=200001"});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->tree.count(), kAllDirs);
    EXPECT_EQ(files().count(), 1 + kBigFiles);
    EXPECT_FALSE(anyBox()) << m.screenText();
    EXPECT_TRUE(onScreen("F000000")) << m.screenText();

    // Without the switch the default Files capacity (100,000) is too small
    // for it, and says so.
    app.reset();
    start("C:\\BIG");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->tree.count(), kAllDirs);
    EXPECT_EQ(files().count(), 100000);
    EXPECT_TRUE(onScreen("Can't show all files - restart")) << m.screenText();
}

}  // namespace
