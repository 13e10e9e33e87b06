// Test fixtures for the screen and keyboard: a test machine that can also
// script modifier taps (shift-flag changes without a key) and record the
// video calls and the screen at every animation delay.
#pragma once

#include <deque>
#include <vector>

#include "settings/settings.h"
#include "platform/test_machine.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kvtest {

class UiMachine : public kvp::TestMachine {
public:
    using kvp::TestMachine::TestMachine;

    // Shift states the user goes through while the program waits, one per
    // wait; while any are left no key counts as typed yet.
    std::deque<uint16_t> shiftSteps;
    void tap(uint16_t modifier) {
        shiftSteps.push_back(modifier);
        shiftSteps.push_back(0);
    }

    std::vector<kvp::VideoRegs> videoCalls;
    bool recordFrames = false;
    std::vector<std::vector<uint16_t>> frames;   // the buffer at each sleep

    bool keyWaiting(uint16_t& key) override {
        if (!shiftSteps.empty()) return false;
        return kvp::TestMachine::keyWaiting(key);
    }
    bool waitInput(int milliseconds) override {
        if (!shiftSteps.empty()) {
            setShiftFlags(shiftSteps.front());
            shiftSteps.pop_front();
            advance(10);
            return true;
        }
        return kvp::TestMachine::waitInput(milliseconds);
    }
    void videoCall(kvp::VideoRegs& regs) override {
        videoCalls.push_back(regs);
        kvp::TestMachine::videoCall(regs);
    }
    void sleepMs(int milliseconds) override {
        if (recordFrames) {
            const uint16_t* b = videoBuffer();
            frames.emplace_back(b, b + size_t(columns()) * size_t(biosRows()));
        }
        kvp::TestMachine::sleepMs(milliseconds);
    }
};

struct UiFixture {
    UiMachine machine;
    kv::Settings settings;
    kv::Screen screen;
    kv::Keyboard keyboard;

    explicit UiFixture(int columns = 80, int rows = 25)
        : machine(columns, rows), settings(makeSettings()), screen(machine, settings),
          keyboard(machine, settings, screen) {
        screen.initVideo();
        keyboard.init();
        keyboard.allocateMacroBuffer(100);
    }

    static kv::Settings makeSettings() {
        kv::Settings s;
        s.setDefaults();
        s.applyColorFallbacks();
        return s;
    }

    // Fills the screen with a pattern where every cell differs from its
    // neighbours, so that a restore that misplaces one cell shows.
    void pattern() {
        for (int y = 1; y <= screen.rows(); ++y)
            for (int x = 1; x <= screen.columns(); ++x)
                screen.putCell(x, y, uint16_t(((x * 7 + y * 13) & 0xFF) | (((x + y) & 0x7F) << 8)));
    }
    std::vector<uint16_t> cells() const {
        const uint16_t* b = const_cast<UiMachine&>(machine).videoBuffer();
        return std::vector<uint16_t>(b, b + size_t(screen.columns()) * size_t(screen.rows()));
    }
    uint16_t read() { return keyboard.readKey(false, false, {}); }
};

}  // namespace kvtest
