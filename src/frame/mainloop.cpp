#include "frame/mainloop.h"

#include <algorithm>
#include <cstring>

#include "ui/keys.h"

namespace kv {

namespace {

enum Submenu { kFind = 0, kNotes = 1, kPrint = 2, kTag = 3, kChoice = 4 };

bool isLetter(uint16_t k) { return (k & 0xFF) >= 'A' && (k & 0xFF) <= 'Z' && (k >> 8) == 0; }
uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

}  // namespace

MainLoop::MainLoop(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard,
                   Dialogs& dialogs, FileList& list, FileWindow& window, CriticalState& critical,
                   std::string& currentPath)
    : m_(machine), s_(settings), scr_(screen), kb_(keyboard), dlg_(dialogs), list_(list),
      win_(window), crit_(critical), path_(currentPath) {
    win_.drawMenu = [this] { drawMenuLine(); };
    win_.startActionPending = [this] { return pendingAction >= 1 && pendingAction <= 3; };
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
    auto sub = [this](int which) {
        return [this, which]() -> uint16_t {
            openSubmenu(which);
            return 0;
        };
    };
    std::vector<MenuItem> items = {
        {"Attrib", "Change file attributes", {}},
        {"Copy", "Copy file(s) to another disk or directory", {}},
        {"DirTree", "Manage directories of files via graphic tree", [this]() -> uint16_t { return dirTree ? dirTree() : 0; }},
        {"Edit", "Edit selected file(s)", {}},
        {"Find", "Work with global selection of files", sub(kFind)},
        {"Move", "Move file(s) to another directory or disk", {}},
        {"Notes", "Attach or edit notes to files", sub(kNotes)},
        {"Print", "Print file(s), or the current directory listing", sub(kPrint)},
        {"Rename", "Rename file(s) or directories", {}},
        {"Space", "Show file/disk/RAM usage statistics", {}},
        {"Tag", "Tag/untag file(s); [Space] tags the highlighted file", sub(kTag)},
        {"View", "Browse the highlighted file", [this]() -> uint16_t { return viewFile ? viewFile() : 0; }},
    };
    if (level_ == 2) item_ = opener_;
    level_ = 1;
    submenu_ = -1;
    setMenu(std::move(items));
}

void MainLoop::openSubmenu(int which) {
    std::vector<MenuItem> items;
    int start = 0;
    auto tagAll = [this](bool above, bool below) -> std::function<uint16_t()> {
        return [this, above, below]() -> uint16_t {
            for (int i = 0; i < list_.count(); ++i) {
                bool in = (above && i < list_.highlight) || (below && i >= list_.highlight);
                if (in && list_.at(i).isPlain()) list_.setTag(i, kTagged);
            }
            list_.redrawAll = true;
            return 0;
        };
    };
    switch (which) {
    case kFind:
        items = {{"Date", "Gather all files between a range of dates", {}},
                 {"Global", "Make global selection of files by filespec", {}},
                 {"Load", "Load a previously saved file selection", {}},
                 {"Merge", "Merge a saved file selection with current one", {}},
                 {"Previous", "Load most recent search", {}},
                 {"Refresh", "Refresh information for displayed files", {}},
                 {"Save", "Save current file selection", {}},
                 {"Text", "Search for text in files", {}}};
        start = 1;
        break;
    case kNotes:
        items = {{"Add", "Add/edit notes to selected file(s)", {}},
                 {"Erase", "Erase notes from selected file(s)", {}},
                 {"Find", "Find all noted files with specified string", {}}};
        break;
    case kPrint: {
        bool plain = list_.count() > 0 && list_.at(list_.highlight).isPlain();
        items = {{"Hilighted", "Print the contents of the highlighted file", {}},
                 {"Listing", "Print list of items shown in this directory", {}}};
        if (list_.taggedCount > 0) items.push_back({"Tagged", "Print the contents of all tagged files", {}});
        start = list_.taggedCount > 0 ? 2 : plain ? 0 : 1;
        break;
    }
    case kTag:
        if (list_.count() == 0) return;
        items = {{"All", "Tag all files in this directory", tagAll(true, true)},
                 list_.multi ? MenuItem{"Dupe", "Mark all files with duplicate names", {}}
                             : MenuItem{"Diff", "Mark files that differ from previous directory", {}},
                 {"Group", "Mark a group of files that match a wildcard specification", {}},
                 {"High", "Tag all files above highlight bar", tagAll(true, false)},
                 {"Invert", "Mark tagged files as untagged, and vice versa",
                  [this]() -> uint16_t {
                      for (int i = 0; i < list_.count(); ++i)
                          if (list_.at(i).isPlain()) list_.setTag(i, list_.at(i).tagged() ? kUntagged : kTagged);
                      list_.redrawAll = true;
                      return 0;
                  }},
                 {"Keep", "Keep only tagged files", {}},
                 {"Low", "Tag all files below and including highlight bar", tagAll(false, true)},
                 {"Notes", "Tag all files that have a note attached", {}},
                 {"Retag", "Retag all files marked with 'retag' char",
                  [this]() -> uint16_t {
                      for (int i = 0; i < list_.count(); ++i)
                          if (list_.at(i).tag == kRetagged) list_.setTag(i, kTagged);
                      list_.redrawAll = true;
                      return 0;
                  }},
                 {"Untag", "Untag all files",
                  [this]() -> uint16_t {
                      for (int i = 0; i < list_.count(); ++i) list_.setTag(i, kUntagged);
                      list_.redrawAll = true;
                      return 0;
                  }}};
        break;
    case kChoice: {
        bool plain = list_.fileCount > 0;
        items = {{"Hilighted", "Just the highlighted item", {}}, {"Tagged", "All files with tags", {}}};
        start = plain ? 1 : 0;
        break;
    }
    default:
        return;
    }
    level_ = 2;
    submenu_ = which;
    item_ = start;
    setMenu(std::move(items));
    item_ = start;
}

void MainLoop::drawMenuLine() {
    const int M = win_.layout.M;
    const int cols = scr_.columns();
    if (item_ >= 0 && item_ < int(items_.size()))
        scr_.writeField(1, M + 1, items_[size_t(item_)].description, 59, scr_.descriptionColor());
    win_.drawClock();
    int a = 1;
    if (level_ == 2) {
        std::string head;
        static const char* const openers[] = {"Find", "Notes", "Print", "Tag"};
        if (submenu_ >= 0 && submenu_ < 4) head = openers[submenu_];
        else if (opener_ >= 0 && opener_ < 12) {
            static const char* const mainLabels[] = {"Attrib", "Copy", "DirTree", "Edit", "Find", "Move",
                                                     "Notes", "Print", "Rename", "Space", "Tag", "View"};
            head = mainLabels[opener_];
        }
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
    scr_.writeLines(" KARNOVA v3.20 \r\r File, directory and program manager\r\r"
                    " [F1] Help   [?] Keys   [Esc] Exit", 45, 11);
    if (titleBoxText) titleBoxText();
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

// ---- the loop ----------------------------------------------------------------

void MainLoop::beforeLoop() {
    win_.computeLayout();
    mainMenu();
    scr_.hideCursor();
    if (pendingAction < 0 || pendingAction > 3) pendingAction = 0;
    if (loadDirectory) loadDirectory(path_);
    if (!highlightPath.empty()) {
        size_t slash = highlightPath.find_last_of('\\');
        std::string name = highlightPath.substr(slash == std::string::npos ? 0 : slash + 1);
        uint8_t n11[11];
        toName11(name, n11);
        int i = list_.findName(n11);
        if (i >= 0) {
            list_.highlight = i;
            ensureVisible(false);
        }
    }
    beforeCommand_ = path_;
    prevHighlight_ = prevTop_ = prevItem_ = -1;
}

void MainLoop::run() {
    beforeLoop();
    for (;;) pass();
}

bool MainLoop::atRoot() const { return path_.size() <= 3; }

void MainLoop::redrawAll() {
    win_.redrawWindow();
    prevHighlight_ = list_.highlight;
    prevTop_ = list_.top;
    list_.redrawAll = false;
}

void MainLoop::pass() {
    const int fps = win_.layout.filesPerScreen;
    // Clamp the highlight to the list and to the screen.
    if (list_.highlight >= list_.count()) list_.highlight = std::max(0, list_.count() - 1);
    if (list_.top > list_.highlight) list_.top = list_.highlight;
    if (list_.highlight > list_.top + fps - 1) list_.highlight = list_.top + fps - 1;
    if (pendingAction < 1 || pendingAction > 3) {
        if (list_.redrawAll || list_.top != prevTop_) {
            win_.paintFileArea();
            list_.redrawAll = false;
        } else if (list_.highlight != prevHighlight_) {
            // Only the old and the new highlighted lines change.
            win_.drawLine(prevHighlight_, list_.highlight);
            win_.drawLine(list_.highlight, list_.highlight);
        }
        prevHighlight_ = list_.highlight;
        prevTop_ = list_.top;
    }
    if (list_.count() == 0 && level_ == 2) item_ = 0;
    if (item_ != prevItem_ || menuDirty_) {
        drawMenuLine();
        prevItem_ = item_;
    }
    linesOnly_ = false;

    uint16_t key = nextKey();
    key = translate(key);
    dispatch(key);
    if (crit_.pending()) dlg_.dosErrorBox(false);
}

uint16_t MainLoop::nextKey() {
    if (pendingAction == 1) {
        pendingAction = -1;
        return ch('D');
    }
    if (pendingAction == 2) {
        scr_.clearScreen();
        pendingAction = -1;
        return uint16_t(s_[kStartupMenu]);
    }
    if (pendingAction == 3) {
        pendingAction = 0;
        uint8_t n11[11];
        toName11(startTarget, n11);
        int i = list_.findName(n11);
        if (i >= 0) {
            list_.highlight = i;
            ensureVisible(false);
            return ch('V');
        }
        return kKeyCtrlPgUp;
    }
    if (lastResult_ == kKeyNotTaken) {
        lastResult_ = 0;
        return lastKey_;
    }
    // Immediate mode answers a command's second-level choice at once.
    if (s_[kMode] && level_ == 2) {
        bool choice = submenu_ == kChoice;
        bool notes = submenu_ == kNotes && list_.taggedCount == 0 &&
                     !(list_.count() > 0 && list_.at(list_.highlight).isDir());
        if (choice || notes) return kKeyEnter;
    }
    if (pendingAction == 0) {
        redrawAll();
        drawMenuLine();
        pendingAction = -1;
    }
    if (firstRun && !titleUp_) showTitleBox();
    kb_.mouseContext = 1;
    kb_.watchRows = scr_.vgaPresent();
    uint16_t k = kb_.getKey(0);
    kb_.watchRows = false;
    return k;
}

int MainLoop::columnTop(int index) const {
    int rel = index - list_.top;
    return list_.top + rel / win_.layout.rowsPerColumn * win_.layout.rowsPerColumn;
}

uint16_t MainLoop::translate(uint16_t key) {
    const bool main = level_ == 1;
    const bool empty = list_.count() == 0;
    const int mode = s_[kDisplayMode] & 3;
    const bool multiColumn = mode == 1 || mode == 2;
    if (main && !list_.multi) viewFlags_ = 0;
    if (main && (key == ch('/') || key == ch('?'))) return 0;   // the key help pages come later
    if (s_[kUseUniqueExitKey] && key == uint16_t(s_[kUniqueExitKey])) key = kKeyExit;
    if ((key >= keyAltF(1) && key <= keyAltF(10)) || key == kKeyAltF11 || key == kKeyAltF12) {
        lastRaw_ = key;
        key = kKeyF3;
    } else if (key != kKeyExit) {
        uint16_t shift = kb_.lastShiftFlags();
        bool shiftLetter = isLetter(key) && (shift & 3);
        key = kb_.normalize(key);
        lastRaw_ = key;
        if (key == kKeyUp || key == kKeyDown) {
            // A key between two presses breaks a double press, Up and Down too.
            yCount_ = semiCount_ = commaCount_ = f2Count_ = 0;
            return key;
        }
        if (key == kKeyCtrlRight && !(list_.count() && list_.at(list_.highlight).isDir())) key = ch('+');
        else if (key == kKeyCtrlLeft && atRoot()) key = ch('-');
        if (main) {
            if (shiftLetter) return kKeyF6;
            if (key == ch('O') || key == ch('U')) return kKeyF3;
            if (key == ch('I')) key = kKeyCtrlF4;
            if (!empty) {
                if (key == ch('-') && list_.dirCount == 0) key = kKeyCtrlLeft;
                else if (list_.dirCount == 1 && list_.at(list_.highlight).isDir() && !list_.at(list_.highlight).isParent()) {
                    if (key == ch('+')) key = kKeyCtrlRight;
                    else if (key == ch('-')) key = kKeyCtrlLeft;
                }
                if (key == kKeyEnter && s_[kMode]) {
                    const FileRecord& r = list_.at(list_.highlight);
                    if (r.isPlain()) key = kKeyF3;
                    else if (r.isDir()) key = kKeyCtrlRight;
                }
            }
        } else {
            if (submenu_ == kTag && key == ch('C')) key = ch('U');
            if (submenu_ != kTag && key == ch('I')) key = kKeyCtrlF4;
            if (key == kKeyF3 || key == kKeyF4 || key == kKeyF7 || key == kKeyF10) return 0;
        }
        if (key == ch('L') && (main || (submenu_ != kTag && submenu_ != kFind && submenu_ != kPrint)))
            key = kKeyF6;
    }
    closeTitleBox();
    if (multiColumn) {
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
    }
    if (key != ch('Y')) yCount_ = 0;
    if (key != ch(';')) semiCount_ = 0;
    if (key != ch(',')) commaCount_ = 0;
    if (key != kKeyF2) f2Count_ = 0;
    return key;
}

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
    if (index < 0 || index >= list_.count()) return;
    const FileRecord& r = list_.at(index);
    if (!r.isPlain()) return;
    list_.setTag(index, r.tagged() ? kUntagged : kTagged);
    win_.drawLine(index, list_.highlight);
    win_.drawTotals();
}

void MainLoop::changeToChild() {
    if (list_.count() == 0) return;
    const FileRecord& r = list_.at(list_.highlight);
    if (!r.isDir()) return;
    if (r.isParent()) {
        changeToParent();
        return;
    }
    leftPath_ = path_;
    std::string next = path_;
    if (next.back() != '\\') next.push_back('\\');
    next += r.dotted();
    std::string before = path_;
    path_ = next;
    if (!loadDirectory || loadDirectory(path_) < 0) path_ = before;
    list_.highlight = list_.top = 0;
    redrawAll();
}

void MainLoop::changeToParent() {
    if (atRoot()) return;
    size_t slash = path_.find_last_of('\\');
    std::string child = path_.substr(slash + 1);
    std::string before = path_;
    path_ = slash <= 2 ? path_.substr(0, 3) : path_.substr(0, slash);
    if (!loadDirectory || loadDirectory(path_) < 0) {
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

void MainLoop::execute(char letter) {
    size_t pos = letters_.find(letter);
    if (pos == std::string::npos) return;
    item_ = int(pos);
    const bool main = level_ == 1;
    if (main) {
        opener_ = item_;
        if (letter == 'V' && list_.fileCount == 0) return;
        if (std::strchr("ACEMR", letter)) {
            if (letter == 'M') viewFlags_ |= 0x20;
            if (letter == 'C') viewFlags_ |= 0x10;
            if (list_.taggedCount == 0) {
                singleItem_ = true;
                if (list_.count() == 0) return;
            } else {
                openSubmenu(kChoice);
                drawMenuLine();
                return;
            }
        }
        if (letter != 'D' && letter != 'F' && letter != 'T') drawMenuLine();
    } else {
        drawMenuLine();
        if (submenu_ == kChoice && (letter == 'H' || letter == 'T')) {
            singleItem_ = letter == 'H';
            int which = opener_;
            level_ = 2;
            mainMenu();
            item_ = which;
            if (which == 5) viewFlags_ |= 0x20;
            if (which == 1) viewFlags_ |= 0x10;
        }
    }
    beforeCommand_ = path_;
    const int levelBefore = level_;
    const MenuItem& it = items_[size_t(item_)];
    uint16_t result = it.handler ? it.handler() : 0;
    lastResult_ = result;
    singleItem_ = false;
    viewFlags_ &= 1;
    if (scr_.popupUp()) scr_.closePopup();
    if (list_.redrawAll) {
        win_.paintFileArea();
        list_.redrawAll = false;
    }
    win_.drawFrames();
    win_.drawLine(list_.highlight, list_.highlight);
    if (letter == 'D' && levelBefore == 1) item_ = 2;
    if (level_ == levelBefore && level_ == 2) {
        mainMenu();
        win_.drawTotals();
    }
    menuDirty_ = true;
}

void MainLoop::dispatch(uint16_t key) {
    lastKey_ = key;
    const int mode = s_[kDisplayMode] & 3;
    const bool multiColumn = mode == 1 || mode == 2;
    const int rpc = win_.layout.rowsPerColumn;
    const int fps = win_.layout.filesPerScreen;
    const int n = list_.count();
    switch (key) {
    case 0:
        return;
    case kKeyTab:
    case kKeyShiftTab:
        s_[kDisplayMode] = int16_t((mode + (key == kKeyTab ? 1 : 3)) % 4);
        win_.computeLayout();
        ensureVisible(false);
        redrawAll();
        return;
    case kKeyEsc:
        if (level_ == 2) {
            mainMenu();
            return;
        }
        if (!s_[kUseUniqueExitKey] && exitDialog) exitDialog();
        return;
    case kKeyExit:
        if (exitDialog) exitDialog();
        return;
    case kKeyLeft:
    case kKeyRight:
        if (multiColumn && level_ == 1) {
            int target = list_.highlight + (key == kKeyLeft ? -rpc : rpc);
            if (target >= 0 && target < n) {
                list_.highlight = target;
                ensureVisible(false);
                return;
            }
        }
        if (!items_.empty()) item_ = (item_ + (key == kKeyLeft ? int(items_.size()) - 1 : 1)) % int(items_.size());
        return;
    case kKeyUp:
    case kKeyDown:
        if (kb_.lastShiftFlags() & 3) toggleTag(list_.highlight);
        key == kKeyUp ? moveUp() : moveDown();
        return;
    case kKeyPgUp:
        list_.highlight = std::max(0, list_.highlight - fps);
        list_.top = std::max(0, list_.top - fps);
        ensureVisible(false);
        return;
    case kKeyPgDn:
        if (n == 0) return;
        list_.highlight = std::min(n - 1, list_.highlight + fps);
        if (list_.top + fps < n) list_.top = std::min(list_.top + fps, std::max(0, n - fps));
        ensureVisible(false);
        return;
    case kKeyHome:
    case kKeyCtrlPgUp:
        list_.highlight = list_.top = 0;
        return;
    case kKeyEnd:
    case kKeyCtrlPgDn:
        if (n == 0) return;
        list_.highlight = n - 1;
        ensureVisible(false);
        return;
    case kKeyCtrlHome:
        list_.highlight = columnTop(list_.highlight);
        return;
    case kKeyCtrlEnd:
        list_.highlight = std::min(n - 1, columnTop(list_.highlight) + rpc - 1);
        return;
    case kKeyPad5:
        list_.highlight = std::min(std::max(0, n - 1), columnTop(list_.highlight) + (rpc - 1) / 2);
        return;
    case kKeySpace: {
        if (n == 0) return;
        toggleTag(list_.highlight);
        int next = -1;
        for (int i = list_.highlight + 1; i < n; ++i)
            if (list_.at(i).isPlain()) {
                next = i;
                break;
            }
        if (next >= 0) {
            list_.highlight = next;
            ensureVisible(next == prevHighlight_ + 1);
        } else {
            moveDown();
        }
        return;
    }
    case kKeyCtrlRight:
        changeToChild();
        return;
    case kKeyCtrlLeft:
    case kKeyCtrlP:
        changeToParent();
        return;
    case kKeyCtrlF4:
        s_[kMode] = int16_t(s_[kMode] ? 0 : 1);
        win_.drawTotals();
        return;
    case 0x2C1A:   // Ctrl+Z
        s_[kProgramShrink] = int16_t(s_[kProgramShrink] ? 0 : 1);
        win_.drawTotals();
        return;
    case kKeyCtrlA:
        if (scr_.colorDisplay()) {
            schemeIndex_ = (schemeIndex_ + 1) % 7;
            scr_.applyScheme(schemeIndex_);
            redrawAll();
        }
        return;
    case kKeyCtrlV:
        if (scr_.modes().size() <= 1) {
            dlg_.errorBox("\r No EGA/VGA detected");
            return;
        }
        scr_.nextVideoMode();
        win_.computeLayout();
        list_.top = std::max(0, list_.highlight - win_.layout.filesPerScreen + 1);
        redrawAll();
        return;
    case kKeyRowsChanged:
        scr_.syncGeometry();
        win_.computeLayout();
        ensureVisible(false);
        redrawAll();
        return;
    case kKeyF6:
        if (changeDisk) lastResult_ = changeDisk(lastRaw_);
        return;
    case kKeyF9:
        if (saveSettings) saveSettings();
        return;
    case kKeyF10:
        if (changeVisibility) {
            changeVisibility();
            redrawAll();
        }
        return;
    case kKeyEnter:
    case kKeyCtrlEnter:
        if (item_ >= 0 && item_ < int(letters_.size())) execute(letters_[size_t(item_)]);
        return;
    default:
        break;
    }
    if (key > 0xFF) return;
    const char c = char(key);
    switch (c) {
    case '*':
        if (rangeAnchor_ < 0) {
            rangeAnchor_ = list_.highlight;
        } else {
            int a = std::min(rangeAnchor_, list_.highlight), b = std::max(rangeAnchor_, list_.highlight);
            for (int i = a; i <= b && i < n; ++i)
                if (list_.at(i).isPlain()) list_.setTag(i, kTagged);
            rangeAnchor_ = -1;
            list_.redrawAll = true;
        }
        return;
    case '-':
    case '<':
    case '+':
    case '>': {
        bool back = c == '-' || c == '<';
        bool dirs = c == '-' || c == '+';
        for (int i = list_.highlight + (back ? -1 : 1); i >= 0 && i < n; i += back ? -1 : 1) {
            const FileRecord& r = list_.at(i);
            if (dirs ? r.isDir() : r.tagged()) {
                list_.highlight = i;
                ensureVisible(false);
                break;
            }
        }
        return;
    }
    case '\\':
        list_.keepCount = list_.taggedCount;
        if (loadDirectory) loadDirectory(path_);
        redrawAll();
        return;
    case '%':
        s_[kSlackDisplay] = int16_t(s_[kSlackDisplay] ? 0 : 1);
        win_.computeLayout();
        redrawAll();
        return;
    case 'Y':
        if (++yCount_ >= 2) {
            yCount_ = 0;
            s_[kDateFormat] = int16_t((s_[kDateFormat] + 1) % 6);
            win_.drawLine(list_.highlight, list_.highlight);
            list_.redrawAll = true;
            win_.drawClock();
        }
        return;
    case ';':
        if (++semiCount_ >= 2) {
            semiCount_ = 0;
            s_[kTimeFormat] = int16_t((s_[kTimeFormat] + 1) % 3);
            list_.redrawAll = true;
            win_.drawClock();
        }
        return;
    case ',':
        if (++commaCount_ >= 2) {
            commaCount_ = 0;
            s_[kThousandsIndex] = int16_t((s_[kThousandsIndex] + 1) % 3);
            list_.redrawAll = true;
        }
        return;
    case 'B':
        if (letters_.find('B') != std::string::npos) break;
        s_[kFileColumns] = int16_t(s_[kFileColumns] ? 0 : 1);
        win_.computeLayout();
        ensureVisible(false);
        redrawAll();
        return;
    case 'Q':
        if (letters_.find('Q') != std::string::npos) break;
        if (exitDialog) exitDialog();
        return;
    default:
        break;
    }
    if (c >= 'A' && c <= 'Z') execute(c);
}

}  // namespace kv
