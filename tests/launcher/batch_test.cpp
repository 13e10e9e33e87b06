/*
 * Feeds batch texts to BatchInterpreter and checks what it asks of the outside world and how the
 * run ends. FakeHost takes the place of that world: it records printed text, commands and prompts,
 * answers from queues a test fills before the run, and serves called batches from a map. Drive
 * changes and cd do not go through the host but act on the test machine, so the host notes the
 * machine's current directory as each command arrives. The outcome tells whether a KVT line asked
 * for a restart, with which arguments, and the last errorlevel.
 */
#include "launcher/batch.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/test_machine.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Records what the batch asks of the outside world; programs end with the
// codes queued for them.
class FakeHost : public kv::BatchHost {
public:
    explicit FakeHost(kvp::Machine& dos) : dos_(&dos) {}
    void print(const std::string& text) override { printed += text; }
    void clearScreen() override { ++clears; }
    int readKey(const std::string& prompt) override {
        // The prompt joins the other printed text, so the expected output of a test includes the
        // pause prompts.
        printed += prompt;
        ++keysRead;
        if (keys.empty()) return -1;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    bool loadBatch(const std::string& name, std::string& text) override {
        // Noted before the lookup, so names that are not found are recorded too.
        loads.push_back(name);
        auto it = files.find(name);
        // The exact name is tried first and then the name with .BAT added, in upper case only, as
        // the map compares case.
        if (it == files.end()) it = files.find(name + ".BAT");
        if (it == files.end()) return false;
        text = it->second;
        return true;
    }
    int runKeyPrompt(const std::string& program, const std::string& tail) override {
        // The bar separates program and tail in the record, so blanks at the start of the tail
        // stay visible.
        prompts.push_back(program + "|" + tail);
        return next(askCodes);
    }
    int runCommandLine(const std::string& line) override {
        // Taken while the command is being run: later lines of the batch may change the drive or
        // directory, and a look after the run would show only the last one.
        std::string dir;
        (void)dos_->getCurrentDir(0, dir);   // "" where no drive is mounted
        int d = dos_->currentDrive();
        commands.push_back(line);
        where.push_back(d >= 0 ? std::string(1, char('A' + d)) + ":\\" + dir : "?");
        return next(exitCodes);
    }

    std::deque<int> keys, askCodes, exitCodes;
    std::map<std::string, std::string> files;
    std::string printed;
    int clears = 0, keysRead = 0;
    std::vector<std::string> loads, prompts, commands, where;

private:
    static int next(std::deque<int>& q) {
        // An empty queue counts as exit code 0, so a test queues only the codes that matter to it.
        if (q.empty()) return 0;
        int c = q.front();
        q.pop_front();
        return c;
    }
    // Not owned; the machine must outlive the host. Being a pointer and not a reference, it leaves
    // the class assignable, which tests use to clear all records with host = FakeHost(dos).
    kvp::Machine* dos_;
};

struct BatchFixture : ::testing::Test {
    kvp::TestMachine dos;
    FakeHost host{dos};
    kv::BatchOutcome run(const std::string& text) {
        // Each run gets a new interpreter, while the host and the machine carry on. A test that
        // runs several batches and compares the records has to reset the host itself.
        kv::BatchInterpreter b(dos, host);
        return b.run(text);
    }
};

using BatchFlow = BatchFixture;

// The batch KARNOVA writes for a command run with REPEAT and WAIT: answering
// Y twice and then N runs the command three times and ends with KVT.
TEST_F(BatchFlow, RepeatLoopOfTheKeyPrompt) {
    const std::string text =
        "@echo off\r\n:kv1\r\ncls\r\n:kv2\r\n'/usr/bin/prog' 'a b'\r\npause\r\n"
        "E:\\TOOLS\\ASKKV.EXE \"Repeat execution? (N/Y)\",\"ny\"\r\n"
        "if errorlevel 2 goto kv2\r\nE:\\TOOLS\\KVT\r\nafter-kvt\r\n";
    // The codes are positions in the key list "ny": Y is 2 and N is 1. Twice "errorlevel 2" holds
    // and jumps back to kv2; the third answer, 1, is below it and falls through to KVT. The label
    // kv1 with cls lies before kv2, so the screen is cleared once.
    host.askCodes = {2, 2, 1};
    host.keys = {'x', 'x', 'x'};
    kv::BatchOutcome out = run(text);
    EXPECT_TRUE(out.restart);
    EXPECT_TRUE(out.kvtArgs.empty());
    EXPECT_EQ(host.clears, 1);
    ASSERT_EQ(host.commands.size(), 3u);
    for (const std::string& c : host.commands) EXPECT_EQ(c, "'/usr/bin/prog' 'a b'");
    ASSERT_EQ(host.prompts.size(), 3u);
    EXPECT_EQ(host.prompts[0], "E:\\TOOLS\\ASKKV.EXE|\"Repeat execution? (N/Y)\",\"ny\"");
    EXPECT_EQ(host.keysRead, 3);
    // Echo is off: only the pause prompts are printed.
    EXPECT_EQ(host.printed,
              "Press any key to continue . . .\r\nPress any key to continue . . .\r\n"
              "Press any key to continue . . .\r\n");
    EXPECT_EQ(out.errorLevel, 1);
}

TEST_F(BatchFlow, ErrorlevelThresholds) {
    for (bool negate : {false, true}) {
        for (int code : {0, 1, 2, 3, 255}) {
            for (int n : {0, 1, 2, 3, 255}) {
                host = FakeHost(dos);
                host.exitCodes = {code};
                std::string text = "@echo off\nprog\nif " + std::string(negate ? "not " : "") + "errorlevel " +
                                   std::to_string(n) + " goto yes\necho no\ngoto end\n:yes\necho yes\n:end\n";
                run(text);
                // The condition holds when the code is at least the threshold, and "not" turns it
                // round: code 2 with threshold 3 does not jump, but does with "not". Threshold 0
                // holds for every code.
                bool jump = (code >= n) != negate;
                EXPECT_EQ(host.printed, jump ? "yes\r\n" : "no\r\n")
                    << "code " << code << " threshold " << n << (negate ? " not" : "");
            }
        }
    }
}

TEST_F(BatchFlow, IfRunsAnyCommandAndKeepsTheLevelOfInternalCommands) {
    host.exitCodes = {4};
    // prog ends with 4, and neither echo nor cd may reset that. So the test for 4 runs second, and
    // the one for 5 does not run third.
    run("@echo off\nprog\necho between\ncd\nIF ERRORLEVEL 4 second\nif errorlevel 5 third\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"prog", "second"}));
}

TEST_F(BatchFlow, CallRunsAnotherBatchAndComesBack) {
    host.files["C:\\SUB.BAT"] = "@echo off\r\ninner\r\n";
    // Used up in the order the commands run: 6 for inner, then 0 for "missing arg" and for after.
    // No batch called missing exists, so that call is passed on as a command line without the word
    // call.
    host.exitCodes = {6, 0, 0};
    kv::BatchOutcome out = run(
        "@echo off\ncall C:\\SUB.BAT\nif errorlevel 6 echo level6\ncall missing arg\nafter\n");
    EXPECT_FALSE(out.restart);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"inner", "missing arg", "after"}));
    // The errorlevel set inside the called batch is seen after it.
    EXPECT_EQ(host.printed, "level6\r\n");
}

TEST_F(BatchFlow, KvtInACalledBatchEndsEverything) {
    // A decoy under the quoted name: if the quotes were kept, this text would be loaded and the
    // command never would show up.
    host.files["'/home/u/x.bat'"] = "never";  // the quotes are taken off first
    host.files["/home/u/x.bat"] = "one\nC:\\KARNOVA\\KVT /D=2000 *.TXT\ntwo\n";
    kv::BatchOutcome out = run("call '/home/u/x.bat'\nthree\n");
    // The KVT line ends the calling batch along with the called one, so neither two nor three is
    // run.
    EXPECT_TRUE(out.restart);
    EXPECT_EQ(out.kvtArgs, (std::vector<std::string>{"/D=2000", "*.TXT"}));
    EXPECT_EQ(host.commands, (std::vector<std::string>{"one"}));
}

TEST_F(BatchFlow, KvtLineForms) {
    // The line is recognised by the base name of its first word, whatever the case, the directory,
    // the quotes or an .EXE ending. In the last form the blank inside the quotes belongs to the
    // path.
    for (std::string line : std::vector<std::string>{"E:\\TOOLS\\KVT", "kvt", "'/home/u/.config/karnova/kvt'", "C:\\KVT.EXE",
                                    "\"/opt/kar nova/kvt\" /M"}) {
        host = FakeHost(dos);
        kv::BatchOutcome out = run("@echo off\n" + line + "\nafter\n");
        EXPECT_TRUE(out.restart) << line;
        EXPECT_TRUE(host.commands.empty()) << line;
    }
    // A name that only contains KVT is a program like any other.
    host = FakeHost(dos);
    EXPECT_FALSE(run("@kvtool\n").restart);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"kvtool"}));
}

TEST_F(BatchFlow, KeyPromptTailIsKeptAsWritten) {
    host.askCodes = {1};
    // One blank after the program is dropped and the rest is kept: three blanks before "x" leave
    // two in the tail. Quotes around the program name are removed, those in the tail are not.
    run("@'/home/u/.config/karnova/askkv.exe' \"A  b,c\",\"yn\" , x\n"
        "@C:\\ASKKV\n"
        "@c:\\karnova\\askkv.exe   \"x\"\n");
    EXPECT_EQ(host.prompts, (std::vector<std::string>{
                                "/home/u/.config/karnova/askkv.exe|\"A  b,c\",\"yn\" , x",
                                "C:\\ASKKV|",
                                "c:\\karnova\\askkv.exe|  \"x\"",
                            }));
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(BatchFlow, UnknownLabelEndsTheBatch) {
    // The missing label stops the whole batch, so even the kvt line after it is not reached and no
    // restart is asked for.
    kv::BatchOutcome out = run("@echo off\ngoto nowhere\nafter\nkvt\n");
    EXPECT_FALSE(out.restart);
    EXPECT_EQ(host.printed, "Label not found\r\n");
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(BatchFlow, LabelsAreCaseInsensitiveAndGotoTakesAColon) {
    // GOTO :Kv3 finds the line ":KV3 trailing words", as only the first word of a label counts and
    // case does not. It passes over skipped, and "goto END" then finds :end.
    run("@echo off\nGOTO :Kv3\n:kv2\nskipped\n:KV3 trailing words\nreached\ngoto END\n:kv4\n:end\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"reached"}));
}

TEST_F(BatchFlow, EchoForms) {
    // A bare ECHO reports the state and "echo." prints an empty line. The @ hides the lines that
    // switch echo on and off again, and the remark forms print nothing.
    run("echo off\necho hello  world\necho.\nECHO\n@echo on\n@echo Off\nrem nothing\n:: comment\n");
    // "echo off" itself is shown (echo was on), then the texts.
    EXPECT_EQ(host.printed, "C:\\>echo off\r\nhello  world\r\n\r\nECHO is off\r\n");
}

TEST_F(BatchFlow, RedirectedEchoGoesToTheShell) {
    // echo is normally handled by the interpreter, but a redirection or a pipe needs the shell, so
    // the whole line goes there and nothing is printed here.
    run("@echo off\necho run >> log.txt\necho a | cat\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"echo run >> log.txt", "echo a | cat"}));
    EXPECT_EQ(host.printed, "");
}

TEST_F(BatchFlow, EchoOnShowsEachCommandWithThePrompt) {
    run("first\n@second\n");
    EXPECT_EQ(host.printed, "C:\\>first\r\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"first", "second"}));
}

TEST_F(BatchFlow, ChainedBatchTakesOver) {
    host.files["NEXT.BAT"] = "@echo off\nin-next\n";
    // Without call the new batch replaces the running one, so control does not come back to the
    // line after it.
    run("@echo off\nNEXT.BAT\nnot-reached\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"in-next"}));
}

TEST_F(BatchFlow, CtrlZEndsTheFileAndPauseCanStopTheJob) {
    // The character 0x1A, Ctrl-Z, ends the text. The escape stops after 1A because t is no
    // hexadecimal digit; a letter from a to f there would be taken into it.
    run("@echo off\none\n\x1Atwo\n");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"one"}));

    host = FakeHost(dos);
    // Key 3 is Ctrl-C at the pause, and the y confirms that the job is to stop. In the run below,
    // n lets the batch go on to after and kvt.
    host.keys = {3, 'y'};
    kv::BatchOutcome out = run("@echo off\npause\nafter\nkvt\n");
    EXPECT_FALSE(out.restart);
    EXPECT_TRUE(host.commands.empty());

    host = FakeHost(dos);
    host.keys = {3, 'n'};
    out = run("@echo off\npause\nafter\nkvt\n");
    EXPECT_TRUE(out.restart);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"after"}));
}

TEST_F(BatchFlow, SelfCallingBatchStopsAtTheNestingLimit) {
    // The batch calls itself without a condition, so only the interpreter's nesting limit can end
    // the run.
    host.files["LOOP.BAT"] = "@call LOOP.BAT\n";
    kv::BatchOutcome out = run("@call LOOP.BAT\nafter\n");
    EXPECT_FALSE(out.restart);
    EXPECT_NE(host.printed.find("Batch files nested too deeply"), std::string::npos);
}

// Drive changes and cd go through the DOS machine.
struct BatchDos : BatchFixture {
    kvtest::TempDir tmp;
    // Initialised from tmp, so it has to be declared after it.
    fs::path root = tmp.path();
    void SetUp() override {
        fs::create_directories(root / "c");
        fs::create_directories(root / "d" / "work" / "sub");
        dos.mount(kvp::parseDriveMap("C: " + (root / "c").string() + ";D: " + (root / "d").string()));
    }
};

TEST_F(BatchDos, DriveChangesAndCd) {
    kv::BatchOutcome out = run(
        "@echo off\nD:\ncd \\WORK\nhere\ncd sub\ncd\nchdir ..\ncd\\\nroot\nC:\ncd D:\\WORK\\SUB\nonc\nD:\nond\n");
    EXPECT_FALSE(out.restart);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"here", "root", "onc", "ond"}));
    EXPECT_EQ(host.where, (std::vector<std::string>{"D:\\WORK", "D:\\", "C:\\", "D:\\WORK\\SUB"}));
    EXPECT_EQ(host.printed, "D:\\WORK\\SUB\r\n");
}

TEST_F(BatchDos, BadDriveAndDirectoryAreReported) {
    // Neither error ends the batch or moves the machine: the next command still runs, in C:\.
    run("@echo off\nQ:\ncd \\NOPE\nwhere\n");
    EXPECT_EQ(host.printed, "Invalid drive specification\r\nInvalid directory\r\n");
    EXPECT_EQ(host.where, (std::vector<std::string>{"C:\\"}));
}

TEST(BatchWords, FirstWordAndProgramName) {
    size_t end = 0;
    // Quoting follows the shell: adjoining pieces make one word, and a backslash before a quote
    // gives the quote itself. Two blanks, five characters of 'a b', two of the escaped quote and
    // three of 'c' put the end at 12. In a DOS path the backslashes stay.
    EXPECT_EQ(kv::firstWord("  'a b'\\''c' rest", end), "a b'c");
    EXPECT_EQ(end, 12u);
    EXPECT_EQ(kv::firstWord("\"x y\"z", end), "x yz");
    EXPECT_EQ(kv::firstWord("C:\\DIR\\PROG.EXE arg", end), "C:\\DIR\\PROG.EXE");
    // Both kinds of slash and a drive prefix are cut off, and the name is put in upper case. The
    // endings .EXE and .COM go but .BAT stays, so KVT.BAT does not pass for the program KVT.
    EXPECT_EQ(kv::programBaseName("E:\\TOOLS\\ASKKV.EXE"), "ASKKV");
    EXPECT_EQ(kv::programBaseName("/usr/bin/kvt"), "KVT");
    EXPECT_EQ(kv::programBaseName("D:kvt.com"), "KVT");
    EXPECT_EQ(kv::programBaseName("KVT.BAT"), "KVT.BAT");
}

}  // namespace
