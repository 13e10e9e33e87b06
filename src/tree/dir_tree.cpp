#include "tree/dir_tree.h"

#include <algorithm>
#include <new>

namespace kv {

void DirRecord::encode(uint8_t out[kDirRecordSize]) const {
    for (size_t k = 0; k < 11; ++k) out[k] = name[k];
    out[11] = uint8_t(cluster & 0xFF);
    out[12] = uint8_t(cluster >> 8);
    out[13] = uint8_t(flags & 0xFF);
    out[14] = uint8_t(flags >> 8);
    out[15] = uint8_t(level);
}

DirRecord DirRecord::decode(const uint8_t in[kDirRecordSize]) {
    DirRecord r;
    for (size_t k = 0; k < 11; ++k) r.name[k] = in[k];
    r.cluster = uint16_t(in[11] | in[12] << 8);
    r.flags = uint16_t(in[13] | in[14] << 8);
    r.level = int8_t(in[15]);
    return r;
}

RecordName recordNameFromDotted(std::string_view dotted) {
    RecordName r{};
    if (!dotted.empty() && dotted[0] == '.') {
        r[0] = '.';
        if (dotted.size() > 1) r[1] = uint8_t(dotted[1]);
        return r;
    }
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

int displayLength(const RecordName& n) {
    int len = 0;
    for (uint8_t b : n) len += b != 0;
    return len + (n[8] != 0);
}

int compareNames(const RecordName& a, const RecordName& b) {
    for (size_t k = 0; k < 11; ++k)
        if (a[k] != b[k]) return int(a[k]) - int(b[k]);
    return 0;
}

DirTree::DirTree(int capacity) : capacity_(std::max(1, capacity)) {
    table_.assign(size_t(capacity_), DirRecord{});
}

void DirTree::reset(char driveLetter) {
    std::fill(table_.begin(), table_.end(), DirRecord{});
    table_[0].name[0] = uint8_t(driveLetter);
    table_[0].name[1] = ':';
    table_[0].name[2] = '\\';
    count_ = 1;
    taggedCount = 0;
    pathHint = 0;
}

int DirTree::insertChild(int parent, const RecordName& name, uint16_t cluster) {
    if (parent < 0 || parent >= count_) return -1;
    int childLevel = level(parent) + 1;
    // Find the place first: a child that exists is found even in a full table.
    int i = parent + 1;
    for (; i < count_; ++i) {
        int c = level(i);
        int k = compareNames(name, table_[size_t(i)].name);
        if (k == 0 && c == childLevel) return i;
        if (c < childLevel || (c == childLevel && k < 0)) break;
    }
    if (count_ >= capacity_) {
        if (messageBox) messageBox("", kCapacityMessage);
        return -1;
    }
    openGap(i);
    DirRecord& r = table_[size_t(i)];
    r.name = name;
    r.level = int8_t(childLevel);
    r.cluster = cluster;
    r.flags = 0;
    return i;
}

void DirTree::removeRecord(int i) {
    if (i <= 0 || i >= count_) return;  // the root stays
    std::move(table_.begin() + i + 1, table_.begin() + count_, table_.begin() + i);
    table_[size_t(count_ - 1)] = DirRecord{};
    --count_;
}

bool DirTree::openGap(int i) {
    if (count_ >= capacity_ || i < 1 || i > count_) return false;
    std::move_backward(table_.begin() + i, table_.begin() + count_, table_.begin() + count_ + 1);
    table_[size_t(i)] = DirRecord{};
    ++count_;
    return true;
}

int DirTree::subtreeEnd(int a) const {
    int j = a + 1;
    while (j < count_ && level(j) > level(a)) ++j;
    return j;
}

void DirTree::removeDescendants(int a) {
    if (a < 0 || a >= count_) return;
    int j = subtreeEnd(a);
    int dropped = j - a - 1;
    if (dropped <= 0) return;
    std::move(table_.begin() + j, table_.begin() + count_, table_.begin() + a + 1);
    std::fill(table_.begin() + count_ - dropped, table_.begin() + count_, DirRecord{});
    count_ -= dropped;
}

void DirTree::removeSubtree(int a) {
    if (a <= 0 || a >= count_) return;
    removeDescendants(a);
    removeRecord(a);
}

std::string DirTree::pathOf(int i) const {
    if (i < 0 || i >= count_) i = 0;
    // Ancestors from record i back to level 1, nearest first.
    int chain[kMaxTreeLevel + 1];
    int depth = 0;
    if (i > 0) {
        chain[depth++] = i;
        int last = level(i);
        for (int j = i - 1; j > 0 && last > 1 && depth <= kMaxTreeLevel; --j) {
            if (level(j) < last && level(j) >= 1) {
                chain[depth++] = j;
                last = level(j);
            }
        }
    }
    std::string path;
    for (size_t k = 0; k < 11 && table_[0].name[k] && k < 3; ++k) path += char(table_[0].name[k]);
    for (int d = depth - 1; d >= 0; --d) {
        if (d != depth - 1) path += '\\';
        path += displayName(table_[size_t(chain[d])].name);
    }
    return path;
}

int DirTree::indexOfPath(const std::string& rawPath) {
    std::string path = rawPath;
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    lastCluster = 0;
    int components = 0;
    char first = 0;
    bool startOfComponent = true;
    for (size_t k = 3; k < path.size(); ++k) {
        if (path[k] == '\\') {
            startOfComponent = true;
        } else if (startOfComponent) {
            ++components;
            first = path[k];
            startOfComponent = false;
        }
    }
    if (components == 0) {
        lastCluster = table_[0].cluster;
        return 0;
    }
    int hint = (pathHint > 0 && pathHint < count_) ? pathHint : 1;
    // From the hint to the end, then the records before the hint.
    for (int pass = 0; pass < 2; ++pass) {
        int from = pass == 0 ? hint : 1;
        int to = pass == 0 ? count_ : hint;
        for (int i = from; i < to; ++i) {
            const DirRecord& r = table_[size_t(i)];
            if (r.level == components && char(r.name[0]) == first && pathOf(i) == path) {
                lastCluster = r.cluster;
                return i;
            }
        }
    }
    return count_;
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
            if (level(lastVisible) >= r.level || treeType == 1) ++row;
            if (widest < 12) widest = std::max(widest, displayLength(r.name));
            lastVisible = i;
        }
        deepest = std::max(deepest, int(r.level));
        r.setRow(row);
    }
    if (columnLimit() >= deepest) {
        setColumnLimit(0);
        deepest = 0;
    }
    deepest_ = deepest;
    columnWidth_ = widest + 4;
    visibleColumns_ = (treeType == 1 ? screenWidth / 3 : screenWidth / columnWidth_) - 1;
}

void DirTree::saveCopy() {
    // Already working on a copy: the table saved first stays the one to
    // restore.
    if (savedCount_ > 0) return;
    savedCount_ = -1;
    try {
        std::vector<DirRecord> copy(table_);
        saved_.swap(table_);   // saved_ keeps the original
        table_.swap(copy);     // the working table is the copy
        savedCount_ = count_;
    } catch (const std::bad_alloc&) {
        savedCount_ = -1;
    }
}

void DirTree::restoreCopy(int* highlight) {
    if (savedCount_ > 0 && saved_.size() == table_.size()) {
        table_.swap(saved_);
        count_ = savedCount_;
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
    std::fill(table_.begin(), table_.end(), DirRecord{});
    for (size_t i = 0; i < n; ++i) table_[i] = DirRecord::decode(data + i * kDirRecordSize);
    count_ = int(n);
    taggedCount = 0;
    return count_;
}

}  // namespace kv
