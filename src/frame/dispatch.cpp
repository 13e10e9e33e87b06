// The key table of the file window and its actions: after translation a
// key either names an action here, toggles a setting by a double press, or
// is a command letter of the current menu.
#include <algorithm>
#include <cstring>

#include "filelist/tagging.h"
#include "frame/mainloop.h"
#include "platform/keys.h"
#include "ui/type_ahead.h"

namespace kv {

namespace {

uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

// The settings a key pressed twice in a row steps through.
struct DoublePress {
    char key;
    Setting setting;
    int modulo;
    bool redrawsHighlighted;
    bool redrawsClock;
};
constexpr DoublePress kDoublePresses[] = {
    {'Y', kDateFormat, 6, true, true},
    {';', kTimeFormat, 3, false, true},
    {',', kThousandsIndex, 3, false, false},
};

}  // namespace

const MainLoop::KeyBinding MainLoop::kKeyTable[] = {
    {kKeyTab, &MainLoop::nextDisplayMode},
    {kKeyShiftTab, &MainLoop::nextDisplayMode},
    {kKeyEsc, &MainLoop::escape},
    {kKeyExit, &MainLoop::exitDialog},
    {kKeyLeft, &MainLoop::leftOrRight},
    {kKeyRight, &MainLoop::leftOrRight},
    {kKeyUp, &MainLoop::upOrDown},
    {kKeyDown, &MainLoop::upOrDown},
    {kKeyPgUp, &MainLoop::pageUp},
    {kKeyPgDn, &MainLoop::pageDown},
    {kKeyHome, &MainLoop::firstFile},
    {kKeyCtrlPgUp, &MainLoop::firstFile},
    {kKeyEnd, &MainLoop::lastFile},
    {kKeyCtrlPgDn, &MainLoop::lastFile},
    {kKeyCtrlHome, &MainLoop::columnFirst},
    {kKeyCtrlEnd, &MainLoop::columnLast},
    {kKeyPad5, &MainLoop::columnMiddle},
    {kKeySpace, &MainLoop::space},
    {kKeyMouseSelect, &MainLoop::mouseSelect},
    {kKeyCtrlRight, &MainLoop::child},
    {kKeyCtrlLeft, &MainLoop::parent},
    {kKeyCtrlP, &MainLoop::parent},
    {kKeyCtrlF4, &MainLoop::toggleMode},
    {kKeyCtrlZ, &MainLoop::toggleShrink},
    {kKeyCtrlA, &MainLoop::nextScheme},
    {kKeyCtrlV, &MainLoop::nextVideoMode},
    {kKeyRowsChanged, &MainLoop::rowsChanged},
    {kKeyF1, &MainLoop::help},
    {kKeyF2, &MainLoop::sort},
    {kKeyF3, &MainLoop::gateway},
    {ch('X'), &MainLoop::gateway},
    {kKeyF4, &MainLoop::customize},
    {kKeyF5, &MainLoop::command<Command::Rearrange>},
    {kKeyF6, &MainLoop::changeDisk},
    {kKeyAltBackslash, &MainLoop::changeDisk},
    {kKeyAltSlash, &MainLoop::changeDisk},
    {kKeyMouseDrive, &MainLoop::changeDisk},
    {kKeyF7, &MainLoop::erase},
    {kKeyDel, &MainLoop::erase},
    {kKeyCtrlDel, &MainLoop::erase},
    {kKeyCtrlK, &MainLoop::erase},
    {kKeyF8, &MainLoop::command<Command::LastDirectory>},
    {kKeyF9, &MainLoop::saveSettings},
    {kKeyF10, &MainLoop::visibility},
    {kKeyF11, &MainLoop::command<Command::LogAllFiles>},
    {kKeyCtrlF10, &MainLoop::command<Command::LogAllFiles>},
    {kKeyF12, &MainLoop::command<Command::LogCurrentDisk>},
    {kKeyCtrlF2, &MainLoop::command<Command::LogCurrentDisk>},
    {kKeyCtrlF8, &MainLoop::compareOrDuplicates},
    {kKeyCtrlT, &MainLoop::command<Command::DateTime>},
    {kKeyCtrlL, &MainLoop::volumeLabel},
    {kKeyAltEnter, &MainLoop::command<Command::ReadAssociations>},
    {kKeyEnter, &MainLoop::executeHighlighted},
    {kKeyCtrlEnter, &MainLoop::executeHighlighted},
    {ch('*'), &MainLoop::rangeTag},
    {ch('-'), &MainLoop::seek},
    {ch('<'), &MainLoop::seek},
    {ch('+'), &MainLoop::seek},
    {ch('>'), &MainLoop::seek},
    {ch('='), &MainLoop::typeAhead},
    {ch('\\'), &MainLoop::rereadKey},
    {ch('%'), &MainLoop::toggleSlack},
    {ch('B'), &MainLoop::toggleColumns},
    {ch('Q'), &MainLoop::quit},
};

const MainLoop::KeyBinding* MainLoop::binding(uint16_t key) {
    for (const KeyBinding& b : kKeyTable)
        if (b.key == key) return &b;
    return nullptr;
}

void MainLoop::dispatch(uint16_t key) {
    lastKey_ = key;
    if (key == 0) return;
    if (altJumpChar(key) != 0) return finish(runCommand(Command::AltJump, key));
    if (const KeyBinding* b = binding(key)) return (this->*b->action)(key);
    if (doublePress(key)) return;
    if (key >= 'A' && key <= 'Z') execute(char(key));
}

// Y, ";" and ",": the second press in a row steps the setting.
bool MainLoop::doublePress(uint16_t key) {
    for (const DoublePress& d : kDoublePresses) {
        if (key != ch(d.key)) continue;
        if (doubleKey_ != key) doubleCount_ = 0;
        doubleKey_ = key;
        if (++doubleCount_ < 2) return true;
        doubleCount_ = 0;
        s_[d.setting] = int16_t((s_[d.setting] + 1) % d.modulo);
        if (d.redrawsHighlighted) win_.drawLine(list_.highlight, list_.highlight);
        list_.redrawAll = true;
        if (d.redrawsClock) win_.drawClock();
        return true;
    }
    return false;
}

CommandResult MainLoop::runCommand(Command id, uint16_t key, int number) {
    CommandCall call = flags_;
    call.key = key;
    call.number = number;
    return commands_.run(id, call);
}

// What the loop does with a command's result. A key not taken a second
// time in a row is dropped.
void MainLoop::finish(CommandResult r) {
    switch (r.outcome) {
    case Outcome::PassKey:
        if (repeating_) break;
        lastKey_ = r.key;
        passKey_ = true;
        break;
    case Outcome::Redraw:
        redrawAll();
        break;
    case Outcome::Done:
    case Outcome::Cancelled:
        break;
    }
}

template <Command C>
void MainLoop::command(uint16_t key) {
    finish(runCommand(C, key));
}

// ---- display and settings ------------------------------------------------------

void MainLoop::nextDisplayMode(uint16_t key) {
    const int mode = s_[kDisplayMode] & 3;
    s_[kDisplayMode] = int16_t((mode + (key == kKeyTab ? 1 : 3)) % 4);
    win_.computeLayout();
    ensureVisible(false);
    redrawAll();
}

void MainLoop::toggleMode(uint16_t) {
    s_[kMode] = int16_t(s_[kMode] ? 0 : 1);
    win_.drawTotals();
}

void MainLoop::toggleShrink(uint16_t) {
    s_[kProgramShrink] = int16_t(s_[kProgramShrink] ? 0 : 1);
    win_.drawTotals();
}

void MainLoop::nextScheme(uint16_t) {
    if (!scr_.colorDisplay()) return;
    schemeIndex_ = (schemeIndex_ + 1) % 7;
    scr_.applyScheme(schemeIndex_);
    redrawAll();
}

void MainLoop::nextVideoMode(uint16_t) {
    if (scr_.modes().size() <= 1) {
        dlg_.errorBox("\r No EGA/VGA detected");
        return;
    }
    scr_.nextVideoMode();
    win_.computeLayout();
    list_.top = std::max(0, list_.highlight - win_.layout.filesPerScreen + 1);
    redrawAll();
}

void MainLoop::rowsChanged(uint16_t) {
    scr_.syncGeometry();
    win_.computeLayout();
    ensureVisible(false);
    redrawAll();
}

void MainLoop::toggleSlack(uint16_t) {
    s_[kSlackDisplay] = int16_t(s_[kSlackDisplay] ? 0 : 1);
    win_.computeLayout();
    redrawAll();
}

// B toggles the column lines unless it is a command letter of the menu.
void MainLoop::toggleColumns(uint16_t key) {
    if (letters_.find('B') != std::string::npos) return execute(char(key));
    s_[kFileColumns] = int16_t(s_[kFileColumns] ? 0 : 1);
    win_.computeLayout();
    ensureVisible(false);
    redrawAll();
}

// ---- leaving, menus ------------------------------------------------------------

void MainLoop::escape(uint16_t key) {
    if (submenu_ != Submenu::None) {
        mainMenu();
        win_.drawTotals();
        return;
    }
    if (!s_[kUseUniqueExitKey]) exitDialog(key);
}

void MainLoop::exitDialog(uint16_t key) { finish(runCommand(Command::Exit, key)); }

// Q opens the exit dialog unless it is a command letter of the menu.
void MainLoop::quit(uint16_t key) {
    if (letters_.find('Q') != std::string::npos) return execute(char(key));
    exitDialog(key);
}

void MainLoop::executeHighlighted(uint16_t) {
    if (item_ >= 0 && item_ < int(letters_.size())) execute(letters_[size_t(item_)]);
}

// ---- movement --------------------------------------------------------------------

// In the multi-column modes at the main level: the file one column over;
// otherwise the previous or next menu item, wrapping.
void MainLoop::leftOrRight(uint16_t key) {
    const int mode = s_[kDisplayMode] & 3;
    if ((mode == 1 || mode == 2) && submenu_ == Submenu::None) {
        const int rpc = win_.layout.rowsPerColumn;
        const int target = list_.highlight + (key == kKeyLeft ? -rpc : rpc);
        if (target >= 0 && target < list_.count()) {
            list_.highlight = target;
            ensureVisible(false);
            return;
        }
    }
    if (!items_.empty()) item_ = (item_ + (key == kKeyLeft ? int(items_.size()) - 1 : 1)) % int(items_.size());
}

// With a Shift key held the highlighted file's tag is toggled first.
void MainLoop::upOrDown(uint16_t key) {
    const bool dragTag = hooks.mouseTagging && hooks.mouseTagging();
    if ((kb_.lastShiftFlags() & 3) || (dragTag && key == kKeyUp)) toggleTag(list_.highlight);
    key == kKeyUp ? moveUp() : moveDown();
}

void MainLoop::pageUp(uint16_t) {
    const int fps = win_.layout.filesPerScreen;
    list_.highlight = std::max(0, list_.highlight - fps);
    list_.top = std::max(0, list_.top - fps);
    ensureVisible(false);
}

void MainLoop::pageDown(uint16_t) {
    const int n = list_.count(), fps = win_.layout.filesPerScreen;
    if (n == 0) return;
    list_.highlight = std::min(n - 1, list_.highlight + fps);
    if (list_.top + fps < n) list_.top = std::min(list_.top + fps, std::max(0, n - fps));
    ensureVisible(false);
}

void MainLoop::firstFile(uint16_t) { list_.highlight = list_.top = 0; }

void MainLoop::lastFile(uint16_t) {
    if (list_.count() == 0) return;
    list_.highlight = list_.count() - 1;
    ensureVisible(false);
}

void MainLoop::columnFirst(uint16_t) { list_.highlight = columnTop(list_.highlight); }

void MainLoop::columnLast(uint16_t) {
    list_.highlight = std::max(0, std::min(list_.count() - 1, columnTop(list_.highlight) + win_.layout.rowsPerColumn - 1));
}

void MainLoop::columnMiddle(uint16_t) {
    list_.highlight = std::min(std::max(0, list_.count() - 1), columnTop(list_.highlight) + (win_.layout.rowsPerColumn - 1) / 2);
}

// "-" "+": the previous or next directory; "<" ">": the previous or next
// tagged file, centred in the window when it lies off the screen.
void MainLoop::seek(uint16_t key) {
    const bool back = key == ch('-') || key == ch('<');
    const bool dirs = key == ch('-') || key == ch('+');
    for (int i = list_.highlight + (back ? -1 : 1); i >= 0 && i < list_.count(); i += back ? -1 : 1) {
        const FileRecord& r = list_.at(i);
        if (dirs ? r.isDir() : r.tagged()) {
            list_.highlight = i;
            const bool offScreen = i < list_.top || i >= list_.top + win_.layout.filesPerScreen;
            if (!dirs && offScreen) list_.centreHighlight();
            else ensureVisible(false);
            return;
        }
    }
}

void MainLoop::child(uint16_t) { changeToChild(); }

void MainLoop::parent(uint16_t) { changeToParent(); }

// ---- tagging ---------------------------------------------------------------------

// Toggles the tag, then highlights the next plain file below (or moves down
// as Down does); in the mouse's tagging mode the bar stays.
void MainLoop::space(uint16_t) {
    const int n = list_.count();
    if (n == 0) return;
    toggleTag(list_.highlight);
    if (hooks.mouseTagging && hooks.mouseTagging()) return;
    for (int i = list_.highlight + 1; i < n; ++i) {
        if (!list_.at(i).isPlain()) continue;
        list_.highlight = i;
        ensureVisible(i == prevHighlight_ + 1);
        return;
    }
    moveDown();
}

void MainLoop::mouseSelect(uint16_t) {
    const int i = hooks.clickedFile ? hooks.clickedFile() : -1;
    if (i < 0 || i >= list_.count()) return;
    list_.highlight = i;
    ensureVisible(false);
    if (hooks.mouseTagging && hooks.mouseTagging()) toggleTag(i);
}

// The first press remembers the anchor, the second tags the range.
void MainLoop::rangeTag(uint16_t) {
    if (rangeAnchor_ < 0) {
        rangeAnchor_ = list_.highlight;
        return;
    }
    tagRange(list_, std::min(rangeAnchor_, list_.highlight), std::max(rangeAnchor_, list_.highlight) + 1);
    rangeAnchor_ = -1;
}

// ---- commands with loop rules around them ---------------------------------------------

void MainLoop::help(uint16_t key) {
    if (submenu_ != Submenu::None || (hooks.clickOnDescription && hooks.clickOnDescription()))
        finish(runCommand(Command::HelpTopic, key, 13 + item_));
    else
        finish(runCommand(Command::HelpTopics, key));
}

// The sort dialog for level n (the F2 presses in a row); unless cancelled
// the level advances and the list is sorted again, keeping the highlighted
// file (the first file when the first sort key is Date/Time).
void MainLoop::sort(uint16_t key) {
    if (!commands_.built(Command::SortDialog)) return;
    if (runCommand(Command::SortDialog, key, f2Count_).isCancelled()) return;
    f2Count_ = (f2Count_ + 1) % 4;
    if (list_.count() == 0 || !commands_.built(Command::SortFiles)) return;
    prevHighlight_ = -1;
    runCommand(Command::SortFiles, key);
    ensureVisible(false);
    list_.redrawAll = true;
}

// The DOS gateway; after the start-up menu, a key it did not take (or no
// menu to show) hands the file window back.
void MainLoop::gateway(uint16_t) {
    const bool startMenu = pendingAction == PendingAction::Menu;
    if (!commands_.built(Command::DosGateway)) {
        if (startMenu) pendingAction = PendingAction::Files;
        return;
    }
    const CommandResult r = runCommand(Command::DosGateway, lastRaw_);
    if (startMenu && r.outcome == Outcome::PassKey) {
        pendingAction = PendingAction::Files;
        return;
    }
    finish(r);
}

// The Customize menus, then the settings are saved: asked first in Delay
// mode.
void MainLoop::customize(uint16_t key) {
    if (!commands_.built(Command::Customize)) return;
    runCommand(Command::Customize, key);
    if (s_[kMode] == 0 && dlg_.question("", std::string("YN") + kEscChar, "\r Save settings?") != 'Y') {
        redrawAll();
        return;
    }
    runCommand(Command::SaveSettings, key);
    redrawAll();
}

// F6 (and L) ask for the drive; Alt+\ and Alt+/ log the current disk
// again; Shift+letter and the mouse name the drive.
void MainLoop::changeDisk(uint16_t key) {
    const bool asIs = key == kKeyMouseDrive || key == kKeyAltBackslash || key == kKeyAltSlash;
    finish(runCommand(Command::ChangeDisk, driveLetter_ ? driveLetter_ : asIs ? key : kKeyF6));
}

void MainLoop::erase(uint16_t key) {
    if (list_.count() > 0) finish(runCommand(Command::Erase, key));
}

void MainLoop::saveSettings(uint16_t key) { runCommand(Command::SaveSettings, key); }

void MainLoop::visibility(uint16_t key) {
    if (!commands_.built(Command::Visibility)) return;
    runCommand(Command::Visibility, key);
    redrawAll();
}

void MainLoop::compareOrDuplicates(uint16_t key) {
    finish(runCommand(list_.multi ? Command::TagDupe : Command::Compare, key));
}

// After a new label the directory is read again keeping its tags.
void MainLoop::volumeLabel(uint16_t key) {
    if (!atRoot() || list_.multi) return;
    if (runCommand(Command::VolumeLabel, key).outcome == Outcome::Redraw) reread();
}

void MainLoop::typeAhead(uint16_t) {
    if (!commands_.built(Command::TypeAhead)) return;
    const bool active = hooks.typeAheadActive && hooks.typeAheadActive();
    const uint16_t k = active ? typeAheadKey_ : 0;
    typeAheadKey_ = 0;
    finish(runCommand(Command::TypeAhead, k));
}

void MainLoop::rereadKey(uint16_t) {
    beforeCommand_ = path_;
    reread();
}

}  // namespace kv
