// Save settings (F9) through the whole program when KARNOVA.CFG is a
// symbolic link: a good link has its target replaced and stays a link; a
// link that leads nowhere is never deleted or replaced by a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/keys.h"
#include "scenario/scenario.h"
#include "settings/config_file.h"

namespace {

struct SaveThroughLink : kvtest::Scenario {
    std::string at(const std::string& rel) const { return dir.path() + "/" + rel; }
    std::string linkOf(const std::string& rel) const {
        char buf[4096];
        ssize_t n = readlink(at(rel).c_str(), buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, size_t(n));
    }
    void pressF9() {
        m.pushKey(kv::kKeyDown);   // closes the title box
        m.pushKey(kv::kKeyF9);
        start();
        ASSERT_FALSE(exited);
    }
};

TEST_F(SaveThroughLink, AGoodLinkHasItsTargetReplacedAndStays) {
    kv::Settings w;
    w.setDefaults();
    w[kv::kFileColumns] = 3;
    dir.write("DOTS/karnova.cfg", kv::formatConfiguration(w));
    ASSERT_EQ(symlink("../DOTS/karnova.cfg", at("KARNOVA/KARNOVA.CFG").c_str()), 0);
    pressF9();
    EXPECT_EQ(linkOf("KARNOVA/KARNOVA.CFG"), "../DOTS/karnova.cfg");
    kv::Settings back;
    back.setDefaults();
    const std::string saved = dir.read("DOTS/karnova.cfg");
    kv::parseConfiguration(saved, back);
    EXPECT_EQ(back[kv::kFileColumns], 3);   // read at start-up and written back
    EXPECT_EQ(saved, kv::formatConfiguration(app->settings));
}

TEST_F(SaveThroughLink, ALinkThatLeadsNowhereIsLeftAsItIs) {
    for (const char* link : {"../DOTS/missing.cfg", "KARNOVA.CFG"}) {
        SCOPED_TRACE(link);
        unlink(at("KARNOVA/KARNOVA.CFG").c_str());
        ASSERT_EQ(symlink(link, at("KARNOVA/KARNOVA.CFG").c_str()), 0);
        app.reset();
        pressF9();
        EXPECT_EQ(linkOf("KARNOVA/KARNOVA.CFG"), link);
        EXPECT_FALSE(dir.exists("DOTS/missing.cfg"));
        // Nothing else was left in the home directory either (the stored
        // tree of C: belongs there).
        for (const auto& e : std::filesystem::directory_iterator(at("KARNOVA")))
            if (e.path().filename() != "kvmap.c") {
                EXPECT_EQ(e.path().filename(), "KARNOVA.CFG");
            }
        // The failure shows no message; the program goes on.
        EXPECT_TRUE(onScreen("Current Path>C:\\WORK")) << m.screenText();
    }
}

// Box columns less than 43 apart are taken as 20 and 63 by the settings
// table itself, so the next save writes those back, not the bad pair.
TEST_F(SaveThroughLink, NarrowBoxColumnsAreSavedBackAsTheBuiltInOnes) {
    kv::Settings w;
    w.setDefaults();
    w[kv::kBoxLeft] = 10;
    w[kv::kBoxRight] = 40;
    dir.write("KARNOVA/KARNOVA.CFG", kv::formatConfiguration(w));
    pressF9();
    EXPECT_EQ(app->settings[kv::kBoxLeft], 20);
    EXPECT_EQ(app->settings[kv::kBoxRight], 63);
    // The tokens of line 1 as written: the reader's own checks would hide
    // a bad pair.
    const std::string saved = dir.read("KARNOVA/KARNOVA.CFG");
    const std::string line1 = saved.substr(0, saved.find('\r'));
    std::vector<std::string> tokens;
    for (size_t p = 0; p < line1.size();) {
        size_t e = line1.find(' ', p);
        if (e == std::string::npos) e = line1.size();
        tokens.push_back(line1.substr(p, e - p));
        p = e + 1;
    }
    ASSERT_GT(tokens.size(), size_t(kv::kBoxRight));
    EXPECT_EQ(tokens[kv::kBoxLeft], "20");
    EXPECT_EQ(tokens[kv::kBoxRight], "63");
}

}  // namespace
