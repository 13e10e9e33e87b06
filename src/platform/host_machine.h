// The host machine: the DOS half from DosMachine, the BIOS half on the
// terminal it runs in. The video buffer is drawn on the terminal's alternate
// screen (only what changed is sent), keys and mouse reports are decoded into
// BIOS key codes and the mouse driver's state, the tick count comes from the
// wall clock, and waiting blocks in poll() on the terminal and a signal pipe.
//
// SIGINT, SIGTERM and SIGHUP take the break hook at the next keyboard call or
// wait (without a hook the terminal is restored and the program ends with
// exit code 130). The terminal is restored at exit, after a crash signal and
// before a stop (SIGTSTP); after SIGCONT it is taken again and redrawn at
// once. While the machine owns the terminal, the cursor and keypad keys are
// in application mode and Alt comes as an Esc prefix; the cursor style the
// terminal had (where it answers the query) is given back with it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/mouse_driver.h"
#include "platform/video_bios.h"
#include "platform/term_input.h"
#include "platform/term_screen.h"

namespace kvp {

struct HostOptions {
    // false: no terminal is touched at all (paths of kvt that do not draw);
    // the video buffer exists but is not shown, readKey gives the keys in
    // the BIOS buffer and then Esc, waiting only sleeps.
    bool terminal = true;
    // false: raw keyboard input without taking over the screen (no
    // alternate screen, nothing drawn), for a "press a key" prompt.
    bool drawScreen = true;
    int columns = 80;
};

class HostMachine : public DosMachine {
public:
    explicit HostMachine(const HostOptions& options = HostOptions());
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // Takes over the terminal (raw mode, alternate screen, mouse and kitty
    // keyboard reports as set up). The constructor calls it when the options
    // ask for a terminal; it may be called again after stop(). False when
    // there is no terminal to take.
    bool start();
    // Gives the terminal back as it was. Safe to call more than once.
    void stop();
    bool started() const;
    // The terminal answered the kitty keyboard query and its reports are on.
    bool kittyKeyboard() const;

    // ---- Machine: BIOS video ----
    uint16_t* videoBuffer() override { return video_.data(); }
    int columns() override { return columns_; }
    int biosRows() override;
    void videoCall(VideoRegs& regs) override;
    void setCursor(int column, int row) override;
    void getCursor(int& column, int& row) override;
    void setCursorShape(int start, int end) override;
    void getCursorShape(int& start, int& end) override;
    void flush() override;
    void beep(int frequency, int milliseconds) override;

    // ---- Machine: keyboard and time ----
    bool keyWaiting(uint16_t& key) override;
    uint16_t readKey() override;
    uint16_t shiftFlags() override;
    void setTypematic(int, int) override {}
    bool waitInput(int milliseconds) override;
    void sleepMs(int milliseconds) override;
    uint32_t ticks() override;
    uint16_t equipmentWord() override { return 0x0000; }
    uint8_t keyboardFlags96() override { return 0x10; }

    // ---- Machine: mouse ----
    int mouseReset() override;
    void mouseShow(bool) override {}
    MouseInfo mouseState() override;
    MousePress mousePressInfo(int button, bool release) override;
    void mouseSetPosition(int column, int row) override;
    void mouseSetRange(int c1, int r1, int c2, int r2) override;

    // The most rows the video buffer can have (the BIOS row byte is 8 bits).
    static constexpr int kMaxRows = 255;

protected:
    void beforeRun() override;
    void afterRun() override;

private:
    void releaseTerminal();
    struct Tty;
    // Reads what the terminal has sent (waiting up to timeoutMs, -1 forever,
    // 0 not at all) and handles signals and resizes; returns after the first
    // batch of input or the timeout.
    void readInput(int timeoutMs);
    // Moves decoded events into the BIOS state in order: keys into the BIOS
    // buffer while it has room, a shift change only after the one before it
    // has been seen through shiftFlags(), so that taps are never lost.
    void pump();
    void pumpQueue(bool forKeys);
    bool keysPending() const;
    void checkBreak();
    void setRestoreSequence();
    std::string takeSequence(bool screen) const;
    std::string giveBackSequence(bool anyMouse) const;
    void takeBack();
    void applyResize();
    void applyMouse(const TermEvent& e);
    uint64_t nowMs() const;

    HostOptions options_;
    std::unique_ptr<Tty> tty_;
    int columns_;
    int rows_ = 25;
    std::vector<uint16_t> video_;
    VideoBiosState vs_;

    TermDecoder decoder_;
    std::deque<TermEvent> queue_;
    uint16_t shift_ = 0;
    bool shiftSeen_ = true;    // the program has looked at the shift flags since they changed
    bool shiftNews_ = false;   // a change that no wait has reported yet
    bool resizeNews_ = false;  // the row count changed since the last wait

    MouseDriver mouse_;
    bool mouseOn_ = false;
    bool mouseNews_ = false;   // a mouse event that no wait has reported yet

    uint64_t lastBeepMs_ = 0;
    uint64_t lastPeekMs_ = 0;  // when keyWaiting last read the terminal
    int64_t ticksSecond_ = -1;  // the second of the real-time clock ticks() last converted
    uint64_t ticksDaySeconds_ = 0;  // and its local time of day in seconds
};

}  // namespace kvp
