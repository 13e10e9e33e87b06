// The sort order of the file list: up to four levels, each a key with a
// direction, directories first when asked; the comparison of two file
// records, the sort of the whole list in place, and the "Sort Files" dialog
// that sets one level.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "filelist/filelist.h"
#include "settings/settings.h"
#include "ui/command.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

// The sort keys by the index the settings store.
enum SortKey : int16_t {
    kSortName = 0,
    kSortExtension = 1,
    kSortSize = 2,
    kSortDateTime = 3,
    kSortDiskOrder = 4,
    kSortAttribute = 5,
    kSortTag = 6,
    kSortPctSlack = 7,
    kSortDateOnly = 8,
    kSortTimeOnly = 9,
    kSortNoteContent = 10,
};
constexpr int kSortKeyCount = 11;
constexpr int kSortLevels = 4;

// One level: a key and a direction (+1 ascending, -1 descending).
struct SortLevel {
    int16_t key = kSortName;
    int16_t direction = 1;
    bool operator==(const SortLevel&) const = default;
};

// The four levels as the settings hold them, in a plain value that can be
// kept and put back (the last-directory snapshot does).
struct SortOrder {
    std::array<SortLevel, kSortLevels> levels{};
    bool operator==(const SortOrder&) const = default;

    // The settings' levels; a key outside 0..10 reads as Name, a negative
    // direction as descending and any other as ascending, so a damaged
    // configuration file cannot make the comparison index past its table.
    static SortOrder of(const Settings& s);
    void storeIn(Settings& s) const;
    // Loading keeps the directory order: level 1 is ascending Disk Order.
    bool keepsDiskOrder() const { return levels[0].key == kSortDiskOrder && levels[0].direction > 0; }
    bool uses(SortKey key) const;
};

// The settings entries of level 0..3.
Setting sortKeySetting(int level);
Setting sortDirectionSetting(int level);

// The dialog's label of a key ("   Name"; the second character is where the
// direction mark goes) and the position of its hot letter.
const char* sortKeyLabel(int key);
int sortKeyHotIndex(int key);
char sortKeyHotLetter(int key);   // upper case

// The slack of a record's size in a cluster, as a percentage 0..100
// (0 for size 0 or no cluster size).
int slackPercent(uint32_t size, uint32_t clusterSize);

// Everything a comparison looks at besides the two records.
struct RecordComparison {
    SortOrder order;
    bool dirsFirst = false;        // the effective flag
    uint32_t clusterSize = 512;    // for Pct Slack
    // Note Content compares notes only when the table holds one; noteOf
    // gives a record's note text or null.
    bool notes = false;
    std::function<const std::string*(const FileRecord&)> noteOf;
};

// Negative when a goes before b.
int compareRecords(const FileRecord& a, const FileRecord& b, const RecordComparison& c);

// Orders records [first, first + count) of rec in place with the program's
// quicksort and compareRecords.
void sortRecords(std::vector<FileRecord>& rec, size_t first, size_t count, const RecordComparison& c);

// What sorting needs from the rest of the program.
struct SortHooks {
    // The cluster size of a drive ('A'..'Z') by the free-space query: 0 with
    // bytes set, 1 when the drive does not exist, -1 on another failure.
    std::function<int(char drive, uint32_t& bytes)> clusterSize;
    std::function<void(const std::string& message)> message;   // error box
    std::function<bool()> notesPresent;                        // the notes table holds a note
    std::function<const std::string*(const FileRecord&)> noteOf;
    std::function<void(int topic)> help;                       // F1 in the dialog
};

// The sort of the file window's list and its commands.
class FileSorting {
public:
    FileSorting(Screen& screen, Keyboard& keyboard, Settings& settings, FileList& list, std::string& currentPath);

    SortHooks hooks;

    // Sorts the whole list by the sort order of the settings: directories
    // first only when Dirs first is on, the list shows one directory and
    // holds a directory or label; "Sorting..." for a multi-directory list
    // of more than 500 records. The caller redraws.
    void sortList();
    // Sorts and highlights again the record that was highlighted (found by
    // its directory and name), or the first record when level 1 is
    // Date/Time; the window is to be redrawn.
    void sortKeepingHighlight();
    // The "Sort Files" dialog for level 0..3: stores the chosen key and
    // direction in the settings and returns the key that chose it, or Esc
    // (the level as it was) when cancelled.
    uint16_t dialog(int level);
    // For the duplicates: unless level 1 already is Name, levels 1 and 2
    // become Name and Extension ascending and the list is sorted.
    CommandResult sortByName();

    // The comparison a sort of this list would use now (the cluster size
    // as last read).
    RecordComparison comparison() const;
    uint32_t clusterSize() const { return cluster_; }

private:
    void refreshClusterSize();

    Screen& scr_;
    Keyboard& kb_;
    Settings& s_;
    FileList& list_;
    std::string& path_;
    uint32_t cluster_ = 0;   // the cluster size last read; 0 until then
};

// The mouse context of the dialog.
constexpr int kSortDialogMouseContext = 1200;
// The help topic of the dialog.
constexpr int kSortHelpTopic = 2;
// Multi-directory lists longer than this show "Sorting...".
constexpr int kSortNoticeAbove = 500;

}  // namespace kv
