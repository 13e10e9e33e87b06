#include "frame/mainloop.h"

#include <algorithm>
#include <cstring>

#include "filelist/tagging.h"
#include "platform/machine.h"
#include "platform/keys.h"

namespace kv {

namespace {

uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

bool isAltFunction(uint16_t k) {
    return (k >= keyAltF(1) && k <= keyAltF(10)) || k == kKeyAltF11 || k == kKeyAltF12;
}

// The main-menu items that ask Hilighted or Tagged when files are tagged.
bool asksForTagged(char letter) { return std::strchr("ACEMR", letter) != nullptr; }

}  // namespace

MainLoop::MainLoop(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard,
                   Dialogs& dialogs, FileList& list, FileWindow& window, CriticalState& critical,
                   CommandRegistry& commands, std::string& currentPath)
    : m_(machine), s_(settings), scr_(screen), kb_(keyboard), dlg_(dialogs), list_(list),
      win_(window), crit_(critical), commands_(commands), path_(currentPath) {
    win_.drawMenu = [this] { drawMenuLine(); };
    win_.startActionPending = [this] { return isStartAction(pendingAction); };
    kb_.closeTitleBox = [this] { closeTitleBox(); };
}

// ---- menus ------------------------------------------------------------------

void MainLoop::setMenu(std::vector<MenuItem> items) {
    items_ = std::move(items);
    letters_.clear();
    for (const MenuItem& i : items_) letters_.push_back(i.label.empty() ? ' ' : i.label[0]);
    itemPos_.assign(items_.size(), {});
    if (item_ >= int(items_.size())) item_ = 0;
    menuDirty_ = true;
}

void MainLoop::mainMenu() {
    if (submenu_ != Submenu::None) item_ = opener_;
    submenu_ = Submenu::None;
    setMenu(mainMenuItems());
}

void MainLoop::openSubmenu(Submenu which) {
    const std::vector<MenuItem>& main = mainMenuItems();
    const MenuItem& opener = main[size_t(std::clamp(opener_, 0, int(main.size()) - 1))];
    SubmenuSpec spec = submenuFor(which, list_, opener);
    if (spec.items.empty()) return;
    submenu_ = which;
    item_ = spec.start;
    setMenu(std::move(spec.items));
    item_ = spec.start;
}

void MainLoop::drawMenuLine() {
    const int M = win_.layout.M;
    const int cols = scr_.columns();
    if (item_ >= 0 && item_ < int(items_.size()))
        scr_.writeField(1, M + 1, items_[size_t(item_)].description, 59, scr_.descriptionColor());
    win_.drawClock();
    int a = 1;
    if (submenu_ != Submenu::None) {
        // The label of the main-menu item that opened the submenu.
        const std::vector<MenuItem>& main = mainMenuItems();
        std::string head = opener_ >= 0 && opener_ < int(main.size()) ? main[size_t(opener_)].label : "";
        head += " Options:";
        int w = int(head.size()) + 3;
        scr_.writeField(1, M, head, w, scr_.normalMenuColor());
        a += w;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        int len = int(items_[i].label.size());
        int c = len + 1;
        if (a + len + 2 <= cols + 1) c += 1;
        scr_.writeMenuItem(a, M, items_[i].label, int(i) == item_ ? 1 : 0, 0, c);
        itemPos_[i] = {a, a + c - 2};
        a += c;
    }
    if (a <= cols) scr_.clearRect(a, M, cols, M, scr_.normalMenuColor());
    menuDirty_ = false;
}

// ---- the title box ---------------------------------------------------------

void MainLoop::showTitleBox() {
    if (scr_.openPopup("", 40, 9, 80, 21) != 0) return;
    scr_.writeLines(" KARNOVA v3.20 \r\r File, directory & program manager\r\r"
                    " [F1] Help   [?] Keys   [Esc] Exit", 45, 11);
    titleUp_ = true;
    kb_.firstRun = true;
}

void MainLoop::closeTitleBox() {
    if (!titleUp_) return;
    titleUp_ = false;
    firstRun = false;
    kb_.firstRun = false;
    scr_.closePopup();
}

// ---- before the loop ---------------------------------------------------------

void MainLoop::beforeLoop() {
    if (hooks.showPointer) hooks.showPointer();
    win_.computeLayout();
    mainMenu();
    scr_.hideCursor();
    // What loading has to say waits until the window stands behind it.
    dlg_.holdMessages();
    loadSelectionHandedOver();
    leftPath_ = beforeCommand_ = path_;
    prevHighlight_ = prevTop_ = prevItem_ = -1;
    windowDrawn_ = false;
}

// A selection handed over across a DOS command comes first; otherwise the
// current directory, with the file of a restart highlighted.
void MainLoop::loadSelectionHandedOver() {
    const HandedOver taken = hooks.takeOverSelection ? hooks.takeOverSelection() : HandedOver::Nothing;
    if (taken != HandedOver::Nothing && pendingAction == PendingAction::Tree) pendingAction = PendingAction::Files;
    if (taken == HandedOver::List) list_.keepTagsOnReload();
    if (taken != HandedOver::Global) {
        win_.loadDirectory(path_);
        highlightRestartFile();
    }
}

void MainLoop::highlightRestartFile() {
    if (highlightPath.empty()) return;
    size_t slash = highlightPath.find_last_of('\\');
    std::string name = highlightPath.substr(slash == std::string::npos ? 0 : slash + 1);
    uint8_t n11[11];
    toName11(name, n11);
    int i = name.empty() ? -1 : list_.findName(n11);
    if (i >= 0) {
        list_.highlight = i;
        ensureVisible(false);
    }
}

// ---- the loop ----------------------------------------------------------------

void MainLoop::run() {
    beforeLoop();
    for (;;) pass();
}

void MainLoop::pass() {
    clampHighlight();
    if (!isStartAction(pendingAction)) redrawChanges();
    if (list_.count() == 0 && submenu_ != Submenu::None) item_ = 0;
    if (item_ != prevItem_ || menuDirty_) {
        drawMenuLine();
        prevItem_ = item_;
    }
    repeating_ = false;
    uint16_t key = nextKey();
    if (!repeating_) key = translate(key);
    dispatch(key);
    if (crit_.pending()) dlg_.dosErrorBox(false);
}

// The highlight stays inside the list and on the screen.
void MainLoop::clampHighlight() {
    const int fps = win_.layout.filesPerScreen;
    if (list_.highlight >= list_.count()) list_.highlight = std::max(0, list_.count() - 1);
    if (list_.top > list_.highlight) list_.top = list_.highlight;
    if (list_.highlight > list_.top + fps - 1) list_.highlight = list_.top + fps - 1;
}

// Draws what the last key changed: the whole area, or the old and the new
// highlighted lines.
void MainLoop::redrawChanges() {
    // A start action (the tree, say) may have left the window unpainted.
    if (!windowDrawn_ && pendingAction != PendingAction::Files) redrawAll();
    const bool moved = list_.highlight != prevHighlight_;
    if (list_.redrawAll || list_.top != prevTop_) {
        win_.paintFileArea();
        list_.redrawAll = false;
    } else if (moved) {
        win_.drawLine(prevHighlight_, list_.highlight);
        win_.drawLine(list_.highlight, list_.highlight);
    }
    const bool typeAhead = hooks.typeAheadActive && hooks.typeAheadActive();
    if (moved && lastKey_ != kKeyLeft && lastKey_ != kKeyRight && !typeAhead && hooks.updateMouseBar)
        hooks.updateMouseBar();
    prevHighlight_ = list_.highlight;
    prevTop_ = list_.top;
}

uint16_t MainLoop::nextKey() {
    if (isStartAction(pendingAction)) return startActionKey();
    if (passKey_) {
        // A command left the key to the loop: act on it once (a key that
        // is again not taken does not repeat for ever).
        passKey_ = false;
        repeating_ = true;
        return lastKey_;
    }
    if (immediateChoice()) return kKeyEnter;
    if (pendingAction == PendingAction::Files) {
        redrawAll();
        drawMenuLine();
        pendingAction = PendingAction::None;
    }
    return readKey();
}

// The key a start action stands for.
uint16_t MainLoop::startActionKey() {
    switch (pendingAction) {
    case PendingAction::Tree:
        pendingAction = PendingAction::None;
        return ch('D');
    case PendingAction::Menu: {
        // The start-up menu; the action stays until the menu hands the
        // window back (see F3). Only U and Alt+F1..Alt+F12 name a menu: any
        // other saved key would be run again and again.
        scr_.clearScreen(dosScreenAttr);
        const uint16_t key = uint16_t(s_[kStartupMenu]);
        return key == ch('U') || isAltFunction(key) ? key : ch('U');
    }
    default: {
        pendingAction = PendingAction::Files;
        uint8_t n11[11];
        toName11(startTarget, n11);
        const int i = startTarget.empty() ? -1 : list_.findName(n11);
        if (i < 0) return kKeyCtrlPgUp;
        list_.highlight = i;
        ensureVisible(false);
        return ch('V');
    }
    }
}

// Immediate mode answers a command's second-level choice at once (and the
// Notes menu when no file is tagged and the highlight is on no directory).
bool MainLoop::immediateChoice() const {
    if (!s_[kMode]) return false;
    if (submenu_ == Submenu::Choice) return true;
    return submenu_ == Submenu::Notes && list_.taggedCount() == 0 &&
           !(list_.count() > 0 && list_.at(list_.highlight).isDir());
}

uint16_t MainLoop::readKey() {
    dlg_.showHeldMessages();   // none are left waiting for a key
    if (hooks.showPointer) hooks.showPointer();
    if (firstRun && !titleUp_) showTitleBox();
    if (hooks.typeAheadActive && hooks.typeAheadActive() && hooks.typeAheadRead) {
        typeAheadKey_ = hooks.typeAheadRead();
        return ch('=');
    }
    kb_.mouseContext = 1;
    kb_.watchRows = scr_.vgaPresent();
    const uint16_t k = kb_.getKey(0);
    kb_.watchRows = false;
    return k == kKeyNotTaken ? 0 : k;   // 0202h: a key macro paused
}

// ---- redraws and directories -------------------------------------------------

bool MainLoop::atRoot() const { return path_.size() <= 3; }

int MainLoop::columnTop(int index) const {
    int rel = index - list_.top;
    return list_.top + rel / win_.layout.rowsPerColumn * win_.layout.rowsPerColumn;
}

void MainLoop::redrawAll() {
    win_.redrawWindow();
    prevHighlight_ = list_.highlight;
    prevTop_ = list_.top;
    list_.redrawAll = false;
    if (!isStartAction(pendingAction)) {
        windowDrawn_ = true;
        dlg_.showHeldMessages();
    }
}

// Reads the current directory again keeping the tags, and redraws.
void MainLoop::reread() {
    list_.keepTagsOnReload();
    win_.loadDirectory(path_);
    redrawAll();
}

void MainLoop::changeToChild() {
    if (list_.count() == 0) return;
    const FileRecord& r = list_.at(list_.highlight);
    if (!r.isDir()) return;
    if (r.isParent()) {
        leftPath_ = path_;
        changeToParent();
        return;
    }
    const std::string next = list_.fullName(list_.highlight, path_);
    leftPath_ = path_;
    const std::string before = path_;
    path_ = next;
    if (win_.loadDirectory(path_) < 0) {
        path_ = before;   // the list is as it was
        return;
    }
    list_.highlight = list_.top = 0;
    redrawAll();
}

void MainLoop::changeToParent() {
    if (atRoot()) return;
    size_t slash = path_.find_last_of('\\');
    std::string child = path_.substr(slash + 1);
    std::string before = path_;
    path_ = slash <= 2 ? path_.substr(0, 3) : path_.substr(0, slash);
    if (win_.loadDirectory(path_) < 0) {
        path_ = before;
        return;
    }
    uint8_t n11[11];
    toName11(child, n11);
    int i = list_.findName(n11);
    list_.highlight = i >= 0 ? i : 0;
    list_.top = 0;
    ensureVisible(false);
    redrawAll();
}

// ---- highlight movement --------------------------------------------------------

void MainLoop::ensureVisible(bool byOne) {
    const int fps = win_.layout.filesPerScreen;
    if (list_.highlight < list_.top) list_.top = byOne ? list_.top - 1 : list_.highlight;
    if (list_.highlight > list_.top + fps - 1) list_.top = byOne ? list_.top + 1 : list_.highlight - fps + 1;
    if (list_.top < 0) list_.top = 0;
}

void MainLoop::moveUp() {
    if (list_.count() == 0) return;
    if (list_.highlight == 0) {
        if (list_.count() <= win_.layout.filesPerScreen && list_.top == 0) list_.highlight = list_.count() - 1;
        return;
    }
    --list_.highlight;
    ensureVisible(true);
}

void MainLoop::moveDown() {
    if (list_.count() == 0) return;
    if (list_.highlight == list_.count() - 1) {
        if (list_.count() <= win_.layout.filesPerScreen && list_.top == 0) list_.highlight = 0;
        return;
    }
    ++list_.highlight;
    ensureVisible(true);
}

void MainLoop::toggleTag(int index) {
    if (!kv::toggleTag(list_, index)) return;
    win_.drawLine(index, list_.highlight);
    win_.drawTotals();
}

// ---- command execution -----------------------------------------------------------

void MainLoop::execute(char letter) {
    const size_t pos = letters_.find(letter);
    if (pos == std::string::npos) {
        flags_.duplicate = flags_.combine = false;
        return;
    }
    item_ = int(pos);
    const MenuItem item = items_[pos];
    const bool mainDirTree = submenu_ == Submenu::None && letter == 'D';
    if (submenu_ == Submenu::None) {
        if (!prepareMainCommand(letter)) return;
    } else {
        drawMenuLine();
        if ((submenu_ == Submenu::Choice || submenu_ == Submenu::Print) && (letter == 'H' || letter == 'T')) {
            flags_.singleItem = letter == 'H';
            mainMenu();   // the opening command is highlighted again
            const Command opened = mainMenuItems()[size_t(opener_)].command;
            if (opened == Command::Move) flags_.viewFlags |= kViewMove;
            if (opened == Command::Copy) flags_.viewFlags |= kViewCopy;
        }
    }
    beforeCommand_ = path_;
    const Submenu before = submenu_;
    if (item.opens != Submenu::None) openSubmenu(item.opens);
    else finish(runCommand(item.command, lastKey_));
    afterCommand(mainDirTree, before);
}

// A main-menu command: the flags it runs with, or the Hilighted/Tagged
// choice when files are tagged. False when it does not run now.
bool MainLoop::prepareMainCommand(char letter) {
    opener_ = item_;
    if (letter == 'V' && list_.fileCount() == 0) return false;
    if (asksForTagged(letter)) {
        if (letter == 'M') flags_.viewFlags |= kViewMove;
        if (letter == 'C') flags_.viewFlags |= kViewCopy;
        if (list_.count() == 0) {
            flags_.duplicate = flags_.combine = false;
            return false;
        }
        if (flags_.duplicate || flags_.combine) {
            // A duplicate is made of the highlighted file, a combination of
            // the tagged ones: there is nothing to choose.
            flags_.singleItem = flags_.duplicate;
        } else if (list_.taggedCount() == 0) {
            flags_.singleItem = true;
        } else {
            openSubmenu(Submenu::Choice);
            drawMenuLine();
            return false;
        }
    }
    if (letter != 'D' && letter != 'F' && letter != 'T') drawMenuLine();
    return true;
}

// After a command: the one-shot flags go, the frames and the highlighted
// line are drawn again, and a command run from a submenu returns to the
// main menu.
void MainLoop::afterCommand(bool mainDirTree, Submenu before) {
    flags_.singleItem = flags_.duplicate = flags_.combine = false;
    flags_.viewFlags &= 1;
    if (scr_.popupUp()) scr_.closePopup();
    if (list_.redrawAll) {
        win_.paintFileArea();
        list_.redrawAll = false;
    }
    win_.drawFrames();
    win_.drawLine(list_.highlight, list_.highlight);
    if (mainDirTree) item_ = 2;
    if (before != Submenu::None && submenu_ != Submenu::None) {
        mainMenu();
        win_.drawTotals();
    }
    menuDirty_ = true;
}

}  // namespace kv
