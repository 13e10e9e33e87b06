// The settings table: 106 numbered 16-bit settings and eight strings. Every
// subsystem reads and changes its own settings here; the configuration file
// reader and writer go through the entries in order 0 to 105.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

enum Setting : int {
    kLineBorderColor = 0,
    kNormalMenuColor = 1,
    kHilightedColor = 2,
    kDescriptionColor = 3,
    kFileAreaColor = 4,
    kTotalsTextColor = 5,
    kFilesCapacity = 6,
    kDirsCapacity = 7,
    kMenuLevel = 8,
    kTabStop = 9,
    kTabExpansion = 10,
    kDisplayFilter = 11,
    kVisibleAttrMask = 12,
    kSortDir1 = 13,
    kSortKey1 = 14,
    kAttributeSetting = 15,
    kScreenRowsAtStart = 16,
    kWantedRows = 17,
    kTypematicDelay = 18,
    kTypematicSpeed = 19,
    kBoxBorderType = 20,
    kMode = 21,              // 0 Delay, 1 Immediate
    kExitTo = 22,
    kOpenIn = 23,
    kFileColumns = 24,
    kQuiet = 25,
    kDirectoryColor = 26,
    kFileBorderType = 27,
    kDateFormat = 28,
    kThousandsIndex = 29,
    kDisplayMode = 30,
    kSearchAttrMask = 31,
    kSearchReverseSpec = 32,
    kReverseSpec = 33,
    kFindDirsCapacity = 34,
    kTagChar = 35,
    kRetagChar = 36,
    kStoreTree = 37,
    kTamberTouch = 38,
    kViewerCase = 39,
    kPromptForErase = 40,
    kUseUniqueExitKey = 41,
    kLastDrive = 42,
    kNotesCapacity = 43,
    kBoxLeft = 44,
    kBoxRight = 45,
    kBoxTop = 46,
    kMenuLineCapacity = 47,
    kProgramShrink = 48,
    kReserved49 = 49,
    kLastPrinterPort = 50,
    kEditorMemoryMode = 51,
    kMacroKeysCapacity = 52,
    kCopyOverwrite = 53,
    kNoteType = 54,
    kProfessionalMode = 55,
    kSaveFileTags = 56,
    kTimeFormat = 57,
    kWrap = 58,
    kViewerFirstColumn = 59,
    kViewerLastColumn = 60,
    kTreeMenuFocus = 61,
    kArrowMode = 62,
    kBarStyle = 63,
    kStartupMenu = 64,
    kHighSpeed = 65,
    kAltCtrlLock = 66,
    kAlwaysFreeFilespace = 67,
    kViewShrink = 68,
    kEnhancedKeyboard = 69,
    kScreenSave = 70,
    kMacroSymbol = 71,
    kLineLabel = 72,
    kEditorGotoKey = 73,
    kHighSpeedDos = 74,
    kHighSpeedOs2 = 75,
    kSortKey2 = 76,
    kSortDir2 = 77,
    kSortKey3 = 78,
    kSortDir3 = 79,
    kSortKey4 = 80,
    kSortDir4 = 81,
    kOrphanFilter = 82,
    kDirsFirst = 83,
    kUniqueExitKey = 84,
    kGrowPopups = 85,
    kGetTrueNames = 86,
    kTreeType = 87,
    kValidateTree = 88,
    kMenuHilightColor = 89,
    kDirHilightColor = 90,
    kSetArchive = 91,
    kMenuLetterColor = 92,
    kSlackDisplay = 93,
    kSaveCommands = 94,
    kConfirmScan = 95,
    kShowNoteLetter = 96,
    kMouse = 97,
    kMouseBarColor = 98,
    kSwapButtons = 99,
    kShowFileSpec = 100,
    kShowNameExt = 101,
    kDelBeforeCopy = 102,
    kShowTaggedDirSize = 103,
    kScreenColsAtStart = 104,
    kWantedColumns = 105,
    kSettingCount = 106,
};

// The capacities that Linux disks need are too large for a 16-bit entry:
// Files, Directories, Notes and Find Dirs are kept at full width here. The
// configuration file holds them at their entry numbers (6, 7, 43, 34) as
// decimal numbers like every other entry; their 16-bit entries are unused.
struct Capacities {
    int32_t files = 100000;
    int32_t dirs = 100000;
    int32_t notes = 1000;
    int32_t findDirs = 10000;

    bool operator==(const Capacities&) const = default;
};

struct Settings {
    std::array<int16_t, kSettingCount> v{};
    Capacities capacity;
    // The eight strings, in the order the configuration file holds them.
    std::string fileSpec;       // "" until a configuration file is read ("*.*")
    std::string editor;         // home directory + "KAREDIT.EXE"
    std::string editorParams;
    std::string searchSpec;
    std::string formatProgram;
    std::string formatParams;
    std::string dayNames = "SunMonTueWedThuFriSat";
    std::string monthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

    // Country-derived values (not stored in the file).
    char thousandsSeparators[3] = {',', '.', ','};
    char timeSeparator = ':';
    char dateSeparator = '-';

    bool operator==(const Settings&) const = default;

    // The full-width capacity an entry number stands for, or null when the
    // entry is an ordinary 16-bit one.
    int32_t* wide(int entry);
    const int32_t* wide(int entry) const { return const_cast<Settings*>(this)->wide(entry); }

    int16_t& operator[](int i) { return v[size_t(i)]; }
    int16_t operator[](int i) const { return v[size_t(i)]; }

    // Sets every entry to its built-in value (country and screen values are
    // left for their owners to fill).
    void setDefaults();
    // The colour fallbacks: Menu Hilight 0 takes Hilighted, Menu Letter 0
    // takes Menu Hilight, Dir Hilight and Mouse Bar 0 take Hilighted.
    void applyColorFallbacks();
};

}  // namespace kv
