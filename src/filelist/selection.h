// Saved selections: a file list with its tags written to a selection file
// and read back. A .KVL file holds a list of one directory and sits beside
// its files; a .KVG file holds a list of several directories with their
// path table and lives in the configuration directory, as does AUTOKV.KVL,
// which carries the tags across a DOS command. The Find menu's Save, Load,
// Merge and Previous commands, and Enter on a highlighted selection file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/filelist.h"
#include "platform/machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// ---- the file format --------------------------------------------------------
// A 92-byte header, then (.KVG only) the path entries, then the 22-byte file
// records, read and written in runs of 1024. Every field is little-endian.
namespace selfile {
constexpr size_t kTop = 0;            // 16 bits: top index
constexpr size_t kPathCount = 2;      // 16 bits: path entries in the file
constexpr size_t kRecordCount = 4;    // 16 bits: records in the file
constexpr size_t kHighlight = 6;      // 16 bits: highlight index
constexpr size_t kReverse = 8;        // 16 bits: the search spec's reverse flag
constexpr size_t kMask = 10;          // 16 bits: the visible attribute mask of searches
constexpr size_t kSpec = 12;          // the search spec, NUL-terminated
constexpr size_t kSpecSize = 80;
constexpr size_t kHeaderSize = 92;
// A path entry: the count of the list's entries from the directory, then
// the directory's path, NUL-terminated.
constexpr size_t kEntryCount = 0;
constexpr size_t kEntryPath = 2;
constexpr size_t kEntryPathSize = 62;
constexpr size_t kEntrySize = 64;
constexpr size_t kRun = 1024;         // records per read or write
// What the 16-bit counts and the 14-bit order field can say.
constexpr uint32_t kMostRecords = 0xFFFF;
constexpr uint32_t kMostPaths = 0xFFFF;
constexpr uint32_t kMostPathIndex = 0x3FFF;
}  // namespace selfile

// The search settings a selection file carries with the list.
struct SelectionSearch {
    std::string spec;
    bool reverse = false;
    uint16_t mask = 0xFFF9;
};

struct SelectionHeader {
    uint16_t top = 0, pathCount = 0, recordCount = 0, highlight = 0;
    SelectionSearch search;
};
void encodeHeader(const SelectionHeader& h, uint8_t out[selfile::kHeaderSize]);
SelectionHeader decodeHeader(const uint8_t in[selfile::kHeaderSize]);

// Why a list cannot be written in the format (its counts are 16 bits, a
// record's path index 14 bits, a path 61 characters).
enum class SelectionFit : uint8_t { Fits, TooManyRecords, TooManyPaths, PathIndexTooLarge, PathTooLong };
// The bytes of a selection file for the list: a multi-directory list with
// its path table (the entry counts are counted from the records). out is
// left empty unless the list fits.
SelectionFit encodeSelection(const FileList& list, const SelectionSearch& search, std::string& out);
// The refusal message for a list that does not fit.
std::string selectionFitMessage(SelectionFit fit);

// What reading a selection file gave.
enum class SelectionRead : uint8_t {
    Empty,     // no byte: nothing to load (an emptied AUTOKV file)
    Damaged,   // cut short, or a field no list can hold
    TooBig,    // the counts exceed the room left in the list
    Read,
};
// The room a load may fill: free records and free path entries.
struct SelectionRoom {
    uint32_t records = 0, paths = 0;
};
struct SelectionBody {
    SelectionHeader header;
    std::vector<PathEntry> paths;      // .KVG only
    std::vector<FileRecord> records;
};
// Reads a whole selection file (multi: the .KVG kind). The header alone
// decides Empty, TooBig or a damaged header; then the body must be all
// there, every path a drive path, every name a name a directory can hold
// and, in a .KVG file, every record's path index inside the path table.
// Directories and labels come back untagged.
SelectionRead decodeSelection(std::string_view bytes, bool multi, const SelectionRoom& room,
                              SelectionBody& out);
// The bytes the body of a file with this header takes.
size_t selectionBodySize(const SelectionHeader& h, bool multi);

// ---- loading and saving -----------------------------------------------------

constexpr const char* kTooBigToFit = "\r Sorry - too big to fit";
constexpr const char* kAutoList = "AUTOKV.KVL";
constexpr const char* kAutoGlobal = "AUTOKV.KVG";

// What the selection commands work on.
struct SelectionView {
    kvp::Machine& machine;
    Settings& settings;
    FileList& files;
    Screen& screen;
    Dialogs& dialogs;
    CriticalState& critical;
    std::string& currentPath;
    const std::string& configDir;
    const std::string& lastFindName;   // the file of the most recent search
};

// How a load ended.
enum class SelectionLoad : uint8_t {
    NotLoaded,   // missing, unreadable or empty: the list is unchanged
    Refused,     // too big or damaged, said in a box: the list is unchanged
    Loaded,
};

// The directory a selection file of this name is kept in: the
// configuration directory for .KVG files and AUTOKV.KVL, else the current
// directory.
std::string selectionDirectory(const SelectionView& v, const std::string& name);
// True for a name with the extension KVL or KVG (11-byte record form).
bool isSelectionName(const uint8_t name[11]);

// Saves the list under name (its extension follows the list's kind). With
// keepOnlyTagged the list in memory first keeps only its tagged files;
// quiet shows no "Saving..." box. The file is replaced whole or not at all.
// 0, the critical-error code, or -1 (refused or not written; said in a box).
int saveSelection(SelectionView& v, const std::string& name, bool keepOnlyTagged, bool quiet);
// Loads the selection file dir\name (the kind from the extension). merge:
// the file's records go after the list's own (a multi-directory list).
// reportOpen: a file that cannot be opened is said in a box.
SelectionLoad loadSelection(SelectionView& v, const std::string& dir, const std::string& name, bool merge,
                            bool reportOpen);

// Before the program ends for a DOS command: saves the list when its tags
// must survive the run: a multi-directory list always, as AUTOKV.KVG; a
// single-directory list as AUTOKV.KVL when Save File Tags is on and files
// are tagged, or when keepTags asks for it. Only the tagged files are kept
// unless the list is a multi-directory list or a loaded selection. 0 when
// nothing needed saving or it was saved, else what saveSelection returned.
int saveForHandOver(SelectionView& v, bool keepTags = false);
// At start-up: takes over what a DOS command handed over: AUTOKV.KVG first
// (a multi-directory list), else AUTOKV.KVL (the caller reloads the current
// directory keeping the tags loaded). A file that was read is emptied, so
// it is taken over once.
enum class SelectionTaken : uint8_t { Nothing, List, Global };
SelectionTaken takeOverSelection(SelectionView& v);

// Enter on the highlighted entry: a .KVL or .KVG file is loaded from its
// own directory. True when the key was used up (the file was read).
bool loadHighlightedSelection(SelectionView& v);

// The Find menu's commands.
CommandResult saveSelectionCommand(SelectionView& v);          // "Save"
CommandResult loadSelectionCommand(SelectionView& v, bool merge);   // "Load", "Merge"
CommandResult loadPreviousSearch(SelectionView& v);            // "Previous"

}  // namespace kv
