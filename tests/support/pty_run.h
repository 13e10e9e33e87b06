// Runs a program in a fresh pseudo-terminal, typing scripted input once the
// output shows what the program waits with. Header-only: tests that start
// the real programs include it.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

// In a forked child: goes to cwd, sets env and runs argv; never returns.
[[noreturn]] inline void execInChild(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::string& cwd) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

struct PtyStep {
    std::string waitFor;   // output text to wait for ("" = send at once)
    std::string send;      // bytes typed after it
};

struct PtyResult {
    int exitCode = -1;     // 128 + signal for a killed program
    std::string output;
    bool timedOut = false;
};

// Runs argv (argv[0] a path) with extra environment variables in cwd.
// A guard ends a program that hangs, so a failing test cannot block.
inline PtyResult runInPty(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env,
                          const std::vector<PtyStep>& script, const std::string& cwd = "") {
    PtyResult result;
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return result;
    if (pid == 0) execInChild(argv, env, cwd);
    size_t step = 0, searchFrom = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        while (step < script.size()) {
            size_t at = script[step].waitFor.empty() ? searchFrom
                                                     : result.output.find(script[step].waitFor, searchFrom);
            if (at == std::string::npos) break;
            searchFrom = at + script[step].waitFor.size();
            const std::string& s = script[step].send;
            if (!s.empty() && write(master, s.data(), s.size()) < 0) break;
            ++step;
        }
        pollfd p{master, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;  // the program has gone (EIO)
            result.output.append(buf, size_t(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    return result;
}

}  // namespace kvtest
