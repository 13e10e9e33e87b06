#include "platform/printer_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/machine.h"

extern char** environ;

namespace kvp {

namespace {

// Bytes kept on this side before the port says it is busy.
constexpr size_t kRoom = 4096;
// How long a command that ends at once is looked for after it starts.
constexpr int kStartCheckMs = 100;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

void sleepMs(int ms) {
    struct timespec t {};
    t.tv_sec = ms / 1000;
    t.tv_nsec = long(ms % 1000) * 1000000L;
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Keeps SIGPIPE from a reader that has gone away from ending the program:
// the signal is blocked while writing and taken back afterwards.
class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~PipeSignalGuard() {
        struct timespec zero {};
        while (sigtimedwait(&set_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t set_, old_;
};

// Starts /bin/sh -c command with its input from readEnd and its output
// thrown away, in a process group of its own (the terminal's Ctrl+C is
// not for it). -1 when it cannot be started.
pid_t spawnCommand(const std::string& command, int readEnd) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&fa, readEnd, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string sh = "/bin/sh", dashC = "-c", line = command;
    char* argv[] = {sh.data(), dashC.data(), line.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

PortOutput::PortOutput(std::string target, bool create) : target_(std::move(target)), create_(create) {}

PortOutput::~PortOutput() {
    close(1000);
    for (pid_t p : finishing_) waitpid(p, nullptr, WNOHANG);
}

bool PortOutput::open() {
    if (fd_ >= 0) return true;
    // Commands of earlier jobs that have ended since.
    std::erase_if(finishing_, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
    broken_ = false;
    pending_.clear();
    if (!target_.empty() && target_[0] == '|') {
        size_t a = target_.find_first_not_of(" \t", 1);
        if (a == std::string::npos) return false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        pid_ = spawnCommand(target_.substr(a), fds[0]);
        ::close(fds[0]);
        if (pid_ < 0) {
            ::close(fds[1]);
            return false;
        }
        fd_ = fds[1];
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // A command that is not there, or that ends without reading, is seen
        // here before anything is sent to it.
        for (int waited = 0; waited < kStartCheckMs; waited += 5) {
            if (childGone()) {
                drop();
                return false;
            }
            sleepMs(5);
        }
        return true;
    }
    // O_NONBLOCK: a FIFO nobody reads fails at once instead of waiting.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (create_ ? O_APPEND | O_CREAT : 0);
    fd_ = ::open(target_.c_str(), flags, 0666);
    return fd_ >= 0;
}

// The command has ended (it is reaped then).
bool PortOutput::childGone() {
    if (pid_ < 0) return false;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return false;
    pid_ = -1;
    return true;
}

void PortOutput::drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ >= 0) finishing_.push_back(pid_);
    pid_ = -1;
    pending_.clear();
}

void PortOutput::drain(int waitMs) {
    if (fd_ < 0 || broken_) return;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    PipeSignalGuard guard;
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = msLeft(deadline);
            if (left <= 0) break;
            struct pollfd p {fd_, POLLOUT, 0};
            if (poll(&p, 1, left) < 0 && errno != EINTR) {
                broken_ = true;
                break;
            }
            if (p.revents & (POLLERR | POLLNVAL)) {
                broken_ = true;
                break;
            }
            continue;
        }
        broken_ = true;   // EPIPE (the command has gone), ENOSPC, EIO...
        break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(done));
}

int PortOutput::status(int waitMs) {
    if (fd_ < 0 && !open()) return kPortAbsent;
    // Only a full buffer costs a look at the output (not one per byte).
    if (pending_.size() >= kRoom) {
        drain(waitMs);
        if (!broken_ && childGone()) broken_ = true;
    }
    if (broken_) {
        drop();
        return kPortAbsent;
    }
    return pending_.size() >= kRoom ? kPortTimeOut : kPortReady;
}

int PortOutput::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0 && !open()) return kCritNotReady + 1;
    if (broken_) return kCritWriteFault + 1;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= kRoom) drain(0);
    return broken_ ? kCritWriteFault + 1 : 0;
}

int PortOutput::flush(int waitMs) {
    if (fd_ < 0) return kPortReady;   // nothing taken, nothing to send
    drain(waitMs);
    if (!broken_ && childGone()) broken_ = true;
    if (broken_) {
        drop();
        return kPortAbsent;
    }
    return pending_.empty() ? kPortReady : kPortTimeOut;
}

int PortOutput::close(int waitMs) {
    if (fd_ < 0) return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    drain(waitMs);
    // A command that ended before its input did took not everything.
    bool failed = broken_ || !pending_.empty() || childGone();
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    if (pid_ >= 0) {
        for (;;) {
            int st = 0;
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) failed = true;
                pid_ = -1;
                break;
            }
            if (r < 0) {
                pid_ = -1;
                break;
            }
            const int left = msLeft(deadline);
            if (left <= 0) {
                finishing_.push_back(pid_);
                pid_ = -1;
                break;
            }
            sleepMs(left < 10 ? left : 10);
        }
    }
    broken_ = false;
    return failed ? kCritWriteFault + 1 : 0;
}

}  // namespace kvp
