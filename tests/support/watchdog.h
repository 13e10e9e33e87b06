// Ends a test that hangs (a blocking open, a read that never returns) with a
// message, so that a regression fails the test instead of stopping the
// whole suite. Header-only.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kvtest {

class Watchdog {
public:
    // what: named in the message when the time runs out.
    Watchdog(const char* what, unsigned seconds) {
        what_() = what;
        struct sigaction sa {};
        sa.sa_handler = fire;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGALRM, &sa, &old_);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        sigaction(SIGALRM, &old_, nullptr);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static const char*& what_() {
        static const char* w = "";
        return w;
    }
    static void fire(int) {
        const char head[] = "\nwatchdog: hung: ";
        ssize_t r = write(STDERR_FILENO, head, sizeof head - 1);
        r = write(STDERR_FILENO, what_(), std::strlen(what_()));
        r = write(STDERR_FILENO, "\n", 1);
        (void)r;
        _exit(3);
    }
    struct sigaction old_ {};
};

}  // namespace kvtest
