// Runs the real kvt in a pseudo-terminal with a stand-in for kv: a shell
// script that records how it was started and plays KARNOVA's part in the
// shared memory (keys typed for DOS, a hand-off).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/launcher.h"
#include "platform/launcher_shm.h"
#include "support/pty_job.h"
#include "support/pty_run.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text, bool executable = false) {
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

const char* kFakeKv = R"SH(#!/bin/sh
# Stands in for kv: records its start, then does what the test prepared.
dir=$(dirname "$0")
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo $n > "$dir/count"
echo "run $n:$(printf ' %s' "$@")" >> "$dir/args"
echo "$KARNOVA_DRIVES" > "$dir/drives$n"
shm=/proc/$$/fd/$1
dd if="$shm" bs=1 skip=$(($2 + 1439)) count=70 2>/dev/null | tr -d '\000' > "$dir/path$n"
if [ -f "$dir/batch$n" ]; then cp "$dir/batch$n" "$KARNOVA_HOME/kvrun.bat"; fi
if [ -f "$dir/state$n" ]; then dd if="$dir/state$n" of="$shm" conv=notrunc 2>/dev/null; fi
if [ -f "$dir/handoff$n" ]; then dd if="$dir/handoff$n" of="$shm" bs=1 seek=$(($2 + 1311)) conv=notrunc 2>/dev/null; fi
if [ -f "$dir/die$n" ]; then stty raw -echo; printf '\033[?1049h\033[?25l\033[?1002h'; kill -KILL $$; fi
exit 0
)SH";

struct KvtRun : ::testing::Test {
    fs::path root, fake, home, work;
    void SetUp() override {
        char tmpl[] = "/tmp/kvtrunXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fake = root / "fake";
        home = root / "home";  // made by kvt on its first start
        work = root / "work";
        fs::create_directories(fake);
        fs::create_directories(work / "sub");
        spit(fake / "kv", kFakeKv, true);
    }
    void TearDown() override { fs::remove_all(root); }
};

// KARNOVA ends with KVRUN typed for DOS: kvt runs the batch file (a repeat
// loop through the key prompt), whose KVT line starts KARNOVA again; that
// run hands off a program with the "always wait" mode; the third run ends.
TEST_F(KvtRun, BatchFileHandOffAndRestarts) {
    const std::string drives = "D: " + work.string();
    const std::string fullMap = drives + ";C: " + home.string();

    // What kv leaves in the platform area after typing KVRUN: the current
    // directory is KARNOVA's configuration directory, C:\.
    {
        fs::create_directories(home);
        kv::LauncherMachine m;
        m.mount(kvp::parseDriveMap(fullMap));
        std::vector<uint8_t> area(kvp::kLauncherShmSize, 0);
        m.attachSharedArea(area.data());
        ASSERT_EQ(m.selectDrive(2), 0);
        for (char c : std::string("KVRUN")) m.stuffKey(uint16_t(static_cast<unsigned char>(c)));
        m.stuffKey(0x1C0D);
        m.saveDosState();
        spit(fake / "state1", std::string(area.begin(), area.begin() + kvp::kPlatformAreaSize));
        fs::remove_all(home);
    }
    spit(fake / "batch1",
         "@echo off\r\n:kv1\r\ncls\r\nD:\r\ncd \\SUB\r\n:kv2\r\necho run >> ../log.txt\r\n"
         "C:\\ASKKV.EXE \"Repeat execution? (N/Y)\",\"ny\"\r\nif errorlevel 2 goto kv2\r\nC:\\KVT\r\n");
    // The hand-off of run 2: D:\SHOW.SH with " hello", run mode 2.
    spit(work / "show.sh", "#!/bin/sh\necho \"shown $*\" in \"$(pwd)\"\nexit 3\n", true);
    {
        std::string h(0x5E6 - 0x51F, '\0');
        const std::string args = " hello";
        h[0] = char(args.size());
        h.replace(1, args.size(), args);
        h[1 + args.size()] = '\r';
        const std::string prog = "D:\\SHOW.SH";
        h.replace(0x59F - 0x51F, prog.size(), prog);
        h[0x5E5 - 0x51F] = 2;
        spit(fake / "handoff2", h);
    }

    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", drives}, {"KARNOVA_KV", (fake / "kv").string()}},
        {{"(N/Y)", "y"}, {"(N/Y)", "n"}, {"return to KARNOVA", " "}}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // Three runs of kv: the first with the start-up target (kvt's current
    // directory), the others as restarts; each with the block's address.
    std::string args = slurp(fake / "args");
    EXPECT_NE(args.find("run 1:"), std::string::npos);
    std::istringstream lines(args);
    std::string l1, l2, l3, l4;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    EXPECT_FALSE(std::getline(lines, l4)) << args;
    auto rest = [](const std::string& l) {
        // Drops "run N: <fd>" and keeps the offset and the user arguments.
        size_t p = l.find(':');
        std::istringstream s(l.substr(p + 1));
        std::string fd, out, w;
        s >> fd;
        while (s >> w) out += (out.empty() ? "" : " ") + w;
        return out;
    };
    const std::string off = std::to_string(kvp::kLauncherBlockOffset);
    EXPECT_EQ(rest(l1), off + " D:\\");
    EXPECT_EQ(rest(l2), off);
    EXPECT_EQ(rest(l3), off);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(slurp(fake / ("path" + std::to_string(n))), "C:\\KV.EXE") << n;
        EXPECT_EQ(slurp(fake / ("drives" + std::to_string(n))), fullMap + "\n") << n;
    }

    // The batch ran its command twice (Y, then N), in D:\SUB.
    EXPECT_EQ(slurp(work / "log.txt"), "run\nrun\n");
    // The handed-off program ran in the current directory and, in mode 2,
    // kvt waited for a key before KARNOVA came back.
    EXPECT_NE(r.output.find("shown hello in " + (work / "sub").string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Press any key to return to KARNOVA"), std::string::npos) << r.output;

    // The home directory was made with its program entries.
    EXPECT_EQ(fs::canonical(home / "askkv.exe"), fs::canonical(fs::path(KV_BIN_DIR) / "askkv"));
    EXPECT_EQ(fs::canonical(home / "kvt"), fs::canonical(fs::path(KV_BIN_DIR) / "kvt"));
    EXPECT_NE(slurp(home / "karedit.exe").find("VISUAL"), std::string::npos);
    EXPECT_TRUE((fs::status(home / "karedit.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// Without keys and without a hand-off kvt ends after one run of kv.
TEST_F(KvtRun, EndsWhenKvLeavesNothingToDo) {
    fs::create_directories(home);
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt", "/D=2000", "*.TXT", (work / "sub").string()},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string args = slurp(fake / "args");
    EXPECT_NE(args.find(" /D=2000 *.TXT C:\\WORK\\SUB\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("run 2"), std::string::npos) << args;
    // Home lies on C: already: the map goes on unchanged, and kv's path is
    // in the home directory's DOS form.
    EXPECT_EQ(slurp(fake / "drives1"), "C: " + root.string() + "\n");
    EXPECT_EQ(slurp(fake / "path1"), "C:\\HOME\\KV.EXE");
}

// Without a controlling terminal there is nothing to draw on: kvt says so
// and ends instead of waiting for keys that can never come.
TEST_F(KvtRun, EndsAtOnceWithoutATerminal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        setenv("KARNOVA_HOME", home.c_str(), 1);
        setenv("KARNOVA_DRIVES", ("C: " + root.string()).c_str(), 1);
        setenv("KARNOVA_KV", (fake / "kv").c_str(), 1);
        std::string kvt = std::string(KV_BIN_DIR) + "/kvt";
        execl(kvt.c_str(), kvt.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("needs a terminal"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started";
}

// A kv killed in the middle of its screen leaves the terminal in its modes
// (raw input, alternate screen, mouse reports):
// kvt gives the normal screen back, says how KARNOVA ended, and does not
// start it again.
TEST_F(KvtRun, AKilledKarnovaEndsTheLauncherWithTheTerminalRestored) {
    fs::create_directories(home);
    spit(fake / "die1", "");
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 137) << r.output;
    // The terminal's line modes are back: the message's line end comes out
    // as CR LF again.
    size_t message = r.output.find("KARNOVA ended with exit code 137\r\n");
    ASSERT_NE(message, std::string::npos) << r.output;
    size_t entered = r.output.find("\x1b[?1049h");
    for (const char* back : {"\x1b[?1049l", "\x1b[?25h", "\x1b[?1002l"}) {
        size_t at = r.output.find(back, entered);
        EXPECT_TRUE(at != std::string::npos && at < message) << back;
    }
    EXPECT_EQ(slurp(fake / "count"), "1\n");
}

// A drive map line that cannot be read is named, and KARNOVA does not start
// without the drive the user meant to have.
TEST_F(KvtRun, AnUnreadableDriveMapLineEndsTheStart) {
    struct Case {
        std::string map, says;
    } cases[] = {
        {"C: " + root.string() + ";D: /tmp rw", "unknown option rw"},
        {"C: " + root.string() + ";bogus line", "no drive or port"},
        {"C: " + root.string() + ";E:", "no host path"},
    };
    for (const Case& c : cases) {
        fs::create_directories(home);
        kvtest::PtyResult r = kvtest::runInPty(
            {std::string(KV_BIN_DIR) + "/kvt"},
            {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", c.map}, {"KARNOVA_KV", (fake / "kv").string()}},
            {}, work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 2) << c.map << r.output;
        EXPECT_NE(r.output.find("KARNOVA_DRIVES: " + c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started with " << c.map;
    }
    // The same from the drives file names the file.
    spit(home / "drives", "C: " + root.string() + "\nQ /tmp\n");
    kvtest::PtyResult r = kvtest::runInPty({std::string(KV_BIN_DIR) + "/kvt"},
                                           {{"KARNOVA_HOME", home.string()}, {"KARNOVA_KV", (fake / "kv").string()}},
                                           {}, work.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find((home / "drives").string() + ": no drive or port: Q /tmp"), std::string::npos) << r.output;
}

// A directory that no drive covers is refused before KARNOVA starts.
TEST_F(KvtRun, ADirectoryOnNoDriveEndsTheStart) {
    fs::create_directories(home);
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt", (work / "sub").string()},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + home.string()},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("is on no KARNOVA drive"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started";
}

TEST_F(KvtRun, RunModesDecideTheWait) {
    struct Case {
        int mode, exit;
        bool waits;
    } cases[] = {{0, 3, false}, {1, 0, false}, {1, 3, true}, {2, 0, true}};
    for (const Case& c : cases) {
        fs::remove(fake / "count");
        fs::remove(fake / "args");
        spit(work / "prog.sh", "#!/bin/sh\necho ran-prog\nexit " + std::to_string(c.exit) + "\n", true);
        std::string h(0x5E6 - 0x51F, '\0');
        h[0] = 0;  // no arguments
        h.replace(0x59F - 0x51F, 10, "C:\\PROG.SH");
        h[0x5E5 - 0x51F] = char(c.mode);
        spit(fake / "handoff1", h);
        kvtest::PtyResult r = kvtest::runInPty(
            {std::string(KV_BIN_DIR) + "/kvt"},
            {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + work.string()},
             {"KARNOVA_KV", (fake / "kv").string()}},
            {{"return to KARNOVA", "x"}}, work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("ran-prog"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("return to KARNOVA") != std::string::npos, c.waits)
            << "mode " << c.mode << " exit " << c.exit << r.output;
        EXPECT_NE(slurp(fake / "args").find("run 2"), std::string::npos);  // KARNOVA came back
    }
}

// The empty command hands off the shell: its screen says how to come back,
// since KARNOVA's own screen is gone once it has ended.
TEST_F(KvtRun, ShellHandOffTellsHowToReturn) {
    spit(work / "shell.sh", "#!/bin/sh\necho \"shell-args:$#\"\nexit 0\n", true);
    std::string h(0x5E6 - 0x51F, '\0');
    h[0] = 0;
    h.replace(0x59F - 0x51F, 15, "C:\\COMMAND.COM");
    h[0x5E5 - 0x51F] = 0;
    spit(fake / "handoff1", h);
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + work.string()},
         {"KARNOVA_KV", (fake / "kv").string()}, {"SHELL", (work / "shell.sh").string()}},
        {}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t notice = r.output.find("Type  exit  to return to KARNOVA");
    size_t shell = r.output.find("shell-args:0");
    ASSERT_NE(notice, std::string::npos) << r.output;
    ASSERT_NE(shell, std::string::npos) << r.output;
    EXPECT_LT(notice, shell);
    EXPECT_NE(slurp(fake / "args").find("run 2"), std::string::npos);  // KARNOVA came back
}

// Installed as bin/kvt with share/karnova beside it: the first start fills
// the new home directory from there, a later start keeps the user's files.
TEST_F(KvtRun, FirstStartCopiesTheDataFiles) {
    fs::path inst = root / "inst";
    fs::create_directories(inst / "bin");
    fs::create_directories(inst / "share" / "karnova" / "menus");
    fs::copy_file(fs::path(KV_BIN_DIR) / "kvt", inst / "bin" / "kvt");
    fs::copy_file(fs::path(KV_BIN_DIR) / "askkv", inst / "bin" / "askkv");
    spit(inst / "share" / "karnova" / "KARNOVA.HLP", "help");
    spit(inst / "share" / "karnova" / "menus" / "MENU.KVU", "menu");
    const std::vector<std::pair<std::string, std::string>> env{
        {"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
        {"KARNOVA_KV", (fake / "kv").string()}};

    kvtest::PtyResult r = kvtest::runInPty({(inst / "bin" / "kvt").string()}, env, {}, work.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(slurp(home / "KARNOVA.HLP"), "help");
    EXPECT_EQ(slurp(home / "menus" / "MENU.KVU"), "menu");
    EXPECT_EQ(fs::canonical(home / "askkv.exe"), fs::canonical(inst / "bin" / "askkv"));

    spit(home / "KARNOVA.HLP", "mine");
    fs::remove(home / "menus" / "MENU.KVU");
    r = kvtest::runInPty({(inst / "bin" / "kvt").string()}, env, {}, work.string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(slurp(home / "KARNOVA.HLP"), "mine");
    EXPECT_FALSE(fs::exists(home / "menus" / "MENU.KVU"));
}

// The launcher ended from outside, by each of the signals a user or the
// system sends: KARNOVA does not stay behind holding the terminal. It ends
// through its Ctrl-Break path, which gives the terminal back as it was
// (modes, normal screen); SIGTERM and SIGHUP reach it through the launcher,
// which waits for it and then ends by the same signal.
TEST_F(KvtRun, KarnovaEndsWithItsLauncherHoweverTheLauncherEnds) {
    const std::string kv = std::string(KV_BIN_DIR) + "/kv";
    if (!fs::exists(kv)) GTEST_SKIP() << "kv is not built";
    fs::create_directories(home);
    for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        kvtest::PtyJob job({std::string(KV_BIN_DIR) + "/kvt"},
                           {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
                            {"TERM", "xterm-256color"}, {"KARNOVA_KV", kv}},
                           work.string());
        ASSERT_TRUE(job.started());
        // (The start-up queries go unanswered: an answer that came after
        // their time would be taken as keys.)
        ASSERT_TRUE(job.waitFor("KARNOVA")) << job.output;
        std::vector<pid_t> kids = kvtest::childrenOf(job.job());
        ASSERT_EQ(kids.size(), 1u);
        const pid_t kvPid = kids[0];
        const size_t before = job.output.size();

        kill(job.job(), sig);
        for (int i = 0; i < 500 && kvtest::processRuns(kvPid); ++i) job.pump(20);
        EXPECT_FALSE(kvtest::processRuns(kvPid)) << "kv still runs";
        if (kvtest::processRuns(kvPid)) kill(kvPid, SIGKILL);
        int status = job.waitJob();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(job.modesAsBefore());
        EXPECT_TRUE(job.waitFor("\x1b[?1049l", 5, before)) << "the normal screen is back";
    }
}

// The real KARNOVA with FIFOs as its settings, video modes and printer
// set-up: the files count as missing and the screen comes up.
TEST_F(KvtRun, KarnovaStartsWithFifosAsItsOwnFiles) {
    const std::string kv = std::string(KV_BIN_DIR) + "/kv";
    if (!fs::exists(kv)) GTEST_SKIP() << "kv is not built";
    fs::create_directories(home);
    for (const char* f : {"karnova.cfg", "video.kar", "karnova.pfg"})
        ASSERT_EQ(mkfifo((home / f).c_str(), 0644), 0) << f;
    kvtest::PtyJob job({std::string(KV_BIN_DIR) + "/kvt"},
                       {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
                        {"TERM", "xterm-256color"}, {"KARNOVA_KV", kv}},
                       work.string());
    ASSERT_TRUE(job.started());
    EXPECT_TRUE(job.waitFor("KARNOVA")) << job.output;
    kill(job.job(), SIGTERM);
    int status = job.waitJob();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(KvProgram, EndsAtOnceWithoutALauncherBlock) {
    const std::string kv = std::string(KV_BIN_DIR) + "/kv";
    if (!fs::exists(kv)) GTEST_SKIP() << "kv is not built";
    kvtest::PtyResult r = kvtest::runInPty({kv, "0", "0"}, {}, {});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
