// The tree window: the directory tree of the logged disk drawn with line
// characters in the file window's area, a menu bar of directory commands,
// a status line and a path line. The user moves through the tree, tags
// directories, finds one by name, changes disks, and leaves with Enter (the
// highlighted directory is to be shown in the file window) or Esc.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "settings/settings.h"
#include "tree/dir_ops.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/type_ahead.h"

namespace kv {

// The five characters of bar style 1..9 (others are clamped).
struct TreeBars {
    uint8_t vertical, horizontal, corner, teeDown, teeRight;
};
TreeBars treeBars(int style);

// Why the window was opened.
enum class TreeContext : uint8_t {
    Browse,        // from the file window's DirTree command
    Destination,   // to choose where copied or moved files go
    SearchTags,    // to tag the directories a search is to look in
};

// Where the window draws, in the file window's layout.
struct TreeGeometry {
    int menuRow = 1, descRow = 2, pathRow = 4;
    int firstRow = 6, lastRow = 22;   // the tree rows
};

struct TreeHooks {
    // Compiles a file spec (several specs, wildcards) into a matcher of
    // record names; the spec text may be completed (an empty one).
    std::function<std::function<bool(const RecordName&)>(std::string& spec)> compileSpec;
    // The files and bytes of one directory as the file list would show them.
    std::function<void(const std::string& path, int& files, uint64_t& bytes)> countFiles;
    // Checks the tree against the disk on entry (may move *highlight);
    // true when the tree grew.
    std::function<bool(int& highlight)> validateOnEntry;
    std::function<void()> help;              // F1
    std::function<void()> settingsSummary;   // F2
    std::function<void()> saveSettings;      // F9
    // Stores the tree (force: even with Store Tree off); the tree note of
    // the stored tree in memory. None: nothing is stored, no note shown.
    std::function<int(bool force)> storeTree;
    std::function<std::string()> treeNote;
    // The drive chooser of a change of disk: the letter chosen, 0 for Esc.
    // None: the window asks with a question box of the mapped drives.
    std::function<char(const std::string& question)> askDrive;
    std::function<void()> visibility;        // F10
    std::function<void()> printTree;         // P
    // The geometry for the screen as it is now (after a mode switch or a
    // resize); none: the geometry stays as set.
    std::function<TreeGeometry()> geometryNow;
};

// How the window ended.
struct TreeEnd {
    uint16_t key = kKeyEsc;   // kKeyEnter: show path's files
    std::string path;         // the highlighted directory (Enter)
};

class TreeWindow {
public:
    static constexpr const char* kMenuLabels[12] = {"Copy", "Expose", "Find", "Graft", "Hide", "Move",
                                                    "New", "Print", "Ren", "Scan", "Tag", "Untag"};
    static constexpr int kMenuNew = 6;
    static constexpr const char* kChangeDiskQuestion = "\r\r Change to what disk?";

    TreeWindow(kvp::Machine& machine, Screen& screen, Keyboard& keyboard, Dialogs& dialogs,
               Settings& settings, CriticalState& critical, DirTree& tree, DiskLogger& logger);

    TreeHooks hooks;
    TreeGeometry geometry;
    // The type-ahead search the file window shares (none: the window's own).
    TypeAheadSearch* typeAhead = nullptr;
    std::string ident;   // KVIDENT, right-aligned in the path line
    // The video mode index of the program's start, which ` goes back to
    // (-1: none known).
    int startVideoMode = -1;
    // The directory commands (none: N, R, F7, H, O and E do nothing but
    // move the menu highlight).
    DirOps* ops = nullptr;

    // Opens the window on currentPath (the file window's directory) and runs
    // it until Enter or Esc. currentPath follows a change of disk.
    TreeEnd run(std::string& currentPath, TreeContext context = TreeContext::Browse);

    // Destination mode: the tree of the destination's drive is loaded (the
    // current tree is kept aside while the user picks) and the current one
    // is put back afterwards. from: the path the choice starts on. Returns
    // the chosen directory, or "" when the user left with Esc.
    std::string chooseDestination(const std::string& from, std::string& currentPath);

    // The rows of the tree as the window draws them, every level from the
    // root, at full width: the text and the records on each row.
    struct RowText {
        std::string text;
        std::vector<int> records;
    };
    std::vector<RowText> renderRows();

    // ---- state a test may look at ----
    int highlight() const { return hl_; }
    int top() const { return top_; }
    int firstLevel() const { return firstLevel_; }
    int menuItem() const { return menuItem_; }
    bool menuFocus() const { return menuFocus_; }
    int taggedFiles() const { return taggedFiles_; }
    uint64_t taggedBytes() const { return taggedBytes_; }

    // ---- pure movement over the tree (used by the keys) ----
    int nextVisible(int i) const;   // n when none
    int prevVisible(int i) const;   // -1 when none
    int lastVisible() const;

private:
    enum class Step { Stay, Leave };

    int windowRows() const { return geometry.lastRow - geometry.firstRow + 1; }
    int cellX(int level) const;   // 0-based cell of a level's column
    void fullRedraw(bool centre = true);
    void drawTree();
    void drawRecord(int i, int y);
    void renderRecord(int i, const std::function<void(int x, uint8_t c)>& put) const;
    void renderVerticals(int i, const std::function<void(int x, uint8_t c)>& put) const;
    void printTree();
    void drawCaption();
    void paintHighlight(int i, bool on);
    void drawMenu();
    void drawStatus();
    void drawPathLine();
    void moveTo(int i);
    void jumpTo(int i, int newTop);
    void updateScroll();

    uint16_t readTreeKey();
    uint16_t translate(uint16_t raw, uint16_t shift);
    Step dispatch(uint16_t key);
    void customize();
    void screenChanged();
    void menuStep(int delta);
    void menuTo(char letter);
    void toggleTag(int i);
    void setTag(int i, bool on);
    void tagSubtree(int i, bool on);
    void clearTags();
    void statistics();
    Step find();
    bool changeDisk(char letter);
    char askDisk();
    void relogCurrent();
    void rescanSubtree();
    void scanAll();
    NameSearchList directoryNames() const;
    TypeAheadSearch& search() { return typeAhead ? *typeAhead : ownSearch_; }
    void typeAheadKey();
    void pageUp();
    void pageDown();
    void lineMove(uint16_t key);
    Step enter();
    void directoryCommand(uint16_t key);
    bool isLastChild(int i) const;
    bool isFirstChild(int i) const;

    kvp::Machine& m_;
    Screen& scr_;
    Keyboard& kb_;
    Dialogs& dlg_;
    Settings& s_;
    CriticalState& crit_;
    DirTree& tree_;
    DiskLogger& log_;

    std::string* path_ = nullptr;
    std::string source_;   // destination mode: the path the files come from
    TreeContext context_ = TreeContext::Browse;
    TreeEnd end_;
    int hl_ = 0, painted_ = -1;
    int top_ = 0, firstLevel_ = 0;
    bool menuFocus_ = false;
    int menuItem_ = kMenuNew;
    bool customizing_ = false;
    int taggedFiles_ = 0;
    uint64_t taggedBytes_ = 0;
    TypeAheadSearch ownSearch_;
};

}  // namespace kv
