// Runs the real kvt in a pseudo-terminal with a stand-in for kv: a shell
// script that records how it was started and plays KARNOVA's part in the
// shared memory (keys typed for DOS, a hand-off).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/launcher.h"
#include "platform/launcher_shm.h"
#include "support/pty_job.h"
#include "support/pty_run.h"
#include "support/temp_dir.h"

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

// The hand-off fields as kv writes them: the argument text (length byte,
// text, CR), the program path and the run mode.
std::string handoffFields(const std::string& args, const std::string& program, int runMode) {
    namespace block = kvp::block;
    std::string h(size_t(block::kRunMode + 1 - block::kHandOff), '\0');
    h[0] = char(args.size());
    h.replace(1, args.size(), args);
    h[1 + args.size()] = '\r';
    h.replace(size_t(block::kProgramPath - block::kHandOff), program.size(), program);
    h[size_t(block::kRunMode - block::kHandOff)] = char(runMode);
    return h;
}

// Stands in for kv. PATH_AT and HANDOFF_AT are P's offsets of the program
// path and the hand-off fields.
std::string fakeKv() {
    std::string text = R"SH(#!/bin/sh
# Stands in for kv: records its start, then does what the test prepared.
dir=$(dirname "$0")
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo $n > "$dir/count"
echo "run $n:$(printf ' %s' "$@")" >> "$dir/args"
echo "$KARNOVA_DRIVES" > "$dir/drives$n"
shm=/proc/$$/fd/$1
dd if="$shm" bs=1 skip=$(($2 + PATH_AT)) count=PATH_SIZE 2>/dev/null | tr -d '\000' > "$dir/path$n"
if [ -f "$dir/batch$n" ]; then cp "$dir/batch$n" "$KARNOVA_HOME/kvrun.bat"; fi
if [ -f "$dir/state$n" ]; then dd if="$dir/state$n" of="$shm" conv=notrunc 2>/dev/null; fi
if [ -f "$dir/handoff$n" ]; then dd if="$dir/handoff$n" of="$shm" bs=1 seek=$(($2 + HANDOFF_AT)) conv=notrunc 2>/dev/null; fi
if [ -f "$dir/die$n" ]; then stty raw -echo; printf '\033[?1049h\033[?25l\033[?1002h'; kill -KILL $$; fi
exit 0
)SH";
    auto put = [&](const std::string& key, int value) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), std::to_string(value));
    };
    put("PATH_AT", kvp::block::kProgramPath);
    put("PATH_SIZE", kvp::block::kPathSize);
    put("HANDOFF_AT", kvp::block::kHandOff);
    return text;
}

struct KvtRun : ::testing::Test {
    kvtest::TempDir tmp;
    fs::path root = tmp.path(), fake, home, work;
    void SetUp() override {
        fake = root / "fake";
        home = root / "home";  // made by kvt on its first start
        work = root / "work";
        fs::create_directories(fake);
        fs::create_directories(work / "sub");
        spit(fake / "kv", fakeKv(), true);
    }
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
    spit(fake / "handoff2", handoffFields(" hello", "D:\\SHOW.SH", 2));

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

// Started inside a directory deeper than a DOS path can reach, kvt hands
// that directory to KARNOVA all the same (which says why it opens above it)
// instead of leaving it out, which opened the drive's root without a word.
TEST_F(KvtRun, ACurrentDirectoryTooDeepForDosIsStillHandedOver) {
    fs::create_directories(home);
    fs::path deep = work;
    std::string dos = "C:\\WORK";
    for (const char* d : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGGG"}) {
        deep /= d;
        dos += std::string("\\") + d;
    }
    fs::create_directories(deep);
    ASSERT_GT(dos.size(), size_t(kvp::kMaxFullPath));
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, deep.string());
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string args = slurp(fake / "args");
    EXPECT_NE(args.find(" " + dos + "\n"), std::string::npos) << args;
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
        spit(fake / "handoff1", handoffFields("", "C:\\PROG.SH", c.mode));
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

// Ended while it waits raw for the key after a program, kvt gives the
// terminal its line modes back first.
TEST_F(KvtRun, EndedWhileWaitingForAKeyTheLauncherGivesTheTerminalBack) {
    spit(work / "prog.sh", "#!/bin/sh\necho ran-prog\n", true);
    std::string h(0x5E6 - 0x51F, '\0');
    h.replace(0x59F - 0x51F, 10, "C:\\PROG.SH");
    h[0x5E5 - 0x51F] = 2;  // always wait
    spit(fake / "handoff1", h);
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        kvtest::PtyJob job({std::string(KV_BIN_DIR) + "/kvt"},
                           {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + work.string()},
                            {"KARNOVA_KV", (fake / "kv").string()}},
                           work.string());
        ASSERT_TRUE(job.started());
        ASSERT_TRUE(job.waitFor("return to KARNOVA")) << job.output;
        EXPECT_FALSE(job.modesAsBefore()) << "raw while it waits";
        kill(job.job(), sig);
        int status = job.waitJob();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(job.modesAsBefore());
        fs::remove(fake / "count");
    }
}

// The empty command hands off the shell: its screen says how to come back,
// since KARNOVA's own screen is gone once it has ended.
TEST_F(KvtRun, ShellHandOffTellsHowToReturn) {
    spit(work / "shell.sh", "#!/bin/sh\necho \"shell-args:$#\"\nexit 0\n", true);
    spit(fake / "handoff1", handoffFields("", "C:\\COMMAND.COM", 0));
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

// A FIFO (or a device) in place of the drives file is no drive map: kvt
// names it and stops at once, as for a line it cannot read, rather than
// waiting for a writer or starting without the user's drives.
TEST_F(KvtRun, ADriveMapFileThatIsNoFileEndsTheStart) {
    fs::create_directories(home);
    for (bool fifo : {true, false}) {
        fs::remove(home / "drives");
        if (fifo) ASSERT_EQ(mkfifo((home / "drives").c_str(), 0644), 0);
        else fs::create_symlink("/dev/zero", home / "drives");
        kvtest::PtyResult r = kvtest::runInPty(
            {std::string(KV_BIN_DIR) + "/kvt"}, {{"KARNOVA_HOME", home.string()}, {"KARNOVA_KV", (fake / "kv").string()}},
            {}, work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find((home / "drives").string() + ": not a readable file"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started";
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

// Outside text in kvt's messages (drive map lines, paths from the command
// line) shows its control bytes escaped: no escape sequence in a drive map
// or a directory name reaches the terminal.
TEST_F(KvtRun, MessagesShowControlBytesEscaped) {
    fs::create_directories(home);
    // (No ';', blank or '?' in it: those would split the map line or make
    // the argument a file spec.)
    const std::string hostile = "\x1b]2:pwned\x07\x1b[31m\x1b" "c\x9b" "2J";
    const std::string shown = "\\x1B]2:pwned\\x07\\x1B[31m\\x1Bc\\x9B2J";
    auto clean = [&](const std::string& out) {
        return out.find("\x1b]2") == std::string::npos && out.find("\x1b[31m") == std::string::npos &&
               out.find("\x1b" "c") == std::string::npos && out.find('\x9b') == std::string::npos;
    };
    // A rejected line of KARNOVA_DRIVES, and of the drives file.
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string() + ";" + hostile},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, work.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("no drive or port: " + shown), std::string::npos) << r.output;
    EXPECT_TRUE(clean(r.output)) << r.output;
    spit(home / "drives", "C: " + root.string() + "\nD: /tmp " + hostile + "\n");
    r = kvtest::runInPty({std::string(KV_BIN_DIR) + "/kvt"},
                         {{"KARNOVA_HOME", home.string()}, {"KARNOVA_KV", (fake / "kv").string()}}, {}, work.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("unknown option " + shown), std::string::npos) << r.output;
    EXPECT_TRUE(clean(r.output)) << r.output;
    fs::remove(home / "drives");
    // A directory on no drive, named on the command line.
    fs::create_directories(root / "off" / hostile);
    r = kvtest::runInPty({std::string(KV_BIN_DIR) + "/kvt", (root / "off" / hostile).string()},
                         {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + home.string()},
                          {"KARNOVA_KV", (fake / "kv").string()}},
                         {}, work.string());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("/off/" + shown + " is on no KARNOVA drive"), std::string::npos) << r.output;
    EXPECT_TRUE(clean(r.output)) << r.output;
}

// A drive letter the map does not have, as the start-up target, is refused
// before KARNOVA starts, as a directory on no drive is.
TEST_F(KvtRun, AnUnmappedDriveAsTheTargetEndsTheStart) {
    fs::create_directories(home);
    for (const char* target : {"Z:\\", "q:\\WORK"}) {
        kvtest::PtyResult r = kvtest::runInPty(
            {std::string(KV_BIN_DIR) + "/kvt", target},
            {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
             {"KARNOVA_KV", (fake / "kv").string()}},
            {}, work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 2) << r.output;
        const char letter = char(std::toupper(static_cast<unsigned char>(target[0])));
        EXPECT_NE(r.output.find(std::string(target) + " is on no KARNOVA drive (" + letter + ": is not mapped)"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started with " << target;
    }
    // A mapped letter passes as it is.
    kvtest::PtyResult r = kvtest::runInPty(
        {std::string(KV_BIN_DIR) + "/kvt", "c:\\WORK"},
        {{"KARNOVA_HOME", home.string()}, {"KARNOVA_DRIVES", "C: " + root.string()},
         {"KARNOVA_KV", (fake / "kv").string()}},
        {}, work.string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(slurp(fake / "args").find(" c:\\WORK\n"), std::string::npos) << slurp(fake / "args");
}

// Names in a directory, sorted.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Started with an empty environment (no HOME), kvt takes the user's home
// from the password entry for the default C:, never the root of the file
// system, and creates nothing outside KARNOVA's home directory.
TEST_F(KvtRun, AnEmptyEnvironmentTakesTheHomeFromThePasswordEntry) {
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') GTEST_SKIP() << "no home in the password entry";
    const std::string pwHome = pw->pw_dir;
    const std::string kvt = std::string(KV_BIN_DIR) + "/kvt";
    const std::vector<std::string> slash = entries("/");
    struct Case {
        std::string where;   // KARNOVA_HOME=... or XDG_CONFIG_HOME=...
        fs::path madeHome;   // the home directory it makes
    } cases[] = {
        {"KARNOVA_HOME=" + home.string(), home},
        {"XDG_CONFIG_HOME=" + (root / "xdg").string(), root / "xdg" / "karnova"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fs::remove(fake / "count");
        const std::vector<std::string> rootBefore = entries(root);
        kvtest::PtyResult r = kvtest::runInPty(
            {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", c.where, "KARNOVA_KV=" + (fake / "kv").string(), kvt}, {}, {},
            work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::string map = slurp(fake / "drives1");
        EXPECT_EQ(map.rfind("C: " + pwHome + ";", 0), 0u) << map;
        EXPECT_TRUE(fs::is_directory(c.madeHome));
        // Nothing new but the home directory (and what the stand-in for kv
        // writes into its own folder).
        std::vector<std::string> rootAfter = entries(root);
        std::vector<std::string> want = rootBefore;
        std::string top = fs::relative(c.madeHome, root).begin()->string();
        if (std::find(want.begin(), want.end(), top) == want.end()) want.push_back(top);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rootAfter, want);
        EXPECT_EQ(entries(work), (std::vector<std::string>{"sub"}));
        EXPECT_EQ(entries("/"), slash);
    }
}

// The real KARNOVA started from an empty environment, up to its screen and
// ended: nothing new outside its home directory, neither where it was
// started nor in the user's home that is its C: drive, nor in /.
TEST_F(KvtRun, KarnovaFromAnEmptyEnvironmentCreatesNothingOutsideItsHome) {
    const std::string kv = std::string(KV_BIN_DIR) + "/kv";
    if (!fs::exists(kv)) GTEST_SKIP() << "kv is not built";
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || !fs::is_directory(pw->pw_dir)) GTEST_SKIP() << "no home directory";
    const fs::path pwHome = pw->pw_dir;
    const std::vector<std::string> slash = entries("/"), user = entries(pwHome), rootBefore = entries(root);
    kvtest::PtyJob job({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TERM=xterm-256color",
                        "KARNOVA_HOME=" + home.string(), "KARNOVA_KV=" + kv, std::string(KV_BIN_DIR) + "/kvt"},
                       {}, work.string());
    ASSERT_TRUE(job.started());
    ASSERT_TRUE(job.waitFor("KARNOVA")) << job.output;
    kill(job.job(), SIGTERM);
    int status = job.waitJob();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> want = rootBefore;
    want.push_back("home");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(entries(root), want);
    EXPECT_EQ(entries(work), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(entries(pwHome), user);
    EXPECT_EQ(entries("/"), slash);
}

// A user with neither HOME nor a password entry: kvt says so and stops,
// creating nothing. (Needs root to take on a user id without an entry.)
TEST_F(KvtRun, NoHomeAtAllEndsTheStartWithTheReason) {
    if (getuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    uid_t uid = 54321;
    while (getpwuid(uid) != nullptr) ++uid;
    fs::permissions(root, fs::perms::all);
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    const std::string id = std::to_string(uid);
    const std::vector<std::string> slash = entries("/");
    struct Case {
        std::vector<std::string> env;
        std::string says;
    } cases[] = {
        {{}, "no home directory for KARNOVA: HOME is not set and the password database gives no home directory"},
        {{"KARNOVA_HOME=" + home.string()}, "nothing to map as C: there is no drive map, and HOME is not set"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      "/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                      "KARNOVA_KV=" + (fake / "kv").string()};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.push_back(std::string(KV_BIN_DIR) + "/kvt");
        kvtest::PtyResult r = kvtest::runInPty(argv, {}, {}, work.string());
        ASSERT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("kvt: " + c.says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(fake / "args")) << "kv was started";
        EXPECT_EQ(entries(work), (std::vector<std::string>{"sub"}));
        EXPECT_EQ(entries("/"), slash);
    }
}

TEST(KvProgram, EndsAtOnceWithoutALauncherBlock) {
    const std::string kv = std::string(KV_BIN_DIR) + "/kv";
    if (!fs::exists(kv)) GTEST_SKIP() << "kv is not built";
    kvtest::PtyResult r = kvtest::runInPty({kv, "0", "0"}, {}, {});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
