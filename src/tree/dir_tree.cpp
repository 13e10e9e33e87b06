/*
 * Keeps a directory tree as one flat preorder table and answers lookups from links derived from
 * it. Most edits shift records and mark the links stale; the next lookup passes through
 * ensureIndex, which rebuilds subtree sizes, parents and the regular flag in one pass. An insert
 * instead patches the links in place, so a run of inserts needs no rebuild. Cached child lists
 * hold table indices and are dropped when records move. Where sibling order is broken, lookups
 * scan instead of searching by halves. The rest assigns display rows, keeps a saved copy and
 * converts the table to and from bytes.
 */
#include "tree/dir_tree.h"

#include <algorithm>
#include <new>

namespace kv {

void DirRecord::encode(uint8_t out[kDirRecordSize]) const {
    for (size_t k = 0; k < 11; ++k) out[k] = name[k];
    out[11] = uint8_t(cluster & 0xFF);
    out[12] = uint8_t(cluster >> 8);
    // Clamped, not masked: masking would turn row 8192 into row 0. Negative rows become 0 too.
    // With the tag bit 0x8000 and row 5 the word is 0x8005, stored as the bytes 05 80.
    const uint16_t row13 = uint16_t(rowNumber < 0 ? 0 : rowNumber > kRowMask ? kRowMask : rowNumber);
    const uint16_t word = uint16_t((flags & ~kRowMask) | row13);
    out[13] = uint8_t(word & 0xFF);
    out[14] = uint8_t(word >> 8);
    out[15] = uint8_t(level);
}

DirRecord DirRecord::decode(const uint8_t in[kDirRecordSize]) {
    DirRecord r;
    for (size_t k = 0; k < 11; ++k) r.name[k] = in[k];
    r.cluster = uint16_t(in[11] | in[12] << 8);
    const uint16_t word = uint16_t(in[13] | in[14] << 8);
    r.flags = uint16_t(word & ~kRowMask);
    r.rowNumber = word & kRowMask;
    // A stored byte of 0x80 or more turns into a negative level. For a record after the root,
    // reindex then hangs it under the root and marks the tree irregular.
    r.level = int8_t(in[15]);
    return r;
}

RecordName recordNameFromDotted(std::string_view dotted) {
    RecordName r{};
    // Without this case "." and ".." would be split at their first dot into an empty name part.
    // Two bytes are kept at most, so ".abc" gives ".a".
    if (!dotted.empty() && dotted[0] == '.') {
        r[0] = '.';
        if (dotted.size() > 1) r[1] = uint8_t(dotted[1]);
        return r;
    }
    // Splits at the first dot: "A.B.C" gets the extension "B.C". With no dot, find returns npos
    // and substr takes the whole string as the name part.
    size_t dot = dotted.find('.');
    std::string_view base = dotted.substr(0, dot);
    for (size_t k = 0; k < base.size() && k < 8; ++k) r[k] = uint8_t(base[k]);
    if (dot != std::string_view::npos) {
        std::string_view ext = dotted.substr(dot + 1);
        for (size_t k = 0; k < ext.size() && k < 3; ++k) r[8 + k] = uint8_t(ext[k]);
    }
    return r;
}

void blanksToNul(uint8_t* n) {
    for (int k = 7; k >= 1 && n[k] == ' '; --k) n[k] = 0;
    // The extension may be cleared completely, down to byte 8, because a zero there tells
    // displayName and displayLength that no dot is due.
    for (int k = 10; k >= 8 && n[k] == ' '; --k) n[k] = 0;
}

RecordName recordNameFromEntry(const uint8_t* entry) {
    RecordName r{};
    std::copy(entry, entry + 11, r.begin());
    blanksToNul(r.data());
    return r;
}

std::string displayName(const RecordName& n) {
    std::string s;
    for (size_t k = 0; k < 8 && n[k]; ++k) s += char(n[k]);
    if (n[8]) {
        s += '.';
        for (size_t k = 8; k < 11 && n[k]; ++k) s += char(n[k]);
    }
    return s;
}

// Counts the nonzero bytes plus one for the dot, so "README.TXT" gives 6 + 3 + 1 = 10. It agrees
// with displayName as long as the zeros of each part come last, since displayName stops a part at
// its first zero.
int displayLength(const RecordName& n) {
    int len = 0;
    for (uint8_t b : n) len += b != 0;
    return len + (n[8] != 0);
}

// The zero padding takes part in the comparison, so a shorter name part sorts first: "A.Z" comes
// before "AB" because byte 1 is 0 against 'B'.
int compareNames(const RecordName& a, const RecordName& b) {
    for (size_t k = 0; k < 11; ++k)
        if (a[k] != b[k]) return int(a[k]) - int(b[k]);
    return 0;
}

DirTree::DirTree(int capacity) : capacity_(std::max(1, capacity)) {
    // The root must exist before reset runs, as reset writes into table_[0].
    table_.assign(2, DirRecord{});
    reset(0);
}

void DirTree::reset(char driveLetter) {
    // Clears the whole allocated table but keeps its size. This wipes the column limit too, which
    // lives in the root's name.
    std::fill(table_.begin(), table_.end(), DirRecord{});
    table_[0].name[0] = uint8_t(driveLetter);
    if (driveLetter) {
        table_[0].name[1] = ':';
        table_[0].name[2] = '\\';
    }
    count_ = 1;
    taggedCount = 0;
    pathHint = 0;
    changedShape();
}

void DirTree::ensureIndex() const {
    if (!dirty_) {
        for (int32_t i : touched_) {
            // A record handed out for writing forces a rebuild only if its name or level differs
            // from the snapshot taken when the links were made. Setting a flag, row or cluster
            // leaves the links valid.
            if (i < 0 || i >= count_ || size_t(i) >= shape_.size() ||
                table_[size_t(i)].level != shape_[size_t(i)].level || table_[size_t(i)].name != shape_[size_t(i)].name) {
                dirty_ = true;
                break;
            }
        }
    }
    touched_.clear();
    if (dirty_) reindex();
}

// Walks the table once with a stack of open ancestors. A record first closes those at its own
// level or deeper, whose spans end there; the one left on top is its parent. Levels 0, 1, 2, 1
// give spans 4, 2, 1, 1 and parents -1, 0, 1, 0.
void DirTree::reindex() const {
    const size_t n = size_t(count_);
    span_.assign(n, 1);
    parent_.assign(n, -1);
    shape_.resize(n);
    for (size_t i = 0; i < n; ++i) shape_[i] = {table_[i].name, table_[i].level};
    childCache_.fill(ChildList{});
    regular_ = true;
    // The open ancestors of the record being looked at, with the last child
    // each has had so far.
    struct Open {
        int32_t record, lastChild;
    };
    std::vector<Open> open{{0, -1}};
    for (int32_t i = 1; i < count_; ++i) {
        const int l = table_[size_t(i)].level;
        if (l <= 0) {
            // Only the root has level 0: such a record is nobody's parent.
            regular_ = false;
            parent_[size_t(i)] = 0;
            continue;
        }
        // The root is never popped, so open.back() below is valid whatever the levels are.
        while (open.size() > 1 && table_[size_t(open.back().record)].level >= l) {
            span_[size_t(open.back().record)] = i - open.back().record;
            open.pop_back();
        }
        Open& up = open.back();
        parent_[size_t(i)] = up.record;
        if (table_[size_t(up.record)].level + 1 != l) regular_ = false;
        // Equal names count as out of order as well: regular_ promises strictly ascending
        // siblings, which the binary search in placeOf relies on.
        if (up.lastChild >= 0 && compareNames(table_[size_t(up.lastChild)].name, table_[size_t(i)].name) >= 0)
            regular_ = false;
        up.lastChild = i;
        open.push_back({i, -1});
    }
    for (const Open& o : open) span_[size_t(o.record)] = count_ - o.record;
    dirty_ = false;
}

const std::vector<int32_t>& DirTree::childrenOf(int parent) const {
    ensureIndex();
    // Levels read from a stored tree can lie outside the expected range, so they are clamped to
    // slots 0 to 33. Records of one level share a slot, so a returned list holds only until
    // another parent of that slot is asked for or the table changes.
    const int slot = std::clamp(int(table_[size_t(parent)].level), 0, kMaxTreeLevel + 1);
    ChildList& c = childCache_[size_t(slot)];
    if (c.parent == parent) return c.children;
    c.parent = parent;
    c.sorted = true;
    c.children.clear();
    const int32_t end = parent + span_[size_t(parent)];
    // Stepping by the span jumps over a child's whole subtree and lands on the next child.
    for (int32_t k = parent + 1; k < end; k += span_[size_t(k)]) {
        if (!c.children.empty() && compareNames(table_[size_t(c.children.back())].name, table_[size_t(k)].name) >= 0)
            c.sorted = false;
        c.children.push_back(k);
    }
    return c.children;
}

// Starts at the last record of the subtree and climbs the parent links until it meets a direct
// child, so the cost depends on depth and not on the number of siblings. The links must be
// current; placeOf sees to that. Gives -1 when there are no children.
int DirTree::lastChildOf(int parent) const {
    int x = parent + span_[size_t(parent)] - 1;
    while (x > parent && parent_[size_t(x)] != parent) x = parent_[size_t(x)];
    return x > parent ? x : -1;
}

int DirTree::childNamed(int parent, const RecordName& name) const {
    if (parent < 0 || parent >= count_) return -1;
    const std::vector<int32_t>& ch = childrenOf(parent);
    // Read after childrenOf, which is what fills this slot and its sorted flag. Sorted siblings
    // are searched by halves even if the tree is irregular elsewhere.
    const ChildList& c = childCache_[size_t(std::clamp(int(table_[size_t(parent)].level), 0, kMaxTreeLevel + 1))];
    if (c.sorted) {
        auto it = std::lower_bound(ch.begin(), ch.end(), name, [this](int32_t k, const RecordName& n) {
            return compareNames(table_[size_t(k)].name, n) < 0;
        });
        return it != ch.end() && compareNames(table_[size_t(*it)].name, name) == 0 ? *it : -1;
    }
    for (int32_t k : ch)
        if (compareNames(table_[size_t(k)].name, name) == 0) return k;
    return -1;
}

int DirTree::placeOf(int parent, const RecordName& name, bool& exists) const {
    exists = false;
    ensureIndex();
    if (span_[size_t(parent)] == 1) return parent + 1;
    if (regular_) {
        // A scan that adds children in name order always lands here.
        const int last = lastChildOf(parent);
        const int k = compareNames(name, table_[size_t(last)].name);
        // In preorder a new last child goes behind the whole subtree of its parent, not directly
        // behind the previous last child.
        if (k > 0) return parent + span_[size_t(parent)];
        if (k == 0) {
            exists = true;
            return last;
        }
        const std::vector<int32_t>& ch = childrenOf(parent);
        // The name is known to be smaller than the last child's here, so lower_bound cannot return
        // the end and the result may be dereferenced.
        auto it = std::lower_bound(ch.begin(), ch.end(), name, [this](int32_t c, const RecordName& n) {
            return compareNames(table_[size_t(c)].name, n) < 0;
        });
        exists = compareNames(table_[size_t(*it)].name, name) == 0;
        return *it;
    }
    // Out of order (a damaged stored tree): the first child of that name or
    // of a greater one, in table order.
    for (int32_t c : childrenOf(parent)) {
        const int k = compareNames(name, table_[size_t(c)].name);
        if (k == 0) exists = true;
        if (k <= 0) return c;
    }
    return parent + span_[size_t(parent)];
}

// Patches the links instead of marking them stale. This needs links that are current and an index
// from placeOf, so insertChild calls the two back to back.
void DirTree::placeAt(int at, int parent, const DirRecord& r) {
    if (table_.size() < size_t(count_) + 2) table_.resize(std::max(table_.size() * 2, size_t(count_) + 2));
    if (at == count_) {
        // At the end: no record moves, so every link and cached child list
        // stays valid.
        table_[size_t(at)] = r;
        span_.push_back(1);
        parent_.push_back(parent);
        shape_.push_back({r.name, r.level});
        // Each ancestor's subtree grows by one; the climb ends behind the root, whose parent is
        // -1.
        for (int a = parent; a >= 0; a = parent_[size_t(a)]) ++span_[size_t(a)];
        ++count_;
        ChildList& c = childCache_[size_t(std::clamp(int(table_[size_t(parent)].level), 0, kMaxTreeLevel + 1))];
        // The sorted flag needs no change: placeOf chooses the end only for a name greater than
        // those of all the children present.
        if (c.parent == parent) c.children.push_back(at);
        return;
    }
    // One block move of the records behind the new one.
    std::move_backward(table_.begin() + at, table_.begin() + count_, table_.begin() + count_ + 1);
    table_[size_t(at)] = r;
    span_.insert(span_.begin() + at, 1);
    parent_.insert(parent_.begin() + at, parent);
    shape_.insert(shape_.begin() + at, Shape{r.name, r.level});
    // Links to records at or behind the gap move up by one: for an insert at 3, a parent link of 3
    // becomes 4 and one of 2 stays. Records before the gap have their parents before them and need
    // no change.
    for (size_t j = size_t(at) + 1; j < parent_.size(); ++j)
        if (parent_[j] >= at) ++parent_[j];
    for (int a = parent; a >= 0; a = parent_[size_t(a)]) ++span_[size_t(a)];
    ++count_;
    childCache_.fill(ChildList{});
}

int DirTree::insertChild(int parent, const RecordName& name, uint16_t cluster) {
    if (parent < 0 || parent >= count_) return -1;
    int childLevel = level(parent) + 1;
    // Find the place first: a child that exists is found even in a full table.
    bool exists = false;
    const int i = placeOf(parent, name, exists);
    if (exists) return i;
    if (count_ >= capacity_) {
        if (messageBox) messageBox("", kCapacityMessage);
        return -1;
    }
    // Flags and row start at 0; the row is right only after the next layout.
    DirRecord r;
    r.name = name;
    r.level = int8_t(childLevel);
    r.cluster = cluster;
    placeAt(i, parent, r);
    return i;
}

// Takes out this one record. Its descendants would stay and fall to whatever record precedes them,
// which is why removeSubtree drops them first.
void DirTree::removeRecord(int i) {
    if (i <= 0 || i >= count_) return;  // the root stays
    std::move(table_.begin() + i + 1, table_.begin() + count_, table_.begin() + i);
    table_[size_t(count_ - 1)] = DirRecord{};
    --count_;
    changedShape();
}

bool DirTree::openGap(int i) {
    if (count_ >= capacity_ || i < 1 || i > count_) return false;
    if (table_.size() < size_t(count_) + 2) table_.resize(std::max(table_.size() * 2, size_t(count_) + 2));
    std::move_backward(table_.begin() + i, table_.begin() + count_, table_.begin() + count_ + 1);
    // The cleared record has level 0, so the tree is irregular until the caller has filled in name
    // and level.
    table_[size_t(i)] = DirRecord{};
    ++count_;
    changedShape();
    return true;
}

int DirTree::subtreeEnd(int a) const {
    if (a < 0 || a >= count_) return count_;
    if (dirty_) {
        // A scan that is adding records: walk rather than make the links
        // afresh after every directory.
        int j = a + 1;
        while (j < count_ && level(j) > level(a)) ++j;
        return j;
    }
    ensureIndex();
    // A record of level 0 or less after the root ends no subtree but its own.
    if (a > 0 && level(a) <= 0) {
        int j = a + 1;
        while (j < count_ && level(j) > level(a)) ++j;
        return j;
    }
    return a + span_[size_t(a)];
}

void DirTree::removeDescendants(int a) {
    if (a < 0 || a >= count_) return;
    int j = subtreeEnd(a);
    // Record a itself stays: with a = 2 and a subtree end of 6, records 3 to 5 go, which is 6 - 2
    // - 1 = 3.
    int dropped = j - a - 1;
    if (dropped <= 0) return;
    std::move(table_.begin() + j, table_.begin() + count_, table_.begin() + a + 1);
    std::fill(table_.begin() + count_ - dropped, table_.begin() + count_, DirRecord{});
    count_ -= dropped;
    changedShape();
}

void DirTree::removeSubtree(int a) {
    if (a <= 0 || a >= count_) return;
    removeDescendants(a);
    removeRecord(a);
}

int DirTree::renameRecord(int r, const RecordName& name) {
    if (r <= 0 || r >= count_) return r;
    const int end = subtreeEnd(r);
    const int l = level(r);
    int p = r - 1;
    while (p > 0 && level(p) >= l) --p;
    table_[size_t(r)].name = name;
    // The first record after the parent's children that sort before the
    // new name; r itself compares equal and is passed over with its subtree.
    int t = p + 1;
    // The walk cannot stop inside r's own subtree, so t ends before r, at end (nothing moves) or
    // beyond it. A sibling that already has the new name does not stop it, so r lands behind that
    // one.
    while (t < count_) {
        const int c = level(t);
        if (c < l) break;
        if (c == l && t != r && compareNames(table_[size_t(t)].name, name) > 0) break;
        ++t;
    }
    int at = r;
    if (t > end) {
        // The records between move down and the subtree follows them: with r = 2, end = 4 and t =
        // 7, records 4 to 6 go to 2 to 4 and r lands at 7 - 2 = 5.
        std::rotate(table_.begin() + r, table_.begin() + end, table_.begin() + t);
        at = t - (end - r);
    } else if (t < r) {
        std::rotate(table_.begin() + t, table_.begin() + r, table_.begin() + end);
        at = t;
    }
    changedShape();
    return at;
}

std::string DirTree::pathOf(int i) const {
    if (i < 0 || i >= count_) i = 0;
    ensureIndex();
    // Ancestors from record i back to level 1, nearest first.
    std::vector<int> chain;
    for (int j = i; j > 0 && table_[size_t(j)].level >= 1; j = parent_[size_t(j)]) chain.push_back(j);
    std::string path;
    // At most the three bytes of the drive prefix are taken, as byte 9 of the root's name holds
    // the column limit.
    for (size_t k = 0; k < 11 && table_[0].name[k] && k < 3; ++k) path += char(table_[0].name[k]);
    for (size_t d = chain.size(); d-- > 0;) {
        if (d + 1 != chain.size()) path += '\\';
        path += displayName(table_[size_t(chain[d])].name);
    }
    return path;
}

int DirTree::linearIndexOf(const std::string& path, int components, char first) {
    int hint = (pathHint > 0 && pathHint < count_) ? pathHint : 1;
    // From the hint to the end, then the records before the hint.
    for (int pass = 0; pass < 2; ++pass) {
        int from = pass == 0 ? hint : 1;
        int to = pass == 0 ? count_ : hint;
        for (int i = from; i < to; ++i) {
            const DirRecord& r = table_[size_t(i)];
            // Level and first letter are compared first because pathOf builds a string for each
            // record it is asked about.
            if (r.level == components && char(r.name[0]) == first && pathOf(i) == path) {
                lastCluster = r.cluster;
                return i;
            }
        }
    }
    return count_;
}

int DirTree::indexOfPath(const std::string& rawPath) {
    std::string path = rawPath;
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    lastCluster = 0;
    int components = 0;
    char first = 0;
    bool startOfComponent = true;
    // The first three characters are taken as the drive prefix without a look. Repeated
    // backslashes do not add components.
    for (size_t k = 3; k < path.size(); ++k) {
        if (path[k] == '\\') {
            startOfComponent = true;
        } else if (startOfComponent) {
            ++components;
            first = path[k];
            startOfComponent = false;
        }
    }
    // A path without components gives the root whatever its drive letter is, so growToPath
    // compares the drive before it asks.
    if (components == 0) {
        lastCluster = table_[0].cluster;
        return 0;
    }
    ensureIndex();
    if (!regular_) return linearIndexOf(path, components, first);
    // Down the tree one component at a time; the path built back from the
    // record found must be the one asked for.
    int at = 0;
    size_t k = 3;
    while (k < path.size() && at >= 0) {
        size_t end = path.find('\\', k);
        if (end == std::string::npos) end = path.size();
        if (end > k) at = childNamed(at, recordNameFromDotted(std::string_view(path).substr(k, end - k)));
        k = end + 1;
    }
    // Names are cut to 8.3 for the search, so "LONGNAME1" finds a record LONGNAME. Comparing the
    // rebuilt path turns such a hit into not found.
    if (at <= 0 || level(at) != components || pathOf(at) != path) return count_;
    lastCluster = table_[size_t(at)].cluster;
    return at;
}

bool DirTree::relates(int i, int L, Relation rel) const {
    const DirRecord& r = table_[size_t(i)];
    if (!r.visible()) return false;
    int c = r.level;
    switch (rel) {
        case Relation::NotDeeper: return c <= L;
        case Relation::NotShallower: return c >= L;
        case Relation::Shallower: return c < L;
        case Relation::Same: return c == L;
        case Relation::Deeper: return c > L;
        case Relation::Different: return c != L;
    }
    return false;
}

int DirTree::parentOf(int i) const {
    if (i <= 0 || i >= count_) return 0;
    ensureIndex();
    // In an ordered tree the records between a parent and its child are
    // all at least as deep as the child, so a visible parent is the answer.
    if (regular_ && table_[size_t(parent_[size_t(i)])].visible()) return parent_[size_t(i)];
    // With an invisible parent the result is the nearest visible record of a smaller level, which
    // need not be an ancestor.
    return searchBack(i, level(i), Relation::Shallower);
}

int DirTree::searchBack(int i, int L, Relation rel) const {
    for (int j = std::min(i, count_) - 1; j >= 0; --j)
        if (relates(j, L, rel)) return j;
    return 0;
}

int DirTree::searchForward(int i, int L, Relation rel) const {
    for (int j = std::max(i + 1, 0); j < count_; ++j)
        if (relates(j, L, rel)) return j;
    return count_;
}

void DirTree::layout() {
    DirRecord& root = table_[0];
    root.level = 0;
    root.setRow(0);
    int row = 0, lastVisible = 0, widest = 3, deepest = 0;
    for (int i = 1; i < count_; ++i) {
        DirRecord& r = table_[size_t(i)];
        if (r.visible()) {
            // In the column layout a first child shares its parent's row: levels 0, 1, 2, 2, 1 get
            // rows 0, 0, 0, 1, 2. In the indented layout each visible record has a row of its own.
            // Invisible records take the row of the visible one before them.
            if (level(lastVisible) >= r.level || treeType == 1) ++row;
            if (widest < 12) widest = std::max(widest, displayLength(r.name));
            lastVisible = i;
        }
        deepest = std::max(deepest, int(r.level));
        r.setRow(row);
    }
    // A limit that the tree does not reach beyond is cleared. deepest() then reports 0, so 0 there
    // does not mean that the root stands alone.
    if (columnLimit() >= deepest) {
        setColumnLimit(0);
        deepest = 0;
    }
    deepest_ = deepest;
    columnWidth_ = widest + 4;
    // With a widest name of 8 the column is 12 wide, and 80 / 12 - 1 gives 5 visible columns.
    visibleColumns_ = (treeType == 1 ? screenWidth / 3 : screenWidth / columnWidth_) - 1;
}

void DirTree::saveCopy() {
    // Already working on a copy: the table saved first stays the one to
    // restore.
    if (savedCount_ > 0) return;
    savedCount_ = -1;
    try {
        // The copy is made before anything is swapped, so running out of memory leaves the working
        // table as it was and hasCopy() false. The contents are equal, so the links stay valid.
        std::vector<DirRecord> copy(table_);
        saved_.swap(table_);   // saved_ keeps the original
        table_.swap(copy);     // the working table is the copy
        savedCount_ = count_;
    } catch (const std::bad_alloc&) {
        savedCount_ = -1;
    }
}

void DirTree::keepChangeInCopy() {
    // A working table that now belongs to another drive must not replace the saved one.
    if (savedCount_ <= 0 || saved_.empty() || saved_[0].name[0] != table_[0].name[0]) return;
    saved_ = table_;
    savedCount_ = count_;
}

void DirTree::restoreCopy(int* highlight) {
    if (savedCount_ > 0 && saved_.size() >= size_t(savedCount_)) {
        table_.swap(saved_);
        count_ = savedCount_;
        // The links describe the table just swapped out and must be made again before layout's
        // rows are used with them.
        changedShape();
        if (highlight && *highlight > count_ - 1) *highlight = count_ - 1;
        layout();
    }
    saved_.clear();
    saved_.shrink_to_fit();
    savedCount_ = -1;
}

std::vector<uint8_t> DirTree::encodeTable() const {
    std::vector<uint8_t> out(size_t(count_) * kDirRecordSize);
    for (int i = 0; i < count_; ++i) table_[size_t(i)].encode(out.data() + size_t(i) * kDirRecordSize);
    return out;
}

int DirTree::decodeTable(const uint8_t* data, size_t size) {
    size_t n = std::min(size / kDirRecordSize, size_t(capacity_));
    if (n == 0) return 0;
    // Keeps the size already allocated, with at least one spare record behind the last. Order and
    // levels are not checked here; reindex finds out on the next lookup.
    table_.assign(std::max(n + 1, table_.size()), DirRecord{});
    for (size_t i = 0; i < n; ++i) table_[i] = DirRecord::decode(data + i * kDirRecordSize);
    count_ = int(n);
    taggedCount = 0;
    changedShape();
    return count_;
}

}  // namespace kv
