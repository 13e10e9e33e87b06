// Runs a program as a shell runs a command: a stand-in shell holds a fresh
// pseudo-terminal as its session leader and starts the program as the
// terminal's foreground job, in a process group of its own. The shell only
// waits for the job and never takes the terminal back, so whatever the job
// leaves behind (processes, terminal modes) stays there to be looked at.
// Header-only.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_run.h"

namespace kvtest {

class PtyJob {
public:
    PtyJob(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
           const std::string& cwd = "") {
        int info[2];
        if (pipe(info) != 0) return;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        shell_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (shell_ < 0) return;
        if (shell_ == 0) {
            ::close(info[0]);
            termios t{};
            tcgetattr(STDIN_FILENO, &t);
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
                ::close(info[1]);
                rlimit noCore{0, 0};  // a job ended by a crash signal leaves no core file
                setrlimit(RLIMIT_CORE, &noCore);
                execInChild(argv, env, cwd);
            }
            setpgid(job, job);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, job);
            int status = 0;
            bool ok = ::write(info[1], &t, sizeof t) == ssize_t(sizeof t) &&
                      ::write(info[1], &job, sizeof job) == ssize_t(sizeof job);
            while (ok && waitpid(job, &status, 0) < 0) {
            }
            if (ok) ok = ::write(info[1], &status, sizeof status) == ssize_t(sizeof status);
            for (;;) pause();  // holds the terminal until the test ends
        }
        ::close(info[1]);
        info_ = info[0];
        if (!readInfo(&before_, sizeof before_, 10) || !readInfo(&job_, sizeof job_, 10)) job_ = -1;
    }

    ~PtyJob() {
        if (job_ > 0) kill(-job_, SIGKILL);
        if (shell_ > 0) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        if (info_ >= 0) ::close(info_);
        if (master_ >= 0) ::close(master_);
    }
    PtyJob(const PtyJob&) = delete;
    PtyJob& operator=(const PtyJob&) = delete;

    bool started() const { return job_ > 0; }
    pid_t job() const { return job_; }

    // Reads output until it holds text (after position from), at most seconds.
    bool waitFor(const std::string& text, int seconds = 10, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump(20);
        }
        return true;
    }
    // Reads what output comes within ms.
    void pump(int ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) output.append(buf, size_t(n));
            else usleep(useconds_t(ms) * 1000);
        }
    }
    void send(const std::string& bytes) {
        ssize_t w = ::write(master_, bytes.data(), bytes.size());
        (void)w;
    }

    // The terminal's modes as the shell had them before the job, and now.
    const termios& modesBefore() const { return before_; }
    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    bool modesAsBefore() const {
        termios now = modes();
        return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
               now.c_cc[VMIN] == before_.c_cc[VMIN] && now.c_cc[VTIME] == before_.c_cc[VTIME];
    }

    // Waits until the shell reports the job's end (its wait status), reading
    // output meanwhile; -1 when it has not ended within seconds.
    int waitJob(int seconds = 10) {
        if (jobStatus_ != -1) return jobStatus_;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{info_, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && readInfo(&jobStatus_, sizeof jobStatus_, 1)) return jobStatus_;
            pump(20);
        }
        return -1;
    }

    std::string output;

private:
    bool readInfo(void* into, size_t size, int seconds) {
        size_t got = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (got < size && std::chrono::steady_clock::now() < end) {
            pollfd p{info_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::read(info_, static_cast<char*>(into) + got, size - got);
            if (n <= 0) return false;
            got += size_t(n);
        }
        return got == size;
    }

    int master_ = -1;
    int info_ = -1;
    pid_t shell_ = -1;
    pid_t job_ = -1;
    int jobStatus_ = -1;
    termios before_{};
};

// The processes whose parent is pid (from /proc).
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long p = std::strtol(e->d_name, &end, 10);
        if (p <= 0 || *end != 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(f, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) out.push_back(pid_t(p));
    }
    closedir(d);
    return out;
}

// True while pid runs (a zombie has ended).
inline bool processRuns(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace kvtest
