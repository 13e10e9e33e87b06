// Command lines for the host shell: DOS paths in a command become quoted
// host paths, and a command runs through $SHELL -c.
#pragma once

#include <functional>
#include <string>

#include "platform/machine.h"

namespace kvp {

// Single-quote quoting for a POSIX shell: the result is always one word
// whose value is s, whatever s holds.
std::string shellQuote(const std::string& s);

// True when word has the form of a DOS path with a drive letter ("C:X",
// "C:\DIR\NAME.EXT"); *drive receives 0 for A.
bool isDrivePathWord(const std::string& word, int* drive = nullptr);

struct CommandContext {
    // Host path of a DOS path ("" when it cannot be translated).
    std::function<std::string(const std::string&)> hostOf;
    // Whether a drive (0 = A) is mapped.
    std::function<bool(int)> mapped;
    // Host path of the program a bare or DOS-path program word names after
    // the program search, "" when none is found (the word is then kept).
    std::function<std::string(const std::string&)> findProgram;
};

// The shell command line for a command: the program word, the path spans
// and every word that is a DOS path on a mapped drive become quoted host
// paths; every other byte stays as typed.
std::string translateCommandLine(const Command& command, const CommandContext& ctx);

// Runs line through shell -c (an empty line starts the shell
// interactively) in directory dir. While it runs this process ignores
// SIGINT and SIGQUIT, as system() does. Returns 0 with the exit code
// (128 + signal for a program ended by a signal), or a DOS error.
int runShell(const std::string& shell, const std::string& line, const std::string& dir, int& exitCode);

}  // namespace kvp
