// The file list: the 22-byte file records shown in the file window, their
// counters, the path table of a multi-directory list, the visibility filter
// (attribute mask and file spec) and the loading of a directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_layout.h"
#include "platform/machine.h"

namespace kv {

enum TagState : uint8_t { kUntagged = 0, kRetagged = 1, kTagged = 2, kMarked2 = 3 };

// The highest Files capacity: at this capacity a full list shows no
// message, since a restart could not make room.
constexpr int kMostFiles = 1000000;

// One file record; encode()/decode() give its 22-byte stored form (the same
// bytes selection files hold), little-endian. In memory the order field is
// wider than the 14 bits the stored form has, so that lists of more than
// 16,384 entries keep their disk order and a search may span more than
// 1,024 directories.
struct FileRecord {
    uint32_t order = 0;       // disk order, or path-table index
    uint8_t tag = kUntagged;  // 2 bits
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;        // for a directory: its first cluster
    uint8_t name[11] = {};    // 8+3, NUL-padded, no dot

    static constexpr size_t kSize = 22;
    void encode(uint8_t out[kSize]) const;
    static FileRecord decode(const uint8_t in[kSize]);

    bool isDir() const { return attr & 0x10; }
    bool isLabel() const { return !(attr & 0x10) && (attr & 0x08); }
    bool isPlain() const { return !(attr & 0x18); }
    bool isParent() const { return name[0] == '.'; }
    bool tagged() const { return tag == kTagged; }
    std::string dotted() const;   // "NAME.EXT"
};

// An entry as the directory enumeration hands it over: 32 bytes in the DOS
// directory-entry layout, the name already NUL-padded 8+3.
struct DirEntryBuffer {
    uint8_t bytes[kvp::direntry::kSize] = {};
    const uint8_t* name() const { return bytes + kvp::direntry::kName; }
    uint8_t attr() const { return bytes[kvp::direntry::kAttr]; }
    uint16_t time() const { return kvp::get16(bytes + kvp::direntry::kTime); }
    uint16_t date() const { return kvp::get16(bytes + kvp::direntry::kDate); }
    uint16_t cluster() const { return kvp::get16(bytes + kvp::direntry::kCluster); }
    uint32_t size() const { return kvp::get32(bytes + kvp::direntry::kFileSize); }
    void set(const uint8_t name11[11], uint8_t attr, uint16_t time, uint16_t date,
             uint16_t cluster, uint32_t size);
};

// A compiled file spec: up to 18 elements separated by ':', each a simple
// 11-position pattern or a piecewise pattern cut at its '*'s.
class FileSpec {
public:
    static constexpr int kMaxElements = 18;
    static constexpr int kMaxPieces = 125;

    // Compiles spec; an empty string is first replaced by "*.*" (the
    // caller's string is changed).
    void set(std::string& spec);
    bool matches(const uint8_t name[11]) const;
    bool matchAll() const { return matchAll_; }
    int elementCount() const { return int(elements_.size()); }

private:
    struct Piece {
        uint16_t start = 0, length = 0;   // into the element's text
    };
    struct Element {
        bool simple = true;
        char pattern[11] = {};   // simple
        std::string text;        // piecewise: the element upper-cased
        bool anchorStart = false, anchorEnd = false;
        int firstPiece = 0, lastPiece = -1;
        int lastLength = 0, totalLength = 0;
    };
    bool matchPiecewise(const Element& e, const std::string& dotted) const;

    std::vector<Element> elements_;
    std::vector<Piece> pieces_;
    bool matchAll_ = false;
};

// Builds the 11-position pattern of a simple spec element (upper-cased).
void simplePattern(const std::string& element, char out[11]);

// How a refresh ended: every record looked at, quit by the user in the
// "Interrupted" box, or ended by a disk error other than "not found" (the
// records not yet looked at stay).
enum class RefreshEnd : uint8_t { Done, Quit, DiskError };

// The counters of a list. The byte totals sum the 32-bit size fields in 64
// bits: a directory of large files passes 4 GiB.
struct FileCounts {
    int files = 0, dirs = 0, labels = 0, tagged = 0;
    uint64_t fileBytes = 0, taggedBytes = 0;
    bool operator==(const FileCounts&) const = default;
};

// A point a load can go back to: the records and counters as they were.
struct FileListMark {
    size_t records = 0;
    FileCounts counts;
};

// The stored path entry counts in 16 bits; in memory one directory may
// give more entries than that.
struct PathEntry {
    uint32_t count = 0;      // entries the list holds from this directory
    std::string path;        // at most 61 characters
};

// What loading needs from the rest of the program.
struct FileListHooks {
    // Enumerates a directory: calls add for each entry (stop on a negative
    // result); returns the counter, or -1 after Esc. error becomes the DOS
    // error that kept the directory from being listed at all (0 when none).
    std::function<int(const std::string& path, uint16_t mask,
                      const std::function<int(const DirEntryBuffer&, int& counter)>& add, int& error)>
        enumerate;
    // Selects the path's drive and directory: 0, the DOS error of the
    // change, or -1 when a critical error is pending afterwards.
    std::function<int(const std::string& path)> changeTo;
    std::function<void(const std::string& message)> message;   // message box
    std::function<void()> saveNotes, loadNotes, loadAssociations;
    std::function<void()> sort;          // sorts the list (first key not disk order)
    std::function<bool()> needsSort;     // false when the first sort key is ascending disk order
    // A load is about to replace the list by the entries of path; a load
    // has replaced it (not called when the load left the list as it was).
    std::function<void(const std::string& path)> replacing, replaced;
};

class FileList {
public:
    explicit FileList(int capacity = 100000);

    // ---- records and counters ----
    std::vector<FileRecord> rec;
    int capacity;
    int highlight = 0, top = 0, endShown = 0;
    int fileRows = 0;            // the number of file rows of the window
    bool multi = false;          // multi-directory list
    std::vector<PathEntry> paths;
    int fillPath = 0;
    bool fileOperation = false;  // a file operation is in progress
    // The list came from a saved selection; every directory load clears it.
    bool loadedSelection = false;
    bool redrawAll = false;      // the whole window must be redrawn

    // ---- filter ----
    FileSpec spec;
    bool reverse = false;
    uint16_t mask = 0xFFF9;

    int count() const { return int(rec.size()); }
    const FileCounts& counts() const { return counts_; }
    int fileCount() const { return counts_.files; }
    int dirCount() const { return counts_.dirs; }
    int labelCount() const { return counts_.labels; }
    int taggedCount() const { return counts_.tagged; }
    uint64_t fileBytes() const { return counts_.fileBytes; }
    uint64_t taggedBytes() const { return counts_.taggedBytes; }
    // The next load keeps the tagged records that it finds again.
    void keepTagsOnReload() { keepCount_ = counts_.tagged; }
    // A load that starts again from the beginning goes back to its mark.
    FileListMark mark() const;
    void rollBack(const FileListMark& mark);
    FileRecord& at(int i) { return rec[size_t(i)]; }
    const FileRecord& at(int i) const { return rec[size_t(i)]; }

    // Keep or skip an enumerated entry (true = keep).
    bool filterEntry(uint8_t attr, const uint8_t name[11], uint16_t mask) const;
    // The per-entry routine of loading: 0 to go on, -1 to stop.
    int addEntry(const DirEntryBuffer& e, int& counter);
    // Loads a directory; returns the record count, or -1 when a critical
    // disk error is pending or the directory cannot be changed to or listed
    // (loadError then holds the DOS error). The list is then left as it was.
    int load(const std::string& path, std::string& specText, bool reverseSpec, uint16_t mask);
    int loadError = 0;           // the DOS error of the last load that failed, else 0
    // Deletes one record: a tagged record is untagged first, the counters
    // lose its share, and in a multi-directory list its path entry loses
    // one entry (an emptied path entry is deleted).
    void removeRecord(int index);
    // Gives a file record a new size, keeping the byte totals (and the
    // tagged bytes when it is tagged).
    void setSize(int index, uint32_t size);
    // Opens a gap at index (clamped to 0..count) and puts r there; false
    // when the list is full. The counters are the caller's.
    bool insertRecord(int index, const FileRecord& r);
    void recount();
    // Puts the highlight in the middle of the window (top at 0 or more).
    void centreHighlight();
    // Sets a record's tag state, keeping the tagged count and bytes.
    void setTag(int index, uint8_t state);
    // Moves the tagged records to the front, in their order.
    void keepTaggedFirst();
    // Drops every record that is not tagged; the highlight goes to the top.
    void keepOnlyTagged();
    // The directory path, a backslash and the record's dotted name.
    std::string fullName(int index, const std::string& directory) const;
    std::string directoryOf(int index, const std::string& currentPath) const;
    int findName(const uint8_t name[11]) const;   // -1 when absent

    // Looks every record up again with find first (only the tagged ones
    // when some are tagged): a found entry gives the record its attribute,
    // time, date and size, a vanished one is removed. In a multi-directory
    // list currentPath follows the record being looked at. interrupted is
    // asked before each record (null: never); a non-zero answer stops.
    RefreshEnd refresh(kvp::Machine& machine, std::string& currentPath,
                const std::function<int()>& interrupted);

    FileListHooks hooks;

private:
    // Adds (sign 1) or takes away (sign -1) a record's share of the counters.
    void account(const FileRecord& r, int sign);
    bool retireRecord(int index);
    void dropRecords(const std::vector<uint8_t>& gone, const std::vector<uint8_t>& emptied);

    FileCounts counts_;
    int keepCount_ = 0;   // tagged records the next load keeps

    // Where a kept record of a name is: the kept records' indexes in name
    // order, so that each entry of a keep-tags reload is matched by a
    // binary search.
    int keptRecordNamed(const uint8_t name[11]) const;

    std::vector<uint8_t> keepBits_;
    std::vector<int32_t> keptByName_;
    bool capacityShown_ = false;
};

// 11-byte form of a dotted name ("." and ".." keep their dots).
void toName11(const std::string& dotted, uint8_t out[11]);

}  // namespace kv
