// The program object: everything one run of kv owns. A test builds a fresh
// App on a test machine; two can exist side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "frame/config.h"
#include "frame/mainloop.h"
#include "frame/registry.h"
#include "settings/settings.h"
#include "frame/startup.h"
#include "platform/machine.h"
#include "system/critical.h"
#include "system/services.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "tree/scan_box.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

// Thrown by the common exit path and the Ctrl-Break path: the program ends
// with this exit code. main() catches it.
struct ProgramExit {
    int code = 0;
    bool aborted = false;   // the Ctrl-Break path (the launcher block is not written)
};

// Hooks into subsystems that are wired in by the integrator. Each one that
// is unset means that subsystem does nothing at that point.
struct AppSeams {
    // ---- Screen (video layer) ----
    std::function<void()> initVideo;                 // mode, columns, page, EGA/VGA, rows
    std::function<bool()> colourDisplay;             // unset: from the BIOS video mode
    std::function<void(int scheme)> applyColorScheme;
    // The video mode table and the switch to the wanted mode; sets
    // StartupValues::dosVideoModeIndex where the table decides it.
    std::function<void()> setupVideoModes;
    // At exit: switch to this mode index when it differs from the current one.
    std::function<void(int modeIndex)> restoreVideoMode;
    // ---- Keyboard ----
    std::function<void(int enhanced)> applyEnhancedKeyboard;   // 0 or 16
    // ---- Dialogs ----
    std::function<void(const std::string& message)> messageBox;
    // ---- Tables of later subsystems: build them with this capacity ----
    std::function<bool(int count)> allocateDirectoryTable;    // 16 bytes a record
    std::function<bool(int count)> allocateFileTable;         // 22 bytes a record
    // ---- Notes, viewer, associations ----
    std::function<void()> saveNotes;
    std::function<void()> closeViewerFile;
    std::function<void()> readAssociations;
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
    AppSeams seams;
    // Every command of the program by name; the main loop runs them.
    CommandRegistry commands;

    // Buffers allocated at start-up to the capacities.
    std::vector<uint8_t> highSpeedBuffer;     // 4096 bytes when High Speed is on
    std::vector<uint16_t> macroKeyBuffer;     // Macro keys capacity
    std::vector<uint8_t> menuLineBuffer;      // Menu Line capacity
    std::vector<uint8_t> notesBuffer;         // 64 bytes per note

    // The screen, the keyboard and the dialogs; the directory tree and the
    // disk logger; the file list, the file window and the main loop.
    Screen screen;
    Keyboard keyboard;
    Dialogs dialogs;
    DirTree tree;
    DiskLogger logger;
    ScreenScanView scanView;
    FileList files;
    FileWindow window;
    MainLoop loop;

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
    bool allocate(size_t bytes);   // against the machine's free memory
    [[noreturn]] void fatalMemory();
    void restoreScreen();
    void wire();
    void registerCommands();
    CommandResult runExit();
    CommandResult changeVisibility();
    void saveSettingsFile();
    void openStartupTarget();
    size_t memoryUsed_ = 0;
};

}  // namespace kv
