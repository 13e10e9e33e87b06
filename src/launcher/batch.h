// The batch interpreter of the launcher: runs the batch files KARNOVA writes
// (echo off and @, echo, labels, goto, cls, drive changes, cd, call, pause,
// if errorlevel, the key-prompt utility, other command lines and KVT) as
// DOS's command interpreter would. Drive and directory changes go through
// the DOS machine; everything else through a BatchHost.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

namespace kv {

// The outside world of a batch run.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    virtual void print(const std::string& text) = 0;
    virtual void clearScreen() = 0;
    // Shows prompt and reads one key: its character, 3 for Ctrl-C, a
    // negative value at the end of input.
    virtual int readKey(const std::string& prompt) = 0;
    // Loads the batch file a line names (a DOS path or a host path, quotes
    // removed); a name without extension also finds NAME.BAT.
    virtual bool loadBatch(const std::string& name, std::string& text) = 0;
    // Runs the key-prompt utility named program; tail is its command tail as
    // written after the program name (one separating blank removed), to be
    // handed over as one argument. Returns the exit code, negative when the
    // program could not be started.
    virtual int runKeyPrompt(const std::string& program, const std::string& tail) = 0;
    // Runs a command line (already in the shell's form). Returns the exit
    // code, negative when nothing could be started.
    virtual int runCommandLine(const std::string& line) = 0;
};

struct BatchOutcome {
    bool restart = false;                // a KVT line ended the batch
    std::vector<std::string> kvtArgs;    // the arguments written after KVT
    int errorLevel = 0;                  // the last exit code
};

class BatchInterpreter {
public:
    BatchInterpreter(kvp::Machine& dos, BatchHost& host) : dos_(dos), host_(host) {}

    // Runs the text of a batch file to its end, a KVT line, or a fault that
    // ends a batch job (an unknown label).
    BatchOutcome run(const std::string& text);

    int errorLevel = 0;   // carried from one batch file to the one it calls
    bool echo = true;

private:
    enum class Flow { Next, Jump, End, Restart, Chain };
    struct Step {
        Flow flow = Flow::Next;
        std::string label;                 // Jump
        std::string chainText;             // Chain: the batch that takes over
        std::vector<std::string> kvtArgs;  // Restart
    };
    Step runFile(const std::string& text, int depth);
    Step execute(const std::string& line, int depth);
    Step runIf(const std::string& rest, int depth);
    std::string prompt();

    kvp::Machine& dos_;
    BatchHost& host_;
};

// Splits a batch file into its lines (CR LF or LF; a Ctrl-Z ends the file).
std::vector<std::string> batchLines(const std::string& text);
// The first word of a command line, quotes (' and ") removed, and the
// position just after it.
std::string firstWord(const std::string& line, size_t& end);
// The name of a program word without its directory and its .EXE / .COM
// extension, in upper case ("E:\TOOLS\ASKKV.EXE" -> "ASKKV").
std::string programBaseName(const std::string& word);

}  // namespace kv
