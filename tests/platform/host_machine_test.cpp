/*
 * Runs HostMachine in forked children on pseudo-terminals, while the parent plays the terminal: it
 * waits for output, answers queries, sends keys and signals, and then judges the exit status and
 * the order of the escape sequences in the collected output. Checks inside a child are reported as
 * distinct exit codes, because a test assertion failing there would not reach the parent. A query
 * has to be seen before it is answered, and a screen text before keys or signals follow, or the
 * two processes race. One test runs in the parent itself with the terminal turned off.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/host_machine.h"

using kvp::HostMachine;
using kvp::HostOptions;

namespace {

// Runs child() in a new session on a pseudo-terminal and lets the test talk
// to it as the terminal would.
class PtyChild {
public:
    // If the pseudo-terminal can't be set up or the fork fails, pid_ stays negative and ok() is
    // false. The child never returns from here into the test body.
    explicit PtyChild(const std::function<int()>& child) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        // The size is set before the fork, so the child finds 80 by 25 from its first look.
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        ioctl(master_, TIOCSWINSZ, &ws);
        std::string slave = ptsname(master_);
        pid_ = fork();
        if (pid_ == 0) {
            // Only a session leader without a controlling terminal can take one, so setsid comes
            // before TIOCSCTTY. Job control and the foreground group depend on it.
            setsid();
            int fd = ::open(slave.c_str(), O_RDWR);
            ioctl(fd, TIOCSCTTY, 0);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            // Had the slave opened as 0, 1 or 2, closing it would close a standard stream.
            if (fd > 2) ::close(fd);
            ::close(master_);
            // Fixes what the child sees, whatever terminal the tests are started from.
            setenv("TERM", "xterm-256color", 1);
            unsetenv("COLORTERM");
            // Skips the exit handlers and buffered output inherited from the test process, which
            // would otherwise run or print twice.
            _exit(child());
        }
    }
    ~PtyChild() {
        // A test that returned early on a failed ASSERT still has a live child, and it must not
        // outlive the test.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The terminal's foreground process group.
    pid_t foreground() const { return tcgetpgrp(master_); }

    // Reads until the output holds needle (after position from), or 10 s pass.
    bool waitFor(const std::string& needle, size_t from = 0) {
        // Only a poll that finds nothing uses up its 10 ms, so output arriving in many small reads
        // shortens the limit.
        for (int i = 0; i < 1000; ++i) {
            if (output.find(needle, from) != std::string::npos) return true;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[4096];
                ssize_t n = ::read(master_, buf, sizeof buf);
                // On Linux the read fails with EIO once the last slave descriptor is closed, so
                // nothing more can come.
                if (n <= 0) return output.find(needle, from) != std::string::npos;
                output.append(buf, size_t(n));
            }
        }
        return false;
    }
    // A failed ASSERT here marks the test as failed but returns only from send.
    void send(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }
    void resize(int cols, int rows) {
        winsize ws{};
        ws.ws_col = uint16_t(cols);
        ws.ws_row = uint16_t(rows);
        // Setting the size on the master makes the kernel send SIGWINCH to the foreground process
        // group.
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    // Waits for the child, draining its output; returns the wait status.
    int finish() {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            // The text is not expected to appear, so this reads until the child's side closes or
            // the time is up. Without draining, a child with much to write would block on the full
            // terminal buffer and never exit.
            waitFor("\x01\x02\x03never");
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                // Picks up what the child wrote between the last read and its exit.
                waitFor("\x01\x02\x03never");
                return status;
            }
            usleep(10000);
        }
        // The child is still unreaped here, and the destructor kills it.
        return -1;
    }

    std::string output;

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// User plus system time of the calling process; callers use the difference of two readings.
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void put(HostMachine& m, int col, int row, const std::string& s) {
    // Columns and rows count from 1: at 80 columns, column 1 of row 40 is cell 39 * 80 = 3120. A
    // cell holds the attribute in the high byte and the character in the low one; the uint8_t cast
    // keeps a negative char from spilling into the attribute. The terminal shows nothing until
    // flush.
    for (size_t i = 0; i < s.size(); ++i) m.videoBuffer()[size_t((row - 1) * m.columns() + col - 1) + i] = uint16_t(0x1F00 | uint8_t(s[i]));
}

// A death by signal maps below -100, for instance SIGABRT (6) to -106, so it can't be mistaken for
// an exit code of 0 to 255.
int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0); }

// Answers the kitty keyboard query the machine sends at start (a terminal
// without the protocol: only the device attributes), then waits for text.
bool startedShowing(PtyChild& p, const std::string& text) {
    if (!p.waitFor("\x1b[?u")) return false;
    p.send("\x1b[?62;22c");
    return p.waitFor(text);
}

}  // namespace

TEST(HostMachine, WithoutTerminalTheBiosCallsStillWork) {
    HostOptions o;
    o.terminal = false;
    HostMachine m(o);
    EXPECT_FALSE(m.started());
    EXPECT_EQ(m.columns(), 80);
    EXPECT_EQ(m.biosRows(), 25);
    // An "A" as a marker, to tell a kept buffer from a cleared one.
    m.videoBuffer()[0] = 0x1F41;
    kvp::VideoRegs r;
    r.ax = 0x0F00;
    m.videoCall(r);
    // Function 0Fh returns the 80 columns (0x50) in AH and mode 3 in AL.
    EXPECT_EQ(r.ax, 0x5003);
    r.ax = 0x0083;  // set mode 3, keep the buffer
    m.videoCall(r);
    EXPECT_EQ(m.videoBuffer()[0], 0x1F41);
    r.ax = 0x0003;
    m.videoCall(r);
    // Without bit 7 the mode set clears the screen to blanks with attribute 07.
    EXPECT_EQ(m.videoBuffer()[0], 0x0720);
    r.ax = 0x0200;
    // DH is row 4 and DL column 9, counted from 0; getCursor counts from 1 and gives 10 and 5.
    r.dx = 0x0409;
    m.videoCall(r);
    int c, row;
    m.getCursor(c, row);
    EXPECT_EQ(c, 10);
    EXPECT_EQ(row, 5);
    r.ax = 0x1A00;
    m.videoCall(r);
    EXPECT_EQ(r.ax, 0x001A);
    EXPECT_EQ(r.bx & 0xFF, 0x08);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x0010;
    // Preset so that a call that leaves CX alone is noticed.
    r.cx = 0xFFFF;
    m.videoCall(r);
    EXPECT_NE(r.cx, 0xFFFF);
    EXPECT_EQ(m.mouseReset(), 0);
    // With no terminal to read from, readKey gives Esc at once instead of blocking.
    EXPECT_EQ(m.readKey(), 0x011B);
    EXPECT_FALSE(m.waitInput(0));
    // A BIOS day has 0x1800B0 = 1573040 ticks, just below this limit.
    EXPECT_LT(m.ticks(), 1573100u);
    EXPECT_EQ(m.equipmentWord(), 0);
    EXPECT_EQ(m.keyboardFlags96(), 0x10);
}

TEST(HostMachine, DrawsReadsKeysAndWaitsWithoutCpu) {
    PtyChild p([] {
        HostMachine m;
        if (!m.started()) return 2;
        if (m.kittyKeyboard()) return 3;
        double before = cpuSeconds();
        // Nothing has been sent yet, so the wait must time out. The CPU limit after it rules out a
        // loop that polls without sleeping.
        if (m.waitInput(400)) return 4;
        if (cpuSeconds() - before > 0.15) return 5;
        // Drawn only after the idle wait, so the keys the test sends on seeing it can't cut that
        // wait short.
        put(m, 1, 1, "KARNOVA");
        m.flush();
        // Key codes carry the scan code in the high byte and the character in the low one: 0x10
        // and "q". Keys without a character have 0 there.
        if (m.readKey() != 0x1071) return 6;       // q
        if (m.readKey() != 0x8D00) return 7;       // Ctrl+Up
        if (m.readKey() != 0x2D00) return 8;       // Alt+X
        if (m.readKey() != 0x011B) return 9;       // a lone Esc
        m.stop();
        return 0;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "KARNOVA"));
    p.send("q\x1b[1;5A\x1bx");
    // The lone Esc goes in a write of its own with nothing behind it, since Esc also begins the
    // sequences sent before.
    usleep(20000);
    p.send("\x1b");
    EXPECT_EQ(exitCode(p.finish()), 0);
    size_t enter = p.output.find("\x1b[?1049h");
    size_t text = p.output.find("KARNOVA");
    size_t leave = p.output.find("\x1b[?1049l");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(enter, text);
    EXPECT_LT(text, leave);
    EXPECT_EQ(p.output.find("\x1b[>"), std::string::npos) << "no kitty flags without a reply";
}

TEST(HostMachine, KittyKeyboardGivesRealShiftFlagsAndTaps) {
    PtyChild p([] {
        HostMachine m;
        if (!m.kittyKeyboard()) return 2;
        put(m, 1, 1, "READY");
        m.flush();
        m.waitInput(5000);
        // The press, the release and the "q" arrive in one read, yet the Alt state must be seen
        // between them. If the input were taken in one go, the tap would be lost.
        if (m.shiftFlags() != (kvp::kShiftAlt | kvp::kShiftLeftAlt)) return 3;
        m.waitInput(5000);
        if (m.shiftFlags() != 0) return 4;
        if (m.readKey() != 0x1071) return 5;
        // Both Shift keys held show both bits.
        m.waitInput(5000);
        // Only the first Shift is down here, so the value isn't checked.
        m.shiftFlags();
        m.waitInput(5000);
        if (m.shiftFlags() != (kvp::kShiftLeft | kvp::kShiftRight)) return 6;
        m.stop();
        return 0;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.waitFor("\x1b[?u"));
    // The first reply reports the protocol with no flags set, the second is the device attributes.
    // Leaving out the first is what startedShowing does.
    p.send("\x1b[?0u\x1b[?62;22c");
    // 31 is 1 + 2 + 4 + 8 + 16, all five enhancement flags of the protocol, which include key
    // releases and the modifier keys themselves.
    ASSERT_TRUE(p.waitFor("\x1b[>31u"));
    ASSERT_TRUE(p.waitFor("READY"));
    // An Alt tap and a key, all in one read.
    p.send("\x1b[57443;3u\x1b[57443;1:3u\x1b[113u");
    // 57441 is the left Shift and 57447 the right one; no release follows, so both stay held.
    p.send("\x1b[57441;2u\x1b[57447;2u");
    EXPECT_EQ(exitCode(p.finish()), 0);
    EXPECT_NE(p.output.find("\x1b[<u"), std::string::npos) << "kitty flags popped at the end";
}

TEST(HostMachine, ResizeChangesTheBiosRows) {
    PtyChild p([] {
        HostMachine m;
        if (m.biosRows() != 25) return 2;
        put(m, 1, 1, "READY");
        m.flush();
        // A wait may end before the new size is seen, so it is repeated, for at most 50 * 200 ms =
        // 10 s.
        for (int i = 0; i < 50 && m.biosRows() != 40; ++i) m.waitInput(200);
        if (m.biosRows() != 40) return 3;
        // The new rows are blank and drawn.
        put(m, 1, 40, "BOTTOM");
        m.flush();
        // Keeps the machine on the screen until the test has seen BOTTOM.
        m.readKey();
        return 0;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "READY"));
    p.resize(80, 40);
    ASSERT_TRUE(p.waitFor("BOTTOM"));
    p.send("q");
    EXPECT_EQ(exitCode(p.finish()), 0);
}

TEST(HostMachine, TerminationTakesTheBreakHook) {
    PtyChild p([] {
        HostMachine m;
        m.setBreakHook([&m] {
            // _exit runs no destructors, so the hook itself has to give the terminal back first.
            m.stop();
            _exit(42);
        });
        put(m, 1, 1, "READY");
        m.flush();
        m.readKey();
        // Reached only if readKey returns, so 1 means that the signal did not end the program.
        return 1;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "READY"));
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(exitCode(p.finish()), 42);
    EXPECT_NE(p.output.find("\x1b[?1049l", p.output.find("READY")), std::string::npos);
}

TEST(HostMachine, WithoutBreakHookTheProgramEndsRestored) {
    PtyChild p([] {
        HostMachine m;
        put(m, 1, 1, "READY");
        m.flush();
        m.readKey();
        return 1;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "READY"));
    kill(p.pid(), SIGHUP);
    // An ordinary exit with 130: a child killed outright by SIGHUP would show as -101.
    EXPECT_EQ(exitCode(p.finish()), 130);
    EXPECT_NE(p.output.find("\x1b[?1049l", p.output.find("READY")), std::string::npos);
}

TEST(HostMachine, CrashRestoresTheTerminal) {
    PtyChild p([] {
        HostMachine m;
        put(m, 1, 1, "READY");
        m.flush();
        uint16_t k;
        while (!m.keyWaiting(k)) m.waitInput(1000);
        // The key holds the crash back until the test has seen READY.
        std::abort();
        return 1;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "READY"));
    p.send("q");
    int status = p.finish();
    // Restoring the terminal must not swallow the crash: the parent still sees a death by SIGABRT.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_NE(p.output.find("\x1b[?1049l", p.output.find("READY")), std::string::npos);
}

namespace {
// Makes the two hooks callable from the tests, so that a plain write between them can play the
// program.
struct RunHooks : HostMachine {
    using HostMachine::afterRun;
    using HostMachine::beforeRun;
};
}  // namespace

TEST(HostMachine, ProgramRunsGetTheTerminalBack) {
    PtyChild p([] {
        RunHooks m;
        put(m, 1, 1, "SCREEN");
        m.flush();
        m.beforeRun();
        termios t{};
        tcgetattr(0, &t);
        // A program expects line input with echo, so both modes must be on between the hooks and
        // both off again afterwards.
        if (!(t.c_lflag & ICANON) || !(t.c_lflag & ECHO)) return 2;
        if (::write(1, "PROGRAM", 7) != 7) return 3;
        m.afterRun();
        tcgetattr(0, &t);
        if (t.c_lflag & (ICANON | ECHO)) return 4;
        m.readKey();
        return 0;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "PROGRAM"));
    size_t prog = p.output.find("PROGRAM");
    // Searched from PROGRAM onwards, or the first drawing would satisfy it.
    ASSERT_TRUE(p.waitFor("SCREEN", prog));
    p.send("q");
    EXPECT_EQ(exitCode(p.finish()), 0);
    size_t first = p.output.find("SCREEN");
    size_t leave = p.output.find("\x1b[?1049l", first);
    size_t again = p.output.find("\x1b[?1049h", prog);
    // The expected order is leave, PROGRAM, enter, SCREEN, so the program writes on the normal
    // screen and the redraw lands on the alternate one.
    EXPECT_LT(leave, prog);
    EXPECT_NE(again, std::string::npos);
    EXPECT_LT(again, p.output.find("SCREEN", prog));
}

namespace {

// What the machine switches on while it owns the terminal, and off again.
struct KeyModeCase {
    const char* term;
    // Both are empty where nothing may be sent.
    std::string on, off;
};

// Application cursor keys and keypad, then mode 1036, Esc before a key for Meta. The mode is saved
// before it is set, so that the off string can restore the user's own setting.
const std::string kXtermOn = "\x1b[?1h\x1b=\x1b[?1036s\x1b[?1036h";
const std::string kXtermOff = "\x1b[?1036r\x1b[?1l\x1b>";

size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HostMachine, KeyModesAtStartExitAndAroundPrograms) {
    const KeyModeCase cases[] = {
        {"xterm-256color", kXtermOn, kXtermOff},   // xterm, and VTE terminals as they name themselves
        {"st-256color", kXtermOn, kXtermOff},
        {"tmux-256color", kXtermOn, kXtermOff},
        {"screen", kXtermOn, kXtermOff},
        {"rxvt-unicode-256color", "\x1b[?1h\x1b[?1036s\x1b[?1036h", "\x1b[?1036r\x1b[?1l"},
        {"linux", "", ""},
    };
    for (const KeyModeCase& c : cases) {
        SCOPED_TRACE(c.term);
        const std::string term = c.term;
        PtyChild p([term] {
            // Replaces the value PtyChild has set, and must come before the machine is built.
            setenv("TERM", term.c_str(), 1);
            RunHooks m;
            put(m, 1, 1, "SCREEN");
            m.flush();
            m.beforeRun();
            if (::write(1, "PROGRAM", 7) != 7) return 3;
            m.afterRun();
            if (m.readKey() != 0x5300) return 4;  // Delete as st sends it in normal keypad mode
            m.stop();
            return 0;
        });
        ASSERT_TRUE(p.ok());
        if (term == "linux") {
            // No query is answered for the console, so the screen has to appear without a reply.
            ASSERT_TRUE(p.waitFor("SCREEN"));
        } else {
            ASSERT_TRUE(startedShowing(p, "SCREEN"));
        }
        ASSERT_TRUE(p.waitFor("PROGRAM"));
        ASSERT_TRUE(p.waitFor("SCREEN", p.output.find("PROGRAM")));
        p.send("\x1b[P");
        EXPECT_EQ(exitCode(p.finish()), 0);
        const std::string& o = p.output;
        const size_t screen = o.find("SCREEN"), prog = o.find("PROGRAM"), again = o.find("SCREEN", prog);
        ASSERT_NE(again, std::string::npos);
        // Must come before the searches below, because an empty string is found everywhere.
        if (c.on.empty()) {
            for (const char* s : {"\x1b[?1h", "\x1b[?1l", "\x1b=", "\x1b>", "1036"})
                EXPECT_EQ(o.find(s), std::string::npos) << "nothing asked of the console: " << s;
            continue;
        }
        // On before the screen is drawn, off before the program, on again
        // after it, off at the end: each twice, in that order.
        const size_t on1 = o.find(c.on), off1 = o.find(c.off), on2 = o.find(c.on, prog), off2 = o.find(c.off, again);
        EXPECT_LT(on1, screen);
        EXPECT_LT(screen, off1);
        EXPECT_LT(off1, prog);
        EXPECT_LT(prog, on2);
        EXPECT_LT(on2, again);
        EXPECT_NE(off2, std::string::npos) << "given back at the end";
        EXPECT_EQ(count(o, c.on), 2u);
        EXPECT_EQ(count(o, c.off), 2u);
        // The modes are given back before the alternate screen is left for the last time.
        EXPECT_LT(off2, o.rfind("\x1b[?1049l"));
    }
}

TEST(HostMachine, CursorStyleIsGivenBackOnlyWhereItWasChanged) {
    struct Case {
        const char* what;
        std::string reply;     // the terminal's answer to the style query ("" none)
        bool showCursor;       // the program shows a typing cursor
        std::string expected;  // the style sent at the end ("" none)
    };
    const Case cases[] = {
        {"steady block given back", "\x1bP1$r2 q\x1b\\", true, "\x1b[2 q"},
        {"steady underline given back", "\x1bP1$r4 q\x1b\\", true, "\x1b[4 q"},
        {"no cursor shown, nothing sent", "\x1bP1$r2 q\x1b\\", false, ""},
        {"no answer: the terminal's default", "", true, "\x1b[0 q"},
        {"no answer, no cursor: nothing sent", "", false, ""},
        {"query refused: the default", "\x1bP0$r\x1b\\", true, "\x1b[0 q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool show = c.showCursor;
        PtyChild p([show] {
            RunHooks m;
            if (show) {
                m.setCursorShape(6, 7);
                m.setCursor(3, 3);
            } else {
                m.setCursorShape(0x20, 0);
            }
            put(m, 1, 1, "SCREEN");
            m.flush();
            m.beforeRun();
            if (::write(1, "PROGRAM", 7) != 7) return 3;
            m.afterRun();
            if (m.readKey() != 0x1071) return 4;  // the reply is never a key
            m.stop();
            return 0;
        });
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.waitFor("\x1bP$q q\x1b\\")) << "the style is asked for";
        // The style reply goes ahead of the device attributes, so it is there before the last
        // query is answered. An empty reply leaves the style unanswered.
        p.send(c.reply + "\x1b[?62;22c");
        ASSERT_TRUE(p.waitFor("PROGRAM"));
        ASSERT_TRUE(p.waitFor("SCREEN", p.output.find("PROGRAM")));
        p.send("q");
        EXPECT_EQ(exitCode(p.finish()), 0);
        const std::string& o = p.output;
        const size_t prog = o.find("PROGRAM"), end = o.rfind("\x1b[?1049l");
        // All three styles are looked for, so sending a wrong one fails as well as sending none.
        for (const char* style : {"\x1b[0 q", "\x1b[2 q", "\x1b[4 q"}) {
            if (c.expected == style) {
                // Before the program and at the end.
                EXPECT_LT(o.find(style), prog) << "before the program";
                EXPECT_NE(o.find(style, prog), std::string::npos) << "at the end";
                EXPECT_LT(o.rfind(style), end);
            } else {
                EXPECT_EQ(o.find(style), std::string::npos) << "never " << (style + 2);
            }
        }
    }
}

TEST(HostMachine, LateCursorStyleReplyIsTakenAndIsNoKey) {
    PtyChild p([] {
        HostMachine m;
        m.setCursorShape(6, 7);
        put(m, 1, 1, "SCREEN");
        m.flush();
        // If the reply were taken for typing, the first key would not be "q".
        if (m.readKey() != 0x1071) return 4;
        m.stop();
        return 0;
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "SCREEN"));
    // The reply after the wait for the queries is over, with a key behind it.
    p.send("\x1bP1$r2 q\x1b\\q");
    EXPECT_EQ(exitCode(p.finish()), 0);
    EXPECT_NE(p.output.find("\x1b[2 q", p.output.find("SCREEN")), std::string::npos);
    // The late answer must replace the fallback, so the default style is not sent.
    EXPECT_EQ(p.output.find("\x1b[0 q"), std::string::npos);
}

// A stop (SIGTSTP, as the shell's Ctrl+Z sends it) gives the terminal back
// before the program stops; SIGCONT (fg) takes it again and redraws at once,
// without waiting for a key. The child plays the shell: the machine runs in
// a job of its own in the terminal's foreground.
TEST(HostMachine, StopGivesTheTerminalBackAndContinueRedrawsAtOnce) {
    PtyChild p([] {
        // The playing shell calls tcsetpgrp from the background, which would stop it with SIGTTOU.
        signal(SIGTTOU, SIG_IGN);
        pid_t job = fork();
        if (job == 0) {
            // Done here and again in the parent, so the group exists whichever process runs first.
            // The job then waits until it is in the foreground before it touches the terminal.
            setpgid(0, 0);
            while (tcgetpgrp(0) != getpgrp()) usleep(1000);
            // The ignored signal was inherited through fork; the machine should run with the
            // default, as under a real shell.
            signal(SIGTTOU, SIG_DFL);
            HostMachine m;
            put(m, 1, 1, "SCREEN");
            m.flush();
            uint16_t k = m.readKey();  // waits for good: only a redraw shows the screen again
            m.stop();
            _exit(k == 0x1071 ? 0 : 5);
        }
        setpgid(job, job);
        tcsetpgrp(0, job);
        for (;;) {
            int st = 0;
            // WUNTRACED makes waitpid return for a stopped job too, not only for one that has
            // ended.
            if (waitpid(job, &st, WUNTRACED) != job) return 2;
            if (!WIFSTOPPED(st)) return WIFEXITED(st) ? WEXITSTATUS(st) : 3;
            // Takes the terminal back as a shell does, then notes the modes the stopped job left
            // behind.
            tcsetpgrp(0, getpgrp());
            termios t{};
            tcgetattr(0, &t);
            const char* note = (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) ? "[STOPPED-COOKED]" : "[STOPPED-RAW]";
            if (::write(1, note, std::strlen(note)) < 0) return 4;
            // The job must be in the foreground before it continues, since it takes the terminal
            // again at once.
            tcsetpgrp(0, job);
            kill(-job, SIGCONT);
        }
    });
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(startedShowing(p, "SCREEN"));
    // SCREEN is drawn only once the job is in the foreground, so this is the job's group and not
    // the playing shell's.
    pid_t job = p.foreground();
    ASSERT_GT(job, 0);
    ASSERT_NE(job, p.pid());

    kill(-job, SIGTSTP);
    ASSERT_TRUE(p.waitFor("[STOPPED-"));
    size_t stopped = p.output.find("[STOPPED-");
    // 16 is the length of the whole note; the wait above matches only the part both notes share.
    EXPECT_EQ(p.output.compare(stopped, 16, "[STOPPED-COOKED]"), 0) << "the terminal's modes were given back";
    size_t screen = p.output.find("SCREEN");
    size_t leave = p.output.find("\x1b[?1049l", screen);
    EXPECT_LT(leave, stopped) << "the normal screen before the stop";
    ASSERT_TRUE(p.waitFor("SCREEN", stopped)) << "redrawn after SIGCONT without a key";
    EXPECT_LT(p.output.find("\x1b[?1049h", stopped), p.output.find("SCREEN", stopped));

    // SIGSTOP cannot be caught: the screen is redrawn after it all the same.
    size_t from = p.output.size();
    kill(-job, SIGSTOP);
    // Only the shared part is awaited: the machine gets no chance to restore the modes before
    // SIGSTOP, so either note will do.
    ASSERT_TRUE(p.waitFor("[STOPPED-", from));
    size_t second = p.output.find("[STOPPED-", from);
    ASSERT_TRUE(p.waitFor("SCREEN", second)) << "redrawn after SIGCONT without a key";

    // Ends readKey in the job, whose exit code the playing shell passes on as its own.
    p.send("q");
    EXPECT_EQ(exitCode(p.finish()), 0);
}
