// The main loop of the file window: the command menu and its submenus, the
// key translation (key_translation.cpp), the key table and its actions
// (dispatch.cpp), highlight movement and command execution. It never
// returns; every way out goes through the exit path. Commands run through
// the registry by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "frame/menus.h"
#include "frame/registry.h"
#include "frame/startup.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

// What was taken over across a DOS command before the loop starts.
enum class HandedOver : uint8_t {
    Nothing,
    List,     // AUTOKV.KVL: the current directory is reloaded keeping its tags
    Global,   // AUTOKV.KVG: a multi-directory list, shown as it is
};

// Where the mouse, the type-ahead search and saved selections plug into
// the loop; each one left unset answers "no" (no mouse, no search active,
// nothing loaded).
struct LoopHooks {
    std::function<bool()> typeAheadActive;      // the type-ahead search is active
    std::function<uint16_t()> typeAheadRead;    // reads a key with its prompt
    // Enter: offers the highlighted file to the selection loader; true when
    // it was a saved selection and has been loaded.
    std::function<bool()> loadSelectionOnEnter;
    // Before the loop: the selection handed over across a DOS command.
    std::function<HandedOver()> takeOverSelection;
    std::function<void()> showPointer;          // also places it at the saved position
    std::function<void()> updateMouseBar;       // the command highlight of the mouse bar
    std::function<bool()> mouseTagging;         // the mouse is in its tagging mode
    std::function<int()> clickedFile;           // the index a selection click names, or -1
    std::function<bool()> clickOnDescription;   // the key came from the description line
};

class MainLoop {
public:
    MainLoop(kvp::Machine& machine, Settings& settings, Screen& screen, Keyboard& keyboard,
             Dialogs& dialogs, FileList& list, FileWindow& window, CriticalState& critical,
             CommandRegistry& commands, std::string& currentPath);

    // ---- what the rest of the program hands in ----
    PendingAction pendingAction = PendingAction::None;
    bool firstRun = false;
    std::string startTarget;       // the start-up target (a file or directory name)
    std::string highlightPath;     // the launcher block's file path at a restart
    int dosScreenAttr = -1;        // the attribute the start-up menu clears the screen with
    LoopHooks hooks;

    // Runs the loop until the exit path ends the program (it throws).
    [[noreturn]] void run();
    // The steps before the first pass, and one pass: a key is read,
    // translated and dispatched (tests drive the loop this way too).
    void beforeLoop();
    void pass();

    // ---- menus ----
    void mainMenu();
    void drawMenuLine();
    int menuLevel() const { return submenu_ == Submenu::None ? 1 : 2; }
    int menuItem() const { return item_; }
    const std::vector<MenuItem>& menu() const { return items_; }
    Submenu submenu() const { return submenu_; }

    // ---- what command handlers read ----
    bool singleItem() const { return flags_.singleItem; }
    bool duplicate() const { return flags_.duplicate; }
    bool combine() const { return flags_.combine; }
    int viewFlags() const { return flags_.viewFlags; }
    uint16_t lastRawKey() const { return lastRaw_; }
    const std::string& pathLeft() const { return leftPath_; }
    const std::string& directoryBeforeCommand() const { return beforeCommand_; }

    // Highlight movement (also used by the mouse later).
    void moveUp();
    void moveDown();
    void ensureVisible(bool byOne);

private:
    // A loop action of the key table (dispatch.cpp); key is the key pressed.
    using Action = void (MainLoop::*)(uint16_t key);
    struct KeyBinding {
        uint16_t key;
        Action action;
    };
    static const KeyBinding kKeyTable[];
    static const KeyBinding* binding(uint16_t key);

    // ---- the pass ----
    void clampHighlight();
    void redrawChanges();
    uint16_t nextKey();
    uint16_t startActionKey();
    bool immediateChoice() const;
    uint16_t readKey();
    // ---- key translation (key_translation.cpp) ----
    uint16_t translate(uint16_t key);
    uint16_t translateRaw(uint16_t key, bool& shiftLetter);
    uint16_t translateAtMain(uint16_t key, bool shiftLetter);
    uint16_t translateInSubmenu(uint16_t key) const;
    uint16_t translateRepeats(uint16_t key);
    void restartCounters(uint16_t key);
    // ---- dispatch (dispatch.cpp) ----
    void dispatch(uint16_t key);
    bool doublePress(uint16_t key);
    CommandResult runCommand(Command id, uint16_t key = 0, int number = 0);
    void finish(CommandResult r);
    // ---- command execution ----
    void execute(char letter);
    bool prepareMainCommand(char letter);
    void afterCommand(bool mainDirTree, Submenu before);
    void openSubmenu(Submenu which);
    void setMenu(std::vector<MenuItem> items);
    // ---- the title box, redraws and directories ----
    void showTitleBox();
    void closeTitleBox();
    void redrawAll();
    void reread();
    void changeToChild();
    void changeToParent();
    void toggleTag(int index);
    bool atRoot() const;
    int columnTop(int index) const;
    void loadSelectionHandedOver();
    void highlightRestartFile();

    // ---- the actions of the key table ----
    void nextDisplayMode(uint16_t key);
    void escape(uint16_t key);
    void exitDialog(uint16_t key);
    void leftOrRight(uint16_t key);
    void upOrDown(uint16_t key);
    void pageUp(uint16_t key);
    void pageDown(uint16_t key);
    void firstFile(uint16_t key);
    void lastFile(uint16_t key);
    void columnFirst(uint16_t key);
    void columnLast(uint16_t key);
    void columnMiddle(uint16_t key);
    void space(uint16_t key);
    void mouseSelect(uint16_t key);
    void child(uint16_t key);
    void parent(uint16_t key);
    void toggleMode(uint16_t key);
    void toggleShrink(uint16_t key);
    void nextScheme(uint16_t key);
    void nextVideoMode(uint16_t key);
    void rowsChanged(uint16_t key);
    void help(uint16_t key);
    void sort(uint16_t key);
    void gateway(uint16_t key);
    void customize(uint16_t key);
    void changeDisk(uint16_t key);
    void erase(uint16_t key);
    void saveSettings(uint16_t key);
    void visibility(uint16_t key);
    void compareOrDuplicates(uint16_t key);
    void volumeLabel(uint16_t key);
    void executeHighlighted(uint16_t key);
    void rangeTag(uint16_t key);
    void seek(uint16_t key);
    void typeAhead(uint16_t key);
    void rereadKey(uint16_t key);
    void toggleSlack(uint16_t key);
    void toggleColumns(uint16_t key);
    void quit(uint16_t key);
    template <Command C>
    void command(uint16_t key);

    kvp::Machine& m_;
    Settings& s_;
    Screen& scr_;
    Keyboard& kb_;
    Dialogs& dlg_;
    FileList& list_;
    FileWindow& win_;
    CriticalState& crit_;
    CommandRegistry& commands_;
    std::string& path_;

    std::vector<MenuItem> items_;
    std::string letters_;
    struct ItemPos { int start = 0, end = 0; };
    std::vector<ItemPos> itemPos_;
    Submenu submenu_ = Submenu::None;
    int item_ = 0, opener_ = 0;
    int prevHighlight_ = -1, prevTop_ = -1, prevItem_ = -1;
    bool menuDirty_ = true;
    uint16_t lastKey_ = 0, lastRaw_ = 0;
    // A key a command did not take: the loop acts on it once, next.
    bool passKey_ = false;
    uint16_t typeAheadKey_ = 0;   // the key the type-ahead prompt read
    // The double-press toggles count one key pressed twice in a row.
    uint16_t doubleKey_ = 0;
    int doubleCount_ = 0;
    int f2Count_ = 0, homeCount_ = 0, endCount_ = 0;
    int rangeAnchor_ = -1;
    CommandCall flags_;           // the one-shot flags of the next command
    int schemeIndex_ = 1;
    bool titleUp_ = false;
    bool repeating_ = false;      // the key being dispatched repeats a key not taken
    bool windowDrawn_ = false;
    uint16_t driveLetter_ = 0;    // Shift+letter: the drive to change to
    std::string leftPath_, beforeCommand_;
};

}  // namespace kv
