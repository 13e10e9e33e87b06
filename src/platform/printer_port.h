// One printer or serial port as the drive map names it: a host command the
// bytes are piped into ("| lp"), or a file or device they are written to.
// Nothing here ever waits longer than the time it is given: the command's
// input and the device are non-blocking, a command that has ended or a FIFO
// nobody reads makes the port not ready, and SIGPIPE never reaches the
// program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvp {

// INT 17h status bits.
enum : int {
    kPortTimeOut = 0x01,
    kPortIoError = 0x08,
    kPortSelected = 0x10,
    kPortPaperOut = 0x20,
    kPortNotBusy = 0x80,
    kPortReady = kPortSelected | kPortNotBusy,
    kPortAbsent = kPortTimeOut | kPortIoError,
};

class PortOutput {
public:
    // target: "| command" (run by /bin/sh -c, its output thrown away) or a
    // host path. create: a missing file is made (printers), else the path
    // must exist (serial devices).
    PortOutput(std::string target, bool create);
    ~PortOutput();
    PortOutput(const PortOutput&) = delete;
    PortOutput& operator=(const PortOutput&) = delete;

    // The status byte: ready when the output is open and has room for more,
    // else not ready (time-out, with I/O error when the output is gone). A
    // port that is closed is opened first. Waits at most waitMs for room.
    int status(int waitMs);
    // Takes bytes (opening the port when needed) and sends what the output
    // accepts without waiting. 0, or a critical code + 1 when it is gone.
    int write(std::span<const uint8_t> bytes);
    // Sends everything taken so far, waiting at most waitMs; the status.
    int flush(int waitMs);
    // Flushes (at most waitMs), ends the output and, for a command, waits at
    // most waitMs for it to end. 0, or a critical code + 1 when not every
    // byte was delivered or the command failed. A command still running
    // then is left to finish on its own.
    int close(int waitMs);
    bool isOpen() const { return fd_ >= 0; }

private:
    bool open();
    void drain(int waitMs);
    bool childGone();
    void drop();

    std::string target_;
    bool create_;
    int fd_ = -1;
    pid_t pid_ = -1;
    bool broken_ = false;
    std::vector<uint8_t> pending_;
    std::vector<pid_t> finishing_;   // commands whose input was closed, reaped later
};

}  // namespace kvp
