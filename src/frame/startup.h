// Start-up pieces that need no running program: the values start-up keeps
// for the whole run, the command line and its switches, the capacities and
// their clamps, and access to the launcher block's fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "platform/launcher_block.h"
#include "settings/settings.h"

namespace kv {

namespace block = kvp::block;

// What the main loop does first; kept in the launcher block's word at P-4
// across runs.
enum class PendingAction : int8_t {
    None = -1,     // nothing pending
    Files = 0,     // show the file window
    Tree = 1,      // open the tree window
    Menu = 2,      // open the start-up menu
    Target = 3,    // open the start-up target
};
// The action a stored word or the Open in setting names; a value that
// names none shows the file window.
PendingAction pendingActionOf(int value);
// Tree, Menu and Target: the file window is not drawn before them.
constexpr bool isStartAction(PendingAction a) {
    return a == PendingAction::Tree || a == PendingAction::Menu || a == PendingAction::Target;
}

// Values start-up works out and keeps for the whole run.
struct StartupValues {
    uint16_t equipment = 0;
    int floppyCount = 0;
    char lastFloppy = '@';             // 'A' + count - 1
    int dosVersion = 622;
    std::string homeDir;               // "C:\KARNOVA" (a root keeps its backslash)
    std::string currentPath;           // the directory the file window shows
    uint8_t dosScreenAttr = 0x07;      // attribute under the cursor at start
    std::array<uint16_t, 3> savedCells{};
    int cursorColumn = 1, cursorRow = 1;
    int cursorStart = 6, cursorEnd = 7;  // the normal cursor shape, restored at exit
    int biosKeyCapacity = 15;
    std::string kvValTree;             // KVVALTREE
    std::string comspec;               // COMSPEC
    bool firstRun = false;
    bool restart = false;              // the block's video-mode byte was not 0
    bool returnFromBatch = false;      // KVRUN.BAT was found not empty
    int videoModeByte = 0;
    int dosVideoModeIndex = 0;
    PendingAction pendingAction = PendingAction::None;
    std::string startupTarget;         // held for the main loop (first run only)
    std::string fileSpecArg;           // the file spec given on the command line
    bool monoScheme = false;           // /M
    bool colourCursor = false;         // /C: the insert cursor uses colour scan lines
    int screenRowsAtStart = 25, screenColsAtStart = 80;
    int historyCount = 0;              // non-empty command-history entries
    bool noConfig = true;
    bool shellHandOff = false;         // the hand-off was the command interpreter itself
    int videoMacroMode = -1;           // a mode a video macro keyword asked for at exit
};

// Floppy count from the BIOS equipment word.
int floppyCountOf(uint16_t equipment);
// The home directory from the program path: upper case, last component cut
// ("C:\KV.EXE" gives "C:\").
std::string homeDirOf(const std::string& programPath);
// The directory part of a file path ("C:\DIR\F.TXT" gives "C:\DIR").
std::string parentPath(const std::string& path);
// True when the two address arguments are missing or both 0.
bool isNullLauncherAddress(const std::vector<std::string>& args);

// One argument after the address (already upper-cased): a switch, a file
// spec (contains "*" or "?") or a start-up target.
void applyArgument(const std::string& arg, Settings& s, StartupValues& v);
// The switch letter and its value (the value starts at the fourth character).
void applySwitch(char letter, const std::string& value, Settings& s, StartupValues& v);
// Upper-cases a-z (code page 437 letters above 127 are left as they are).
std::string upperArg(std::string s);

// The capacity clamps, sized for Linux disks (the lower ones are DOS's).
constexpr int32_t kFilesMin = 50, kFilesMax = kMostFiles;
constexpr int32_t kDirsMin = 24, kDirsMax = 1000000;
constexpr int32_t kNotesMin = 5, kNotesMax = 100000;   // Notes and Find Dirs
// The value a capacity switch saturates at.
constexpr int32_t kCapacityCeiling = 1000000;

// Clamps the capacities: Macro keys 10..5000, Directories 24..1,000,000,
// Notes and Find Dirs 5..100,000 each, Menu Line 500..10000, Files
// 50..1,000,000.
void clampCapacities(Settings& s);

// Launcher block access (little-endian words, NUL-terminated fields).
uint16_t blockWord(const uint8_t* p, int offset);
void setBlockWord(uint8_t* p, int offset, uint16_t value);
std::string blockString(const uint8_t* p, int offset, int size);
void setBlockString(uint8_t* p, int offset, int size, const std::string& text);

}  // namespace kv
