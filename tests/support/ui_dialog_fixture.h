// A screen, keyboard and dialogs on a test machine, with a way to look at the
// screen while a dialog waits for its next key.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kvtest {

// The screen as it was at one moment.
struct ScreenShot {
    std::vector<std::string> lines;           // 1-based through line(row)
    std::vector<std::vector<uint8_t>> attrs;  // [row - 1][column - 1]
    int cursorColumn = 0, cursorRow = 0;
    bool taken = false;

    const std::string& line(int row) const { return lines.at(size_t(row - 1)); }
    uint8_t attrAt(int column, int row) const { return attrs.at(size_t(row - 1)).at(size_t(column - 1)); }
    uint8_t charAt(int column, int row) const { return uint8_t(line(row).at(size_t(column - 1))); }
    // The text of cells column .. column + n - 1 of a row.
    std::string text(int column, int row, int n) const { return line(row).substr(size_t(column - 1), size_t(n)); }
};

struct UiDialogFixture {
    explicit UiDialogFixture(int rows = 25)
        : machine(80, rows), settings(defaults()), screen(machine, settings),
          keyboard(machine, settings, screen), dialogs(screen, keyboard, settings, critical) {
        screen.initVideo();
        keyboard.init();
        // Snapshots once a second while a dialog waits for a key.
        keyboard.clock = [this] { onIdle(); };
        dialogs.editor().setIdle([this] { onIdle(); });
    }

    static kv::Settings defaults() {
        kv::Settings s;
        s.setDefaults();
        s[kv::kGrowPopups] = 0;  // boxes appear at once
        s.applyColorFallbacks();
        return s;
    }

    // The user waits (long enough for the once-a-second callback) before
    // the keys that follow, so they are not typed ahead.
    void pause() { machine.pushWait(1500); }

    // Error beeps heard (each is a two-tone sound).
    int beeps() const { return machine.beeps() / 2; }

    // Takes the next snapshot at the next idle second.
    void onIdle() {
        if (shot.taken) return;
        ScreenShot s;
        for (int r = 1; r <= machine.rows(); ++r) {
            s.lines.push_back(machine.line(r));
            std::vector<uint8_t> a;
            for (int c = 1; c <= 80; ++c) a.push_back(machine.attrAt(c, r));
            s.attrs.push_back(std::move(a));
        }
        machine.getCursor(s.cursorColumn, s.cursorRow);
        s.taken = true;
        shot = std::move(s);
    }

    kvp::TestMachine machine;
    kv::Settings settings;
    kv::CriticalState critical;
    kv::Screen screen;
    kv::Keyboard keyboard;
    kv::Dialogs dialogs;
    ScreenShot shot;
};

}  // namespace kvtest
