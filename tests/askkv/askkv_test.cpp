#include "askkv/askkv.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <deque>
#include <string>
#include <vector>

#include "support/pty_job.h"
#include "support/pty_run.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    size_t keysLeft = 0;
    int keysRead = 0;
};

Outcome runTail(const std::string& tail, std::deque<int> keys, int dosMajor = 6) {
    Outcome r;
    r.code = kv::askkv::run(
        tail,
        [&]() {
            ++r.keysRead;
            if (keys.empty()) return -1;
            int k = keys.front();
            keys.pop_front();
            return k;
        },
        [&](const std::string& s) { r.out += s; }, dosMajor);
    r.keysLeft = keys.size();
    return r;
}

const std::string kRepeatTail = kv::askkv::commandTail({"\"Repeat execution? (N/Y)\",\"ny\""});
const std::string kPrompt = "Repeat execution? (N/Y)";

TEST(AskKvTail, RebuiltFromArguments) {
    EXPECT_EQ(kv::askkv::commandTail({}), "\r");
    EXPECT_EQ(kv::askkv::commandTail({"\"a b\",\"x\""}), " \"a b\",\"x\"\r");
    EXPECT_EQ(kv::askkv::commandTail({"\"a", "b\",\"x\""}), " \"a b\",\"x\"\r");
}

TEST(AskKvRepeat, AnswersOfTheRepeatQuestion) {
    struct Case {
        std::deque<int> keys;
        int code;
        std::string out;
    } cases[] = {
        {{'n'}, 1, kPrompt + "N \r\n"},
        {{'N'}, 1, kPrompt + "N \r\n"},
        {{'y'}, 2, kPrompt + "Y \r\n"},
        {{'Y'}, 2, kPrompt + "Y \r\n"},
        {{27}, 0, kPrompt},
        {{'x', 'y'}, 2, kPrompt + "\a" + "Y \r\n"},
        {{0, '1', 'n'}, 1, kPrompt + "\a\a" + "N \r\n"},  // extended and unlisted keys beep
        {{3}, 0, kPrompt},                                // Ctrl-C leaves as Esc does
        {{}, 0, kPrompt},                                 // no more input
    };
    for (const Case& c : cases) {
        Outcome r = runTail(kRepeatTail, c.keys);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.keysLeft, 0u);
    }
}

TEST(AskKvKeys, ListRules) {
    struct Case {
        std::string arg;
        std::deque<int> keys;
        int code;
        std::string out;
    } cases[] = {
        // An empty list: the first key ends with 0, whatever it is.
        {"\"Go on\",\"\"", {'q'}, 0, "Go on"},
        // Twice in the list: the first position counts.
        {"\"P\",\"abca\"", {'a'}, 1, "PA \r\n"},
        {"\"P\",\"abca\"", {'c'}, 3, "PC \r\n"},
        // A lower-case list accepts both cases.
        {"\"P\",\"ab\"", {'B'}, 2, "PB \r\n"},
        {"\"P\",\"ab\"", {'b'}, 2, "PB \r\n"},
        // Digits and punctuation match only themselves.
        {"\"P\",\"1.\"", {'!', '.'}, 2, "P\a. \r\n"},
        // A second comma ends the list.
        {"\"P\",\"ab\",\"c\"", {'c', 'a'}, 1, "P\aA \r\n"},
        // Esc ends at once even when listed keys follow.
        {"\"P\",\"ab\"", {27, 'a'}, 0, "P"},
    };
    for (const Case& c : cases) {
        Outcome r = runTail(kv::askkv::commandTail({c.arg}), c.keys);
        EXPECT_EQ(r.code, c.code) << c.arg;
        EXPECT_EQ(r.out, c.out) << c.arg;
    }
}

TEST(AskKvKeys, WithoutCommaTheTailIsTheList) {
    // Tail: ' "Hello"' -> the prompt is Hello, the closing quote became "$",
    // and the key list is the tail as typed: blank, quote, H, e, l, l, o, $.
    std::string tail = kv::askkv::commandTail({"\"Hello\""});
    struct Case {
        std::deque<int> keys;
        int code;
        std::string out;
    } cases[] = {
        {{' '}, 1, "Hello  \r\n"},
        {{'"'}, 2, "Hello\" \r\n"},
        {{'h'}, 3, "HelloH \r\n"},
        // Keys are folded, the list is not: "e" never matches the list's "e".
        {{'e', '$'}, 8, "Hello\a$ \r\n"},
    };
    for (const Case& c : cases) {
        Outcome r = runTail(tail, c.keys);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
    }
    // Nothing after the carriage return belongs to the list.
    Outcome r = runTail(" x\rabc", {'a', 'x', ' '});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, " x\a\a  \r\n");
}

TEST(AskKvPrompt, UnclosedPromptStopsAtTheEndOfTheTail) {
    Outcome r = runTail(" \"Hello\rmore$", {27});
    EXPECT_EQ(r.out, "Hello");
    r = runTail(kv::askkv::commandTail({"\"Hello"}), {27});
    EXPECT_EQ(r.out, "Hello");
    // No quote at all: the prompt runs from the first byte of the tail.
    r = runTail(kv::askkv::commandTail({"plain"}), {27});
    EXPECT_EQ(r.out, " plain");
    // A tail given without its carriage return ends where the text ends.
    r = runTail(" \"Hi", {27});
    EXPECT_EQ(r.out, "Hi");
}

TEST(AskKvDos, OldDosIsRefused) {
    Outcome r = runTail(kRepeatTail, {'y'}, 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Incorrect DOS\r\n");
    EXPECT_EQ(r.keysRead, 0);
}

TEST(AskKvProgram, RunsInATerminal) {
    const std::string askkv = std::string(KV_BIN_DIR) + "/askkv";
    const std::string arg = "\"Repeat execution? (N/Y)\",\"ny\"";
    // The shell reports the exit code and the terminal mode afterwards, so a
    // terminal left in raw mode shows.
    const std::vector<std::string> argv{"/bin/sh", "-c", "\"$ASKKV\" \"$ARG\"; echo \"rc=$?\"; stty -a"};
    const std::vector<std::pair<std::string, std::string>> env{{"ASKKV", askkv}, {"ARG", arg}};
    struct Case {
        std::string keys;
        std::string rc;
        std::string echo;
    } cases[] = {
        {"y", "rc=2", "Y "},
        {"n", "rc=1", "N "},
        {"\x1b", "rc=0", "rc=0"},  // no echo: the shell's line follows at once
        {"q\x1b[Ay", "rc=2", "\a\aY "},  // an unlisted key and a cursor key beep
    };
    for (const Case& c : cases) {
        kvtest::PtyResult r = kvtest::runInPty(argv, env, {{"(N/Y)", c.keys}});
        ASSERT_FALSE(r.timedOut) << r.output;
        size_t at = r.output.find("Repeat execution? (N/Y)" + c.echo);
        EXPECT_NE(at, std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.rc, at == std::string::npos ? 0 : at), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(" icanon"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("-echo "), std::string::npos) << r.output;
    }
}

// Whatever signal ends the prompt while it waits with the terminal raw, the
// terminal has its line modes back when the program is gone: the crash
// signals, the keyboard's, the user's and the timers' alike.
TEST(AskKvProgram, EverySignalThatEndsItGivesTheTerminalBack) {
    const std::string askkv = std::string(KV_BIN_DIR) + "/askkv";
    for (int sig : {SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGALRM, SIGTERM, SIGHUP, SIGUSR2,
                    SIGPIPE, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(sig));
        kvtest::PtyJob job({askkv, "\"Repeat execution? (N/Y)\",\"ny\""}, {});
        ASSERT_TRUE(job.started());
        ASSERT_TRUE(job.waitFor("(N/Y)")) << job.output;
        EXPECT_FALSE(job.modesAsBefore()) << "raw while it waits";
        kill(job.job(), sig);
        int status = job.waitJob();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(job.modesAsBefore());
    }
}

// A stop from outside gives the terminal back to the shell while the prompt
// is stopped; continued, it waits raw again and takes its key.
TEST(AskKvProgram, AStoppedPromptGivesTheTerminalBackUntilItGoesOn) {
    const std::string askkv = std::string(KV_BIN_DIR) + "/askkv";
    kvtest::PtyJob job({askkv, "\"Repeat execution? (N/Y)\",\"ny\""}, {});
    ASSERT_TRUE(job.started());
    ASSERT_TRUE(job.waitFor("(N/Y)")) << job.output;
    auto waitModes = [&](bool asBefore) {
        for (int i = 0; i < 250 && job.modesAsBefore() != asBefore; ++i) job.pump(20);
        return job.modesAsBefore() == asBefore;
    };
    kill(job.job(), SIGTSTP);
    EXPECT_TRUE(waitModes(true)) << "line modes while stopped";
    kill(job.job(), SIGCONT);
    EXPECT_TRUE(waitModes(false)) << "raw again";
    job.send("y");
    int status = job.waitJob();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(job.modesAsBefore());
}

}  // namespace
