/*
 * Orders the file list's records by up to four levels held in the settings, and lets the user
 * change one level in a popup. A sort turns the settings into a SortOrder, packs it with the
 * directories-first flag, cluster size and note lookup into a RecordComparison, and runs the
 * quicksort with compareRecords. The cluster size is cached between sorts, so it has to be
 * refreshed before the comparison is built. The dialog only writes settings; sorting by them is
 * left to its caller.
 */
#include "filelist/sorting.h"

#include <algorithm>
#include <cstring>

#include "platform/keys.h"
#include "system/sort.h"

namespace kv {

namespace {

// hot is an index into label: 8 in "   Disk Order" gives O, since D is taken by Date/Time. The hot
// letters must stay distinct, because the dialog picks the first key whose letter matches.
struct KeyLabel {
    const char* label;
    int hot;
};
// Three leading blanks; the second character takes the direction mark.
constexpr KeyLabel kKeyLabels[kSortKeyCount] = {
    {"   Name", 3},      {"   Extension", 3}, {"   Size", 3},      {"   Date/Time", 3},
    {"   Disk Order", 8}, {"   Attribute", 3}, {"   Tag", 3},       {"   Pct Slack", 3},
    {"   Date Only", 11}, {"   Time Only", 5}, {"   Note Content", 8},
};
const char* const kLevelLabels[kSortLevels] = {" Level I", " Level II", " Level III", " Level IV"};
// The twelve line breaks leave eleven free rows under the title, one for each key, before the help
// lines start. Another key would need another break here and a taller popup.
constexpr const char* kDialogLines =
    "  Which Way?\r\r\r\r\r\r\r\r\r\r\r\r [+/-]-Asc/Dsc\r [Esc]-Cancel\r  [SP]-Toggle\r[Enter]-Keep";
constexpr int kDialogWidth = 17;
constexpr uint32_t kUnknownCluster = 512;

constexpr Setting kKeySettings[kSortLevels] = {kSortKey1, kSortKey2, kSortKey3, kSortKey4};
constexpr Setting kDirSettings[kSortLevels] = {kSortDir1, kSortDir2, kSortDir3, kSortDir4};

// The 64-bit argument keeps the difference of two unsigned 32-bit values exact: 0 against
// 4000000000 gives -1 instead of wrapping round.
int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Bit 0x10 marks a directory and 0x08 a volume label.
bool dirOrLabel(const FileRecord& r) { return (r.attr & 0x18) != 0; }

int compareBytes(const uint8_t* a, const uint8_t* b, size_t n) { return std::memcmp(a, b, n); }

// A missing text counts as empty. When one text is the beginning of the other the shorter goes
// first: "ab" and "abc" agree in two bytes, then sign(2 - 3) gives -1.
int compareText(const std::string* a, const std::string* b) {
    static const std::string kEmpty;
    const std::string& x = a ? *a : kEmpty;
    const std::string& y = b ? *b : kEmpty;
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    return c != 0 ? c : sign(int64_t(x.size()) - int64_t(y.size()));
}

// Compares by one key, always in ascending sense; compareRecords applies the direction. Only the
// sign of the result counts, as some keys return a plain difference and others -1, 0 or 1.
int compareKey(int key, const FileRecord& a, const FileRecord& b, const RecordComparison& c) {
    switch (key) {
    case kSortName: return compareBytes(a.name, b.name, 8);
    case kSortExtension: return compareBytes(a.name + 8, b.name + 8, 3);
    // Directories and labels count as size 0 whatever their size field holds.
    case kSortSize: return sign(int64_t(dirOrLabel(a) ? 0 : a.size) - int64_t(dirOrLabel(b) ? 0 : b.size));
    case kSortDateTime: return a.date != b.date ? sign(int(a.date) - int(b.date)) : sign(int(a.time) - int(b.time));
    case kSortDiskOrder: return sign(int64_t(a.order) - int64_t(b.order));
    case kSortAttribute: return int(a.attr) - int(b.attr);
    case kSortTag: return int(a.tag) - int(b.tag);
    case kSortPctSlack: return slackPercent(a.size, c.clusterSize) - slackPercent(b.size, c.clusterSize);
    case kSortDateOnly: return sign(int(a.date) - int(b.date));
    case kSortTimeOnly: return sign(int(a.time) - int(b.time));
    case kSortNoteContent:
        // Without notes every pair ties, which lets the next level decide.
        if (!c.notes || !c.noteOf) return 0;
        return compareText(c.noteOf(a), c.noteOf(b));
    default: return 0;
    }
}

int clampKey(int key) { return key >= 0 && key < kSortKeyCount ? key : kSortName; }

}  // namespace

// ---- the sort order ------------------------------------------------------------

Setting sortKeySetting(int level) { return kKeySettings[std::clamp(level, 0, kSortLevels - 1)]; }
Setting sortDirectionSetting(int level) { return kDirSettings[std::clamp(level, 0, kSortLevels - 1)]; }

SortOrder SortOrder::of(const Settings& s) {
    SortOrder o;
    for (int i = 0; i < kSortLevels; ++i) {
        o.levels[size_t(i)].key = int16_t(clampKey(s[kKeySettings[i]]));
        o.levels[size_t(i)].direction = s[kDirSettings[i]] < 0 ? -1 : 1;
    }
    return o;
}

// Storing an order that came from of() also replaces an out-of-range key or direction in the
// settings with the value it was read as.
void SortOrder::storeIn(Settings& s) const {
    for (int i = 0; i < kSortLevels; ++i) {
        s[kKeySettings[i]] = levels[size_t(i)].key;
        s[kDirSettings[i]] = levels[size_t(i)].direction;
    }
}

bool SortOrder::uses(SortKey key) const {
    return std::any_of(levels.begin(), levels.end(), [key](const SortLevel& l) { return l.key == key; });
}

const char* sortKeyLabel(int key) { return kKeyLabels[clampKey(key)].label; }
int sortKeyHotIndex(int key) { return kKeyLabels[clampKey(key)].hot; }
char sortKeyHotLetter(int key) {
    const char c = sortKeyLabel(key)[sortKeyHotIndex(key)];
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

// 64-bit arithmetic: a size near 4 GiB rounded up to whole clusters does not
// fit in 32 bits.
int slackPercent(uint32_t size, uint32_t cluster) {
    if (size == 0 || cluster == 0) return 0;
    // Rounds up to whole clusters: size 1000 with cluster 512 gives 2 * 512 = 1024, so the slack
    // is 24 * 100 / 1024 = 2 percent, rounded down.
    const uint64_t allocated = (uint64_t(size) + cluster - 1) / cluster * cluster;
    return int(std::min<uint64_t>((allocated - size) * 100 / allocated, 100));
}

// ---- comparing and sorting ---------------------------------------------------------

int compareRecords(const FileRecord& a, const FileRecord& b, const RecordComparison& c) {
    if (c.dirsFirst) {
        const bool da = dirOrLabel(a), db = dirOrLabel(b);
        // Two directories or labels go by name alone, ascending; the levels and their directions
        // apply only between plain files here.
        if (da && db) return compareBytes(a.name, b.name, 11);
        if (da != db) return da ? -1 : 1;
    }
    for (const SortLevel& l : c.order.levels) {
        const int r = compareKey(l.key, a, b, c);
        // Reduces r to its sign before applying the direction: r = -30 with direction -1 gives 1,
        // so a goes after b.
        if (r != 0) return r < 0 ? -l.direction : l.direction;
    }
    // A tie on every level falls back to the ascending 8+3 name, whatever directions the levels
    // have.
    return compareBytes(a.name, b.name, 11);
}

void sortRecords(std::vector<FileRecord>& rec, size_t first, size_t count, const RecordComparison& c) {
    if (first >= rec.size()) return;
    // Subtracting first, which is known to be below the size, avoids the overflow that first +
    // count could have with a huge count.
    count = std::min(count, rec.size() - first);
    // The accessor below keeps this pointer, so nothing may resize the vector while the sort runs.
    FileRecord* base = rec.data();
    const ElementAt at = [base](size_t i) { return reinterpret_cast<uint8_t*>(base + i); };
    const ElementCompare cmp = [&c](const uint8_t* a, const uint8_t* b) {
        return compareRecords(*reinterpret_cast<const FileRecord*>(a), *reinterpret_cast<const FileRecord*>(b), c);
    };
    quicksortIndexed(first, count, sizeof(FileRecord), at, cmp);
}

// ---- the file window's sort ------------------------------------------------------

FileSorting::FileSorting(Screen& screen, Keyboard& keyboard, Settings& settings, FileList& list,
                         std::string& currentPath)
    : scr_(screen), kb_(keyboard), s_(settings), list_(list), path_(currentPath) {}

RecordComparison FileSorting::comparison() const {
    RecordComparison c;
    c.order = SortOrder::of(s_);
    c.dirsFirst = s_[kDirsFirst] != 0 && !list_.multi && list_.dirCount() + list_.labelCount() > 0;
    // Until a drive has been read cluster_ is 0, which would make slackPercent return 0 for every
    // record, so a default stands in.
    c.clusterSize = cluster_ ? cluster_ : kUnknownCluster;
    c.notes = hooks.notesPresent && hooks.notesPresent();
    c.noteOf = hooks.noteOf;
    return c;
}

// The cluster size of the current path's drive; a drive that is not there
// says so and the size last known stays.
void FileSorting::refreshClusterSize() {
    if (path_.empty() || !hooks.clusterSize) return;
    const char drive = path_[0];
    uint32_t bytes = 0;
    const int r = hooks.clusterSize(drive, bytes);
    // Any other failure, or a success with 0 bytes, passes silently and leaves cluster_ unchanged.
    if (r == 0 && bytes > 0) {
        cluster_ = bytes;
    } else if (r == 1 && hooks.message) {
        std::string msg = "\r Drive % does not exist";
        msg[msg.find('%')] = drive;
        hooks.message(msg);
    }
}

void FileSorting::sortList() {
    // Must come before comparison(), which copies cluster_. The drive is queried only when some
    // level needs the slack.
    if (SortOrder::of(s_).uses(kSortPctSlack)) refreshClusterSize();
    const RecordComparison c = comparison();
    // notice is true only if the popup really opened, so closePopup below never closes somebody
    // else's.
    const bool notice = list_.multi && list_.count() > kSortNoticeAbove && scr_.openPopup("", 30, 7, 50, 11) == 0;
    if (notice) scr_.writeText(35, 9, "Sorting...", scr_.totalsTextColor());
    sortRecords(list_.rec, 0, list_.rec.size(), c);
    if (notice) scr_.closePopup();
}

void FileSorting::sortKeepingHighlight() {
    if (list_.count() == 0) return;
    const int h = std::clamp(list_.highlight, 0, list_.count() - 1);
    // A copy, not a reference: the sort moves records, and the slot at h may hold another file
    // afterwards.
    const FileRecord was = list_.at(h);
    sortList();
    // The first record is also the fallback when the search finds no match.
    int found = 0;
    if (SortOrder::of(s_).levels[0].key != kSortDateTime) {
        // In a multi-directory list the order field is the record's
        // directory, which a sort does not change.
        for (int i = 0; i < list_.count(); ++i) {
            const FileRecord& r = list_.at(i);
            if (std::memcmp(r.name, was.name, 11) == 0 && (!list_.multi || r.order == was.order)) {
                found = i;
                break;
            }
        }
    } else {
        list_.top = 0;
    }
    list_.highlight = found;
    list_.redrawAll = true;
}

CommandResult FileSorting::sortByName() {
    SortOrder o = SortOrder::of(s_);
    // Direction is not looked at: a descending Name order is left as it is and nothing is sorted.
    if (o.levels[0].key == kSortName) return CommandResult::done();
    o.levels[0] = {kSortName, 1};
    o.levels[1] = {kSortExtension, 1};
    // Levels 3 and 4 keep their keys and still break ties after Name and Extension.
    o.storeIn(s_);
    sortKeepingHighlight();
    return CommandResult::redraw();
}

// ---- the dialog ----------------------------------------------------------------

uint16_t FileSorting::dialog(int level) {
    level = std::clamp(level, 0, kSortLevels - 1);
    const Setting keySetting = sortKeySetting(level), dirSetting = sortDirectionSetting(level);
    // These are the raw settings, while start holds the cleaned values. Cancelling puts back
    // exactly what was stored, even a key out of range.
    const int16_t keyBefore = s_[keySetting], dirBefore = s_[dirSetting];
    const SortLevel start = SortOrder::of(s_).levels[size_t(level)];
    int cursor = start.key;
    int direction = start.direction;
    const int x = 27 + 2 * level, y = 4 + level;
    // Without a popup the dialog counts as cancelled, with the settings untouched.
    if (scr_.openPopup("Sort Files", 26 + 2 * level, 3 + level, 44 + 2 * level, 21 + level) != 0) return kKeyEsc;
    scr_.writeLines(kDialogLines, x, y);
    scr_.writeField(x, 20 + level, kLevelLabels[level], kDialogWidth, scr_.hilightedColor());
    for (;;) {
        for (int i = 0; i < kSortKeyCount; ++i) {
            std::string label = sortKeyLabel(i);
            if (i == cursor) {
                // The mark overwrites the second of the three leading blanks, so the text does not
                // shift: "   Name" becomes " + Name".
                label[1] = direction > 0 ? '+' : '-';
                scr_.writeMenuItem(x, y + 1 + i, label, 1, -1, kDialogWidth);
            } else {
                scr_.writeMenuItem(x, y + 1 + i, label, 0, sortKeyHotIndex(i), kDialogWidth);
            }
        }
        kb_.mouseContext = kSortDialogMouseContext;
        uint16_t k = kb_.getKey(1);
        if (k == kKeyEsc) {
            s_[keySetting] = keyBefore;
            s_[dirSetting] = dirBefore;
            scr_.closePopup();
            return kKeyEsc;
        }
        // Enter is turned into the hot letter of the cursor's row and takes the same path as a
        // typed letter. The caller therefore gets that letter back, not Enter.
        if (k == kKeyEnter) k = uint16_t(uint8_t(sortKeyHotLetter(cursor)));
        uint8_t c = keyChar(k);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (k == kKeySpace) direction = -direction;
        else if (c == '+') direction = 1;
        else if (c == '-') direction = -1;
        else if (k == kKeyF1) {
            if (hooks.help) hooks.help(kSortHelpTopic);
        } else if (k == kKeyHome || k == kKeyPgUp) cursor = 0;
        else if (k == kKeyEnd || k == kKeyPgDn) cursor = kSortKeyCount - 1;
        else if (k == kKeyUp) cursor = (cursor + kSortKeyCount - 1) % kSortKeyCount;
        else if (k == kKeyDown) cursor = (cursor + 1) % kSortKeyCount;
        else if (c >= 'A' && c <= 'Z') {
            // A hot letter chooses and closes at once, with the direction currently shown. A
            // letter that belongs to no key falls through and the loop waits again.
            for (int i = 0; i < kSortKeyCount; ++i) {
                if (sortKeyHotLetter(i) != char(c)) continue;
                s_[keySetting] = int16_t(i);
                s_[dirSetting] = int16_t(direction);
                scr_.closePopup();
                return k;
            }
        }
    }
}

}  // namespace kv
