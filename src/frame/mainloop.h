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
#include "settings/settings.h"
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

// Hooks into the commands and subsystems that the loop calls but does not
// own. Each one left unset makes its key or command do nothing.
struct LoopSeams {
    // ---- main menu commands (they read singleItem(), duplicate(), combine()
    // and viewFlags() of the loop) ----
    std::function<uint16_t()> attrib, copy, edit, move, rename, space, view, dirTree;
    // Before DirTree: makes sure the tree in memory belongs to the current
    // drive; false stops the command.
    std::function<bool()> treeForCurrentDrive;
    // ---- submenu items ----
    std::function<uint16_t()> findDate, findGlobal, findLoad, findMerge, findPrevious, findRefresh,
        findSave, findText;
    std::function<uint16_t()> notesAdd, notesErase, notesFind;
    // Hilighted and Tagged share printFiles; the single-item flag tells them apart.
    std::function<uint16_t()> printFiles, printListing;
    std::function<uint16_t()> tagDiff, tagGroup, tagNotes;
    // ---- direct keys ----
    std::function<uint16_t()> keyHelp;                  // "/" and "?": the key pages; returns a key
    std::function<uint16_t()> helpTopics;               // F1 at the main level
    std::function<uint16_t(int topic)> helpTopic;       // F1 in a submenu
    std::function<uint16_t(int level)> sortDialog;      // F2; Esc when cancelled
    std::function<void()> sortFiles;                    // sorts the list by the sort settings
    std::function<int()> firstSortKey;                  // 3: the first file after a sort
    std::function<bool()> sortByName;                   // Ctrl+F8 duplicates; false: not possible
    // F3, X, O, U, Alt+F1..F12 and Enter in Immediate mode; rawKey tells which.
    std::function<uint16_t(uint16_t rawKey)> dosGateway;
    std::function<uint16_t()> customize;                // F4, until the menus are left
    std::function<uint16_t()> rearrange;                // F5
    // key: 'A'..'Z' for that drive (Shift+letter), kKeyMouseDrive for a
    // click on a drive, otherwise ask with the drive chooser.
    std::function<uint16_t(uint16_t key)> changeDisk;
    // key: Ctrl+Del erases the highlighted entry only.
    std::function<uint16_t(uint16_t key)> erase;
    std::function<uint16_t()> lastDirectory;            // F8 (see pathLeft())
    std::function<uint16_t()> logAllFiles;              // F11, Ctrl+F10
    std::function<uint16_t()> logCurrentDisk;           // F12, Ctrl+F2
    std::function<uint16_t()> compare;                  // Ctrl+F8 in a single-directory list
    std::function<uint16_t()> dateTime;                 // Ctrl+T
    std::function<bool()> volumeLabel;                  // Ctrl+L; true when a new label was created
    std::function<void()> readAssociations;             // Alt+Enter
    // Type-ahead search: whether it is active, reading a key with its
    // prompt, and "=" (key 0 starts it, else the key read).
    std::function<bool()> typeAheadActive;
    std::function<uint16_t()> typeAheadRead;
    std::function<uint16_t(uint16_t key)> typeAhead;
    std::function<uint16_t(uint16_t key)> altJump;      // Alt+letter, Alt+digit
    // Enter: offers the highlighted file to the selection loader; true when
    // it was a saved selection and has been loaded.
    std::function<bool()> loadSelectionOnEnter;
    // Before the loop: the selection handed over across a DOS command;
    // 0 none, 1 AUTOKV.KVL was loaded, 2 AUTOKV.KVG was loaded.
    std::function<int()> takeOverSelection;
    // ---- mouse ----
    std::function<void()> showPointer;                  // also places it at the saved position
    std::function<void()> updateMouseBar;               // the command highlight of the mouse bar
    std::function<bool()> mouseTagging;                 // the mouse is in its tagging mode
    std::function<int()> clickedFile;                   // the index a selection click names, or -1
    std::function<bool()> clickOnDescription;           // the key came from the description line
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
    int dosScreenAttr = -1;        // the attribute the start-up menu clears the screen with
    std::function<int(const std::string& path)> loadDirectory;   // record count or -1
    std::function<void()> exitDialog;                            // the Exit command
    std::function<void()> saveSettings;
    std::function<int()> changeVisibility;                       // F10
    std::function<void()> titleBoxText;                          // the lines under the title
    LoopSeams seams;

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
    int submenu() const { return submenu_; }   // -1 at the main level

    // ---- what command handlers read ----
    bool singleItem() const { return singleItem_; }
    bool duplicate() const { return duplicate_; }
    bool combine() const { return combine_; }
    int viewFlags() const { return viewFlags_; }
    uint16_t lastRawKey() const { return lastRaw_; }
    // The key a handler did not take: it returns 0202h after setting it,
    // and the loop acts on that key next.
    void setLastKey(uint16_t key) { lastKey_ = key; }
    const std::string& pathLeft() const { return leftPath_; }
    const std::string& directoryBeforeCommand() const { return beforeCommand_; }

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
    uint16_t call(const std::function<uint16_t()>& f);
    void tagRange(int from, int to, uint8_t state);
    void tagDuplicates();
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
    std::vector<std::function<uint16_t()>> mainHandlers_;
    int level_ = 1, item_ = 0, opener_ = 0, submenu_ = -1;
    int prevHighlight_ = -1, prevTop_ = -1, prevItem_ = -1;
    bool linesOnly_ = false, menuDirty_ = true;
    uint16_t lastKey_ = 0, lastRaw_ = 0, lastResult_ = 0;
    int yCount_ = 0, semiCount_ = 0, commaCount_ = 0, f2Count_ = 0, homeCount_ = 0, endCount_ = 0;
    int rangeAnchor_ = -1;
    int viewFlags_ = 0;
    int schemeIndex_ = 1;
    bool singleItem_ = false, duplicate_ = false, combine_ = false;
    bool titleUp_ = false;
    bool repeating_ = false;      // the key being dispatched repeats a key not taken
    bool windowDrawn_ = false;
    uint16_t driveLetter_ = 0;    // Shift+letter: the drive to change to
    std::string leftPath_, beforeCommand_;
};

}  // namespace kv
