/*
 * Checks how a command typed with DOS paths becomes a host shell command, and how it is run. The
 * tests mount a temporary directory as drive C: of a TestMachine, and aliasOf() finds the DOS name
 * the machine gives a host file, so that commands can be built from it. The first tests compare
 * translated text; the last two set reallyRun and judge the files and exit codes the shell leaves
 * behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/drives.h"
#include "support/temp_dir.h"
#include "platform/command.h"
#include "platform/test_machine.h"

using kvp::Command;
using kvp::TestMachine;
using kvtest::mountHost;
using kvtest::TempDir;

namespace {

// Returns an empty string when no entry has that host name. On a match the search ends early, so
// it is closed here, after the name has been copied out.
std::string aliasOf(TestMachine& m, const std::string& host) {
    kvp::FindData fd;
    for (int r = m.findFirst("*.*", 0x16, fd); r == 0; r = m.findNext(fd))
        if (fd.hostName == host) {
            std::string n = fd.name;
            m.findClose(fd);
            return n;
        }
    return {};
}

// A single quote cannot stand inside single quotes, so it is written by closing the quotes, adding
// an escaped quote and opening them again. An empty string still needs its two quotes, or the
// argument would vanish.
TEST(Command, ShellQuoting) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "'plain'"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$(x)`y`", "'$(x)`y`'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(kvp::shellQuote(c.in), c.out);
}

TEST(Command, TranslatesPathsAndNothingElse) {
    TempDir t;
    t.write("read me.txt");
    t.write("notes.txt");
    TestMachine m;
    mountHost(m, t.path());
    std::string alias = aliasOf(m, "read me.txt");
    std::string q = kvp::shellQuote(t / "read me.txt");
    std::string n = kvp::shellQuote(t / "notes.txt");
    struct Case {
        std::string text;
        // Spans are start and end offsets, the end not included: in "wc -l NOTES.TXT" the name
        // takes 6 to 15. They mark words as paths that would otherwise stay as typed.
        std::vector<std::pair<size_t, size_t>> spans;
        std::string out;
    } cases[] = {
        {"cat C:\\" + alias, {}, "cat " + q},
        {"cat  c:\\notes.txt | grep x", {}, "cat  " + n + " | grep x"},
        {"echo Q:\\X.TXT $HOME \"C:\\NOTES.TXT\"", {}, "echo Q:\\X.TXT $HOME \"C:\\NOTES.TXT\""},
        {"wc -l NOTES.TXT", {{6, 15}}, "wc -l " + n},
        {"wc -l NOTES.TXT", {}, "wc -l NOTES.TXT"},  // a bare word is the user's own
        {"grep x C:\\NOTES.TXT>out", {}, "grep x C:\\NOTES.TXT>out"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        Command cmd{c.text, c.spans};
        EXPECT_EQ(m.translateCommand(cmd), c.out) << c.text;
    }
}

TEST(Command, ProgramSearchTriesTheDosExtensions) {
    TempDir t, home;
    t.write("tools/build.bat", "echo");
    t.write("run.exe", "x");
    home.write("karedit.exe", "x");
    // Copied into a string because setenv may replace the storage getenv points to. The
    // environment belongs to the whole process, so it is put back at the end.
    std::string saved = std::getenv("KARNOVA_HOME") ? std::getenv("KARNOVA_HOME") : "";
    setenv("KARNOVA_HOME", home.path().c_str(), 1);
    TestMachine m;
    mountHost(m, t.path());
    EXPECT_EQ(m.translateCommand({"run /x", {}}), kvp::shellQuote(t / "run.exe") + " /x");
    EXPECT_EQ(m.translateCommand({"C:\\TOOLS\\BUILD a", {}}), kvp::shellQuote(t / "tools/build.bat") + " a");
    EXPECT_EQ(m.translateCommand({"karedit f", {}}), kvp::shellQuote(home / "karedit.exe") + " f");
    EXPECT_EQ(m.translateCommand({"ls -l", {}}), "ls -l");  // left to PATH
    if (saved.empty()) unsetenv("KARNOVA_HOME");
    else setenv("KARNOVA_HOME", saved.c_str(), 1);
}

TEST(Command, HostileFileNameArrivesAsOneArgument) {
    TempDir t;
    // Unquoted, the blank would split this name, the semicolon would end the command and $(...)
    // would create a file called pwned.
    const std::string evil = "a b;$(touch pwned).txt";
    t.write(evil);
    t.mkdir("work");
    TestMachine m;
    m.reallyRun = true;
    mountHost(m, t.path());
    std::string alias = aliasOf(m, evil);
    ASSERT_FALSE(alias.empty());
    ASSERT_EQ(m.changeDir("WORK"), 0);
    // Typed as a DOS path, and put in by a macro span (relative to WORK);
    // printf prints one line per argument it receives.
    std::string typed = "printf '%s\\n' C:\\" + alias + " > C:\\OUT1.TXT";
    Command spanned{"printf '%s\\n' ..\\" + alias + " > C:\\OUT2.TXT", {}};
    // The text before the path, printf with its quoted format and a blank, is 14 characters. The
    // span adds 3 for "..\" and then the alias.
    spanned.pathSpans.push_back({14, 14 + 3 + alias.size()});
    int code = -1;
    ASSERT_EQ(m.runCommand({typed, {}}, code), 0);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(m.runCommand(spanned, code), 0);
    EXPECT_EQ(code, 0);
    // One line with the full host path means printf received one argument; a split name would give
    // several lines.
    EXPECT_EQ(t.read("out1.txt"), t / evil + "\n");
    EXPECT_EQ(t.read("out2.txt"), t / evil + "\n");
    EXPECT_FALSE(t.exists("pwned"));
    EXPECT_FALSE(t.exists("work/pwned"));
    // Also looks in the directory the test program itself runs in, in case the command was started
    // there and not in WORK.
    struct stat st {};
    EXPECT_NE(stat("pwned", &st), 0);
}

TEST(Command, RunsInTheCurrentDirectoryAndReturnsTheExitCode) {
    TempDir t;
    t.mkdir("sub");
    TestMachine m;
    m.reallyRun = true;
    mountHost(m, t.path());
    ASSERT_EQ(m.changeDir("SUB"), 0);
    int code = -1;
    ASSERT_EQ(m.runCommand({"pwd > here.txt; exit 7", {}}, code), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(t.read("sub/here.txt"), t / "sub" + "\n");
    // The shell ends itself with SIGTERM, signal 15, and the result follows the shell custom of
    // 128 plus the signal number, here 143.
    ASSERT_EQ(m.runCommand({"kill -TERM $$", {}}, code), 0);
    EXPECT_EQ(code, 128 + 15);
    EXPECT_EQ(m.commandsRun.size(), 2u);
}

}  // namespace
