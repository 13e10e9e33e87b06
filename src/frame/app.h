// The program object: everything one run of kv owns. A test builds a fresh
// App on a test machine; two can exist side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "filelist/selection.h"
#include "filelist/sorting.h"
#include "fileops/compare.h"
#include "fileops/file_commands.h"
#include "frame/config.h"
#include "frame/mainloop.h"
#include "frame/navigation.h"
#include "frame/registry.h"
#include "settings/settings.h"
#include "frame/startup.h"
#include "notes/notes.h"
#include "notes/notes_menu.h"
#include "platform/machine.h"
#include "print/print_commands.h"
#include "system/critical.h"
#include "system/services.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "tree/scan_box.h"
#include "tree/stored_tree.h"
#include "tree/tree_window.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "viewer/viewer.h"

namespace kv {

// Thrown by the common exit path and the Ctrl-Break path: the program ends
// with this exit code. main() catches it.
struct ProgramExit {
    int code = 0;
    bool aborted = false;   // the Ctrl-Break path (the launcher block is not written)
};

class App {
public:
    explicit App(kvp::Machine& machine);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    kvp::Machine& machine;
    Settings settings;
    CriticalState critical;
    StartupValues start;          // the start-up values (read-only after start-up)
    Config config;
    Services services;
    uint8_t* block = nullptr;     // P of the launcher block
    // Every command of the program by name; the main loop runs them.
    CommandRegistry commands;

    // Buffers allocated at start-up to the capacities.
    std::vector<uint8_t> highSpeedBuffer;     // 4096 bytes when High Speed is on
    std::vector<uint16_t> macroKeyBuffer;     // Macro keys capacity
    std::vector<uint8_t> menuLineBuffer;      // Menu Line capacity

    // The screen, the keyboard and the dialogs; the directory tree and the
    // disk logger; the file list, the file window and the main loop.
    Screen screen;
    Keyboard keyboard;
    Dialogs dialogs;
    DirTree tree;
    DiskLogger logger;
    StoredTrees storedTrees;
    ScreenScanView scanView;
    TreeWindow treeWindow;
    // Make, remove, rename, prune, hide and expose directories.
    DirOps dirOps;
    FileList files;
    FileWindow window;
    FileSorting sorting;
    MainLoop loop;
    // The notes of the directory shown, and what the notes commands work on.
    Notes notes;
    NotesView notesView;
    // The type-ahead search, the Alt+letter jump, the last directory and
    // the rearrange mode.
    Navigation navigation;
    // Saved selections, and the last answer of the Tag menu's Group.
    SelectionView selectionView;
    std::string tagGroupAnswer;
    // Diff against the directory shown before.
    CompareView compareView;
    // Printing, with the printer configuration block of the configuration.
    PrintCommands print;
    // What Erase, Rename, Attrib, the date/time and the label commands work on.
    FileOpsView fileOps;
    // The file viewer, with its associations and the last search.
    Viewer viewer;

    // Runs the start-up steps; returns when the main loop is to start.
    // args: the arguments after the program name (the two address
    // arguments first). Throws ProgramExit for the null address and after a
    // fatal allocation failure.
    void startup(const std::vector<std::string>& args);

    // Runs the main loop; ends only through the exit path (ProgramExit).
    [[noreturn]] void run();

    // The common exit path: never returns (throws ProgramExit).
    [[noreturn]] void exitProgram();
    // The Ctrl-Break path: tidies up and ends without writing the block.
    [[noreturn]] void breakPath();

    // Launcher block helpers (P-relative offsets).
    uint16_t word(int offset) const { return blockWord(block, offset); }
    void setWord(int offset, uint16_t v) { setBlockWord(block, offset, v); }

private:
    // ---- the start-up steps, in the order they run ----
    void installHandlers();
    bool attachLauncherBlock(const std::vector<std::string>& args);
    void readKeyboardDefaults();
    void readConfigurationFile();
    void loadCommandHistory();
    void initVideo();
    void saveCellsUnderCursor();
    void checkTrueNames();
    void rememberOriginalDirectory();
    void takeRestartState();
    void applyArguments(const std::vector<std::string>& args);
    void settleSystemSettings();
    void prepareHandOff();
    void readRunKind();
    void storeTreeOnlyOnFixedHome();
    void defaultMarks();
    void rememberScreenAtStart();
    void allocateBuffers();
    void readCurrentDirectory();
    void allocateTables();
    void countHistory();
    void applyKeyRate();
    void emptyReturnedBatchFile();
    void readAssociations();
    void restartVideoIndex();
    void setUpVideoModes();
    void readEnvironment();

    // ---- helpers ----
    bool allocate(size_t bytes);   // against the machine's free memory
    [[noreturn]] void fatalMemory();
    void changeDrive(const std::string& path);
    void restoreScreen();
    void restoreVideoMode(int modeIndex);
    void wire();
    void registerCommands();
    CommandResult runExit();
    CommandResult changeVisibility();
    CommandResult openTree();
    CommandResult changeDisk(uint16_t key);
    void showFilesAfterMove(const std::string& before, bool reload);
    void wireTreeWindow();
    void wireDirOps();
    void wireSorting();
    void wirePrinting();
    void wireStoredTrees();
    void saveSettingsFile();
    void openStartupTarget();
    size_t memoryUsed_ = 0;
};

}  // namespace kv
