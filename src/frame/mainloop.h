// The main loop of the file window: the command menu and its submenus, the
// key translation, the direct keys, highlight movement and command
// execution. It never returns; every way out goes through the exit path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "frame/settings.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

struct MenuItem {
    std::string label;
    std::string description;
    std::function<uint16_t()> handler;   // empty: shown, does nothing yet
};

class MainLoop {
public:
    MainLoop(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard,
             Dialogs& dialogs, FileList& list, FileWindow& window, CriticalState& critical,
             std::string& currentPath);

    // ---- what the rest of the program hands in ----
    int pendingAction = -1;        // -1 none, 0 redraw, 1 tree, 2 start-up menu, 3 start-up target
    bool firstRun = false;
    std::string startTarget;       // the start-up target (a file or directory name)
    std::string highlightPath;     // the launcher block's file path at a restart
    std::function<int(const std::string& path)> loadDirectory;   // record count or -1
    std::function<void()> exitDialog;                            // the Exit command
    std::function<void()> saveSettings;
    std::function<int()> changeVisibility;                       // F10
    std::function<uint16_t(uint16_t key)> changeDisk;            // F6 and friends
    std::function<uint16_t()> viewFile, dirTree;                 // V and D when built
    std::function<void()> titleBoxText;                          // the lines under the title

    // Runs the loop until the exit path ends the program (it throws).
    [[noreturn]] void run();
    // One pass of the loop with the key given (tests drive the loop this way
    // too); returns after the key was dispatched.
    void beforeLoop();
    void pass();

    // ---- menus ----
    void setMenu(std::vector<MenuItem> items);
    void mainMenu();
    void drawMenuLine();
    int menuLevel() const { return level_; }
    int menuItem() const { return item_; }
    const std::vector<MenuItem>& menu() const { return items_; }

    // Highlight movement (also used by the mouse later).
    void moveUp();
    void moveDown();
    void ensureVisible(bool byOne);

private:
    uint16_t nextKey();
    uint16_t translate(uint16_t key);
    void dispatch(uint16_t key);
    void execute(char letter);
    void openSubmenu(int which);
    void showTitleBox();
    void closeTitleBox();
    void redrawAll();
    void changeToChild();
    void changeToParent();
    void toggleTag(int index);
    void refreshAfterMove();
    bool atRoot() const;
    int columnTop(int index) const;

    kvp::Machine& m_;
    Settings& s_;
    Screen& scr_;
    Keyboard& kb_;
    Dialogs& dlg_;
    FileList& list_;
    FileWindow& win_;
    CriticalState& crit_;
    std::string& path_;

    std::vector<MenuItem> items_;
    std::string letters_;
    struct ItemPos { int start = 0, end = 0; };
    std::vector<ItemPos> itemPos_;
    int level_ = 1, item_ = 0, opener_ = 0, submenu_ = -1;
    int prevHighlight_ = -1, prevTop_ = -1, prevItem_ = -1;
    bool linesOnly_ = false, menuDirty_ = true;
    uint16_t lastKey_ = 0, lastRaw_ = 0, lastResult_ = 0;
    int yCount_ = 0, semiCount_ = 0, commaCount_ = 0, f2Count_ = 0, homeCount_ = 0, endCount_ = 0;
    int rangeAnchor_ = -1;
    int viewFlags_ = 0;
    int schemeIndex_ = 1;
    bool singleItem_ = false;
    bool titleUp_ = false;
    std::string leftPath_, beforeCommand_;
};

}  // namespace kv
