#include "frame/mainloop.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "ui/keys.h"

namespace kv {

namespace {

enum Submenu { kFind = 0, kNotes = 1, kPrint = 2, kTag = 3, kChoice = 4 };

bool isLetter(uint16_t k) { return (k & 0xFF) >= 'A' && (k & 0xFF) <= 'Z' && (k >> 8) == 0; }
uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

bool isAltFunction(uint16_t k) {
    return (k >= keyAltF(1) && k <= keyAltF(10)) || k == kKeyAltF11 || k == kKeyAltF12;
}

constexpr uint16_t kCtrlL = 0x260C, kCtrlT = 0x1414, kCtrlZ = 0x2C1A;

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

uint16_t MainLoop::call(const std::function<uint16_t()>& f) { return f ? f() : 0; }

void MainLoop::mainMenu() {
    auto sub = [this](int which) {
        return [this, which]() -> uint16_t {
            openSubmenu(which);
            return 0;
        };
    };
    auto seam = [this](std::function<uint16_t()> LoopSeams::*member) {
        return [this, member]() -> uint16_t { return call(seams.*member); };
    };
    std::vector<MenuItem> items = {
        {"Attrib", "Change file attributes", seam(&LoopSeams::attrib)},
        {"Copy", "Copy file(s) to another disk or directory", seam(&LoopSeams::copy)},
        {"DirTree", "Manage directories of files via graphic tree", seam(&LoopSeams::dirTree)},
        {"Edit", "Edit selected file(s)", seam(&LoopSeams::edit)},
        {"Find", "Work with global selection of files", sub(kFind)},
        {"Move", "Move file(s) to another directory or disk", seam(&LoopSeams::move)},
        {"Notes", "Attach or edit notes to files", sub(kNotes)},
        {"Print", "Print file(s), or the current directory listing", sub(kPrint)},
        {"Rename", "Rename file(s) or directories", seam(&LoopSeams::rename)},
        {"Space", "Show file/disk/RAM usage statistics", seam(&LoopSeams::space)},
        {"Tag", "Tag/untag file(s); [Space] tags the highlighted file", sub(kTag)},
        {"View", "Browse the highlighted file", seam(&LoopSeams::view)},
    };
    mainHandlers_.clear();
    for (const MenuItem& i : items) mainHandlers_.push_back(i.handler);
    if (level_ == 2) item_ = opener_;
    level_ = 1;
    submenu_ = -1;
    setMenu(std::move(items));
}

// Applies a tag state to the plain files from..to-1; state 3 toggles
// (untagged becomes tagged, every other state untagged).
void MainLoop::tagRange(int from, int to, uint8_t state) {
    for (int i = std::max(0, from); i < std::min(to, list_.count()); ++i) {
        const FileRecord& r = list_.at(i);
        if (!r.isPlain()) continue;
        list_.setTag(i, state == 3 ? uint8_t(r.tag == kUntagged ? kTagged : kUntagged) : state);
    }
    list_.redrawAll = true;
}

// Tags every file whose name equals that of the file before it in name
// order, and that file too.
void MainLoop::tagDuplicates() {
    if (!seams.sortByName || !seams.sortByName()) return;
    for (int i = 1; i < list_.count(); ++i) {
        if (std::memcmp(list_.at(i).name, list_.at(i - 1).name, 11) != 0) continue;
        for (int k : {i - 1, i})
            if (list_.at(k).isPlain()) list_.setTag(k, kTagged);
    }
    list_.redrawAll = true;
}

void MainLoop::openSubmenu(int which) {
    std::vector<MenuItem> items;
    int start = 0;
    auto seam = [this](std::function<uint16_t()> LoopSeams::*member) {
        return [this, member]() -> uint16_t { return call(seams.*member); };
    };
    auto done = [this](std::function<void()> f) {
        return [f]() -> uint16_t {
            f();
            return 0;
        };
    };
    const bool any = list_.count() > 0;
    switch (which) {
    case kFind: {
        items = {{"Date", "Gather all files between a range of dates", seam(&LoopSeams::findDate)},
                 {"Global", "Make global selection of files by filespec", seam(&LoopSeams::findGlobal)},
                 {"Load", "Load a previously saved file selection", seam(&LoopSeams::findLoad)},
                 {"Merge", "Merge a saved file selection with current one", seam(&LoopSeams::findMerge)},
                 {"Previous", "Load most recent search", seam(&LoopSeams::findPrevious)},
                 {"Refresh", "Refresh information for displayed files", seam(&LoopSeams::findRefresh)},
                 {"Save", "Save current file selection", seam(&LoopSeams::findSave)},
                 {"Text", "Search for text in files", seam(&LoopSeams::findText)}};
        // A highlighted saved selection is most likely to be loaded.
        bool selection = false;
        if (any && list_.at(list_.highlight).isPlain()) {
            const uint8_t* n = list_.at(list_.highlight).name;
            selection = n[8] == 'K' && n[9] == 'V' && (n[10] == 'L' || n[10] == 'G');
        }
        start = selection ? 2 : 1;
        break;
    }
    case kNotes:
        items = {{"Add", "Add/edit notes to selected file(s)", seam(&LoopSeams::notesAdd)},
                 {"Erase", "Erase notes from selected file(s)", seam(&LoopSeams::notesErase)},
                 {"Find", "Find all noted files with specified string", seam(&LoopSeams::notesFind)}};
        break;
    case kPrint: {
        bool plain = any && list_.at(list_.highlight).isPlain();
        items = {{"Hilighted", "Print the contents of the highlighted file", seam(&LoopSeams::printFiles)},
                 {"Listing", "Print list of items shown in this directory", seam(&LoopSeams::printListing)}};
        if (list_.taggedCount() > 0)
            items.push_back({"Tagged", "Print the contents of all tagged files", seam(&LoopSeams::printFiles)});
        start = list_.taggedCount() > 0 ? 2 : plain ? 0 : 1;
        break;
    }
    case kTag:
        if (!any) return;
        items = {{"All", "Tag all files in this directory", done([this] { tagRange(0, list_.count(), kTagged); })},
                 list_.multi ? MenuItem{"Dupe", "Mark all files with duplicate names", done([this] { tagDuplicates(); })}
                             : MenuItem{"Diff", "Mark files that differ from previous directory", seam(&LoopSeams::tagDiff)},
                 {"Group", "Mark a group of files that match a wildcard specification", seam(&LoopSeams::tagGroup)},
                 {"High", "Tag all files above highlight bar", done([this] { tagRange(0, list_.highlight, kTagged); })},
                 {"Invert", "Mark tagged files as untagged, and vice versa", done([this] { tagRange(0, list_.count(), 3); })},
                 {"Keep", "Keep only tagged files",
                  done([this] {
                      list_.keepTaggedFirst();
                      list_.rec.resize(size_t(std::min(list_.taggedCount(), list_.count())));
                      list_.recount();
                      list_.highlight = list_.top = 0;
                      list_.redrawAll = true;
                  })},
                 {"Low", "Tag all files below and including highlight bar",
                  done([this] { tagRange(list_.highlight, list_.count(), kTagged); })},
                 {"Notes", "Tag all files that have a note attached", seam(&LoopSeams::tagNotes)},
                 {"Retag", "Retag all files marked with 'retag' char",
                  done([this] {
                      for (int i = 0; i < list_.count(); ++i)
                          if (list_.at(i).tag == kRetagged) list_.setTag(i, kTagged);
                      list_.redrawAll = true;
                  })},
                 {"Untag", "Untag all files",
                  done([this] {
                      // Retag marks survive the first Untag, not a second one.
                      const bool some = list_.taggedCount() > 0;
                      for (int i = 0; i < list_.count(); ++i)
                          if (!some || list_.at(i).tag != kRetagged) list_.setTag(i, kUntagged);
                      list_.redrawAll = true;
                  })}};
        break;
    case kChoice: {
        // Both answers run the command that asked.
        std::function<uint16_t()> command =
            opener_ >= 0 && opener_ < int(mainHandlers_.size()) ? mainHandlers_[size_t(opener_)] : nullptr;
        items = {{"Hilighted", "Just the highlighted item", command}, {"Tagged", "All files with tags", command}};
        start = list_.fileCount() > 0 ? 1 : 0;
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
    scr_.writeLines(" KARNOVA v3.20 \r\r File, directory & program manager\r\r"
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
    if (seams.showPointer) seams.showPointer();
    win_.computeLayout();
    mainMenu();
    scr_.hideCursor();
    if (pendingAction < -1 || pendingAction > 3) pendingAction = 0;
    // What loading has to say waits until the window stands behind it.
    dlg_.holdMessages();
    // A selection handed over across a DOS command comes first.
    const int taken = seams.takeOverSelection ? seams.takeOverSelection() : 0;
    if (taken != 0 && pendingAction == 1) pendingAction = 0;
    if (taken == 1) {
        list_.keepTagsOnReload();
        if (loadDirectory) loadDirectory(path_);
    } else if (taken == 0) {
        if (loadDirectory) loadDirectory(path_);
    }
    if (taken != 2 && !highlightPath.empty()) {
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
    leftPath_ = beforeCommand_ = path_;
    prevHighlight_ = prevTop_ = prevItem_ = -1;
    windowDrawn_ = false;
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
    if (pendingAction < 1 || pendingAction > 3) {
        windowDrawn_ = true;
        dlg_.showHeldMessages();
    }
}

void MainLoop::pass() {
    const int fps = win_.layout.filesPerScreen;
    const bool starting = pendingAction >= 1 && pendingAction <= 3;
    // Clamp the highlight to the list and to the screen.
    if (list_.highlight >= list_.count()) list_.highlight = std::max(0, list_.count() - 1);
    if (list_.top > list_.highlight) list_.top = list_.highlight;
    if (list_.highlight > list_.top + fps - 1) list_.highlight = list_.top + fps - 1;
    if (!starting) {
        // A start action (the tree, say) may have left the window unpainted.
        if (!windowDrawn_ && pendingAction != 0) redrawAll();
        const bool moved = list_.highlight != prevHighlight_;
        if (list_.redrawAll || list_.top != prevTop_) {
            win_.paintFileArea();
            list_.redrawAll = false;
        } else if (moved) {
            // Only the old and the new highlighted lines change.
            win_.drawLine(prevHighlight_, list_.highlight);
            win_.drawLine(list_.highlight, list_.highlight);
        }
        const bool typeAhead = seams.typeAheadActive && seams.typeAheadActive();
        if (moved && lastKey_ != kKeyLeft && lastKey_ != kKeyRight && !typeAhead && seams.updateMouseBar)
            seams.updateMouseBar();
        prevHighlight_ = list_.highlight;
        prevTop_ = list_.top;
    }
    if (list_.count() == 0 && level_ == 2) item_ = 0;
    if (item_ != prevItem_ || menuDirty_) {
        drawMenuLine();
        prevItem_ = item_;
    }
    linesOnly_ = false;

    repeating_ = false;
    uint16_t key = nextKey();
    if (!repeating_) key = translate(key);
    dispatch(key);
    if (crit_.pending()) dlg_.dosErrorBox(false);
}

uint16_t MainLoop::nextKey() {
    if (pendingAction == 1) {
        pendingAction = -1;
        return ch('D');
    }
    if (pendingAction == 2) {
        // The start-up menu; the action stays until the menu hands the
        // window back (see F3).
        scr_.clearScreen(dosScreenAttr);
        // Only U and Alt+F1..Alt+F12 name a menu. Any other saved key would
        // be run again and again, since the action stays until a menu is up.
        const uint16_t key = uint16_t(s_[kStartupMenu]);
        return key == ch('U') || isAltFunction(key) ? key : ch('U');
    }
    if (pendingAction == 3) {
        pendingAction = 0;
        uint8_t n11[11];
        toName11(startTarget, n11);
        int i = startTarget.empty() ? -1 : list_.findName(n11);
        if (i >= 0) {
            list_.highlight = i;
            ensureVisible(false);
            return ch('V');
        }
        return kKeyCtrlPgUp;
    }
    if (lastResult_ == kKeyNotTaken) {
        // A handler left the key to the loop: act on it once (a key that is
        // again not taken does not repeat for ever).
        lastResult_ = 0;
        repeating_ = true;
        return lastKey_;
    }
    // Immediate mode answers a command's second-level choice at once.
    if (s_[kMode] && level_ == 2) {
        bool choice = submenu_ == kChoice;
        bool notes = submenu_ == kNotes && list_.taggedCount() == 0 &&
                     !(list_.count() > 0 && list_.at(list_.highlight).isDir());
        if (choice || notes) return kKeyEnter;
    }
    if (pendingAction == 0) {
        redrawAll();
        drawMenuLine();
        pendingAction = -1;
    }
    dlg_.showHeldMessages();   // none are left waiting for a key
    if (seams.showPointer) seams.showPointer();
    if (firstRun && !titleUp_) showTitleBox();
    if (seams.typeAheadActive && seams.typeAheadActive() && seams.typeAheadRead) {
        lastResult_ = seams.typeAheadRead();
        return ch('=');
    }
    kb_.mouseContext = 1;
    kb_.watchRows = scr_.vgaPresent();
    uint16_t k = kb_.getKey(0);
    kb_.watchRows = false;
    if (k == kKeyNotTaken) return 0;   // a key macro paused
    return k;
}

int MainLoop::columnTop(int index) const {
    int rel = index - list_.top;
    return list_.top + rel / win_.layout.rowsPerColumn * win_.layout.rowsPerColumn;
}

namespace {

// Alt+letter (scan codes 10h-32h without a character) and Alt+digit.
bool isAltLetterOrDigit(uint16_t k) {
    if (keyChar(k) != 0) return false;
    const uint8_t scan = keyScan(k);
    static const char kLetterScans[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
    if (scan >= 0x10 && scan <= 0x32) return kLetterScans[scan - 0x10] != 0;
    return scan >= 0x78 && scan <= 0x81;
}

}  // namespace

uint16_t MainLoop::translate(uint16_t key) {
    const bool main = level_ == 1;
    const bool empty = list_.count() == 0;
    const int mode = s_[kDisplayMode] & 3;
    const bool multiColumn = mode == 1 || mode == 2;
    driveLetter_ = 0;
    // The key pages.
    if (main) {
        if (!list_.multi) viewFlags_ = 0;
        if (key == ch('/') || key == ch('?')) key = seams.keyHelp ? seams.keyHelp() : 0;
    }
    if (key == 0) return 0;
    if (s_[kUseUniqueExitKey] && key == uint16_t(s_[kUniqueExitKey])) key = kKeyExit;
    bool shiftLetter = false;
    if (isAltFunction(key)) {
        lastRaw_ = key;   // the gateway opens that user menu
        key = kKeyF3;
    } else if (key != kKeyExit) {
        shiftLetter = isLetter(key) && (kb_.lastShiftFlags() & 3);
        key = kb_.normalize(key);
        lastRaw_ = key;
    }
    if (key == kKeyUp || key == kKeyDown) {
        // A key between two presses breaks a double press, Up and Down too.
        yCount_ = semiCount_ = commaCount_ = f2Count_ = homeCount_ = endCount_ = 0;
        return key;
    }
    const bool onDir = !empty && list_.at(list_.highlight).isDir();
    if (key == kKeyCtrlRight && !onDir) key = ch('+');
    else if (key == kKeyCtrlLeft && atRoot()) key = ch('-');
    if (main) {
        if (shiftLetter) {
            driveLetter_ = key;
            key = kKeyF6;
        } else if (key == ch('O') || key == ch('U')) {
            key = kKeyF3;
        } else if (key == ch('I')) {
            key = kKeyCtrlF4;
        } else if (!empty) {
            if (key == kKeyEnter && seams.loadSelectionOnEnter && seams.loadSelectionOnEnter()) return 0;
            if (key == ch('"') || key == 0x2800) {   // Alt+apostrophe
                duplicate_ = true;
                key = ch('C');
            } else if (key == ch('&')) {
                combine_ = true;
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
        }
    } else {
        if (submenu_ == kTag && key == ch('C')) key = ch('U');
        if (submenu_ != kTag && key == ch('I')) key = kKeyCtrlF4;
        if (key == kKeyF3 || key == kKeyF4 || key == kKeyF7 || key == kKeyF10) key = 0;
    }
    if (key == ch('L') && (main || (submenu_ != kTag && submenu_ != kFind && submenu_ != kPrint)))
        key = kKeyF6;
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
    // Each double press counts only its own key pressed twice in a row.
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
        leftPath_ = path_;
        changeToParent();
        return;
    }
    const std::string next = list_.fullName(list_.highlight, path_);
    // A host directory may lie deeper than a DOS path can reach; it cannot
    // be entered, and showing it as empty would be wrong.
    if (next.size() > kvp::kMaxFullPath) {
        scr_.beep();
        return;
    }
    leftPath_ = path_;
    const std::string before = path_;
    path_ = next;
    if (!loadDirectory || loadDirectory(path_) < 0) {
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
    if (pos == std::string::npos) {
        duplicate_ = combine_ = false;
        return;
    }
    item_ = int(pos);
    std::function<uint16_t()> handler = items_[pos].handler;
    const bool mainDirTree = level_ == 1 && letter == 'D';
    if (level_ == 1) {
        opener_ = item_;
        if (letter == 'V' && list_.fileCount() == 0) return;
        if (std::strchr("ACEMR", letter)) {
            if (letter == 'M') viewFlags_ |= 0x20;
            if (letter == 'C') viewFlags_ |= 0x10;
            if (list_.count() == 0) {
                duplicate_ = combine_ = false;
                return;
            }
            if (duplicate_ || combine_) {
                // A duplicate is made of the highlighted file, a combination
                // of the tagged ones: there is nothing to choose.
                singleItem_ = duplicate_;
            } else if (list_.taggedCount() == 0) {
                singleItem_ = true;
            } else {
                openSubmenu(kChoice);
                drawMenuLine();
                return;
            }
        }
        if (letter != 'D' && letter != 'F' && letter != 'T') drawMenuLine();
    } else {
        drawMenuLine();
        if ((submenu_ == kChoice || submenu_ == kPrint) && (letter == 'H' || letter == 'T')) {
            singleItem_ = letter == 'H';
            mainMenu();   // the opening command is highlighted again
            if (opener_ == 5) viewFlags_ |= 0x20;
            if (opener_ == 1) viewFlags_ |= 0x10;
        }
    }
    beforeCommand_ = path_;
    if (mainDirTree && seams.treeForCurrentDrive && !seams.treeForCurrentDrive()) {
        singleItem_ = duplicate_ = combine_ = false;
        viewFlags_ &= 1;
        return;
    }
    const int levelBefore = level_;
    const uint16_t r = handler ? handler() : 0;
    // A key not taken a second time in a row is dropped.
    lastResult_ = (r == kKeyNotTaken && repeating_) ? 0 : r;
    singleItem_ = duplicate_ = combine_ = false;
    viewFlags_ &= 1;
    if (scr_.popupUp()) scr_.closePopup();
    if (list_.redrawAll) {
        win_.paintFileArea();
        list_.redrawAll = false;
    }
    win_.drawFrames();
    win_.drawLine(list_.highlight, list_.highlight);
    if (mainDirTree) item_ = 2;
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
    auto result = [this](uint16_t r) {
        // A key not taken a second time in a row is dropped.
        lastResult_ = (r == kKeyNotTaken && repeating_) ? 0 : r;
    };
    // The DOS gateway; after the start-up menu a key it did not take shows
    // the file window.
    auto gateway = [&] {
        if (!seams.dosGateway) {
            if (pendingAction == 2) pendingAction = 0;   // no menu to show
            return;
        }
        const uint16_t r = seams.dosGateway(lastRaw_);
        if (pendingAction == 2 && r == kKeyNotTaken) {
            pendingAction = 0;
            lastResult_ = 0;
            return;
        }
        result(r);
    };
    if (isAltLetterOrDigit(key)) {
        if (seams.altJump) result(seams.altJump(key));
        return;
    }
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
            win_.drawTotals();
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
    case kKeyDown: {
        const bool dragTag = seams.mouseTagging && seams.mouseTagging();
        if ((kb_.lastShiftFlags() & 3) || (dragTag && key == kKeyUp)) toggleTag(list_.highlight);
        key == kKeyUp ? moveUp() : moveDown();
        return;
    }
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
        list_.highlight = std::max(0, std::min(n - 1, columnTop(list_.highlight) + rpc - 1));
        return;
    case kKeyPad5:
        list_.highlight = std::min(std::max(0, n - 1), columnTop(list_.highlight) + (rpc - 1) / 2);
        return;
    case kKeySpace: {
        if (n == 0) return;
        toggleTag(list_.highlight);
        if (seams.mouseTagging && seams.mouseTagging()) return;   // the tag changes, the bar stays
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
    case kKeyMouseSelect: {
        const int i = seams.clickedFile ? seams.clickedFile() : -1;
        if (i < 0 || i >= n) return;
        list_.highlight = i;
        ensureVisible(false);
        if (seams.mouseTagging && seams.mouseTagging()) toggleTag(i);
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
    case kCtrlZ:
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
    case kKeyF1:
        if (level_ == 2 || (seams.clickOnDescription && seams.clickOnDescription())) {
            if (seams.helpTopic) result(seams.helpTopic(13 + item_));
        } else if (seams.helpTopics) {
            result(seams.helpTopics());
        }
        return;
    case kKeyF2: {
        if (!seams.sortDialog) return;
        const uint16_t r = seams.sortDialog(f2Count_);
        if (r == kKeyEsc) return;
        f2Count_ = (f2Count_ + 1) % 4;
        if (n == 0 || !seams.sortFiles) return;
        uint8_t name[11];
        std::memcpy(name, list_.at(list_.highlight).name, 11);
        seams.sortFiles();
        const int i = (seams.firstSortKey && seams.firstSortKey() == 3) ? 0 : list_.findName(name);
        list_.highlight = std::max(0, i);
        ensureVisible(false);
        list_.redrawAll = true;
        return;
    }
    case kKeyF3:
        gateway();
        return;
    case kKeyF4:
        if (!seams.customize) return;
        seams.customize();
        if (s_[kMode] == 0) {
            if (dlg_.question("", std::string("YN") + kEscChar, "\r Save settings?") != 'Y') {
                redrawAll();
                return;
            }
        }
        if (saveSettings) saveSettings();
        redrawAll();
        return;
    case kKeyF5:
        if (seams.rearrange) result(seams.rearrange());
        return;
    case kKeyF6:
    case kKeyAltBackslash:
    case kKeyAltSlash:
    case kKeyMouseDrive:
        if (seams.changeDisk) result(seams.changeDisk(driveLetter_ ? driveLetter_ : key == kKeyMouseDrive ? key : kKeyF6));
        return;
    case kKeyF7:
    case kKeyDel:
    case kKeyCtrlDel:
    case kKeyCtrlK:
        if (n > 0 && seams.erase) result(seams.erase(key));
        return;
    case kKeyF8:
        if (seams.lastDirectory) result(seams.lastDirectory());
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
    case kKeyF11:
    case kKeyCtrlF10:
        if (seams.logAllFiles) result(seams.logAllFiles());
        return;
    case kKeyF12:
    case kKeyCtrlF2:
        if (seams.logCurrentDisk) result(seams.logCurrentDisk());
        return;
    case kKeyCtrlF8:
        if (list_.multi) tagDuplicates();
        else if (seams.compare) result(seams.compare());
        return;
    case kCtrlT:
        if (seams.dateTime) result(seams.dateTime());
        return;
    case kCtrlL:
        if (atRoot() && !list_.multi && seams.volumeLabel && seams.volumeLabel()) {
            list_.keepTagsOnReload();
            if (loadDirectory) loadDirectory(path_);
            redrawAll();
        }
        return;
    case kKeyAltEnter:
        if (seams.readAssociations) seams.readAssociations();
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
            tagRange(std::min(rangeAnchor_, list_.highlight), std::max(rangeAnchor_, list_.highlight) + 1, kTagged);
            rangeAnchor_ = -1;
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
    case '=':
        if (seams.typeAhead) {
            const bool active = seams.typeAheadActive && seams.typeAheadActive();
            const uint16_t k = active ? lastResult_ : 0;
            lastResult_ = 0;
            result(seams.typeAhead(k));
        }
        return;
    case 'X':
        gateway();
        return;
    case '\\':
        beforeCommand_ = path_;
        list_.keepTagsOnReload();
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
