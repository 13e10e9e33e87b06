#include "askkv/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kv::askkv {

namespace {

int readByte(int timeoutMs) {
    if (timeoutMs >= 0) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return -2;
    }
    unsigned char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// The terminal state to put back, also when a signal ends the program while
// it waits in raw mode.
struct SavedTerminal {
    termios mode{};
    termios raw{};
    volatile sig_atomic_t active = 0;
};
SavedTerminal& saved() {
    static SavedTerminal s;  // the one terminal of this process
    return s;
}

void putBack() {
    if (saved().active) tcsetattr(STDIN_FILENO, TCSANOW, &saved().mode);
}

// Every signal whose default action ends the program (the crash signals
// included), and the stop signals, whose default action is taken after the
// terminal has been given back.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void restoreOnSignal(int sig);

void catchSignal(int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // ignored by whoever started the program: stays so
    struct sigaction sa {};
    sa.sa_handler = restoreOnSignal;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

bool isStopSignal(int sig) {
    for (int s : kStopSignals)
        if (s == sig) return true;
    return false;
}

void restoreOnSignal(int sig) {
    int err = errno;
    putBack();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);  // ends (or stops) the program here
    // Continued after a stop: raw mode again, and ready for the next stop.
    if (saved().active) tcsetattr(STDIN_FILENO, TCSANOW, &saved().raw);
    if (isStopSignal(sig)) catchSignal(sig);
    errno = err;
}

void restoreAtExit() {
    putBack();
    saved().active = 0;
}

}  // namespace

RawTerminal::RawTerminal() {
    SavedTerminal& s = saved();
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &s.mode) != 0) return;
    termios t = s.mode;
    t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    t.c_iflag &= tcflag_t(~(IXON | ICRNL));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    s.raw = t;
    // The handlers are in place before the terminal is changed, so no signal
    // can find it raw without them; exit() from anywhere puts it back too.
    std::atexit(restoreAtExit);
    for (int sig : kEndingSignals) catchSignal(sig);
    for (int sig : kStopSignals) catchSignal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchSignal(sig);
    s.active = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    active_ = true;
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    restoreAtExit();
}

int readTerminalKey() {
    int key = readByte(-1);
    if (key == 27) {
        int next = readByte(30);
        if (next >= 0) {
            key = 0;  // Alt+key or a function/cursor key
            if (next == '[' || next == 'O') {
                for (;;) {
                    int c = readByte(30);
                    if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
                }
            }
        }
    } else if (key >= 0x80) {
        int more = key >= 0xF0 ? 3 : key >= 0xE0 ? 2 : key >= 0xC0 ? 1 : 0;
        while (more-- > 0 && readByte(30) >= 0) {
        }
        key = 0;
    }
    return key < 0 ? -1 : key;
}

void writeTerminal(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += size_t(n);
    }
}

}  // namespace kv::askkv
