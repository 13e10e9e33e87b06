// The key reader: every key the program reads passes through here. It waits
// without spinning (Machine::waitInput up to the next second), keeps the idle
// tasks running (the once-a-second callback, the shift-state indicator, the
// title-box timeout, the screen saver triggers), applies Alt/Ctrl Lock and
// Tamber Touch, and plays back key macros. Get key adds the ASCII table on
// Ctrl+F6 and the optional key normaliser.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "platform/machine.h"
#include "platform/keys.h"
#include "ui/screen.h"

namespace kv {

class Keyboard {
public:
    Keyboard(kvp::Machine& machine, Settings& settings, Screen& screen);

    // Takes the enhanced flag from the Enhanced Keyboard setting (16 or 0),
    // else from bit 4 of the BIOS keyboard byte.
    void init();
    int enhanced() const { return enhanced_; }
    void setEnhanced(int flag) { enhanced_ = flag ? 0x10 : 0; }

    // ---- BIOS level ----
    // The waiting key (normalised: characters 20h and above lose the scan
    // code, E0h prefixes folded), or 0 when none waits. Does not remove it.
    uint16_t checkKey();
    // Reads one key from the BIOS buffer (blocks); E0h folded, scan kept.
    uint16_t readBiosKey();
    uint16_t shiftFlags();
    // The shift flags of the last key read (the Shift bits rewritten from a
    // letter's case, cleared by a mouse key).
    uint16_t lastShiftFlags() const { return lastShift_; }

    // ---- Key reader and Get key ----
    // idle: called once in each new second while waiting (may be empty).
    uint16_t readKey(bool showCursor, bool fullIndicator, const std::function<void()>& idle);
    // Mode 0 and 1 pass the clock hook as idle callback; bit 0 of mode runs
    // the key normaliser.
    uint16_t getKey(int mode = 0);
    // Normalises a key (cursor control keys, keypad digits, upper case,
    // modified function keys). Only the Ctrl keys while viewerActive or
    // helpActive is set.
    uint16_t normalize(uint16_t key) const;
    // Shows the ASCII table until a key is pressed.
    void showAsciiTable();

    // ---- Lock state ----
    int lockState() const { return lock_; }      // 0, 4 Ctrl locked, 8 Alt locked

    // The drive a letter typed with Shift (shift: the flags seen with it),
    // or with the Alt/Ctrl lock when withLock, changes to: the upper-case
    // letter when a drive of that letter is mapped, else 0. A terminal that
    // cannot tell Shift from Caps Lock reports every upper-case letter
    // shifted, so a letter that names no drive stays a command letter.
    char shiftedDrive(uint16_t key, uint16_t shift, bool withLock) const;
    void clearLock() { lock_ = 0; }

    // ---- Key macros ----
    // Allocates the macro buffer (Macro keys capacity). False when the
    // memory is not there (no macros then).
    bool allocateMacroBuffer(int capacity);
    int macroCapacity() const { return int(macro_.size()); }
    // toMacro: into the macro buffer, playback starts; otherwise into the
    // BIOS buffer before the keys already waiting there, for the program
    // that runs next. Returns the number of codes compiled.
    int compileKeyText(std::string_view text, bool toMacro);
    bool playing() const { return playLength_ != 0; }
    bool paused() const { return paused_; }
    void stopPlayback();
    // The keys of the current macro (tests, the settings screen).
    std::vector<uint16_t> macroKeys() const;

    // ---- Typematic ----
    // Sets the rate from the Delay and Speed settings.
    void setTypematic();

    // ---- Indicator ----
    void drawIndicator(uint16_t flags);

    // ---- Hooks and flags the rest of the program sets ----
    std::function<void()> clock;             // idle callback of Get key modes 0 and 1
    std::function<void()> closeTitleBox;     // closes the start-up title box
    bool firstRun = false;                   // the title box is up
    // Runs the screen saver and returns when the user ends it. The reader
    // saves and restores the screen and cursor around it.
    std::function<void()> screenSaver;
    std::function<void()> clearHelpContext;  // Esc in Get key
    bool viewerActive = false;               // the viewer bit of the view flags
    bool helpActive = false;                 // a help screen is up
    // Return kKeyRowsChanged when the BIOS row count differs from the screen
    // rows on a colour display (the file window, tree and viewer set it).
    bool watchRows = false;

    // ---- Mouse keys ----
    // The mouse context of the screen that reads the key (reset to 0 by Get
    // key). mouseKey, when set, is asked while waiting for a key that a click
    // stands for in that context; 0 = none. Without it there are no mouse keys.
    int mouseContext = 0;
    std::function<uint16_t(int context)> mouseKey;

private:
    // What one readKey call keeps while it waits.
    struct ReadState {
        bool fullIndicator = false;
        int64_t lastSecond = 0, idleStart = 0;
        uint16_t flags = 0;          // the shift flags last seen
        uint16_t downAtEntry = 0;    // Ctrl or Alt already down when the read began
        int remembered = 0;          // a modifier pressed alone: 4 Ctrl, 8 Alt
        uint16_t mouse = 0;          // the key a click gave
        uint16_t mouseShift = 0;     // the modifiers held when the click came
        uint16_t indicator(uint16_t f) const {
            return fullIndicator ? f : uint16_t(f & (kvp::kShiftCtrl | kvp::kShiftAlt));
        }
    };
    enum class Arrival { Key, Mouse, Macro, RowsChanged };
    ReadState beginRead(bool fullIndicator);
    void noteShiftChange(ReadState& st, uint16_t now, int64_t second);
    void screenSaverWhenIdle(ReadState& st, int64_t second, const std::function<void()>& idle);
    Arrival waitForInput(ReadState& st, const std::function<void()>& idle);
    uint16_t withModifiers(const ReadState& st, uint16_t raw, uint16_t key, Arrival from);
    void countTap(int which);
    uint16_t translate(uint16_t key, bool alt, bool ctrl) const;
    void endPlayback();
    int msToNextSecond();

    kvp::Machine& m_;
    Settings& s_;
    Screen& scr_;
    int enhanced_ = 0x10;
    uint16_t lastShift_ = 0;
    int lock_ = 0;
    int ctrlTaps_ = 0, altTaps_ = 0;
    std::vector<uint16_t> macro_;
    int playLength_ = 0, playIndex_ = 0;
    bool paused_ = false;
};

}  // namespace kv
