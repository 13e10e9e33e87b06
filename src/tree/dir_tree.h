// The directory tree of the logged disk: one flat table of 16-byte directory
// records in preorder, each with its depth. Parents, children, paths and the
// drawn rows are all derived from the order and the levels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

constexpr int kDirRecordSize = 16;
// Deepest level a record may have (the longest DOS path bounds it).
constexpr int kMaxTreeLevel = 32;

// An 8.3 name as 11 bytes: name part 0-7, extension 8-10, each padded with
// 0x00, no dot.
using RecordName = std::array<uint8_t, 11>;

// Flag word bits. The stored flag word keeps the display row in bits 0-12;
// in memory the row is a field of its own, wide enough for any tree.
enum : uint16_t {
    kRowMask = 0x1FFF,
    kHideBit = 0x2000,
    kColumnLimitBit = 0x4000,
    kTagBit = 0x8000,
};

struct DirRecord {
    RecordName name{};     // the root holds "X:\" (and the column limit in byte 9)
    uint16_t cluster = 0;  // first cluster, 0 = none recorded
    uint16_t flags = 0;    // the Hide, column-limit and tag bits
    int8_t level = 0;
    int32_t rowNumber = 0; // the display row of the last layout

    int row() const { return rowNumber; }
    void setRow(int row) { rowNumber = row; }
    bool hidden() const { return (flags & kHideBit) != 0; }
    bool columnLimited() const { return (flags & kColumnLimitBit) != 0; }
    bool tagged() const { return (flags & kTagBit) != 0; }
    bool visible() const { return (flags & (kHideBit | kColumnLimitBit)) == 0; }
    void setFlag(uint16_t bit, bool on) { flags = uint16_t(on ? (flags | bit) : (flags & ~bit)); }

    // The 16-byte stored form, little-endian, field by field. The row field
    // has 13 bits: a row beyond 8191 is stored as 8191. Rows are laid out
    // afresh whenever a table is read, so nothing of the tree is lost.
    void encode(uint8_t out[kDirRecordSize]) const;
    static DirRecord decode(const uint8_t in[kDirRecordSize]);
};

// "NAME.EXT" to a record name; "." and ".." keep their dots.
RecordName recordNameFromDotted(std::string_view dotted);
// The first 11 bytes of a raw 32-byte directory entry with the trailing
// blanks of both parts turned into 0x00 (byte 0 is never cleared).
RecordName recordNameFromEntry(const uint8_t* entry);
// Turns the trailing blanks of an 11-byte name into 0x00 in place.
void blanksToNul(uint8_t* name11);
// "NAME" or "NAME.EXT"; displayLength is its length.
std::string displayName(const RecordName& name);
int displayLength(const RecordName& name);
// Byte-by-byte unsigned comparison over 11 bytes: <0, 0, >0.
int compareNames(const RecordName& a, const RecordName& b);

// How a searched record's level c relates to the given level L.
enum class Relation {
    NotDeeper,     // c <= L
    NotShallower,  // c >= L
    Shallower,     // c < L
    Same,          // c == L
    Deeper,        // c > L
    Different,     // c != L
};

class DirTree {
public:
    static constexpr const char* kCapacityMessage =
        "\r Can't show all directories - restart\r with /D=#### to adjust capacity.";

    // capacity: the most records the table may hold (at least 1). The
    // table itself grows as it fills.
    explicit DirTree(int capacity = 100000);

    int capacity() const { return capacity_; }
    int count() const { return count_; }
    bool full() const { return count_ >= capacity_; }
    // A record handed out for writing may come back with another name or
    // level (or be swapped with another): the links are checked against it
    // before they are used again.
    DirRecord& operator[](int i) {
        noteTouched(i);
        return table_[size_t(i)];
    }
    const DirRecord& operator[](int i) const { return table_[size_t(i)]; }
    int level(int i) const { return table_[size_t(i)].level; }

    // The drive letter whose tree is loaded, 0 when none.
    char drive() const { return char(table_[0].name[0]); }
    // Clears the table; the root becomes "X:\" and the count 1.
    void reset(char driveLetter);
    // Marks the tree as not loaded (the next lookup logs the disk again).
    void forget() { table_[0].name[0] = 0; }
    // The column limit kept in byte 9 of the root record.
    int columnLimit() const { return table_[0].name[9]; }
    void setColumnLimit(int level) { table_[0].name[9] = uint8_t(level); }

    // ---- keeping the table in order ----
    // Inserts a child of parent in sibling order: the new index, the index
    // of an existing child of that name (also in a full table), or -1 when
    // a new child does not fit (after the capacity message).
    int insertChild(int parent, const RecordName& name, uint16_t cluster);
    int insertChild(int parent, const DirRecord& prototype) {
        return insertChild(parent, prototype.name, prototype.cluster);
    }
    // The child of parent with that name, or -1.
    int childNamed(int parent, const RecordName& name) const;
    // Removes record i; the records after it move down, n shrinks by 1.
    void removeRecord(int i);
    // Moves records i..n-1 up by one and clears record i (callers test the
    // capacity first; a full table is left unchanged and false returned).
    bool openGap(int i);
    // The first index after a's subtree.
    int subtreeEnd(int a) const;
    // Drops the descendants of a.
    void removeDescendants(int a);
    // Removes a with its whole subtree.
    void removeSubtree(int a);
    // Gives record r (not the root) a new name and moves it with its
    // subtree to its sorted place among its siblings; its new index.
    int renameRecord(int r, const RecordName& name);

    // ---- lookups ----
    // The full path of record i ("C:\DOS\UTIL"; the root gives "C:\").
    std::string pathOf(int i) const;
    // The index of the record with that path, or n. Also sets lastCluster.
    int indexOfPath(const std::string& path);
    // The nearest visible record before i with a smaller level (0 if none).
    int parentOf(int i) const;
    // The nearest visible record before (after) i whose level relates to L
    // as asked; 0 (n) when there is none.
    int searchBack(int i, int level, Relation relation) const;
    int searchForward(int i, int level, Relation relation) const;
    bool isTagged(int i) const { return table_[size_t(i)].tagged(); }

    // ---- layout ----
    // Gives every record its display row and computes the deepest level,
    // the column width and the visible columns.
    void layout();
    int deepest() const { return deepest_; }
    int columnWidth() const { return columnWidth_; }
    int visibleColumns() const { return visibleColumns_; }

    // ---- saved copy (while a destination is picked) ----
    // Makes a copy the working table; while one exists a second call keeps
    // the table saved first.
    void saveCopy();
    bool hasCopy() const { return savedCount_ > 0; }
    // A change made while a copy is the working table outlives the restore:
    // when the saved table is of the same drive, it takes the working one.
    void keepChangeInCopy();
    // Puts the saved table back (clamping *highlight to n-1 when given) and
    // lays it out; the copy is dropped in every case.
    void restoreCopy(int* highlight = nullptr);

    // ---- stored form ----
    // n records of 16 bytes.
    std::vector<uint8_t> encodeTable() const;
    // Replaces the table by the records in data (a partial record at the
    // end is dropped, at most capacity records are taken). Returns n; 0
    // when data held no record (the table is then left as it was).
    int decodeTable(const uint8_t* data, size_t size);

    // ---- tree-wide state ----
    int taggedCount = 0;       // records with the tag bit (kept by the tree window)
    bool changed = false;      // worth storing
    int treeType = 0;          // 0 column layout, 1 indented layout
    int screenWidth = 80;      // columns
    int pathHint = 0;          // index from which path lookups start
    uint16_t lastCluster = 0;  // start cluster of the last looked-up record

    // The message box (title, text); the capacity message goes here.
    std::function<void(const std::string& title, const std::string& text)> messageBox;

private:
    bool relates(int i, int level, Relation relation) const;
    // The per-record links (subtree sizes and parents) are rebuilt from the
    // levels after a change that moved records other than at the end.
    void reindex() const;
    void ensureIndex() const;
    void noteTouched(int i) {
        if (dirty_) return;
        if (touched_.size() < kMostTouched) touched_.push_back(int32_t(i));
        else dirty_ = true;
    }
    void changedShape() {
        dirty_ = true;
        childCache_.fill(ChildList{});
    }
    // The children of parent in table order (cached per level).
    const std::vector<int32_t>& childrenOf(int parent) const;
    int lastChildOf(int parent) const;
    // Where a child of that name goes among parent's children, and whether
    // it is there already (then the index is its own).
    int placeOf(int parent, const RecordName& name, bool& exists) const;
    // Puts record r at index at as the last step of an insert under parent.
    void placeAt(int at, int parent, const DirRecord& r);
    int linearIndexOf(const std::string& path, int components, char first);

    std::vector<DirRecord> table_;
    std::vector<DirRecord> saved_;
    int capacity_;
    int count_ = 1;
    int savedCount_ = -1;
    int deepest_ = 0, columnWidth_ = 7, visibleColumns_ = 0;

    // Links derived from the levels: the size of each record's subtree
    // (itself included) and its parent (-1 for the root). regular_ is false
    // when the table breaks the sibling order or skips levels (a damaged
    // stored tree), and lookups then search the whole table.
    mutable std::vector<int32_t> span_, parent_;
    // The name and level of each record as the links were made from them,
    // and the records handed out for writing since.
    struct Shape {
        RecordName name{};
        int8_t level = 0;
    };
    mutable std::vector<Shape> shape_;
    static constexpr size_t kMostTouched = 64;
    mutable std::vector<int32_t> touched_;
    mutable bool dirty_ = true;
    mutable bool regular_ = true;
    struct ChildList {
        int32_t parent = -1;
        bool sorted = true;
        std::vector<int32_t> children;
    };
    mutable std::array<ChildList, kMaxTreeLevel + 2> childCache_{};
};

}  // namespace kv
