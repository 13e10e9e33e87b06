// kvt, the launcher: creates the launcher block in shared memory, starts kv
// with its address, runs what kv hands off (a program, or the batch file it
// typed the name of) and starts kv again, until kv ends without a hand-off.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "launcher/batch.h"
#include "platform/dos_machine.h"
#include "platform/keys.h"
#include "platform/launcher_block.h"

namespace kv {

// A machine with the DOS half only: the launcher needs drives, current
// directories and the shared platform area, but no screen of its own.
class LauncherMachine : public kvp::DosMachine {
public:
    uint16_t* videoBuffer() override { return video_.data(); }
    int columns() override { return 80; }
    int biosRows() override { return 25; }
    void videoCall(kvp::VideoRegs&) override {}
    void setCursor(int, int) override {}
    void getCursor(int& column, int& row) override { column = row = 1; }
    void setCursorShape(int, int) override {}
    void getCursorShape(int& start, int& end) override { start = 6; end = 7; }
    void flush() override {}
    void beep(int, int) override {}
    bool keyWaiting(uint16_t&) override { return false; }
    uint16_t readKey() override { return kKeyEsc; }
    uint16_t shiftFlags() override { return 0; }
    void setTypematic(int, int) override {}
    bool waitInput(int) override { return false; }
    void sleepMs(int) override {}
    uint32_t ticks() override { return 0; }
    uint16_t equipmentWord() override { return 0; }
    uint8_t keyboardFlags96() override { return 0x10; }
    int mouseReset() override { return 0; }
    void mouseShow(bool) override {}
    kvp::MouseInfo mouseState() override { return {}; }
    kvp::MousePress mousePressInfo(int, bool) override { return {}; }
    void mouseSetPosition(int, int) override {}
    void mouseSetRange(int, int, int, int) override {}

private:
    std::vector<uint16_t> video_ = std::vector<uint16_t>(80 * 25, 0x0720);
};

// The hand-off fields of the launcher block.
struct Handoff {
    bool present = false;     // false while the argument buffer holds 0x0D, 0x0D
    std::string program;      // the program path field
    std::string args;         // the argument text of the hand-off field
    int runMode = 1;          // 0 no wait, 1 wait after a failure, 2 always wait
};
Handoff readHandoff(const uint8_t* block);
// Marks the hand-off as taken (the argument buffer filled with 0x0D), so a
// run of kv that ends before its start-up cannot repeat it.
void clearHandoff(uint8_t* block);
// Writes a NUL-terminated path field; false when it does not fit.
bool writePathField(uint8_t* field, const std::string& path);

// The command line typed into the keyboard buffer: the characters up to the
// first Enter, as DOS's prompt reads them (Backspace and Esc edit the line).
// *complete is false when no Enter was typed; *rest gets the keys after it.
std::string typedLine(const std::deque<uint16_t>& keys, bool* complete, std::deque<uint16_t>* rest);
// True for the line that runs KARNOVA's batch file: "KVRUN" or "KVRUN.BAT"
// in any case.
bool isKvrunLine(const std::string& line);

// One line of the drive map ("D: /host/dir", quoted when it holds blanks);
// false when the path cannot be written in the map (it holds ';' or '"').
bool driveMapEntry(int drive, const std::string& hostPath, std::string* line);

// The drive map text in force, with the home directory made reachable: when
// no drive covers home, the first free letter from C: on is mapped to it.
// *homeDos gets home's DOS path ("" when no letter is free).
std::string driveMapWithHome(LauncherMachine& machine, const std::string& mapText,
                             const std::string& home, std::string* homeDos);

// Arguments for kv after the address: switches and file specs as they are,
// host paths as their DOS paths. When none of them is a start-up target and
// defaultTarget is not empty, it is added.
std::vector<std::string> kvArguments(kvp::Machine& machine, const std::vector<std::string>& args,
                                     const std::string& defaultTarget, std::vector<std::string>* warnings);

// The launcher program.
class Launcher {
public:
    int main(const std::vector<std::string>& args);

private:
    bool setUpHome();
    std::string currentHostDir();
    int runHandoff(const Handoff& h);
    void waitForKey();
    bool loadBatchFile(const std::string& name, std::string& text);

    friend class KvtBatchHost;
    LauncherMachine machine_;
    std::string selfDir_, home_, homeDos_;
};

}  // namespace kv
