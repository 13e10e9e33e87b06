/*
 * Saves the directory tree in memory to a file for its drive and loads it back when the disk is
 * logged again. Both directions first ask path where the file belongs, which for a CD-ROM goes
 * through a registry of known discs, and then identity for a text naming the disk. That text is
 * written into the file and compared on loading, so a tree is refused for a different disk. The
 * critical-error state is shared by these steps: it is tested after disk calls and mostly cleared
 * before returning, but store leaves it set when it reports an error.
 */
#include "tree/stored_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_handle.h"
#include "platform/dos_layout.h"
#include "platform/keys.h"
#include "system/dos_file.h"
#include "system/names.h"

namespace kv {

namespace {

constexpr size_t kRecord = kDirRecordSize;
// Byte offsets inside one 16-byte directory record: the flag word takes bytes 13 and 14, the level
// byte is the last.
constexpr size_t kFlagWord = 13, kLevel = 15;

// Low byte first, whatever the byte order of the machine; the file and registry formats depend on
// it.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// "C:\KARNOVA\KVMAP.C" -> "C:\KARNOVA" and "KVMAP.C".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return "";
    // A backslash at index 2 belongs to the root and has to stay: "C:\KVMAP.C" gives "C:\", not
    // "C:", which would mean the drive's current directory.
    return slash <= 2 ? path.substr(0, 3) : path.substr(0, slash);
}
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool listed(const std::string& value, char c) { return value.find(c) != std::string::npos; }

char toLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::string hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int k = 7; k >= 0; --k, v >>= 4) s[size_t(k)] = digits[v & 15];
    return s;
}

}  // namespace

// ---- the stored-tree file ---------------------------------------------------------

std::string encodeTreeFile(const std::string& identity, const DirTree& tree) {
    // A 20-byte identity takes 32 bytes, so the records begin at offset 48. The string starts out
    // all zeros, which supplies the padding that checkTreeFile insists on. The identity length
    // must fit in 16 bits; identity() keeps it within kMaxIdentity.
    const size_t pad = treefile::paddedIdentity(identity.size());
    const size_t n = size_t(tree.count());
    std::string out(treefile::kHeaderSize + pad + n * kRecord, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(p + treefile::kMagic, treefile::kMagicText, treefile::kMagicSize);
    put16(p + treefile::kIdentityLength, uint16_t(identity.size()));
    put16(p + treefile::kReserved, 0);
    put32(p + treefile::kRecordCount, uint32_t(n));
    std::memcpy(p + treefile::kHeaderSize, identity.data(), identity.size());
    uint8_t* r = p + treefile::kHeaderSize + pad;
    for (size_t i = 0; i < n; ++i) tree[int(i)].encode(r + i * kRecord);
    return out;
}

TreeFileCheck checkTreeFile(const uint8_t* data, size_t size, uint64_t fileSize, const std::string& identity,
                            size_t& recordsAt, size_t& records) {
    // Both results stay 0 unless the answer is Usable.
    recordsAt = records = 0;
    if (size < treefile::kHeaderSize || fileSize < size) return TreeFileCheck::Damaged;
    if (std::memcmp(data + treefile::kMagic, treefile::kMagicText, treefile::kMagicSize) != 0)
        return TreeFileCheck::Damaged;
    const size_t idLength = get16(data + treefile::kIdentityLength);
    if (idLength == 0 || idLength > treefile::kMaxIdentity || get16(data + treefile::kReserved) != 0)
        return TreeFileCheck::Damaged;
    const size_t at = treefile::kHeaderSize + treefile::paddedIdentity(idLength);
    const uint64_t n = get32(data + treefile::kRecordCount);
    // The length says whether the file is whole: a file cut short (or with
    // bytes after its records) is not trusted.
    if (n == 0 || size < at || fileSize != at + n * kRecord) return TreeFileCheck::Damaged;
    for (size_t k = treefile::kHeaderSize + idLength; k < at; ++k)
        if (data[k] != 0) return TreeFileCheck::Damaged;
    // Compared after the header has passed, so OtherDisk means a well-formed header with another
    // identity, not garbage.
    if (identity.size() != idLength || std::memcmp(data + treefile::kHeaderSize, identity.data(), idLength) != 0)
        return TreeFileCheck::OtherDisk;
    // The data may stop in the middle of a record; the division drops such a tail.
    const size_t have = std::min<uint64_t>(n, (size - at) / kRecord);
    if (have == 0) return TreeFileCheck::Damaged;
    const uint8_t* root = data + at;
    if (int8_t(root[kLevel]) != 0 || (get16(root + kFlagWord) & kRowMask) != 0) return TreeFileCheck::RootWrong;
    // Preorder with a level byte: every record lies one level below its
    // parent at most, and no deeper than a DOS path goes.
    int previous = 0;
    // Levels 0, 1, 2, 2, 1 pass, while 0, 1, 3 fails because 3 has no parent at level 2. The byte
    // is read as signed, so 0xFF is -1 and is refused, and a second record at level 0 is refused
    // too.
    for (size_t i = 1; i < have; ++i) {
        const int level = int8_t(data[at + i * kRecord + kLevel]);
        if (level < 1 || level > kMaxTreeLevel || level > previous + 1) return TreeFileCheck::Damaged;
        previous = level;
    }
    recordsAt = at;
    records = size_t(n);
    return TreeFileCheck::Usable;
}

// ---- the CD-ROM registry -----------------------------------------------------------

cdkey::Record discIdentity(const RootEntry* entries, int count) {
    // Starts from zeros, so short names and absent entries compare equal from one reading of the
    // disc to the next. The number and digits stay 0 until cdromTreeName registers the disc. The
    // times are recorded, but the match range ends just before them.
    cdkey::Record r{};
    for (int k = 0; k < count && k < 3; ++k) {
        const std::string& name = entries[k].name;
        for (size_t b = 0; b < 3 && b < name.size(); ++b) r[cdkey::kNames + size_t(k) * 3 + b] = uint8_t(name[b]);
        put16(&r[cdkey::kDates + size_t(k) * 2], entries[k].date);
        put16(&r[cdkey::kTimes + size_t(k) * 2], entries[k].time);
    }
    return r;
}

int discNumber(const std::string& key, const cdkey::Record& identity, bool& matched) {
    matched = false;
    // A partial record at the end is not counted: 60 bytes hold 2 records, and an unknown disc
    // with no free slot then gets number 2.
    const size_t c = key.size() / cdkey::kSize;
    int freeSlot = -1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(key.data());
    for (size_t d = 0; d < c; ++d) {
        const uint8_t* rec = p + d * cdkey::kSize;
        // The search goes on after a free slot, since a matching record further on takes
        // precedence; a later free slot replaces an earlier one.
        if (get16(rec + cdkey::kNumber) & cdkey::kFreeSlot) freeSlot = int(d);
        if (std::memcmp(rec + cdkey::kNames, identity.data() + cdkey::kNames, cdkey::kMatchEnd - cdkey::kNames) == 0) {
            matched = true;
            return int(d);
        }
    }
    return freeSlot >= 0 ? freeSlot : int(c);
}

// ---- stored trees -----------------------------------------------------------------

StoredTrees::StoredTrees(kvp::Machine& machine, Services& services, Settings& settings, CriticalState& critical,
                         DirTree& tree)
    : m_(machine), svc_(services), s_(settings), crit_(critical), tree_(tree) {}

// Gives "" for a drive of another kind, and load and store both take that as having no stored
// tree.
std::string StoredTrees::identity(char letter) {
    if (letter < 'A' || letter > 'Z') return "";
    const kvp::DriveInfo info = m_.driveInfo(letter - 'A');
    std::string id;
    if (info.kind == kvp::DriveKind::Host) {
        id = std::string(1, letter) + ": " + info.hostPath;
    } else if (info.kind == kvp::DriveKind::Image) {
        // The serial number a format gave the volume, and its label; a
        // volume without one is known by its image file.
        uint8_t media[0x19] = {};
        std::string label = info.label;
        // Drives are numbered from 1 in this request and from 0 in driveInfo. Request 0x66 returns
        // the volume's media information, with the 32-bit serial number at offset 2.
        if (svc_.genericBlockRequest(letter - 'A' + 1, media, 0x66) == 0 && !crit_.pending())
            id = "serial " + hex8(get32(media + 2)) + " label " + label;
        else
            id = "image " + info.hostPath + " label " + label;
        crit_.clear();
    }
    // An identity that is too long is dropped, not cut, because two disks could share the same
    // shortened text.
    return id.size() <= treefile::kMaxIdentity ? id : "";
}

bool StoredTrees::fixedDrive(char letter) {
    // Below DOS 3.00 the letter alone decides: with two floppies, C and up count as fixed,
    // provided the program's own directory is beyond B as well.
    if (svc_.dosVersion() < 300) {
        const char lastFloppy = char('A' + svc_.floppyCount() - 1);
        return letter > lastFloppy && !homeDir.empty() && homeDir[0] > lastFloppy;
    }
    // Every answer but 1 counts as fixed, including one that is neither yes nor no.
    return svc_.driveIsRemovable(letter) != 1;
}

// In KVMAPCDR an upper-case letter declares the drive a CD-ROM and a lower-case one denies it; the
// system is asked only when neither is listed.
bool StoredTrees::cdromDrive(char letter) {
    const std::string cdr = m_.getEnv("KVMAPCDR");
    if (listed(cdr, letter)) return true;
    return !listed(cdr, toLower(letter)) && svc_.driveIsCdrom(letter) == 1;
}

// The first rule that fits wins: a lower-case letter in KVMAP puts the file on the drive itself,
// an upper-case one in the configuration directory, then comes the CD-ROM registry, and last the
// Store Tree setting for fixed drives. So a listed drive has a stored tree even with the setting
// off.
std::string StoredTrees::path(char letter, bool create) {
    if (letter < 'A' || letter > 'Z') return "";
    const std::string map = m_.getEnv("KVMAP");
    if (listed(map, toLower(letter))) return std::string(1, letter) + ":\\KVMAP.RMV";
    // Without a configuration directory the trees of the table below have
    // no place (a bare name would land in the current directory).
    if (configDir.empty()) return "";
    if (listed(map, letter)) return joinPath(configDir, std::string("KVMAP.") + letter);
    if (cdromDrive(letter)) return cdromTreeName(letter, create);
    if ((s_[kStoreTree] || forcing_) && fixedDrive(letter)) return joinPath(configDir, std::string("KVMAP.") + letter);
    return "";
}

std::string StoredTrees::cdromTreeName(char letter, bool create) {
    // The disc's identity: the first three entries of its root.
    RootEntry entries[3];
    int count = 0;
    kvp::FindData fd;
    // Cleared first so that the pending tests below speak of this disc alone.
    crit_.clear();
    int rc = m_.findFirst(std::string(1, letter) + ":\\*.*", 0x3F, fd);
    while (rc == 0 && count < 3 && !crit_.pending()) {
        entries[count++] = RootEntry{fd.name, fd.date, fd.time};
        // No further entry is fetched once three are held, which spares the disc a needless read.
        if (count < 3) rc = m_.findNext(fd);
    }
    m_.findClose(fd);
    if (count == 0 || crit_.pending()) {
        crit_.clear();
        return "";
    }
    cdkey::Record id = discIdentity(entries, count);
    const std::string keyPath = joinPath(configDir, "KVCDRMAP.KEY");
    // One byte more than the registry can use tells a registry too long to
    // be rewritten whole.
    std::string key;
    rc = readDosFile(m_, keyPath, key, size_t(cdkey::kMostDiscs) * cdkey::kSize + 1);
    // A missing registry is fine and reads as empty, so the first disc gets number 0. Other errors
    // stop here; going on with an empty key would replace a registry that merely could not be
    // read.
    if (crit_.pending() || (rc != 0 && rc != kvp::kErrFileNotFound && rc != kvp::kErrPathNotFound)) {
        crit_.clear();
        return "";
    }
    const bool tooLong = key.size() > size_t(cdkey::kMostDiscs) * cdkey::kSize;
    bool matched = false;
    const int d = discNumber(key.substr(0, std::min(key.size(), size_t(cdkey::kMostDiscs) * cdkey::kSize)), id, matched);
    // A disc the registry does not know has no stored tree yet: loading
    // alone never takes the number of a free slot's old tree.
    if (!matched && !create) return "";
    if (d >= cdkey::kMostDiscs) return "";
    // Always three digits, so disc 7 yields the extension 007 and disc 123 yields 123.
    char digits[4] = {char('0' + d / 100), char('0' + d / 10 % 10), char('0' + d % 10), 0};
    if (!matched) {
        // Only the part that can be used was read, and writing that back would cut off the rest.
        // Known discs still find their trees.
        if (tooLong) return "";
        // Writing the plain number also clears the free-slot bit, so a reused slot counts as
        // taken.
        put16(&id[cdkey::kNumber], uint16_t(d));
        std::memcpy(&id[cdkey::kDigits], digits, 3);
        const size_t at = size_t(d) * cdkey::kSize;
        // A new disc 2 begins at byte 52 and grows the registry to 78 bytes; a reused slot already
        // lies inside and is overwritten in place.
        if (key.size() < at + cdkey::kSize) key.resize(at + cdkey::kSize, '\0');
        std::memcpy(key.data() + at, id.data(), cdkey::kSize);
        // The registry has to be on disk before the name is given out, or a tree would be stored
        // under a number that belongs to no disc.
        if (replaceDosFile(m_, keyPath, key) != 0 || crit_.pending()) {
            crit_.clear();
            return "";
        }
    }
    return joinPath(configDir, std::string("KVCDRMAP.") + digits);
}

bool StoredTrees::holdsTreeOf(const std::string& file, const std::string& id) {
    std::string head;
    if (readDosFile(m_, file, head, treefile::kHeaderSize + treefile::kMaxIdentity) != 0) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(head.data());
    // The length test comes first and covers every byte the comparisons after it read.
    return head.size() >= treefile::kHeaderSize + id.size() &&
           std::memcmp(p, treefile::kMagicText, treefile::kMagicSize) == 0 &&
           get16(p + treefile::kIdentityLength) == id.size() &&
           std::memcmp(p + treefile::kHeaderSize, id.data(), id.size()) == 0;
}

int StoredTrees::store(bool force) {
    // Cleared before anything can fail, so a failed store does not leave the tree marked as
    // changed.
    tree_.changed = false;
    const int n = tree_.count();
    forcing_ = force;
    // A tree of the root alone passes create as false, so it takes no number in the CD-ROM
    // registry. The forcing_ member carries force into path and is reset right after, so later
    // lookups follow the setting again.
    const std::string file = path(tree_.drive(), n > 1);
    forcing_ = false;
    const std::string id = file.empty() ? std::string() : identity(tree_.drive());
    if (file.empty() || id.empty()) {
        crit_.clear();
        return 0;
    }
    uint8_t attr = 0;
    const bool exists = m_.getAttr(file, attr) == 0;
    if (n <= 1) {
        if (exists) (void)m_.removeFile(file);
        crit_.clear();
        return 0;
    }
    // Returned without clearing, so the caller still finds the critical error pending.
    if (crit_.pending()) return crit_.flag;
    // A tree stored before for this disk keeps its note; a new one (or one
    // written over another disk's) is asked for one.
    const bool ours = exists && holdsTreeOf(file, id);
    if (crit_.pending()) return crit_.flag;
    // The old file's identity has to be read before this line, since the replacement carries the
    // new one and would always seem to be ours.
    const int rc = replaceDosFile(m_, file, encodeTreeFile(id, tree_));
    if (crit_.pending()) return crit_.flag;
    if (rc == 0 && !ours) askForNote(file);
    crit_.clear();
    return 0;
}

void StoredTrees::askForNote(const std::string& file) {
    std::string text;
    const bool ask = hooks.askNote && (!hooks.mayAsk || hooks.mayAsk());
    // When no question can be asked the result counts as Esc: the text is empty, and setNote then
    // removes whatever note the file name had.
    const int key = ask ? hooks.askNote(text) : kKeyEsc;
    if (key == kKeyEsc) text.clear();
    else note_ = text;
    // The note of another disk's tree that was written over goes with it.
    if (hooks.setNote) (void)hooks.setNote(directoryOf(file), fileNameOf(file), text);
}

int StoredTrees::load(char letter) {
    note_.clear();
    std::string dir;
    crit_.clear();
    if (letter < 'A' || letter > 'Z') return 1;
    // The directory text itself is not used; the call shows whether the drive can be read at all,
    // which separates -1 from an ordinary missing tree.
    if (m_.getCurrentDir(letter - 'A' + 1, dir) != 0 || crit_.pending()) {
        crit_.clear();
        return -1;
    }
    const std::string file = path(letter, false);
    const std::string id = identity(letter);
    crit_.clear();
    if (file.empty() || id.empty()) return 1;
    kvp::DosHandle h(m_);
    if (h.open(file, kvp::Machine::kRead) != 0) {
        crit_.clear();
        return 1;
    }
    int64_t length = 0, at = 0;
    // Seeking to the end yields the length, and the second seek returns to the start for reading.
    if (h.seek(0, 2, length) != 0 || h.seek(0, 0, at) != 0 || length < 0) {
        crit_.clear();
        return 1;
    }
    // The header, the identity and at most a table's capacity of records.
    const uint64_t most = treefile::kHeaderSize + treefile::kMaxIdentity + uint64_t(tree_.capacity()) * kRecord;
    std::vector<uint8_t> data(size_t(std::min<uint64_t>(uint64_t(length), most)));
    size_t got = 0;
    while (got < data.size()) {
        uint32_t done = 0;
        // Reads at most 1 MiB at a time and adds up short reads. An error or an end of file leaves
        // got below the buffer size, and the steps below work with got.
        const size_t want = std::min<size_t>(data.size() - got, size_t(1) << 20);
        if (h.read(std::span(reinterpret_cast<char*>(data.data() + got), want), done) != 0 || done == 0) break;
        got += done;
    }
    (void)h.close();
    if (crit_.pending()) {
        crit_.clear();
        return 1;
    }
    size_t recordsAt = 0, records = 0;
    if (checkTreeFile(data.data(), got, uint64_t(length), id, recordsAt, records) != TreeFileCheck::Usable) return 1;
    // The smallest of what the file declares, what the table can hold and what was actually read,
    // so decoding never runs past the data or the table.
    const size_t take = std::min({records, size_t(tree_.capacity()), (got - recordsAt) / kRecord});
    if (tree_.decodeTable(data.data() + recordsAt, take * kRecord) <= 0) return 1;
    // The root text of this drive over the stored one; the rest of the
    // name field (the column limit in byte 9) stays as stored.
    DirRecord& root = tree_[0];
    // The drive letter may differ from the one in force when the tree was stored. The zero in byte
    // 3 ends the text.
    root.name[0] = uint8_t(letter);
    root.name[1] = ':';
    root.name[2] = '\\';
    root.name[3] = 0;
    tree_.layout();
    // A tree just read matches its file, so it is not marked for storing again.
    tree_.changed = false;
    if (records > size_t(tree_.capacity()) && tree_.messageBox) tree_.messageBox("", DirTree::kCapacityMessage);
    // While files from several directories are shown, the note is not looked up and stays empty.
    if (!(hooks.globalSelection && hooks.globalSelection()) && hooks.noteOf) {
        // A configuration directory on a floppy is not read for it.
        const bool floppy = !configDir.empty() && svc_.driveIsRemovable(configDir[0]) == 1;
        std::string text;
        if (!floppy && hooks.noteOf(directoryOf(file), fileNameOf(file), text)) note_ = text;
        crit_.clear();
    }
    return 0;
}

}  // namespace kv
