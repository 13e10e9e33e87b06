// The key translation of the main loop: what a key read stands for at the
// current menu level, before the key table acts on it.
#include "frame/mainloop.h"
#include "platform/keys.h"

namespace kv {

namespace {

uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

bool isLetter(uint16_t k) { return (k & 0xFF) >= 'A' && (k & 0xFF) <= 'Z' && (k >> 8) == 0; }

bool isAltFunction(uint16_t k) {
    return (k >= keyAltF(1) && k <= keyAltF(10)) || k == kKeyAltF11 || k == kKeyAltF12;
}

}  // namespace

uint16_t MainLoop::translate(uint16_t key) {
    driveLetter_ = 0;
    if (submenu_ == Submenu::None) {
        if (!list_.multi) flags_.viewFlags = 0;
        if (key == ch('/') || key == ch('?')) {
            const CommandResult r = runCommand(Command::KeyHelp, key);
            key = r.outcome == Outcome::PassKey ? r.key : 0;
        }
    }
    if (key == 0) return 0;
    bool shiftLetter = false;
    key = translateRaw(key, shiftLetter);
    if (key == kKeyUp || key == kKeyDown) {
        // A key between two presses breaks a double press, Up and Down too.
        doubleCount_ = f2Count_ = homeCount_ = endCount_ = 0;
        return key;
    }
    const bool onDir = list_.count() > 0 && list_.at(list_.highlight).isDir();
    if (key == kKeyCtrlRight && !onDir) key = ch('+');
    else if (key == kKeyCtrlLeft && atRoot()) key = ch('-');
    key = submenu_ == Submenu::None ? translateAtMain(key, shiftLetter) : translateInSubmenu(key);
    if (key == ch('L') && !lIsACommandIn(submenu_)) key = kKeyF6;
    closeTitleBox();
    key = translateRepeats(key);
    restartCounters(key);
    return key;
}

// The unique exit key, the user-menu keys and the key normaliser; the last
// raw key is remembered for the DOS gateway.
uint16_t MainLoop::translateRaw(uint16_t key, bool& shiftLetter) {
    if (s_[kUseUniqueExitKey] && key == uint16_t(s_[kUniqueExitKey])) return kKeyExit;
    if (isAltFunction(key)) {
        lastRaw_ = key;   // the gateway opens that user menu
        return kKeyF3;
    }
    shiftLetter = isLetter(key) && kb_.shiftedDrive(key, kb_.lastShiftFlags(), false) != 0;
    key = kb_.normalize(key);
    lastRaw_ = key;
    return key;
}

uint16_t MainLoop::translateAtMain(uint16_t key, bool shiftLetter) {
    if (shiftLetter) {
        driveLetter_ = key;
        return kKeyF6;
    }
    if (key == ch('O') || key == ch('U')) return kKeyF3;
    if (key == ch('I')) return kKeyCtrlF4;
    if (list_.count() == 0) return key;
    if (key == kKeyEnter && hooks.loadSelectionOnEnter && hooks.loadSelectionOnEnter()) return 0;
    const bool onDir = list_.at(list_.highlight).isDir();
    if (key == ch('"') || key == kKeyAltApostrophe) {
        flags_.duplicate = true;
        key = ch('C');
    } else if (key == ch('&')) {
        flags_.combine = true;
        key = ch('C');
    } else if (list_.dirCount() == 0) {
        if (key == ch('-')) key = kKeyCtrlLeft;
    } else if (list_.dirCount() == 1 && onDir) {
        if (key == ch('+')) key = kKeyCtrlRight;
        else if (key == ch('-')) key = kKeyCtrlLeft;
    }
    if (key == kKeyEnter && s_[kMode]) {
        const FileRecord& r = list_.at(list_.highlight);
        if (r.isPlain()) key = kKeyF3;
        else if (r.isDir()) key = kKeyCtrlRight;
    }
    return key;
}

uint16_t MainLoop::translateInSubmenu(uint16_t key) const {
    if (submenu_ == Submenu::Tag && key == ch('C')) return ch('U');
    if (submenu_ != Submenu::Tag && key == ch('I')) return kKeyCtrlF4;
    if (key == kKeyF3 || key == kKeyF4 || key == kKeyF7 || key == kKeyF10) return 0;
    return key;
}

// In the multi-column modes Home and End pressed again and again go to the
// top (bottom) of the column, then one screen up (down), then to the first
// (last) file.
uint16_t MainLoop::translateRepeats(uint16_t key) {
    const int mode = s_[kDisplayMode] & 3;
    if (mode != 1 && mode != 2) return key;
    if (key == kKeyHome) {
        ++homeCount_;
        if (homeCount_ == 1) key = kKeyCtrlHome;
        else if (homeCount_ == 2 && list_.highlight > list_.top) key = kKeyPgUp;
    } else {
        homeCount_ = 0;
    }
    if (key == kKeyEnd) {
        ++endCount_;
        if (endCount_ == 1) key = kKeyCtrlEnd;
        else if (endCount_ == 2 && list_.highlight < list_.top + win_.layout.filesPerScreen - 1) key = kKeyPgDn;
    } else {
        endCount_ = 0;
    }
    return key;
}

// A double press counts only its own key pressed twice in a row; the sort
// level only F2 pressed again and again.
void MainLoop::restartCounters(uint16_t key) {
    if (key != doubleKey_) doubleCount_ = 0;
    if (key != kKeyF2) f2Count_ = 0;
}

}  // namespace kv
