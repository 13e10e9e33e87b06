/*
 * Reads directory trees and listings from a disk, by raw sectors where the disk allows it and
 * through DOS find calls otherwise. setUpFastWay checks the boot record and prepares the geometry,
 * a FAT cache and a directory buffer; if that or a later read fails, the DOS way takes over. A
 * scan appends new records at the end of the table in preorder and then moves them into place.
 * growToPath loads or builds a drive's tree and adds what a path needs. Geometry, cache, buffer
 * and chain budget are shared, so each read overwrites what the last one left in the buffer.
 */
#include "tree/disk_logger.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_layout.h"

namespace kv {

namespace {

using kvp::get16;
using kvp::get32;
using kvp::put16;
using kvp::put32;
namespace direntry = kvp::direntry;
namespace boot = kvp::boot;
namespace fat = kvp::fat;

// The low byte of a key word is the character and the high byte the scan code, so any key that
// yields 0x1B counts as Esc.
bool isEscKey(uint16_t key) { return key == 0x011B || (key & 0xFF) == 0x1B; }
bool isSpaceKey(uint16_t key) { return (key & 0xFF) == ' '; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Upper-cases ASCII letters and drops trailing backslashes (not the root's).
std::string normalise(const std::string& p) {
    std::string s = p;
    for (char& c : s) c = upper(c);
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    // A bare "C:" becomes "C:\", because callers expect at least three characters and look for
    // components from index 3 on.
    if (s.size() == 2 && s[1] == ':') s += '\\';
    return s;
}

}  // namespace

DiskLogger::DiskLogger(kvp::Machine& machine, Settings& settings, CriticalState& critical, DirTree& tree)
    : m_(machine), s_(settings), crit_(critical), tree_(tree) {}

void DiskLogger::message(const std::string& title, const std::string& text) {
    if (tree_.messageBox) tree_.messageBox(title, text);
}

int DiskLogger::resumeCheck() {
    if (hooks.resumeCheck) return hooks.resumeCheck();
    // Without the dialog layer: Esc waiting quits, Space waiting is taken.
    uint16_t key = 0;
    // Only Esc and Space are read off here; this method does not read any other key that is
    // waiting. A result of 1 makes dosScan stop.
    if (!m_.keyWaiting(key)) return 0;
    if (isEscKey(key)) {
        m_.readKey();
        return 1;
    }
    if (isSpaceKey(key)) m_.readKey();
    return 0;
}

// ---------------------------------------------------------------------------
// The fast way

void DiskLogger::releaseBuffer() {
    // readNextRun refuses an empty buffer, so releasing it also ends chain reading until the next
    // set-up.
    dirBuffer_.clear();
    dirBuffer_.shrink_to_fit();
}

void DiskLogger::invalidateFatCache() {
    // No drive has the number -1, so the next fatEntry has to read from the disk.
    cacheDrive_ = -1;
    cacheFirst_ = cacheEnd_ = 0;
}

void DiskLogger::forgetLayouts() {
    for (auto& l : layouts_) l = DiskLayout{};
    sectorBytes_.fill(0);
}

int DiskLogger::readSectors(int drive, uint32_t sector, uint32_t count, uint8_t* buffer) {
    if (count == 0) return 0;
    // The count is passed on as 16 bits; a larger one would be cut and read too little without an
    // error.
    if (count > 0xFFFF) return -1;
    ++absReads_;
    if (services) return services->absRead(drive, sector, uint16_t(count), buffer) == 0 ? 0 : -1;
    int err = 0;
    return m_.absRead(drive, sector, uint16_t(count), buffer, &err) == 0 ? 0 : -1;
}

int DiskLogger::absRead(uint32_t sector, uint32_t count, uint8_t* buffer) {
    return readSectors(fast_.drive, sector, count, buffer);
}

int DiskLogger::setUpFastWay(int drive) {
    fast_ = FastParams{};
    fast_.drive = drive;
    if (drive < 0 || drive >= 26 || s_[kHighSpeed] == 0) return -1;
    if (fatCache_.empty()) fatCache_.assign(kFatCacheBytes, 0);
    // From here on each failing return leaves no buffer behind, so a buffer from an earlier drive
    // cannot be taken for this one's.
    releaseBuffer();

    bool removable = m_.driveInfo(drive).removable;
    DiskLayout& layout = layouts_[size_t(drive)];
    // A removable disk may have been exchanged, so its boot record is read at each set-up. For a
    // fixed disk the layout found the first time is kept.
    if (!layout.known() || removable) {
        // Large enough for any sector size a disk reports. The disk sends
        // its own sector size whatever the boot record says: sector 0 is
        // read into two buffers filled differently, and the bytes the read
        // wrote are the ones in which they agree.
        std::vector<uint8_t> sector0(32768, 0), other(32768, 0xFF);
        if (readSectors(drive, 0, 1, sector0.data()) != 0) return -1;
        if (readSectors(drive, 0, 1, other.data()) != 0) return -1;
        // Bytes behind the sector keep 0x00 in one buffer and 0xFF in the other, so for a 512-byte
        // sector the first difference is at offset 512.
        auto differ = std::mismatch(sector0.begin(), sector0.end(), other.begin());
        sectorBytes_[size_t(drive)] = uint32_t(differ.first - sector0.begin());
        std::copy(sector0.begin() + boot::kBpbStart, sector0.begin() + boot::kBpbEnd, layout.bpb.begin());
    }

    uint32_t bps = layout.bytesPerSector();
    // Taken as a signed byte, so a count of 128 or more turns negative and is refused below
    // together with 0.
    int8_t spc = int8_t(layout.sectorsPerCluster());
    // A multiple of 64 holds a whole number of 32-byte directory entries, which the entry counts
    // below depend on.
    if (bps < 64 || bps > 1024 || bps % 64 != 0) return -1;
    // Every buffer is sized in sectors of the boot record's size: a record
    // that does not give the disk's own size does not describe this disk.
    if (bps != sectorBytes_[size_t(drive)]) return -1;
    if (layout.totalSectors() <= 10 || spc <= 0) return -1;
    // A disk without a 16-bit FAT size or a fixed root (FAT32) is not for
    // this reader.
    if (layout.fatCount() == 0 || layout.sectorsPerFat() == 0 || layout.rootEntries() == 0) return -1;

    // Built in a local first: fast_ takes over the geometry only when all of it has passed.
    FastParams f;
    f.drive = drive;
    f.bytesPerSector = bps;
    f.sectorsPerCluster = uint32_t(spc);
    f.bytesPerCluster = f.sectorsPerCluster * bps;
    f.entriesPerSector = uint32_t(bps / direntry::kSize);
    f.entriesPerCluster = f.entriesPerSector * f.sectorsPerCluster;
    f.firstFatSector = layout.reservedSectors();
    // With 1 reserved sector, 2 FATs of 9 sectors, 224 root entries and 512-byte sectors, the root
    // starts at 1 + 2 * 9 = 19, takes 14 sectors, and the data begins at sector 33.
    f.rootStartSector = f.firstFatSector + uint32_t(layout.fatCount()) * layout.sectorsPerFat();
    f.rootSectors = (uint32_t(layout.rootEntries()) + f.entriesPerSector - 1) / f.entriesPerSector;
    f.firstDataSector = f.rootStartSector + f.rootSectors;
    uint32_t total = layout.totalSectors();
    // The subtraction below is unsigned and would wrap to a huge cluster count without this test.
    if (total <= f.firstDataSector) return -1;
    uint32_t clusters = (total - f.firstDataSector) / f.sectorsPerCluster;
    // The FAT type follows from the number of data clusters.
    f.fat16 = clusters >= fat::kMinClusters16;
    // Counted in the units fatEntry uses for its offset: entries for a 16-bit FAT and bytes for a
    // 12-bit one, so 256 or 512 to a 512-byte sector.
    f.fatUnit = f.fat16 ? bps / 2 : bps;
    // A FAT numbers at most 0xFF5 / 0xFFF5 clusters; the values above mark
    // bad clusters and chain ends, whatever size the boot record claims.
    f.maxCluster = std::min(clusters + 1, f.fat16 ? fat::kHighestCluster16 : fat::kHighestCluster12);
    // A directory holds at most 65536 entries; a longer chain loops.
    f.chainClusters = std::min(f.maxCluster, (65536 + f.entriesPerCluster - 1) / f.entriesPerCluster);
    fast_ = f;
    // A 0 here is what enumerate and startClusterForListing read as a drive that cannot be read
    // the fast way. The real value is set as the last step, so the failures in between leave it
    // off.
    fast_.bytesPerCluster = 0;   // off until the buffer is there
    chainBudget_ = f.chainClusters;

    // The FAT sectors are read afresh at every set-up: another command (or
    // program) may have changed the disk since.
    invalidateFatCache();
    uint32_t cacheSectors = kFatCacheBytes / bps;
    // A failed read does not end the set-up: the cache stays marked as empty and fatEntry reads
    // the sectors when it needs them.
    if (absRead(f.firstFatSector, cacheSectors, fatCache_.data()) == 0) {
        cacheDrive_ = drive;
        cacheFirst_ = f.firstFatSector;
        cacheEnd_ = f.firstFatSector + cacheSectors;
    }

    // The product is formed in 64 bits, as three times the free memory may not fit in 32.
    uint32_t size = std::min(uint32_t(uint64_t(m_.freeMemory()) * 3 / 4), kDirBufferMax);
    // Only whole clusters fit the way readNextRun fills the buffer.
    size -= size % f.bytesPerCluster;
    // The root directory is read in one go by readRoot and must therefore fit as a whole.
    if (size == 0 || f.rootSectors * bps > size) return -1;
    try {
        dirBuffer_.assign(size, 0);
    } catch (const std::bad_alloc&) {
        releaseBuffer();
        return -1;
    }
    fast_.clustersPerRead = size / f.bytesPerCluster;
    fast_.bytesPerCluster = f.bytesPerCluster;
    return 0;
}

int DiskLogger::fatEntry(uint32_t cluster, uint32_t& value) {
    value = 0;
    // A 12-bit entry takes one and a half bytes: cluster 4 starts at byte 6 and cluster 5 at byte
    // 7.
    uint32_t offset = fast_.fat16 ? cluster : cluster * 3 / 2;
    uint32_t unit = fast_.fatUnit;
    uint32_t bps = fast_.bytesPerSector;
    if (unit == 0 || bps == 0) return -1;
    uint32_t sector = fast_.firstFatSector + offset / unit;
    // An entry that would lie behind the FATs gives the value 0 without an error. readNextRun then
    // rejects it as a next cluster below 2.
    if (sector >= fast_.rootStartSector) return 0;
    // A 12-bit entry may straddle two sectors: its first sector must not be
    // the last one held.
    uint32_t end = fast_.fat16 ? cacheEnd_ : cacheEnd_ - 1;
    if (cacheDrive_ != fast_.drive || sector < cacheFirst_ || sector >= end) {
        // Marked as empty before the read, so that a read that fails halfway does not leave its
        // bytes looking valid.
        invalidateFatCache();
        uint32_t n = kFatCacheBytes / bps;
        if (absRead(sector, n, fatCache_.data()) != 0) return -1;
        cacheDrive_ = fast_.drive;
        cacheFirst_ = sector;
        cacheEnd_ = sector + n;
    }
    size_t at = size_t(sector - cacheFirst_) * bps;
    if (fast_.fat16) {
        at += size_t(offset % unit) * 2;
        value = get16(&fatCache_[at]);
    } else {
        at += offset % unit;
        uint16_t w = get16(&fatCache_[at]);
        // Two neighbouring entries share a byte. An odd cluster has the upper 12 bits of the word
        // and an even one the lower 12: cluster 5 takes the word at byte 7 shifted right by 4.
        value = (cluster & 1) ? uint32_t(w >> 4) : uint32_t(w & 0x0FFF);
    }
    return 0;
}

int DiskLogger::readRoot(uint32_t& entries) {
    entries = 0;
    if (dirBuffer_.size() < fast_.rootSectors * fast_.bytesPerSector) return -1;
    if (absRead(fast_.rootStartSector, fast_.rootSectors, dirBuffer_.data()) != 0) return -1;
    entries = fast_.entriesPerSector * fast_.rootSectors;
    return 0;
}

// Fills the buffer from its start with the next clusters of a chain, joining neighbours into one
// read. The chain 5, 6, 7, 20 takes two reads, three clusters and then one, if the buffer has
// room. cluster and end carry the position from call to call; chainBudget_ must be set once for
// each chain and not for each call.
int DiskLogger::readNextRun(uint32_t& cluster, bool& end, uint32_t& entries) {
    entries = 0;
    if (dirBuffer_.empty() || fast_.clustersPerRead == 0) return -1;
    uint32_t endMark = fast_.fat16 ? fat::kEndOfChain16 : fat::kEndOfChain12;
    uint32_t read = 0;
    while (read < fast_.clustersPerRead && !end) {
        uint32_t c = cluster;
        // Cluster numbers 0 and 1 hold no data, so a directory with no recorded start cluster
        // fails here and is left to the DOS way.
        if (c < 2 || c > fast_.maxCluster) return -1;
        uint32_t first = c, run = 0, next = 0;
        for (;;) {
            ++run;
            if (chainBudget_ == 0) return -1;   // the chain loops
            --chainBudget_;
            if (fatEntry(c, next) != 0) return -1;
            if (next >= endMark) {
                end = true;
                break;
            }
            if (next < 2 || next > fast_.maxCluster) return -1;
            // A run ends where the next cluster is not the neighbour or the buffer is full.
            if (next != c + 1 || read + run >= fast_.clustersPerRead) break;
            c = next;
        }
        uint8_t* to = dirBuffer_.data() + size_t(read) * fast_.bytesPerCluster;
        if (absRead(fast_.sectorOf(first), run * fast_.sectorsPerCluster, to) != 0) return -1;
        read += run;
        entries += run * fast_.entriesPerCluster;
        // At the end of the chain this is the end mark and no cluster, so callers must look at end
        // before they go on.
        cluster = next;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Enumeration

bool DiskLogger::take(EntryAnswer result, bool count, int& counter, EntryAnswer& last) {
    last = result;
    // The byte total grows for each taken entry, even where the caller wants no count. The return
    // value says whether to stop; last keeps the reason, so that enumerate can tell a cancel from
    // a normal stop.
    if (result == EntryAnswer::Taken) {
        if (count) ++counter;
        byteTotal += get32(entry_.data() + direntry::kFileSize);
    }
    return result == EntryAnswer::Stop || result == EntryAnswer::Cancelled;
}

bool DiskLogger::entryLoop(uint32_t n, const EntryRoutine& routine, bool count, const NameLookup* lookup,
                           int& counter, EntryAnswer& last, bool& passed) {
    // Returns true when the listing is finished, by the end of the directory or by the routine's
    // answer, and false when the next run of clusters should be read.
    for (uint32_t e = 0; e < n; ++e) {
        const uint8_t* raw = dirBuffer_.data() + size_t(e) * direntry::kSize;
        // A first byte of 0 marks the end of the directory; whatever follows is unused.
        if (raw[0] == 0x00) return true;
        if (raw[0] == direntry::kDeleted || raw[0] == direntry::kStoredE5) continue;
        if ((raw[direntry::kAttr] & 0x3F) == direntry::kAttrLongName) continue;   // long-name pieces are no entries
        // Works on a copy, so turning blanks to zeros does not change the buffer.
        std::memcpy(entry_.data(), raw, direntry::kSize);
        blanksToNul(entry_.data());
        if (lookup) {
            if (std::memcmp(entry_.data(), lookup->name.data(), 11) != 0) continue;
            // Writes the start cluster found on disk into the tree record. Name and level stay the
            // same, so this costs the tree no rebuild of its links.
            if (lookup->record >= 0 && lookup->record < tree_.count())
                tree_[lookup->record].cluster = get16(entry_.data() + direntry::kCluster);
        }
        // From here on the caller's routine may have seen an entry, which enumerate must know if
        // the fast way fails later and the listing starts over.
        passed = true;
        EntryAnswer result = routine ? routine(entry_.data(), counter) : EntryAnswer::Taken;
        if (take(result, count, counter, last)) return true;
    }
    return false;
}

// 1 when the listing was done the fast way, 0 when it is to be done the
// DOS way.
int DiskLogger::fastListing(const std::string& path, uint16_t startCluster, const EntryRoutine& routine,
                            bool count, const NameLookup* lookup, int& counter, EntryAnswer& last, bool& passed) {
    // Start cluster 0 stands for the root, which has a fixed place on the disk and no cluster
    // chain.
    if (startCluster == 0) {
        uint32_t n = 0;
        if (readRoot(n) != 0) return 0;
        entryLoop(n, routine, count, lookup, counter, last, passed);
        return 1;
    }
    (void)path;
    uint32_t cluster = startCluster;
    bool end = false, first = true;
    chainBudget_ = fast_.chainClusters;
    for (;;) {
        uint32_t n = 0;
        if (readNextRun(cluster, end, n) != 0) return 0;
        if (first) {
            first = false;
            // A subdirectory begins with its "." entry. Anything else means that the start cluster
            // is not that of a directory, and the DOS way has to do the listing.
            if (n == 0 || dirBuffer_[0] != '.') return 0;
            // The second entry is "..", whose cluster field names the parent directory.
            if (n > 1) parentCluster = get16(dirBuffer_.data() + direntry::kSize + direntry::kCluster);
        }
        if (entryLoop(n, routine, count, lookup, counter, last, passed) || end) break;
    }
    return 1;
}

// Hands each entry to the routine, the fast way first and the DOS way if that does not apply or
// fails. Gives -1 when the routine cancelled, otherwise the number of taken entries, or 0 when no
// count was asked for.
int DiskLogger::enumerate(const std::string& rawPath, uint16_t flags, uint16_t startCluster,
                          const EntryRoutine& routine, bool count, const NameLookup* lookup,
                          const std::function<void()>& restart) {
    std::string path = normalise(rawPath);
    enumFlags_ = flags;
    byteTotal = 0;
    lastWasFast = false;
    listError = 0;
    int counter = 0;
    EntryAnswer last = EntryAnswer::Taken;
    std::string pattern = joinPath(path, "*.*");
    int drive = path.empty() ? -1 : path[0] - 'A';

    if (s_[kHighSpeed] != 0 && drive >= 0 && drive < 26) {
        // A caller such as growToPath may have set up the buffer already. Only a buffer made here
        // is released here.
        bool own = !bufferReady();
        if (own) setUpFastWay(drive);
        // For a subdirectory the start cluster must be known, because fastListing would take 0 for
        // the root and list the wrong directory.
        bool applies = bufferReady() && fast_.drive == drive && fast_.bytesPerCluster != 0 &&
                       (startCluster != 0 || isRootPath(path));
        int done = 0;
        bool passed = false;
        if (applies) done = fastListing(path, isRootPath(path) ? 0 : startCluster, routine, count,
                                        lookup, counter, last, passed);
        if (own) releaseBuffer();
        if (done) {
            lastWasFast = true;
            return last == EntryAnswer::Cancelled ? -1 : (count ? counter : 0);
        }
        // The DOS way begins again with the first entry, so the caller gets the chance to drop
        // those it was already given. The counters are reset for the same reason.
        if (passed && restart) restart();
        counter = 0;
        last = EntryAnswer::Taken;
        byteTotal = 0;
    }

    // The DOS way.
    uint8_t dosFlags = uint8_t(flags & 0x3F & ~kEnumControlBit);
    bool labelSearch = (flags & 0xFF & ~kEnumControlBit) == kvp::kAttrLabel;
    if (!labelSearch) dosFlags |= kvp::kAttrDirectory;
    kvp::FindData fd;
    int rc = m_.findFirst(pattern, dosFlags, fd);
    // These two codes just mean an empty result; any other one is kept for the caller.
    if (rc != 0 && rc != kvp::kErrNoMoreFiles && rc != kvp::kErrFileNotFound) listError = rc;
    while (rc == 0) {
        if (uint8_t(fd.name[0]) != direntry::kStoredE5) {
            RecordName name = recordNameFromDotted(fd.name);
            if (!lookup || compareNames(name, lookup->name) == 0) {
                // Builds the same raw entry layout as the fast way, so one routine serves both.
                // The cluster field stays 0, and a lookup does not fill in its tree record this
                // way.
                entry_.fill(0);
                std::copy(name.begin(), name.end(), entry_.begin());
                entry_[direntry::kAttr] = fd.attr;
                put16(entry_.data() + direntry::kTime, fd.time);
                put16(entry_.data() + direntry::kDate, fd.date);
                put32(entry_.data() + direntry::kFileSize, fd.size);
                EntryAnswer result = routine ? routine(entry_.data(), counter) : EntryAnswer::Taken;
                if (take(result, count, counter, last)) break;
            }
        }
        rc = m_.findNext(fd);
    }
    m_.findClose(fd);
    return last == EntryAnswer::Cancelled ? -1 : (count ? counter : 0);
}

// ---------------------------------------------------------------------------
// Scanning
//
// A scan builds the subtree of one record in preorder at the end of the
// table, each directory's children sorted by name before they are entered,
// and moves the new records behind that record in one pass at the end: no
// insert has to look through the siblings before it or shift the table.

namespace {

// Sorts children by record name; of two with one name the first stays.
void sortChildren(std::vector<ScanChild>& kids) {
    // unique only removes neighbours, so the sort must come first; being stable, it keeps the
    // earliest of equal names in front. The result is strictly ascending, as a regular tree needs
    // it.
    std::stable_sort(kids.begin(), kids.end(),
                     [](const ScanChild& x, const ScanChild& y) { return compareNames(x.name, y.name) < 0; });
    kids.erase(std::unique(kids.begin(), kids.end(),
                           [](const ScanChild& x, const ScanChild& y) { return compareNames(x.name, y.name) == 0; }),
               kids.end());
}

// Drops later entries of a name already seen, keeping the on-disk order.
void dropRepeats(std::vector<ScanChild>& kids) {
    // Sorts indices and not the entries, so that repeats become neighbours while kids keeps its
    // order. For B, A, B the sorted indices are 1, 0, 2; entry 2 is dropped and B, A remain.
    std::vector<size_t> order(kids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return compareNames(kids[x].name, kids[y].name) < 0; });
    std::vector<bool> keep(kids.size(), true);
    for (size_t i = 1; i < order.size(); ++i)
        if (compareNames(kids[order[i]].name, kids[order[i - 1]].name) == 0) keep[order[i]] = false;
    size_t out = 0;
    for (size_t i = 0; i < kids.size(); ++i)
        if (keep[i]) kids[out++] = kids[i];
    kids.resize(out);
}

void reverseRecords(DirTree& t, int from, int to) {
    // The range is half-open. The swaps go through the tree's operator[], which notes that records
    // may have changed.
    for (--to; from < to; ++from, --to) std::swap(t[from], t[to]);
}

}  // namespace

bool DiskLogger::appendRecord(const ScanChild& child, int level) {
    int n = tree_.count();
    if (!tree_.openGap(n)) {
        // Tells progressBox that the scan ended for lack of room, which a second scan would not
        // change.
        tableFull_ = true;
        message("", DirTree::kCapacityMessage);
        return false;
    }
    DirRecord& r = tree_[n];
    r.name = child.name;
    r.cluster = child.cluster;
    // Must be set before the next lookup: openGap left the record at level 0, which no record but
    // the root may have.
    r.level = int8_t(level);
    r.flags = 0;
    return true;
}

void DiskLogger::placeNewRecords(int a, int firstNew) {
    // When a's subtree was the last in the table, its end already takes in the new records and
    // nothing has to move. Otherwise they stand behind another branch until this is done, so paths
    // asked for earlier would be wrong.
    int at = tree_.subtreeEnd(a);
    if (at >= firstNew) return;
    // Rotates [at, n) so that the records from firstNew on come first.
    reverseRecords(tree_, at, firstNew);
    reverseRecords(tree_, firstNew, tree_.count());
    reverseRecords(tree_, at, tree_.count());
}

void DiskLogger::showScanPath(const std::string& path) {
    if (!view) return;
    uint32_t now = m_.ticks();
    // A few times a second, by the tick clock (and at once after midnight).
    if (pathShown_ && now >= pathTick_ && now - pathTick_ < kScanPathTicks) return;
    pathShown_ = true;
    pathTick_ = now;
    view->showPath(path.size() > 67 ? path.substr(0, 67) : path);
}

// Gives 0 when the end mark of the directory was met, so that readSubdirectory stops there even if
// the chain goes on; any other value means that more may follow.
int DiskLogger::collectEntries(uint32_t n, uint8_t filter, std::vector<ScanChild>& kids) {
    int result = 1;
    for (uint32_t e = 0; e < n; ++e) {
        const uint8_t* raw = dirBuffer_.data() + size_t(e) * direntry::kSize;
        result = raw[0];
        if (raw[0] == 0x00) return 0;
        if (raw[0] == direntry::kDeleted || raw[0] == '.' || raw[0] == direntry::kStoredE5) continue;
        uint8_t attr = raw[direntry::kAttr];
        if (!(attr & kvp::kAttrDirectory) || (attr & kvp::kAttrLabel)) continue;
        // A system directory is judged by the system bit alone. One that is hidden or read-only
        // passes if the filter has at least one of the bits it carries, so a hidden read-only
        // directory shows with read-only allowed. Plain directories pass unfiltered.
        if (attr & kvp::kAttrSystem) {
            if (!(filter & kvp::kAttrSystem)) continue;
        } else if (attr & (kvp::kAttrHidden | kvp::kAttrReadOnly)) {
            if (!(filter & attr & (kvp::kAttrHidden | kvp::kAttrReadOnly))) continue;
        }
        ScanChild c;
        c.name = recordNameFromEntry(raw);
        c.cluster = get16(raw + direntry::kCluster);
        kids.push_back(c);
    }
    return result;
}

// Gives 0 when kids holds the subdirectories and -1 when the chain could not be read. A directory
// without its "." entry also gives 0, but with lacksPointer set, and the caller then takes its
// record out.
int DiskLogger::readSubdirectory(const RecordName& name, uint16_t start, uint8_t filter,
                                 std::vector<ScanChild>& kids, bool& lacksPointer) {
    lacksPointer = false;
    uint32_t cluster = start;
    bool end = false, first = true;
    chainBudget_ = fast_.chainClusters;
    for (;;) {
        uint32_t readFrom = cluster, n = 0;
        if (readNextRun(cluster, end, n) != 0) return -1;
        if (first) {
            first = false;
            std::string shown = displayName(name);
            if (n == 0 || dirBuffer_[0] != '.') {
                message("Directory Error", "\r " + shown + " lacks a directory pointer\r and will be omitted.");
                lacksPointer = true;
                return 0;
            }
            uint16_t found = get16(dirBuffer_.data() + direntry::kCluster);
            // The "." entry should name the directory's own first cluster. A difference is
            // reported and corrected in the buffer, not on the disk, and the scan goes on with the
            // cluster it started from.
            if (found != readFrom) {
                message("Directory Error", "\r Cluster ID for " + shown + " is\r " + std::to_string(found) +
                                               " (should be " + std::to_string(readFrom) + ").\r Will try to adjust.");
                put16(dirBuffer_.data() + direntry::kCluster, uint16_t(readFrom));
            }
        }
        if (collectEntries(n, filter, kids) == 0 || end) return 0;
    }
}

// Goes depth first with a stack of its own. Children are pushed in reverse name order, so the
// smallest comes off first, is appended to the table and then has its own children pushed above
// its siblings. That yields preorder with sorted siblings. removed is set when record a itself was
// taken out.
int DiskLogger::fastScan(int a, bool& removed) {
    removed = false;
    const int top = tree_.level(a);
    uint8_t filter = uint8_t(s_[kVisibleAttrMask] & (kvp::kAttrHidden | kvp::kAttrReadOnly | kvp::kAttrSystem));
    // The clusters of the directories above the one being read: a directory
    // that starts at one of them is a loop on the disk and is not read.
    std::vector<uint16_t> above(size_t(kMaxTreeLevel) + 2, 0);
    // Going back through preorder, the nearest record at level l or above it is the next ancestor.
    // This fills in the start cluster of a and of each directory over it.
    for (int j = a, l = top; j > 0 && l >= 1; --j) {
        if (tree_.level(j) > l) continue;
        l = tree_.level(j);
        above[size_t(l)] = tree_[j].cluster;
        --l;
    }
    auto leadsBack = [&](int level, uint16_t cluster) {
        // Cluster 0 means that no start is recorded and proves no loop.
        if (cluster == 0) return false;
        for (int l = 1; l < level; ++l)
            if (above[size_t(l)] == cluster) return true;
        return false;
    };
    struct Pending {
        ScanChild child;
        int level = 0;
    };
    std::vector<Pending> todo;
    size_t reserved = 0;   // children found but not yet in the table
    int status = 0;
    // The children of a directory enter the table as a whole, in on-disk
    // order up to the capacity, before any of them is read.
    auto take = [&](std::vector<ScanChild>& kids, int level) {
        // Repeats go before the room is measured, so they use up none of it.
        dropRepeats(kids);
        // Queued children count as if they were in the table: a capacity of 100 with 60 records
        // and 30 queued leaves room for 10. The sum is signed so that it can fall below 0 before
        // max corrects it.
        size_t room = size_t(std::max<int64_t>(0, int64_t(tree_.capacity()) - tree_.count() - int64_t(reserved)));
        if (kids.size() > room) {
            kids.resize(room);
            tableFull_ = true;
            message("", DirTree::kCapacityMessage);
            // The loop below still enters what is queued, but reads no further directory.
            status = -1;
        }
        sortChildren(kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back({*it, level});
        reserved += kids.size();
    };
    const int firstNew = tree_.count();
    std::vector<ScanChild> kids;
    if (top == 0) {
        uint32_t n = 0;
        if (readRoot(n) != 0) return -1;
        collectEntries(n, filter, kids);
        take(kids, 1);
    } else if (top < kMaxTreeLevel && !leadsBack(top, tree_[a].cluster)) {
        bool lacks = false;
        if (readSubdirectory(tree_[a].name, tree_[a].cluster, filter, kids, lacks) != 0) return -1;
        if (lacks) {
            tree_.removeSubtree(a);
            removed = true;
            return 0;
        }
        take(kids, top + 1);
    }
    while (!todo.empty()) {
        Pending p = todo.back();
        todo.pop_back();
        --reserved;
        if (!appendRecord(p.child, p.level)) {
            status = -1;
            break;
        }
        // Overwrites the entry of the previous sibling. That is harmless, as leadsBack looks only
        // at smaller levels and the stack order keeps those set to this child's ancestors.
        above[size_t(p.level)] = p.child.cluster;
        if (status < 0 || p.level >= kMaxTreeLevel || leadsBack(p.level, p.child.cluster)) continue;
        kids.clear();
        bool lacks = false;
        if (readSubdirectory(p.child.name, p.child.cluster, filter, kids, lacks) != 0) {
            status = -1;
            // The rest of the queue is still entered, but the failed status makes progressBox drop
            // these records and scan the DOS way, unless the table was full.
            continue;
        }
        if (lacks) {
            // The record was just appended and has no children yet, so removing the last one is
            // enough.
            tree_.removeRecord(tree_.count() - 1);
            continue;
        }
        take(kids, p.level + 1);
    }
    placeNewRecords(a, firstNew);
    return status < 0 ? -1 : 0;
}

int DiskLogger::dosScan(const std::string& path, int a) {
    const int top = tree_.level(a);
    uint8_t mask = uint8_t((s_[kVisibleAttrMask] & (kvp::kAttrReadOnly | kvp::kAttrHidden | kvp::kAttrSystem |
                                                    kvp::kAttrArchive)) |
                           kvp::kAttrDirectory | kvp::kFindDirsOnly);
    struct Pending {
        ScanChild child;
        int level = 0;
    };
    std::vector<Pending> todo;
    // Holds the path of the directory last entered at each level. In preorder the entry at level -
    // 1 is the parent of the child just taken off the stack.
    std::vector<std::string> paths(size_t(kMaxTreeLevel) + 2);
    std::vector<ScanChild> kids;
    // Reads one directory's subdirectories; a directory link is taken into
    // the tree but never read, so no scan leaves its drive or loops.
    auto read = [&](const std::string& dir, int level) {
        if (resumeCheck() == 1) return -1;
        showScanPath(dir);
        kids.clear();
        kvp::FindData fd;
        for (int rc = m_.findFirst(joinPath(dir, "*.*"), mask, fd); rc == 0; rc = m_.findNext(fd)) {
            if (!(fd.attr & kvp::kAttrDirectory) || fd.name[0] == '.' || fd.name[0] == 0) continue;
            ScanChild c;
            c.name = recordNameFromDotted(fd.name);
            c.link = fd.link;
            kids.push_back(c);
        }
        m_.findClose(fd);
        sortChildren(kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back({*it, level + 1});
        return 0;
    };
    const int firstNew = tree_.count();
    int result = 0;
    paths[size_t(top)] = path;
    // A starting directory that is itself a link is not read either, except that the root is not
    // tested.
    if (a == 0 || !isLink(path)) result = read(path, top);
    while (result == 0 && !todo.empty()) {
        Pending p = todo.back();
        todo.pop_back();
        if (!appendRecord(p.child, p.level)) {
            result = -1;
            break;
        }
        std::string dir = joinPath(paths[size_t(p.level - 1)], displayName(p.child.name));
        paths[size_t(p.level)] = dir;
        if (!p.child.link && p.level < kMaxTreeLevel) result = read(dir, p.level);
    }
    // Runs after an interrupt or a full table as well, so that the records found so far end up in
    // a's subtree.
    placeNewRecords(a, firstNew);
    return result;
}

bool DiskLogger::isLink(const std::string& path) {
    kvp::FindData fd;
    int rc = m_.findFirst(path, 0x37, fd);
    m_.findClose(fd);
    return rc == 0 && fd.link;
}

int DiskLogger::progressBox(const std::string& path, int a) {
    if (view) view->open(tree_.level(a) == 0 ? "Growing Tree" : "Updating Tree");
    pathShown_ = false;
    int drive = path.empty() ? -1 : upper(path[0]) - 'A';
    int status = -1;
    bool done = false;
    tableFull_ = false;
    if (setUpFastWay(drive) == 0) {
        if (view) view->showStatus("Just a sec...");
        bool removed = false;
        status = fastScan(a, removed);
        // A full table is not cured by scanning again the DOS way.
        done = status >= 0 || tableFull_;
        // The DOS way reads the whole subtree again.
        if (!done && !removed) tree_.removeDescendants(a);
    }
    // The DOS way needs no sector buffer, so its memory is given back before that scan starts.
    releaseBuffer();
    if (!done) {
        if (view) {
            view->showStatus("Please wait...");
            view->showHint("Tap [Esc] to interrupt");
        }
        status = dosScan(path, a);
    }
    // The new records have no display rows until this has run.
    tree_.layout();
    if (view) view->close();
    if (crit_.pending()) return -1;
    // The tree is handed over for storing even when the scan was cut short. The hook's result is
    // returned only for a scan that succeeded.
    int stored = hooks.storeTree ? hooks.storeTree() : 0;
    return status < 0 ? -1 : stored;
}

int DiskLogger::rebuild(std::string& currentPath) {
    std::string p = normalise(currentPath);
    if (p.empty()) return -1;
    char letter = p[0];
    std::string dir;
    // This call counts drives from 1 for A, whereas driveInfo and the sector reads count from 0.
    int rc = m_.getCurrentDir(letter - 'A' + 1, dir);
    if (crit_.pending()) return -1;
    if (rc == 0) currentPath = std::string(1, letter) + ":\\" + dir;
    return rebuildDrive(letter);
}

int DiskLogger::rebuildDrive(char letter) {
    letter = upper(letter);
    tree_.reset(letter);
    return progressBox(tree_.pathOf(0), 0);
}

int DiskLogger::rescan(int a) {
    if (a < 0 || a >= tree_.count()) return -1;
    // Descendants stand behind a, so its index still holds for the scan. If its record has no
    // start cluster, the fast scan fails at the first read and the DOS way does the work.
    tree_.removeDescendants(a);
    return progressBox(tree_.pathOf(a), a);
}

bool DiskLogger::validates(char letter) {
    std::string list = m_.getEnv("KVVALTREE");
    // When the variable is set, its letters alone decide and the setting is ignored: the value CD
    // validates drives C and D and no other.
    if (!list.empty()) {
        for (char c : list)
            if (upper(c) == upper(letter)) return true;
        return false;
    }
    return s_[kValidateTree] != 0;
}

// Finds the record of a path and, where needed, logs the drive or adds directories first. Gives 0,
// the root, when the path cannot be had, so a caller that must tell the two apart checks
// tree_.drive() or lastCluster.
int DiskLogger::growToPath(const std::string& rawPath) {
    std::string path = normalise(rawPath);
    if (path.size() < 3 || path[1] != ':') return 0;
    char letter = path[0];
    if (tree_.drive() != letter) {
        // A stored tree is tried before the slow full scan. The drive letter is compared again
        // because a result of 0 alone does not show which tree is now loaded.
        bool loaded = hooks.loadStoredTree && hooks.loadStoredTree(letter) == 0 && tree_.drive() == letter;
        if (!loaded && (rebuildDrive(letter) < 0 || tree_.drive() != letter)) return 0;
    }
    int n = tree_.count();
    int idx = tree_.indexOfPath(path);
    // A record that is hidden or behind the column limit cannot be highlighted, so the search
    // moves to parentOf until a visible one or the root is reached.
    if (idx < n) {
        while (idx > 0 && !tree_[idx].visible()) idx = tree_.parentOf(idx);
        return idx;
    }
    if (m_.driveInfo(letter - 'A').cdrom || tree_.full()) return 0;

    if (validates(letter)) {
        size_t cut = path.find('\\', 3);
        std::string firstName = path.substr(3, cut == std::string::npos ? std::string::npos : cut - 3);
        // The whole branch below the first component is read again, not just the path. If the
        // component exists already, insertChild returns its index.
        int k = tree_.insertChild(0, recordNameFromDotted(firstName), 0);
        if (k < 0) return 0;
        if (setUpFastWay(letter - 'A') == 0) {
            NameLookup lookup;
            lookup.name = tree_[k].name;
            lookup.record = k;
            // Looks in the root directory for this one name so that its start cluster gets into
            // record k, which the fast scan needs. The buffer set up above stays in use, so it is
            // released after the call and not by it.
            enumerate(path.substr(0, 3), 0x37, 0, {}, false, &lookup);
        }
        releaseBuffer();
        rescan(k);
        grewByRescan = true;
        idx = tree_.indexOfPath(path);
    } else {
        // Strip components until what is left is in the tree, then add the rest.
        std::vector<std::string> rest;
        std::string known = path;
        int at = tree_.indexOfPath(known);
        // Ends at the root at the latest, which indexOfPath finds for any path without components.
        // For C:\A\B\C with A known, rest holds C and B, and the loop below adds them as B, then
        // C.
        while (at >= tree_.count()) {
            size_t slash = known.rfind('\\');
            if (slash == std::string::npos || slash < 2) return 0;
            rest.push_back(known.substr(slash + 1));
            // The backslash at index 2 belongs to the drive prefix and has to stay.
            known = slash == 2 ? known.substr(0, 3) : known.substr(0, slash);
            at = tree_.indexOfPath(known);
        }
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            if (tree_.level(at) >= kMaxTreeLevel) break;
            at = tree_.insertChild(at, recordNameFromDotted(*it), 0);
            if (at < 0) break;
            tree_.layout();
        }
        // Looked up once more because it also sets lastCluster, which startClusterForListing
        // reads.
        idx = tree_.indexOfPath(path);
        tree_.changed = true;
    }
    // A path not found has the index n, and n % n turns it into 0, the root.
    return tree_.count() ? idx % tree_.count() : 0;
}

int DiskLogger::changeDisk(char letter, std::string& currentPath) {
    letter = upper(letter);
    if (letter < 'A' || letter > 'Z') return -1;
    const int drive = letter - 'A';
    const kvp::DriveInfo info = m_.driveInfo(drive);
    if (info.kind == kvp::DriveKind::None) return -1;
    std::string dir;
    // Cleared first so that an error pending afterwards comes from this call.
    crit_.clear();
    if (m_.getCurrentDir(drive + 1, dir) != 0 || crit_.pending()) return -1;
    // The disk may have been exchanged, so the tree is marked as not loaded and growToPath logs it
    // again even for the same letter.
    if (info.removable) tree_.forget();
    const std::string path = std::string(1, letter) + ":\\" + dir;
    const int i = growToPath(path);
    // The index cannot show a failure, as 0 is also the root; the drive of the loaded tree can.
    if (tree_.drive() != letter) {
        // The disk could not be logged: the tree of the path we had comes back.
        growToPath(currentPath);
        return -1;
    }
    currentPath = path;
    return i;
}

uint16_t DiskLogger::startClusterForListing(const std::string& rawPath) {
    tree_.lastCluster = 0;
    std::string path = normalise(rawPath);
    if (path.size() < 3) return 0;
    int drive = path[0] - 'A';
    if (s_[kHighSpeed] == 0) return 0;
    // The fast way has already been found unusable for this drive, so the tree is not searched.
    if (fast_.drive == drive && fast_.bytesPerCluster == 0) return 0;
    // Called for its side effect: the last path lookup in it leaves the start cluster in
    // lastCluster.
    growToPath(path);
    // Without a start cluster a subdirectory cannot be read the fast way. Marking the drive as off
    // lets later calls return 0 early, until the next set-up.
    if (tree_.lastCluster == 0 && !isRootPath(path)) {
        fast_.drive = drive;
        fast_.bytesPerCluster = 0;
    }
    return tree_.lastCluster;
}

bool DiskLogger::validateOnEntry(ValidateRequest& req) {
    if (!req.currentPath) return false;
    std::string& current = *req.currentPath;
    current = normalise(current);
    int before = tree_.count();
    // Matters only for an irregular tree, where a lookup scans the table from this index on.
    if (req.highlight) tree_.pathHint = *req.highlight;

    bool stale = false, notCurrent = false;
    kvp::FindData fd;
    if (!isRootPath(current)) {
        int rc = m_.findFirst(current, 0x37, fd);
        m_.findClose(fd);
        stale = rc != 0;
    }
    if (!stale) {
        int dirsSeen = 0;
        bool first = true;
        for (size_t i = 0; i < req.files.size() && !grewByRescan && dirsSeen < req.directories; ++i) {
            const ListedName& f = req.files[i];
            bool isDir = (f.attr & kvp::kAttrDirectory) != 0;
            // Directories are considered as long as the loop runs, but files only until two
            // directories have gone by. Dot entries and volume labels are left out.
            bool considered = (isDir || dirsSeen < 2) && f.name[0] != '.' &&
                              !(!isDir && (f.attr & kvp::kAttrLabel));
            if (considered) {
                std::string full = joinPath(current, displayName(f.name));
                // Only the first entry considered is probed on the disk. If it is gone, the whole
                // list is taken as out of date.
                if (first) {
                    first = false;
                    kvp::FindData probe;
                    int rc = m_.findFirst(full, 0x37, probe);
                    m_.findClose(probe);
                    if (rc != 0) {
                        notCurrent = true;
                        break;
                    }
                }
                if (isDir) growToPath(full);
            }
            if (isDir) ++dirsSeen;
        }
    }
    tree_.pathHint = 0;
    if (stale || notCurrent) {
        // A tree of ten records or fewer is rebuilt without asking. A larger one needs a Y, and
        // without the ask hook it is left as it is.
        bool rebuildIt = tree_.count() <= 10;
        if (!rebuildIt && hooks.ask) {
            int key = hooks.ask("", kNotCurrentQuestion, "YN\x1b");
            rebuildIt = upper(char(key & 0xFF)) == 'Y';
        }
        if (rebuildIt && !current.empty()) {
            rebuildDrive(current[0]);
            // The current directory no longer exists, so the drive's root takes its place and the
            // file list has to be read again.
            if (stale) {
                current = current.substr(0, 3);
                (void)m_.changeDir(current);
                if (req.reloadFileList) req.reloadFileList();
            }
        }
    }
    // Reset so that the loop over the files can run at the next call; while it is set, the loop
    // ends at once.
    grewByRescan = false;
    // The index is looked up again because growing or rebuilding the tree moves records.
    int idx = growToPath(current);
    if (req.highlight) *req.highlight = idx;
    return tree_.count() > before;
}

}  // namespace kv
