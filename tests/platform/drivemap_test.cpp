// Where KARNOVA's home and the default drive come from when the environment
// says little: HOME, else the user's password entry; never the root of the
// file system.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "support/scoped_env.h"

namespace {

using kvtest::ScopedEnv;

// Asks the password database for the home of the real user id, independently of HOME, as the
// reference for the tests. An empty string stands for no entry or no directory in it.
std::string passwdHome() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

TEST(UserHome, HomeElseThePasswordEntry) {
    const std::string pw = passwdHome();
    if (pw.empty() || pw[0] != '/') GTEST_SKIP() << "no home in the password entry";
    struct Case {
        std::optional<std::string> home;
        std::string want;
    } cases[] = {
        {"/srv/someone", "/srv/someone"},
        {std::nullopt, pw},
        {"", pw},
        {"relative/dir", pw},  // only an absolute HOME is a home
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts from the outer value of HOME.
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(kvp::userHomeDir(), c.want) << c.home.value_or("(unset)");
    }
}

TEST(UserHome, KarnovaHomeWithoutHome) {
    const std::string pw = passwdHome();
    if (pw.empty() || pw[0] != '/') GTEST_SKIP() << "no home in the password entry";
    // KARNOVA_HOME would be taken as it is and XDG_CONFIG_HOME would replace .config under the
    // home, so both have to be absent to reach the password entry.
    ScopedEnv home("HOME", std::nullopt), kh("KARNOVA_HOME", std::nullopt), xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(kvp::karnovaHomeDir(), pw + "/.config/karnova");
    {
        ScopedEnv rel("XDG_CONFIG_HOME", "cfg");  // relative: not taken
        EXPECT_EQ(kvp::karnovaHomeDir(), pw + "/.config/karnova");
    }
    ScopedEnv abs("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(kvp::karnovaHomeDir(), "/srv/cfg/karnova");
}

TEST(UserHome, DefaultDriveAndTildeWithoutHome) {
    const std::string pw = passwdHome();
    if (pw.empty() || pw[0] != '/') GTEST_SKIP() << "no home in the password entry";
    // A KARNOVA_HOME that does not exist keeps a real drives file of the user out of the test, so
    // the map falls back to its default, C: on the home directory.
    ScopedEnv home("HOME", std::nullopt), kh("KARNOVA_HOME", "/nonexistent/karnova"),
        drives("KARNOVA_DRIVES", std::nullopt);
    std::vector<kvp::DriveMapLine> map = kvp::loadDriveMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].drive, 2);
    EXPECT_EQ(map[0].path, pw);
    map = kvp::parseDriveMap("D: ~/work");
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].path, pw + "/work");
}

}  // namespace
