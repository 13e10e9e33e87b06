// The test machine: drives are host directories or images chosen by the
// test, keys and mouse events come from a script, the clock moves only when
// the program waits (or the test advances it), and the video buffer can be
// read back as lines of text.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/mouse_driver.h"
#include "platform/video_bios.h"

namespace kvp {

// Thrown when the program waits for a key and the script has none left, so
// that a scenario never hangs.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("key script ended") {}
};

class TestMachine : public DosMachine {
public:
    explicit TestMachine(int columns = 80, int rows = 25);

    // ---- script ----
    struct Event {
        enum Kind { Key, Mouse, Resize, Wait } kind = Key;
        uint16_t key = 0;
        uint16_t shift = 0;      // shift flags while the key is down
        int column = 0, row = 0, buttons = 0;  // mouse
        int milliseconds = 0;    // Wait: idle time that passes before the next event
    };
    void pushKey(uint16_t key, uint16_t shift = 0);
    void pushKeys(std::initializer_list<uint16_t> keys);
    void pushText(const std::string& text);     // printable characters as key codes
    void pushMouse(int column, int row, int buttons);
    void pushResize(int rows);
    void pushWait(int milliseconds);            // the user pauses
    size_t pendingEvents() const { return script_.size(); }
    void setShiftFlags(uint16_t flags) { shift_ = flags; }

    // ---- clock ----
    void setTime(int hour, int minute, int second);
    void setDate(int year, int month, int day);
    void advance(int milliseconds);
    uint64_t elapsedMs() const { return clockMs_; }

    // ---- screen ----
    std::string line(int row) const;             // 1-based, code page 437 bytes, NUL shown as blank
    std::vector<std::string> screen() const;
    std::string screenText() const;              // all rows joined with '\n'
    uint8_t attrAt(int column, int row) const;
    uint8_t charAt(int column, int row) const;
    int beeps() const { return beeps_; }
    int rows() const { return rows_; }
    // Counts of flush() and waits, so tests can see that waiting blocks.
    int flushes() const { return flushes_; }
    int waits() const { return waits_; }

    // Country data returned by country() (USA by default).
    CountryInfo countryData;
    // Environment seen by getEnv (the host's is not consulted).
    std::map<std::string, std::string> env;
    // Free memory reported to the program.
    uint32_t memory = 16u * 1024 * 1024;
    // Last command run (runCommand records it; a test may set the result).
    std::vector<std::string> commandsRun;
    int nextExitCode = 0;
    bool reallyRun = false;      // run commands through the shell for real

    // ---- Machine: BIOS and overrides ----
    CountryInfo country() override { return countryData; }
    DateTime now() override;
    std::string getEnv(const std::string& name) override;
    uint32_t freeMemory() override { return memory; }
    int runCommand(const Command& command, int& exitCode) override;
    // File reads are counted, so tests can see what a command reads.
    int read(int handle, void* buffer, uint32_t count, uint32_t& done) override {
        ++reads_;
        return DosMachine::read(handle, buffer, count, done);
    }
    int reads() const { return reads_; }

    uint16_t* videoBuffer() override { return video_.data(); }
    int columns() override { return columns_; }
    int biosRows() override { return rows_; }
    void videoCall(VideoRegs& regs) override;
    // As on a terminal, no mode switch sets the rows unless a test stands
    // in for a VGA whose line modes do.
    bool modeSetsRows = false;
    bool videoModeSetsRows() override { return modeSetsRows; }
    void setCursor(int column, int row) override { vs_.cursorColumn = column; vs_.cursorRow = row; }
    void getCursor(int& column, int& row) override { column = vs_.cursorColumn; row = vs_.cursorRow; }
    void setCursorShape(int start, int end) override { vs_.shapeStart = start; vs_.shapeEnd = end; }
    void getCursorShape(int& start, int& end) override { start = vs_.shapeStart; end = vs_.shapeEnd; }
    void flush() override { ++flushes_; }
    void beep(int, int) override { ++beeps_; }

    bool keyWaiting(uint16_t& key) override;
    uint16_t readKey() override;
    uint16_t shiftFlags() override { return shift_; }
    // Puts a key straight into the BIOS buffer, as if typed ahead.
    void typeAhead(uint16_t key) { biosBuffer_.push_back(key); }
    void setTypematic(int, int) override {}
    bool waitInput(int milliseconds) override;
    uint32_t ticks() override;
    void sleepMs(int milliseconds) override { advance(milliseconds); sleptMs_ += uint64_t(milliseconds); }
    uint64_t sleptMs() const { return sleptMs_; }
    uint16_t equipmentWord() override { return equipment; }
    uint8_t keyboardFlags96() override { return 0x10; }
    uint16_t equipment = 0x0000;   // no floppies by default

    int mouseReset() override;
    void mouseShow(bool visible) override { mouseVisible_ = visible; }
    MouseInfo mouseState() override;
    MousePress mousePressInfo(int button, bool release) override;
    void mouseSetPosition(int column, int row) override;
    void mouseSetRange(int c1, int r1, int c2, int r2) override;
    bool mousePresent = true;

    uint32_t extendedKb() override { return 15 * 1024 * 1024; }

    // A launcher block owned by the test machine (as kvt would make it).
    void makeLauncherBlock();
    std::vector<uint8_t> sharedArea;

private:
    // Takes the script's Wait events that come before the next input.
    void settle();
    void resize(int rows);

    int columns_, rows_;
    std::vector<uint16_t> video_;
    VideoBiosState vs_;
    std::deque<Event> script_;
    uint16_t shift_ = 0;
    uint64_t clockMs_ = 0;
    uint64_t midnightOffsetMs_ = 10ull * 3600 * 1000;  // 10:00:00
    int year_ = 2026, month_ = 12, day_ = 20;
    int beeps_ = 0, flushes_ = 0, waits_ = 0, reads_ = 0;
    bool mouseVisible_ = false;
    MouseDriver mouse_;
    uint64_t sleptMs_ = 0;
};

}  // namespace kvp
