/*
 * Fills, filters and maintains a list of directory records together with running totals of files,
 * directories, labels and tagged entries. load() parses the spec, lets the enumerate hook pass
 * entries to addEntry(), which filters and stores them, and then sorts through a hook. The totals
 * are adjusted step by step, so a change to a record's kind, size or tag has to adjust them too or
 * be followed by recount(). In a list of several directories a record's order field is an index
 * into paths, so dropping a path renumbers the records.
 */
#include "filelist/filelist.h"

#include <algorithm>
#include <cstring>

#include "system/names.h"

namespace kv {

// ---- records ----------------------------------------------------------------

void FileRecord::encode(uint8_t out[kSize]) const {
    // The stored order field has 14 bits.
    uint16_t w = uint16_t((order & 0x3FFF) | (uint16_t(tag & 3) << 14));
    // Words are stored low byte first. Order 5 with tag 1 gives 0x4005, stored as 05 40; an order
    // of 16384 or more loses its upper bits here.
    out[0] = uint8_t(w);
    out[1] = uint8_t(w >> 8);
    out[2] = attr;
    out[3] = uint8_t(time);
    out[4] = uint8_t(time >> 8);
    out[5] = uint8_t(date);
    out[6] = uint8_t(date >> 8);
    for (int i = 0; i < 4; ++i) out[7 + i] = uint8_t(size >> (8 * i));
    std::memcpy(out + 11, name, 11);
}

FileRecord FileRecord::decode(const uint8_t in[kSize]) {
    FileRecord r;
    uint16_t w = uint16_t(in[0] | in[1] << 8);
    r.order = w & 0x3FFF;
    r.tag = uint8_t(w >> 14);
    r.attr = in[2];
    r.time = uint16_t(in[3] | in[4] << 8);
    r.date = uint16_t(in[5] | in[6] << 8);
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    r.size = uint32_t(in[7]) | uint32_t(in[8]) << 8 | uint32_t(in[9]) << 16 | uint32_t(in[10]) << 24;
    std::memcpy(r.name, in + 11, 11);
    return r;
}

std::string FileRecord::dotted() const { return dottedName(reinterpret_cast<const char*>(name)); }

void toName11(const std::string& dotted, uint8_t out[11]) {
    dottedToName11(dotted, reinterpret_cast<char*>(out));
}

void DirEntryBuffer::set(const uint8_t name11[11], uint8_t a, uint16_t t, uint16_t d,
                         uint16_t cluster, uint32_t sz) {
    namespace direntry = kvp::direntry;
    // Clearing the whole entry first makes the fields that are not set below read as zero.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes + direntry::kName, name11, direntry::kNameSize);
    bytes[direntry::kAttr] = a;
    kvp::put16(bytes + direntry::kTime, t);
    kvp::put16(bytes + direntry::kDate, d);
    kvp::put16(bytes + direntry::kCluster, cluster);
    kvp::put32(bytes + direntry::kFileSize, sz);
}

// ---- file specs -------------------------------------------------------------

static char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

void simplePattern(const std::string& element, char out[11]) {
    std::string e = element;
    for (char& c : e) c = upper(c);
    specToPattern(e, out);
}

// An element is simple when each star stands at the end or before a dot or another star, so that a
// fixed 11-byte pattern can express it. A*.TXT is simple; A*B and *A are not.
static bool isSimple(const std::string& e) {
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] == '*' && i + 1 < e.size() && e[i + 1] != '*' && e[i + 1] != '.') return false;
    return true;
}

// Splits the spec at colons into upper-case elements. An empty spec is replaced in the caller's
// own string, so the caller sees *.* afterwards.
void FileSpec::set(std::string& spec) {
    if (spec.empty()) spec = "*.*";
    elements_.clear();
    pieces_.clear();
    matchAll_ = false;
    size_t start = 0;
    while (start <= spec.size() && int(elements_.size()) < kMaxElements) {
        size_t colon = spec.find(':', start);
        std::string e = spec.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // One past the end stops the loop after the last element. A trailing colon leaves start at
        // the size, which yields one more empty element that is skipped.
        start = colon == std::string::npos ? spec.size() + 1 : colon + 1;
        // Empty elements do not count towards kMaxElements. A spec of colons alone therefore
        // leaves no elements and matches nothing.
        if (e.empty()) continue;
        for (char& c : e) c = upper(c);
        if (e == "*.*") matchAll_ = true;
        Element el;
        if (isSimple(e)) {
            el.simple = true;
            specToPattern(e, el.pattern);
        } else {
            el.simple = false;
            el.text = e;
            // An element without a star at an end is tied to that end of the name. A*B?C* is tied
            // at the start only and is cut into the pieces A at 0 and B?C at 2, with a total
            // length of 4.
            el.anchorStart = e.front() != '*';
            el.anchorEnd = e.back() != '*';
            el.firstPiece = int(pieces_.size());
            bool full = false;
            size_t p = 0;
            while (p < e.size()) {
                size_t star = e.find('*', p);
                size_t end = star == std::string::npos ? e.size() : star;
                // Neighbouring stars enclose no text and add no piece.
                if (end > p) {
                    if (int(pieces_.size()) >= kMaxPieces) {
                        full = true;
                        // Takes back the pieces this element has already added, so that the table
                        // holds only pieces of stored elements.
                        pieces_.resize(size_t(el.firstPiece));
                        break;
                    }
                    pieces_.push_back({uint16_t(p), uint16_t(end - p)});
                    el.totalLength += int(end - p);
                }
                p = end + 1;
            }
            if (full) break;   // the shared piece table is full: later elements are dropped
            el.lastPiece = int(pieces_.size()) - 1;
            if (el.lastPiece >= el.firstPiece) el.lastLength = pieces_[size_t(el.lastPiece)].length;
        }
        elements_.push_back(std::move(el));
    }
}

// Matches the dotted name in three steps: the tied first piece, the tied last piece, then the rest
// from left to right in the space between. A*B?C* on AXBYC.TXT places A at 0, finds B?C at 2 and
// succeeds. The name is compared as stored; only the spec was folded to upper case.
bool FileSpec::matchPiecewise(const Element& e, const std::string& name) const {
    int n = int(name.size());
    // Besides ruling out short names early, this guarantees that the first piece fits at position
    // 0, since pieceAt() itself checks no bounds.
    if (n < e.totalLength) return false;
    auto pieceAt = [&](const Piece& p, int pos) {
        for (int k = 0; k < p.length; ++k) {
            char pc = e.text[p.start + k];
            char nc = name[size_t(pos + k)];
            if (pc == '?') {
                // A question mark stands for one character of the name or extension, but not for
                // the dot between them.
                if (nc == '.') return false;
            } else if (pc != nc) {
                return false;
            }
        }
        return true;
    };
    int first = e.firstPiece, last = e.lastPiece;
    if (last < first) return true;   // only stars
    int pos = 0, limit = n;
    if (e.anchorStart) {
        if (!pieceAt(pieces_[size_t(first)], 0)) return false;
        pos = pieces_[size_t(first)].length;
        ++first;
    }
    if (e.anchorEnd && last >= first) {
        const Piece& p = pieces_[size_t(last)];
        if (n - p.length < pos || !pieceAt(p, n - p.length)) return false;
        // The middle pieces must end before the tied last piece begins, or one character would
        // serve two pieces.
        limit = n - p.length;
        --last;
    } else if (e.anchorEnd && pos != n) {
        // The start piece was the only piece and must cover the whole name.
        return false;
    }
    for (int i = first; i <= last; ++i) {
        const Piece& p = pieces_[size_t(i)];
        bool found = false;
        // The leftmost place is enough and needs no backtracking, as it leaves the most room for
        // later pieces. For *A*B.C on XAAB.C the limit is 3 and A is taken at 1.
        for (int at = pos; at + p.length <= limit; ++at) {
            if (pieceAt(p, at)) {
                pos = at + p.length;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// The elements are alternatives, and the first match decides. The dotted form is built at most
// once, when the first element that is not simple needs it.
bool FileSpec::matches(const uint8_t name[11]) const {
    std::string dotted;
    bool haveDotted = false;
    for (const Element& e : elements_) {
        if (e.simple) {
            if (compareWithPattern(reinterpret_cast<const char*>(name), e.pattern) == 0) return true;
        } else {
            if (!haveDotted) {
                name11ToDotted(reinterpret_cast<const char*>(name), dotted);
                haveDotted = true;
            }
            if (matchPiecewise(e, dotted)) return true;
        }
    }
    return false;
}

// ---- the list ---------------------------------------------------------------

// The records grow as they come; nothing is taken for the capacity.
FileList::FileList(int cap) : capacity(cap) {}

// Decides by attribute first and by name second. An entry without attributes needs bit 0x40 in the
// mask. If the system bit is set it alone is tested against the mask; otherwise one shared
// read-only or hidden bit is enough.
bool FileList::filterEntry(uint8_t a, const uint8_t name[11], uint16_t m) const {
    if (a == 0) {
        if (!(m & 0x40)) return false;
    } else if (a & 0x07) {
        if (a & 0x04) {
            if (!(m & 0x04)) return false;
        } else if (!(m & a & 0x03)) {
            return false;
        }
    } else if (a & 0x10) {
        // In a single-directory list the mask alone decides on such a directory, so neither the
        // spec nor its reversal hides it. In a multi-directory list it must also pass the name
        // test.
        if (!multi) return (m & 0x10) != 0;
        if (!(m & 0x10)) return false;
    } else if ((a & 0xE8) != (a & m & 0xE8)) {
        return false;
    }
    // Only the first label is taken; later ones are refused while the label count is above zero.
    if ((a & 0x08) && counts_.labels > 0) return false;
    bool matched = spec.matchAll() || spec.matches(name);
    return reverse ? !matched : matched;
}

// Returns 0 for entries taken and for entries filtered out, and -1 only when the list is full.
// During a reload that keeps tags, a file whose name was kept refreshes its old record, and so its
// tag survives.
int FileList::addEntry(const DirEntryBuffer& e, int& counter) {
    if (!filterEntry(e.attr(), e.name(), mask)) return 0;
    bool isDir = e.attr() & 0x10;
    int reused = -1;
    if (keepCount_ > 0 && !isDir) {
        reused = keptRecordNamed(e.name());
        if (reused >= 0) {
            // A cleared bit means the record was seen again; load() drops those whose bit is still
            // set.
            keepBits_[size_t(reused)] = 0;
            --keepCount_;
        }
    }
    // A reused record takes no new room, so it is accepted even when the list is full. The message
    // appears at most once for each load.
    if (reused < 0 && count() >= capacity) {
        if (capacity < kMostFiles && hooks.message && !capacityShown_) {
            capacityShown_ = true;
            hooks.message("\r Can't show all files - restart\r with /F=#### to adjust capacity.");
        }
        return -1;
    }
    FileRecord* r;
    if (reused >= 0) {
        r = &rec[size_t(reused)];
    } else {
        rec.emplace_back();
        r = &rec.back();
        std::memcpy(r->name, e.name(), 11);
    }
    // A multi-directory list stores the index of the path being filled; otherwise the order is the
    // position in which the entry came.
    r->order = uint32_t(multi ? fillPath : counter);
    ++counter;
    r->attr = e.attr();
    r->time = e.time();
    r->date = e.date();
    if (isDir) {
        // For a directory the size field carries the start cluster.
        r->size = e.cluster();
        ++counts_.dirs;
        bool dot = r->name[0] == '.' && r->name[1] == 0;
        bool dotdot = r->name[0] == '.' && r->name[1] == '.' && r->name[2] == 0;
        // The entry for the directory itself is always taken back, the parent entry only in a
        // multi-directory list. Removing the last record is right because directories never reuse
        // a kept record, so this one was just appended.
        if (dot || (dotdot && multi)) {
            --counter;
            --counts_.dirs;
            rec.pop_back();
        }
    } else if (r->attr & 0x08) {
        ++counts_.labels;
    } else {
        r->size = e.size();
        // A reused file was counted before; recount() in load() settles the totals once the
        // enumeration is over.
        if (reused < 0) {
            ++counts_.files;
            counts_.fileBytes += r->size;
        }
    }
    return 0;
}

FileListMark FileList::mark() const { return {rec.size(), counts_}; }

// Undoes additions only: the list is cut to its marked length and the counters are put back.
// Records before the mark must not have been moved or changed since, and paths and the highlight
// stay as they are.
void FileList::rollBack(const FileListMark& mark) {
    if (rec.size() > mark.records) rec.resize(mark.records);
    counts_ = mark.counts;
}

void FileList::keepOnlyTagged() {
    keepTaggedFirst();
    // The smaller number is used so that the resize can only shorten the list and never adds blank
    // records.
    rec.resize(size_t(std::min(counts_.tagged, count())));
    recount();
}

// Binary search over record indexes sorted by name. The indexes stay valid during the enumeration
// because addEntry() changes the list only at its end.
int FileList::keptRecordNamed(const uint8_t name[11]) const {
    auto less = [this](int32_t i, const uint8_t* n) { return std::memcmp(rec[size_t(i)].name, n, 11) < 0; };
    auto it = std::lower_bound(keptByName_.begin(), keptByName_.end(), name, less);
    // Of several kept records of one name, the first not yet seen again.
    for (; it != keptByName_.end() && std::memcmp(rec[size_t(*it)].name, name, 11) == 0; ++it)
        if (keepBits_[size_t(*it)]) return *it;
    return -1;
}

void FileList::keepTaggedFirst() {
    std::stable_partition(rec.begin(), rec.end(), [](const FileRecord& r) { return r.tagged(); });
}

// Returns the number of records, or -1 on failure. A negative result from changeTo leaves
// loadError at 0, while a positive one is stored there as the error.
int FileList::load(const std::string& path, std::string& specText, bool reverseSpec, uint16_t m) {
    loadError = 0;
    if (hooks.changeTo) {
        const int r = hooks.changeTo(path);
        if (r < 0) return -1;
        if (r > 0) {
            loadError = r;
            return -1;
        }
    }
    if (!fileOperation && hooks.saveNotes) hooks.saveNotes();
    if (hooks.replacing) hooks.replacing(path);
    // A directory that cannot be listed must not show as empty: the list as
    // it was comes back.
    FileList before = *this;
    redrawAll = true;
    loadedSelection = false;
    if (multi) {
        multi = false;
        keepCount_ = 0;
        paths.clear();
    }
    keepBits_.clear();
    keptByName_.clear();
    // Reduces the list to its tagged records and gives each a set bit and a place in the name
    // index, which addEntry() uses to find them again.
    if (keepCount_ > 0) {
        keepTaggedFirst();
        int t = counts_.tagged;
        rec.resize(size_t(std::min(t, count())));
        keepBits_.assign(rec.size(), 1);
        keepCount_ = int(rec.size());
        keptByName_.resize(rec.size());
        for (size_t i = 0; i < rec.size(); ++i) keptByName_[i] = int32_t(i);
        std::stable_sort(keptByName_.begin(), keptByName_.end(), [this](int32_t a, int32_t b) {
            return std::memcmp(rec[size_t(a)].name, rec[size_t(b)].name, 11) < 0;
        });
    }
    if (keepCount_ == 0) {
        rec.clear();
        counts_ = {};
        highlight = top = 0;
    }
    spec.set(specText);
    reverse = reverseSpec;
    // The added bits let attribute 0x80 through the filter whatever the caller asked for: 0x37
    // becomes 0xFFB7. Bit 0x40 is not among them.
    mask = uint16_t(m | 0xFF80);
    capacityShown_ = false;
    int error = 0;
    if (hooks.enumerate) {
        hooks.enumerate(path, mask, [this](const DirEntryBuffer& e, int& counter) { return addEntry(e, counter); },
                        error);
    }
    if (error != 0) {
        *this = std::move(before);
        rec.reserve(size_t(std::max(capacity, 0)));
        keepCount_ = 0;   // asked for this reload only
        // Set after the old list is restored, as the restore would otherwise put the zero back.
        loadError = error;
        return -1;
    }
    if (!keepBits_.empty()) {
        // Drop the tagged records that were not seen again.
        std::vector<FileRecord> kept;
        kept.reserve(rec.size());
        // Records beyond the bits were added by this load and stay; among the kept ones a bit
        // still set means the file did not turn up.
        for (size_t i = 0; i < rec.size(); ++i)
            if (i >= keepBits_.size() || !keepBits_[i]) kept.push_back(rec[i]);
        rec.swap(kept);
        recount();
        keepCount_ = 0;
    }
    keepBits_.clear();
    keptByName_.clear();
    if (!rec.empty()) {
        // The directory's notes first: the sort may order by them.
        if (!multi && hooks.loadNotes) hooks.loadNotes();
        // Without a needsSort hook the list is sorted each time.
        if (hooks.sort && (!hooks.needsSort || hooks.needsSort())) hooks.sort();
        if (hooks.loadAssociations) hooks.loadAssociations();
    }
    endShown = fileRows;
    if (hooks.replaced) hooks.replaced(path);
    return count();
}

// Takes the old share out before adding the new one, so tagging a record twice does not count it
// twice. The index must be valid.
void FileList::setTag(int index, uint8_t state) {
    FileRecord& r = rec[size_t(index)];
    if (r.tagged()) {
        --counts_.tagged;
        counts_.taggedBytes -= r.size;
    }
    r.tag = state & 3;
    if (r.tagged()) {
        ++counts_.tagged;
        counts_.taggedBytes += r.size;
    }
}

void FileList::account(const FileRecord& r, int sign) {
    // The negative amount wraps around as an unsigned number, so adding it to a 64-bit total
    // subtracts the size.
    const uint64_t bytes = sign > 0 ? r.size : uint64_t(0) - r.size;
    if (r.tagged()) {
        counts_.tagged += sign;
        counts_.taggedBytes += bytes;
    }
    if (r.isDir()) counts_.dirs += sign;
    else if (r.attr & 0x08) counts_.labels += sign;
    else {
        counts_.files += sign;
        counts_.fileBytes += bytes;
    }
}

void FileList::setSize(int index, uint32_t size) {
    if (index < 0 || index >= count()) return;
    FileRecord& r = rec[size_t(index)];
    // The record leaves the totals with its old size and returns with the new one. A tagged file
    // going from 100 to 250 bytes raises both byte totals by 150.
    account(r, -1);
    r.size = size;
    account(r, 1);
}

// Takes a record's share out of the counters; true when it was the last
// record of its path entry in a multi-directory list.
bool FileList::retireRecord(int index) {
    FileRecord& r = rec[size_t(index)];
    // Every kind of record gives back its share, so that the directory and
    // label counts stay true after a directory or label disappears.
    setTag(index, kUntagged);
    if (r.isDir()) {
        if (counts_.dirs > 0) --counts_.dirs;
    } else if (r.attr & 0x08) {
        if (counts_.labels > 0) --counts_.labels;
    } else if (counts_.files > 0) {
        --counts_.files;
        counts_.fileBytes -= r.size;
    }
    if (!multi) return false;
    const size_t p = r.order;
    // True only at the step from one to zero. A path already at zero is not reported again.
    return p < paths.size() && paths[p].count > 0 && --paths[p].count == 0;
}

// Drops the records marked in gone and the path entries marked in
// emptied, in one pass each; the other records' path indexes follow.
void FileList::dropRecords(const std::vector<uint8_t>& gone, const std::vector<uint8_t>& emptied) {
    if (multi && !emptied.empty()) {
        // Maps old path indexes to new ones. With three paths and the middle one emptied the map
        // is 0, 1, 1, so records of path 2 move to 1, and a fillPath of 2 becomes 1.
        std::vector<uint32_t> newIndex(paths.size());
        uint32_t kept = 0;
        int droppedBeforeFill = 0;
        for (size_t p = 0; p < paths.size(); ++p) {
            newIndex[p] = kept;
            if (emptied[p]) {
                if (int(p) < fillPath) ++droppedBeforeFill;
            } else {
                // The test avoids moving a path onto itself, which could lose its contents.
                if (kept != p) paths[kept] = std::move(paths[p]);
                ++kept;
            }
        }
        paths.resize(kept);
        fillPath -= droppedBeforeFill;
        for (FileRecord& o : rec)
            if (o.order < newIndex.size()) o.order = newIndex[o.order];
    }
    // Compacts in place and keeps the order; out never passes i, so no record is overwritten
    // before it has been read.
    size_t out = 0;
    for (size_t i = 0; i < rec.size(); ++i)
        if (!gone[i]) rec[out++] = rec[i];
    rec.resize(out);
}

// An index out of range is ignored. The highlight and top row are not adjusted here.
void FileList::removeRecord(int index) {
    if (index < 0 || index >= count()) return;
    std::vector<uint8_t> gone(rec.size(), 0);
    std::vector<uint8_t> emptied;
    gone[size_t(index)] = 1;
    const size_t p = rec[size_t(index)].order;
    if (retireRecord(index)) {
        emptied.assign(paths.size(), 0);
        emptied[p] = 1;
    }
    dropRecords(gone, emptied);
}

// Fails only when the list is full; an index outside the list is moved to the nearer end. The
// counters are left alone.
bool FileList::insertRecord(int index, const FileRecord& r) {
    if (count() >= capacity) return false;
    if (index < 0) index = 0;
    if (index > count()) index = count();
    rec.insert(rec.begin() + index, r);
    return true;
}

// Rebuilds the totals from the records and also sends the highlight and top row back to 0, so a
// position that is to survive must be saved first.
void FileList::recount() {
    counts_ = {};
    highlight = top = 0;
    for (const FileRecord& r : rec) {
        if (r.tagged()) {
            ++counts_.tagged;
            counts_.taggedBytes += r.size;
        }
        if (r.isDir()) ++counts_.dirs;
        else if (r.attr & 0x08) ++counts_.labels;
        else {
            ++counts_.files;
            counts_.fileBytes += r.size;
        }
    }
    endShown = fileRows;
}

// With 20 rows, highlight 30 gives top 20, while highlight 5 stays at top 0.
void FileList::centreHighlight() { top = std::max(0, highlight - std::max(fileRows, 1) / 2); }

std::string FileList::directoryOf(int index, const std::string& currentPath) const {
    if (multi) {
        size_t p = rec[size_t(index)].order;
        // An order that is no valid path index falls back to the current path.
        if (p < paths.size()) return paths[p].path;
    }
    return currentPath;
}

std::string FileList::fullName(int index, const std::string& directory) const {
    return joinPath(directoryOf(index, directory), rec[size_t(index)].dotted());
}

int FileList::findName(const uint8_t name[11]) const {
    for (int i = 0; i < count(); ++i)
        if (std::memcmp(rec[size_t(i)].name, name, 11) == 0) return i;
    return -1;
}

// Looks each record up on the disk again, updating those found and dropping those gone. With
// tagged records present only these are looked up. After an interruption or a drive error, the
// changes made so far are still completed.
RefreshEnd FileList::refresh(kvp::Machine& m, std::string& currentPath, const std::function<int()>& interrupted) {
    // Decided once: untagging a vanished record must not widen the refresh
    // to the untagged records.
    const bool onlyTagged = counts_.tagged > 0;
    RefreshEnd result = RefreshEnd::Done;
    // Vanished records are marked as they are found and dropped together at
    // the end, so that a refresh stays linear however many have gone.
    std::vector<uint8_t> gone(rec.size(), 0);
    std::vector<uint8_t> emptied;
    int goneBeforeHighlight = 0;
    for (int i = 0; i < count(); ++i) {
        if (interrupted && interrupted() != 0) {
            result = RefreshEnd::Quit;
            break;
        }
        const FileRecord& r = rec[size_t(i)];
        // The parent entry is no file of its own to look up.
        if ((onlyTagged && !r.tagged()) || r.isParent()) continue;
        // In a multi-directory list the caller's path is overwritten and ends as the directory of
        // the last record looked up.
        if (multi) currentPath = directoryOf(i, currentPath);
        kvp::FindData fd;
        const uint8_t findMask = r.isLabel() ? uint8_t(kvp::kAttrLabel)
                                             : uint8_t(kvp::kAttrHidden | kvp::kAttrSystem | kvp::kAttrDirectory);
        const int e = m.findFirst(fullName(i, currentPath), findMask, fd);
        // One result is enough, so an open search is closed at once, whatever findFirst returned.
        if (fd.search >= 0) m.findClose(fd);
        if (e == 0) {
            FileRecord& w = rec[size_t(i)];
            // Taken out before the fields change, since the old attribute and size decide which
            // totals to reduce.
            account(w, -1);
            w.attr = fd.attr;
            w.time = fd.time;
            w.date = fd.date;
            w.size = fd.size;
            account(w, 1);
        } else if (e == kvp::kErrFileNotFound || e == kvp::kErrPathNotFound || e == kvp::kErrNoMoreFiles) {
            const size_t p = r.order;
            if (retireRecord(i)) {
                if (emptied.empty()) emptied.assign(paths.size(), 0);
                emptied[p] = 1;
            }
            gone[size_t(i)] = 1;
            if (highlight > i) ++goneBeforeHighlight;
        } else {
            // The drive failed: the records not yet looked at are kept.
            result = RefreshEnd::DiskError;
            break;
        }
    }
    dropRecords(gone, emptied);
    // With the highlight on 10 and records 3 and 7 gone, it moves to 8 and stays on the same
    // record. If that record itself went, the one after it takes the place, or the last one at the
    // end of the list.
    highlight -= goneBeforeHighlight;
    if (highlight >= count()) highlight = std::max(0, count() - 1);
    if (top > highlight) top = highlight;
    redrawAll = true;
    return result;
}

}  // namespace kv
