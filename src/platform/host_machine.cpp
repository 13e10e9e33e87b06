#include "platform/host_machine.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kvp {

namespace {

// Signal handlers can only reach static storage, so the few facts they need
// live here: the flags they raise, the pipe that wakes a waiting poll(), and
// what it takes to give the terminal back after a crash or at exit. At most
// one machine owns the terminal at a time.
volatile sig_atomic_t gBreak = 0;     // SIGINT, SIGTERM, SIGHUP
volatile sig_atomic_t gWinch = 0;     // the terminal was resized
volatile sig_atomic_t gCont = 0;      // continued after a stop
volatile sig_atomic_t gStopped = 0;   // the terminal was given back for a stop
volatile sig_atomic_t gRunning = 0;   // a program runs: Ctrl+C is its own
volatile sig_atomic_t gRawActive = 0; // the terminal is in our hands
int gWakePipe[2] = {-1, -1};
int gTtyFd = -1;
struct termios gSavedTermios;
char gRestore[256];
size_t gRestoreLen = 0;
struct sigaction gOldCrash[32];
pid_t gLauncher = 0;                  // the parent at start: its end is a Ctrl-Break

void wake() {
    int saved = errno;
    if (gWakePipe[1] >= 0) {
        char c = 1;
        ssize_t r = ::write(gWakePipe[1], &c, 1);
        (void)r;
    }
    errno = saved;
}

void restoreTerminalRaw() {
    if (!gRawActive || gTtyFd < 0) return;
    size_t off = 0;
    while (off < gRestoreLen) {
        ssize_t w = ::write(gTtyFd, gRestore + off, gRestoreLen - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        off += size_t(w);
    }
    tcsetattr(gTtyFd, TCSADRAIN, &gSavedTermios);
    gRawActive = 0;
}

void onBreak(int sig) {
    if (sig == SIGINT && gRunning) return;
    gBreak = 1;
    wake();
}

void onWinch(int) {
    gWinch = 1;
    wake();
}

void onCont(int) {
    gCont = 1;
    wake();
}

void onStop(int);

void catchStops() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onStop;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

// A stop (SIGTSTP): the terminal is given back as it was, then the stop
// happens; once continued the next wait takes the terminal again. Where
// the stop does not happen (an orphaned process group ignores it) the
// terminal is taken back at once all the same.
void onStop(int) {
    int saved = errno;
    if (gRawActive) {
        restoreTerminalRaw();
        gStopped = 1;
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    catchStops();
    gCont = 1;
    wake();
    errno = saved;
}

void onCrash(int sig) {
    restoreTerminalRaw();
    // Hand the signal to whoever had it before (a sanitizer's reporter, or
    // the default action) and let it happen again.
    if (sig > 0 && sig < 32) sigaction(sig, &gOldCrash[sig], nullptr);
    raise(sig);
}

void restoreAtExit() { restoreTerminalRaw(); }

void installHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onBreak;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = onWinch;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = onCont;
    sigaction(SIGCONT, &sa, nullptr);
    catchStops();
    sa.sa_handler = onCrash;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, &gOldCrash[sig]);
    std::atexit(restoreAtExit);
    // The program ends with its launcher, however that ends: a SIGHUP from
    // the kernel, or a new parent seen at the next wake-up.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    gLauncher = getppid();
}

void drainWakePipe() {
    if (gWakePipe[0] < 0) return;
    char buf[64];
    while (::read(gWakePipe[0], buf, sizeof buf) > 0) {
    }
}

uint64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
}

class FdOutput : public TermOutput {
public:
    void write(std::string_view bytes) override {
        // A stop waits until the bytes are out, so that the terminal is
        // never given back in the middle of a sequence.
        sigset_t stops, before;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTSTP);
        pthread_sigmask(SIG_BLOCK, &stops, &before);
        send(bytes);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    int fd = -1;

private:
    void send(std::string_view bytes) {
        size_t off = 0;
        while (fd >= 0 && off < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
            if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
                if (errno == EAGAIN) {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 100);
                }
                continue;
            }
            if (w <= 0) return;
            off += size_t(w);
        }
    }
};

bool envIs(const char* name, std::initializer_list<const char*> values) {
    const char* v = std::getenv(name);
    if (!v) return false;
    for (const char* x : values)
        if (std::strcmp(v, x) == 0) return true;
    return false;
}

bool termStartsWith(const char* prefix) {
    const char* t = std::getenv("TERM");
    return t && std::strncmp(t, prefix, std::strlen(prefix)) == 0;
}

// The kitty keyboard flags asked for: disambiguate, event types (so that
// modifiers pressed alone and releases are reported), alternate keys, all
// keys as escapes, associated text.
// Bits of the Linux console's shift state (the kernel's keyboard map
// modifier numbers).
enum : unsigned {
    kKgShift = 0, kKgAltGr = 1, kKgCtrl = 2, kKgAlt = 3,
    kKgShiftL = 4, kKgShiftR = 5, kKgCtrlL = 6, kKgCtrlR = 7,
};

constexpr int kKittyFlags = 1 | 2 | 4 | 8 | 16;
const char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
const char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
// The start-up queries: the kitty keyboard flags, the cursor style
// (DECRQSS), and the device attributes that every terminal answers, last,
// so that their reply tells when to stop waiting for the others.
const char kQueries[] = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";

// The key modes a drawing program asks for, and how they are given back.
struct KeyModes {
    std::string on, off;
};

KeyModes keyModesFor(bool linuxConsole, bool rxvt) {
    KeyModes k;
    // The Linux console sends Esc-prefixed Alt already, and its keypad in
    // application mode sends keypad codes whatever Num Lock says (its
    // terminfo has no keypad transmit mode).
    if (linuxConsole) return k;
    // Keypad transmit mode, as terminfo's smkx/rmkx: cursor keys in
    // application mode, and the keypad too, so that st sends its editing
    // keys as VT220 keys. rxvt's keypad in application mode would send
    // keypad codes whatever Num Lock says, and its editing keys need none.
    k.on = rxvt ? "\x1b[?1h" : "\x1b[?1h\x1b=";
    k.off = rxvt ? "\x1b[?1l" : "\x1b[?1l\x1b>";
    // Alt as an Esc prefix (xterm's metaSendsEscape), the terminal's own
    // setting saved before and restored after.
    k.on += "\x1b[?1036s\x1b[?1036h";
    k.off = "\x1b[?1036r" + k.off;
    return k;
}

}  // namespace

struct HostMachine::Tty {
    explicit Tty(bool truecolor) : screen(out, truecolor) {}
    int fd = -1;
    bool ownFd = false;
    termios saved{};
    bool started = false;     // start() succeeded and stop() has not run
    bool suspended = false;   // handed over to a program
    bool kitty = false;
    bool linuxShift = false;  // shift state read from the Linux console
    uint16_t consoleShift = 0;
    KeyModes keys;            // switched on while the screen is ours
    FdOutput out;
    TermScreen screen;

    void makeRaw() {
        termios t = saved;
        t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        t.c_oflag &= ~tcflag_t(OPOST);
        t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSADRAIN, &t);
    }
    void getSize(int& cols, int& rows) const {
        winsize ws{};
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            cols = ws.ws_col;
            rows = ws.ws_row;
        } else {
            cols = 80;
            rows = 25;
        }
    }
    uint16_t readConsoleShift() {
        char arg = TIOCL_GETSHIFTSTATE;
        if (ioctl(fd, TIOCLINUX, &arg) != 0) return consoleShift;
        unsigned s = uint8_t(arg);
        uint16_t f = 0;
        if (s & (1u << kKgShiftL)) f |= kShiftLeft;
        if (s & (1u << kKgShiftR)) f |= kShiftRight;
        if ((s & (1u << kKgShift)) && !(f & (kShiftLeft | kShiftRight))) f |= kShiftLeft;
        if (s & ((1u << kKgCtrl) | (1u << kKgCtrlL) | (1u << kKgCtrlR))) f |= kShiftCtrl;
        if ((s & (1u << kKgCtrlL)) || ((s & (1u << kKgCtrl)) && !(s & (1u << kKgCtrlR)))) f |= kShiftLeftCtrl;
        if (s & (1u << kKgAlt)) f |= kShiftAlt | kShiftLeftAlt;
        if (s & (1u << kKgAltGr)) f |= kShiftAlt;
        char leds = 0;
        if (ioctl(fd, KDGKBLED, &leds) == 0) {
            if (leds & LED_SCR) f |= kShiftScrollLock;
            if (leds & LED_NUM) f |= kShiftNumLock;
            if (leds & LED_CAP) f |= kShiftCapsLock;
        }
        consoleShift = f;
        return f;
    }
};

HostMachine::HostMachine(const HostOptions& options)
    : options_(options),
      tty_(std::make_unique<Tty>(envIs("COLORTERM", {"truecolor", "24bit"}))),
      columns_(options.columns > 0 ? options.columns : 80),
      video_(size_t(columns_) * kMaxRows, 0x0720),
      decoder_(termStartsWith("linux") ? TermFlavor::Linux : TermFlavor::Xterm) {
    installHandlers();
    mouse_.setRange(1, 1, columns_, rows_);
    if (options_.terminal) start();
}

HostMachine::~HostMachine() { stop(); }

bool HostMachine::started() const { return tty_->started; }
bool HostMachine::kittyKeyboard() const { return tty_->kitty; }

uint64_t HostMachine::nowMs() const { return monotonicMs(); }

// What a crash, a stop or exit() must send to give the terminal back.
void HostMachine::setRestoreSequence() {
    std::string restore = giveBackSequence(true);
    gRestoreLen = std::min(restore.size(), sizeof gRestore);
    std::memcpy(gRestore, restore.data(), gRestoreLen);
}

// The modes this machine switches on: the screen and key modes (when it
// draws), the kitty keyboard flags and the mouse reports.
std::string HostMachine::takeSequence(bool screen) const {
    const Tty& t = *tty_;
    std::string s;
    if (screen && options_.drawScreen) s += TermScreen::enterSequence() + t.keys.on;
    if (t.kitty) s += "\x1b[>" + std::to_string(kKittyFlags) + "u";
    if (mouseOn_) s += kMouseOn;
    return s;
}

// The same modes switched off again; anyMouse: the mouse reports also when
// they are not on yet (for a restore prepared in advance).
std::string HostMachine::giveBackSequence(bool anyMouse) const {
    const Tty& t = *tty_;
    std::string s;
    if (t.kitty) s += "\x1b[<u";
    if (mouseOn_ || anyMouse) s += kMouseOff;
    if (options_.drawScreen) s += t.keys.off + t.screen.leaveSequence();
    return s;
}

bool HostMachine::start() {
    Tty& t = *tty_;
    if (t.started) return true;
    if (!options_.terminal) return false;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    t.ownFd = fd >= 0;
    if (fd < 0 && isatty(0)) fd = 0;
    if (fd < 0) return false;
    if (tcgetattr(fd, &t.saved) != 0) {
        if (t.ownFd) ::close(fd);
        return false;
    }
    t.fd = fd;
    t.out.fd = fd;
    t.started = true;
    t.suspended = false;

    bool linuxConsole = termStartsWith("linux");
    if (linuxConsole) {
        char arg = TIOCL_GETSHIFTSTATE;
        t.linuxShift = ioctl(fd, TIOCLINUX, &arg) == 0;
    }

    t.keys = options_.drawScreen ? keyModesFor(linuxConsole, termStartsWith("rxvt")) : KeyModes{};
    t.screen.setSavedCursorStyle(-1);
    gSavedTermios = t.saved;
    gTtyFd = fd;
    setRestoreSequence();

    t.makeRaw();
    gRawActive = 1;
    if (options_.drawScreen) t.out.write(TermScreen::enterSequence() + t.keys.on);

    // Ask for the kitty keyboard protocol and the cursor style; the device
    // attributes answer that every terminal gives tells when to stop
    // waiting for their replies. A reply that comes later is still taken.
    if (!linuxConsole && !termStartsWith("dumb")) {
        t.out.write(kQueries);
        uint64_t deadline = nowMs() + 500;
        bool answered = false;
        while (!answered) {
            uint64_t now = nowMs();
            if (now >= deadline) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(deadline - now)) <= 0) {
                if (errno == EINTR) continue;
                break;
            }
            uint8_t buf[512];
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r <= 0) break;
            decoder_.feed(buf, size_t(r), nowMs());
            while (decoder_.hasEvent()) {
                TermEvent e = decoder_.next();
                if (e.kind == TermEvent::KittyReply) t.kitty = true;
                else if (e.kind == TermEvent::CursorStyleReply) t.screen.setSavedCursorStyle(e.value);
                else if (e.kind == TermEvent::DeviceReply) answered = true;
                else if (e.kind == TermEvent::Mouse) applyMouse(e);
                else queue_.push_back(e);
            }
        }
    }
    decoder_.setKitty(t.kitty);
    t.out.write(takeSequence(false));
    setRestoreSequence();
    gWinch = 1;
    applyResize();
    resizeNews_ = false;
    t.screen.invalidate();
    return true;
}

// Gives the terminal back as it was: keyboard and mouse reports off, the
// normal screen, the saved terminal modes.
void HostMachine::releaseTerminal() {
    Tty& t = *tty_;
    t.out.write(giveBackSequence(false));
    t.screen.gaveBack();
    tcsetattr(t.fd, TCSADRAIN, &t.saved);
    setRestoreSequence();
}

void HostMachine::stop() {
    Tty& t = *tty_;
    if (!t.started) return;
    if (!t.suspended) releaseTerminal();
    gRawActive = 0;
    gTtyFd = -1;
    if (t.ownFd) ::close(t.fd);
    t.fd = -1;
    t.out.fd = -1;
    t.started = false;
    t.suspended = false;
    t.kitty = false;
    decoder_.setKitty(false);
}

void HostMachine::beforeRun() {
    Tty& t = *tty_;
    flush();
    gRunning = 1;
    if (!t.started || t.suspended) return;
    releaseTerminal();
    gRawActive = 0;
    t.suspended = true;
}

void HostMachine::afterRun() {
    Tty& t = *tty_;
    gRunning = 0;
    if (!t.started || !t.suspended) return;
    // The program may have changed the terminal's modes: start from the
    // state it left, restore ours over it.
    tcgetattr(t.fd, &t.saved);
    gSavedTermios = t.saved;
    t.suspended = false;
    takeBack();
}

// Takes the terminal again after it was given back (a program ran, or the
// program was stopped) and draws the whole screen at once.
void HostMachine::takeBack() {
    Tty& t = *tty_;
    t.makeRaw();
    gRawActive = 1;
    t.out.write(takeSequence(true));
    gWinch = 1;
    applyResize();
    t.screen.invalidate();
    flush();
}

// ---------------------------------------------------------------- video

int HostMachine::biosRows() {
    if (gWinch) applyResize();
    return rows_;
}

void HostMachine::applyResize() {
    gWinch = 0;
    Tty& t = *tty_;
    if (!t.started) return;
    int cols = 80, rows = 25;
    t.getSize(cols, rows);
    t.screen.setTerminalSize(cols, rows);
    int want = std::clamp(rows, 25, kMaxRows);
    if (want > rows_) {
        std::fill(video_.begin() + ptrdiff_t(size_t(rows_) * columns_),
                  video_.begin() + ptrdiff_t(size_t(want) * columns_), uint16_t(0x0720));
    }
    if (want != rows_) {
        rows_ = want;
        resizeNews_ = true;
        mouse_.fitRows(rows_);
    }
}

void HostMachine::videoCall(VideoRegs& r) { videoBiosCall(r, vs_, columns_, video_); }

void HostMachine::setCursor(int column, int row) {
    vs_.cursorColumn = column;
    vs_.cursorRow = row;
}

void HostMachine::getCursor(int& column, int& row) {
    column = vs_.cursorColumn;
    row = vs_.cursorRow;
}

void HostMachine::setCursorShape(int start, int end) {
    vs_.shapeStart = start;
    vs_.shapeEnd = end;
}

void HostMachine::getCursorShape(int& start, int& end) {
    start = vs_.shapeStart;
    end = vs_.shapeEnd;
}

void HostMachine::flush() {
    Tty& t = *tty_;
    if (!t.started || t.suspended || !options_.drawScreen) return;
    if (gWinch) applyResize();
    ScreenFrame f;
    f.cells = video_.data();
    f.columns = columns_;
    f.rows = rows_;
    f.cursorColumn = vs_.cursorColumn;
    f.cursorRow = vs_.cursorRow;
    f.shapeStart = vs_.shapeStart;
    f.shapeEnd = vs_.shapeEnd;
    f.border = vs_.border >= 0 ? vs_.border & 0x07 : -1;
    bool styled = t.screen.cursorStyleChanged();
    t.screen.render(f);
    // The restore prepared for a crash or a stop gives the cursor style
    // back once one of ours is in force.
    if (t.screen.cursorStyleChanged() != styled) setRestoreSequence();
}

void HostMachine::beep(int, int) {
    Tty& t = *tty_;
    if (!t.started || t.suspended) return;
    // The error beep comes as two tones; one bell stands for both.
    uint64_t now = nowMs();
    if (lastBeepMs_ && now - lastBeepMs_ < 200) return;
    lastBeepMs_ = now;
    t.screen.beep();
}

// ---------------------------------------------------------------- input

void HostMachine::checkBreak() {
    if (!gBreak) return;
    gBreak = 0;
    if (breakHook_) {
        breakHook_();
        return;
    }
    stop();
    std::exit(130);
}

void HostMachine::readInput(int timeoutMs) {
    Tty& t = *tty_;
    bool live = t.started && !t.suspended;
    pollfd fds[2];
    int n = 0;
    if (gWakePipe[0] >= 0) fds[n++] = {gWakePipe[0], POLLIN, 0};
    int ttyIndex = -1;
    if (live) {
        ttyIndex = n;
        fds[n++] = {t.fd, POLLIN, 0};
        int d = decoder_.msUntilDecision(nowMs());
        if (d >= 0 && (timeoutMs < 0 || d < timeoutMs)) timeoutMs = d;
    }
    int r = n ? poll(fds, nfds_t(n), timeoutMs) : 0;
    if (n == 0 && timeoutMs > 0) {
        timespec ts{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    if (r > 0) {
        if (gWakePipe[0] >= 0 && fds[0].revents) drainWakePipe();
        if (ttyIndex >= 0 && (fds[ttyIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            ssize_t got = ::read(t.fd, buf, sizeof buf);
            if (got > 0) {
                decoder_.feed(buf, size_t(got), nowMs());
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal is gone: take the Ctrl-Break path rather
                // than reading nothing forever.
                gBreak = 1;
            }
        }
    }
    if (gLauncher > 1 && getppid() != gLauncher) gBreak = 1;
    if (live) decoder_.tick(nowMs());
    if (gCont && live) {
        // Continued after a stop: the terminal is taken again (another
        // program may have used it meanwhile) and the screen drawn now,
        // not at the next wake-up.
        gCont = 0;
        if (gStopped) {
            gStopped = 0;
            takeBack();
        } else {
            t.makeRaw();
            t.screen.invalidate();
            flush();
        }
    }
    if (gWinch) applyResize();
    while (decoder_.hasEvent()) {
        TermEvent e = decoder_.next();
        if (e.kind == TermEvent::Mouse) {
            applyMouse(e);
            continue;
        }
        if (e.kind == TermEvent::Key && live && t.linuxShift) {
            // The modifiers are still held while their key's bytes arrive.
            e.shift = t.readConsoleShift();
            e.key = withConsoleModifiers(e.key, e.shift);
        }
        if (e.kind == TermEvent::Key || e.kind == TermEvent::Shift) queue_.push_back(e);
        if (e.kind == TermEvent::CursorStyleReply && t.screen.savedCursorStyle() < 0) {
            t.screen.setSavedCursorStyle(e.value);
            setRestoreSequence();
        }
        // other late answers to the start-up queries are dropped
    }
}

void HostMachine::pump() { pumpQueue(false); }

void HostMachine::pumpQueue(bool forKeys) {
    while (!queue_.empty()) {
        TermEvent& e = queue_.front();
        if (e.kind == TermEvent::Key) {
            if (int(biosBuffer_.size()) >= keyBufferCapacity()) break;
            if (!tty_->linuxShift) shift_ = uint16_t((shift_ & kShiftInsert) | (e.shift & ~kShiftInsert));
            if (e.key == 0x5200) shift_ ^= kShiftInsert;
            biosBuffer_.push_back(e.key);
        } else {
            if (!shiftSeen_) {
                // The change before it has not been looked at yet. Keys
                // behind it are not held up when someone asks for keys.
                bool keyBehind = forKeys && std::any_of(queue_.begin(), queue_.end(),
                                                        [](const TermEvent& x) { return x.kind == TermEvent::Key; });
                if (!keyBehind) break;
            }
            uint16_t f = uint16_t((shift_ & kShiftInsert) | (e.shift & ~kShiftInsert));
            if (f != shift_) {
                shift_ = f;
                shiftSeen_ = false;
                shiftNews_ = true;
            }
        }
        queue_.pop_front();
    }
}

bool HostMachine::keysPending() const {
    return !biosBuffer_.empty() ||
           std::any_of(queue_.begin(), queue_.end(), [](const TermEvent& e) { return e.kind == TermEvent::Key; });
}

bool HostMachine::keyWaiting(uint16_t& key) {
    checkBreak();
    // A long operation asks between its steps, thousands of times a second
    // (a scan once per directory): the terminal is read for it at most once
    // a millisecond, which no typist can tell from every time.
    const uint64_t now = nowMs();
    if (now != lastPeekMs_) {
        lastPeekMs_ = now;
        readInput(0);
    }
    pumpQueue(true);
    if (biosBuffer_.empty()) return false;
    key = biosBuffer_.front();
    return true;
}

uint16_t HostMachine::readKey() {
    for (;;) {
        uint16_t key;
        if (keyWaiting(key)) {
            biosBuffer_.pop_front();
            pumpQueue(true);
            return key;
        }
        if (!tty_->started) return 0x011B;  // no keyboard: the keys run out as Esc
        waitInput(-1);
    }
}

uint16_t HostMachine::shiftFlags() {
    Tty& t = *tty_;
    uint16_t f = shift_;
    if (t.linuxShift && t.started && !t.suspended) f = uint16_t((shift_ & kShiftInsert) | t.readConsoleShift());
    shiftSeen_ = true;
    shiftNews_ = false;
    return f;
}

bool HostMachine::waitInput(int milliseconds) {
    checkBreak();
    flush();
    readInput(0);
    pump();
    Tty& t = *tty_;
    uint64_t start = nowMs();
    uint16_t console = t.linuxShift ? t.consoleShift : 0;
    for (;;) {
        if (keysPending()) return true;
        if (mouseNews_) {
            mouseNews_ = false;
            return true;
        }
        if (shiftNews_ || resizeNews_) {
            shiftNews_ = resizeNews_ = false;
            return false;
        }
        int left = -1;
        if (milliseconds >= 0) {
            uint64_t spent = nowMs() - start;
            if (spent >= uint64_t(milliseconds)) return false;
            left = int(uint64_t(milliseconds) - spent);
        }
        // The Linux console reports no modifier presses as input; its shift
        // state is looked at ten times a second while waiting.
        if (t.linuxShift && t.started && !t.suspended && (left < 0 || left > 100)) left = 100;
        if (!t.started && left < 0) return false;  // nothing could ever arrive
        readInput(left);
        checkBreak();
        pump();
        if (t.linuxShift && t.started && !t.suspended) {
            uint16_t now = t.readConsoleShift();
            if (now != console) return false;
        }
    }
}

void HostMachine::sleepMs(int milliseconds) {
    flush();
    if (milliseconds <= 0) return;
    timespec ts{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uint32_t HostMachine::ticks() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local time of day is worked out once a second (a scan asks for
    // the ticks once per directory).
    if (ts.tv_sec != ticksSecond_) {
        time_t secs = ts.tv_sec;
        tm local{};
        localtime_r(&secs, &local);
        ticksSecond_ = ts.tv_sec;
        ticksDaySeconds_ = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
    }
    uint64_t ms = ticksDaySeconds_ * 1000 + uint64_t(ts.tv_nsec / 1000000);
    return uint32_t(ms * 182 / 10000);
}

// ---------------------------------------------------------------- mouse

int HostMachine::mouseReset() {
    Tty& t = *tty_;
    mouse_.reset(t.started, columns_, rows_);
    if (!t.started) return 0;
    if (!mouseOn_ && !t.suspended) t.out.write(kMouseOn);
    mouseOn_ = true;
    return 2;
}

void HostMachine::applyMouse(const TermEvent& e) {
    if (!mouseOn_) return;
    mouse_.report(e.column, e.row, e.buttons);
    mouseNews_ = true;
}

MouseInfo HostMachine::mouseState() {
    readInput(0);
    pump();
    mouseNews_ = false;
    return mouse_.state();
}

MousePress HostMachine::mousePressInfo(int button, bool release) {
    readInput(0);
    pump();
    mouseNews_ = false;
    return mouse_.takePresses(button, release);
}

void HostMachine::mouseSetPosition(int column, int row) { mouse_.setPosition(column, row); }

void HostMachine::mouseSetRange(int c1, int r1, int c2, int r2) { mouse_.setRange(c1, r1, c2, r2); }

}  // namespace kvp
