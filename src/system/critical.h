// The critical-error flag and message: set by the critical-error handler
// (which the machine calls inside a failing DOS call), tested by every caller
// of a DOS file or disk service, shown and cleared by the "DOS Error" box.
#pragma once

#include <string>

#include "platform/machine.h"

namespace kv {

struct CriticalState {
    int flag = 0;            // 0 none, else the DOS critical-error code + 1
    std::string message;     // "\r Drive A is write-protected" etc.
    bool deviceError = false;

    bool pending() const { return flag != 0; }
    void clear() { flag = 0; message.clear(); deviceError = false; }
    // What the handler does: record the code and choose the message. It does
    // no screen or file I/O.
    void record(const kvp::CriticalEvent& e);
    // Installs record() as the machine's critical-error hook.
    void install(kvp::Machine& m);
};

// The message for a disk error code with the drive letter put in ("%"
// replaced); codes outside 0..12 or drives from 26 on give
// "\rFile currently unavailable".
std::string criticalMessage(int code, int drive);

// The words for a DOS error code ("Access denied", "Path not found"...);
// a code without words gives "DOS error N".
std::string dosErrorText(int code);

}  // namespace kv
