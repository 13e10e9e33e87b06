// Starts the real launcher in tmux, as a user would in a terminal, and reads
// the screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Returns standard output only. The exit status is dropped and a failed popen gives an empty
// string, so a tmux failure shows up as text missing from the screen.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and opens it
// again, so a'b becomes 'a'\''b'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class KvtInTmux : public ::testing::Test {
protected:
    kvtest::TempDir tmp;
    // Initialized from tmp, so it must stay declared after it.
    fs::path root = tmp.path();
    std::string socket;

    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        fs::create_directories(root / "home");
        fs::create_directories(root / "disk" / "work" / "sub");
        std::ofstream(root / "disk" / "work" / "readme.txt") << "hello\n";
        std::ofstream(root / "disk" / "work" / "Long File Name.text") << "x\n";
        // The process id gives each test process a tmux server of its own, so kill-server in
        // TearDown leaves other sessions alone. The name stays empty when SetUp skips, and
        // TearDown then has nothing to kill.
        socket = "kvsmoke" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!socket.empty()) run("tmux -L " + socket + " kill-server 2>/dev/null");
    }
    void startKvt(const std::string& args = "") {
        std::string env = "KARNOVA_HOME=" + quote((root / "home").string()) + " KARNOVA_DRIVES=" +
                          quote("C: " + (root / "disk").string()) + " TERM=xterm-256color";
        // The echo prints the exit status the tests look for, and the sleep keeps the pane open so
        // it can still be captured. The whole command is quoted once more below, so $? is expanded
        // by the shell in the pane and not by the one popen starts.
        std::string inner = "cd " + quote((root / "disk" / "work").string()) + " && " + env + " " +
                            quote(std::string(KV_BIN_DIR) + "/kvt") + " " + args + "; echo KVT-ENDED $?; sleep 60";
        run("tmux -L " + socket + " new-session -d -x 80 -y 25 -s kv " + quote(inner));
    }
    std::string screen() { return run("tmux -L " + socket + " capture-pane -p -t kv"); }
    void keys(const std::string& k) { run("tmux -L " + socket + " send-keys -t kv " + k); }
    // Waits until text shows (at most ten seconds).
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

}  // namespace

TEST_F(KvtInTmux, StartsBrowsesAndExits) {
    startKvt();
    ASSERT_TRUE(waitFor("KARNOVA v3.20")) << screen();
    EXPECT_TRUE(waitFor("Current Path>C:\\WORK")) << screen();
    EXPECT_NE(screen().find("Attrib  Copy  DirTree"), std::string::npos);
    // The name is padded to eight columns: README and two blanks before the dot.
    EXPECT_NE(screen().find("README  .TXT"), std::string::npos) << screen();
    EXPECT_NE(screen().find("LONG"), std::string::npos) << screen();   // an alias of the long name
    keys("Down");
    ASSERT_TRUE(waitFor("Files:")) << screen();
    // Into SUB and back.
    keys("Home");   // <PARENT>, then SUB: directories come first
    keys("Down");
    keys("C-Right");
    EXPECT_TRUE(waitFor("Current Path>C:\\WORK\\SUB")) << screen();
    keys("Escape");
    ASSERT_TRUE(waitFor("Exit To Where?")) << screen();   // we are no longer where we started
    keys("c");
    EXPECT_TRUE(waitFor("KVT-ENDED 0")) << screen();
}

// A sparse file past 4 GiB given as the start-up target opens in the
// viewer; End shows its last bytes and Home its first, at once.
TEST_F(KvtInTmux, ViewsAFileLargerThanFourGigabytesToItsEnd) {
    const fs::path big = root / "disk" / "work" / "big.dat";
    // 4294979641 bytes, or 100003039 in hex, so an offset cut to 32 bits would land near the start
    // of the file.
    const uintmax_t size = (uintmax_t(1) << 32) + 12345;
    {
        std::ofstream(big) << "first line of the big file\n";
        fs::resize_file(big, size);
        // Opening for both in and out keeps the contents. The text is 18 bytes long, so written at
        // size - 18 it ends exactly at the end of the file and doesn't change its size.
        std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(size - 18));
        f << "\nTHE LAST LINE ZZ\n";
    }
    startKvt(quote(big.string()));
    ASSERT_TRUE(waitFor("Viewing BIG.DAT")) << screen();
    EXPECT_TRUE(waitFor("first line of the big file")) << screen();
    keys("End");
    EXPECT_TRUE(waitFor("THE LAST LINE ZZ")) << screen();
    EXPECT_TRUE(waitFor("4,294,9")) << screen();
    keys("Home");
    EXPECT_TRUE(waitFor("first line of the big file")) << screen();
    keys("h");
    keys("End");
    // The last byte is at 100003038, and with 16 bytes to a row its row starts at 100003030.
    EXPECT_TRUE(waitFor("100003030")) << screen();   // nine hex digits: the last row
    keys("Escape");
    EXPECT_TRUE(waitFor("Current Path>C:\\WORK")) << screen();
    fs::remove(big);
}
