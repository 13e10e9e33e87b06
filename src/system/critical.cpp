/*
 * Turns critical-error events and DOS error codes into text. Once install() has hooked a state to
 * the machine, an event goes through record(), which overwrites the flag and message of the one
 * before. dosErrorText() works from the code alone and touches no state.
 */
#include "system/critical.h"

namespace kv {

std::string criticalMessage(int code, int drive) {
    static const char* const kMessages[13] = {
        "\r Drive % is write-protected",
        "\r Unknown Unit",
        "\r No disk detected in %",
        "\r Unknown command",
        "\r Data error (CRC) on %",
        "\r Bad request structure length",
        "\r Seek error on %",
        "\r Unknown media type",
        "\r Sector not found on %",
        "\r Printer out of paper",
        "\r Write fault on %",
        "\r Read fault on %",
        "\r Unreadable disk in %",
    };
    std::string msg = "\rFile currently unavailable";
    if (code >= 0 && code <= 12 && drive >= 0 && drive < 26) msg = kMessages[code];
    // Texts without a % pass unchanged, the fallback among them; code 2 on drive 0 ends in
    // "detected in A".
    size_t pct = msg.find('%');
    if (pct != std::string::npos) msg[pct] = char('A' + drive);
    return msg;
}

std::string dosErrorText(int code) {
    switch (code) {
    case kvp::kErrFileNotFound: return "File not found";
    case kvp::kErrPathNotFound: return "Path not found";
    case kvp::kErrTooManyOpen: return "Too many open files";
    case kvp::kErrAccessDenied: return "Access denied";
    case kvp::kErrInvalidDrive: return "Invalid drive";
    case kvp::kErrDiskFull: return "Disk full";
    default: return "DOS error " + std::to_string(code);
    }
}

void CriticalState::record(const kvp::CriticalEvent& e) {
    // The + 1 keeps code 0, write-protected, apart from 0 for no error.
    flag = e.code + 1;
    deviceError = e.device;
    message = e.device ? std::string("\r Unknown device error") : criticalMessage(e.code, e.drive);
}

void CriticalState::install(kvp::Machine& m) {
    // The hook holds this pointer, so the object must outlive it and stay at its address.
    m.setCriticalHook([this](const kvp::CriticalEvent& e) { record(e); });
}

}  // namespace kv
