// FAT12/FAT16/FAT32 disk images as drives. The volume is either the whole
// image or the first FAT partition of an MBR partition table. Every change
// is written through to the image before the call returns: the FAT is kept
// in memory for lookups, and each FAT sector that changes is written to all
// FAT copies at the end of the operation that changed it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_map>

#include "platform/dos_layout.h"
#include "platform/fat_image.h"
#include "platform/name_chars.h"

namespace kvp {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
constexpr uint64_t kFloppyLimit = 2949120;  // 2.88 MB

class FileIo : public ImageIo {
public:
    FileIo(int fd, bool writable) : fd_(fd), writable_(writable) {}
    ~FileIo() override { ::close(fd_); }
    int64_t readAt(uint64_t offset, void* buffer, size_t count) override {
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, count - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            if (n == 0) break;
            done += size_t(n);
        }
        return int64_t(done);
    }
    int64_t writeAt(uint64_t offset, const void* buffer, size_t count) override {
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::pwrite(fd_, static_cast<const uint8_t*>(buffer) + done, count - done, off_t(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            if (n == 0) return -EIO;
            done += size_t(n);
        }
        return int64_t(done);
    }
    uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return 0;
        return uint64_t(st.st_size);
    }
    bool writable() override { return writable_; }

private:
    int fd_;
    bool writable_;
};

// The DOS packed date and time of now, in local time.
void nowPacked(uint16_t& time, uint16_t& date) {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) { time = 0; date = (1 << 5) | 1; return; }
    if (year > 2107) { time = (23 << 11) | (59 << 5) | 29; date = uint16_t((127 << 9) | (12 << 5) | 31); return; }
    date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

// "NAME.EXT" -> 11 blank-padded bytes as stored (a first byte E5h is kept
// as 05h). False when it is no valid 8.3 name.
bool toEntryName(const std::string& dotted, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    size_t dot = dotted.find('.');
    std::string base = dotted.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : dotted.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (size_t i = 0; i < base.size(); ++i) {
        uint8_t c = uint8_t(base[i]);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (!validNameChar(c)) return false;
        out[i] = c;
    }
    for (size_t i = 0; i < ext.size(); ++i) {
        uint8_t c = uint8_t(ext[i]);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (!validNameChar(c)) return false;
        out[8 + i] = c;
    }
    if (out[0] == direntry::kDeleted) out[0] = direntry::kStoredE5;
    return true;
}

// The dotted form of a stored 11-byte name.
std::string fromEntryName(const uint8_t* raw) {
    uint8_t n[11];
    std::memcpy(n, raw, 11);
    if (n[0] == direntry::kStoredE5) n[0] = direntry::kDeleted;
    std::string base(reinterpret_cast<const char*>(n), 8), ext(reinterpret_cast<const char*>(n + 8), 3);
    while (!base.empty() && (base.back() == ' ' || base.back() == 0)) base.pop_back();
    while (!ext.empty() && (ext.back() == ' ' || ext.back() == 0)) ext.pop_back();
    for (char& c : base) if (c == 0) c = ' ';
    for (char& c : ext) if (c == 0) c = ' ';
    return ext.empty() ? base : base + "." + ext;
}

uint8_t upperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

bool sameName(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 11; ++i) {
        uint8_t x = upperAscii(a[i]), y = upperAscii(b[i]);
        if (i == 0) { if (x == direntry::kStoredE5) x = direntry::kDeleted; if (y == direntry::kStoredE5) y = direntry::kDeleted; }
        if (x != y) return false;
    }
    return true;
}

// The checksum of a short name that its long-name entries carry.
uint8_t shortNameChecksum(const uint8_t* name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

bool isLongName(const uint8_t* e) { return (e[direntry::kAttr] & 0x3F) == direntry::kAttrLongName; }
bool isLabel(const uint8_t* e) { return !isLongName(e) && (e[direntry::kAttr] & kAttrLabel) != 0; }

// The places of the 13 UTF-16 characters in a long-name entry.
constexpr size_t kLongNameChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t kLongNameLast = 0x40;   // ordinal bit of the last (first stored) piece

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A character a long name may not hold.
bool badLongNameChar(uint32_t c) { return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\"*/:<>?\\|", int(c))); }

// UTF-16 code units of a UTF-8 long name; false when it is no UTF-8, holds a
// character no long name may hold, ends in a dot or blank, or is too long.
bool utf16OfName(const std::string& name, std::vector<uint16_t>& out) {
    out.clear();
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return false;
    for (size_t i = 0; i < name.size();) {
        uint8_t b = uint8_t(name[i]);
        uint32_t c;
        size_t n;
        if (b < 0x80) { c = b; n = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
        else return false;
        if (i + n > name.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            uint8_t x = uint8_t(name[i + k]);
            if ((x & 0xC0) != 0x80) return false;
            c = (c << 6) | (x & 0x3F);
        }
        static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) || badLongNameChar(c)) return false;
        if (c >= 0x10000) {
            out.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(uint16_t(c));
        }
        i += n;
    }
    return out.size() <= 255;
}

// The long-name entries of name for the short name name11, in the order
// they are stored (the last piece first).
std::vector<std::array<uint8_t, direntry::kSize>> longNameEntries(const std::vector<uint16_t>& name,
                                                                   const uint8_t* name11) {
    const uint8_t sum = shortNameChecksum(name11);
    const size_t pieces = (name.size() + 12) / 13;
    std::vector<std::array<uint8_t, direntry::kSize>> out(pieces);
    for (size_t p = 0; p < pieces; ++p) {
        auto& e = out[pieces - 1 - p];
        e.fill(0);
        e[0] = uint8_t((p + 1) | (p + 1 == pieces ? kLongNameLast : 0));
        e[direntry::kAttr] = direntry::kAttrLongName;
        e[direntry::kCreateTenth] = sum;
        for (size_t k = 0; k < 13; ++k) {
            const size_t at = p * 13 + k;
            uint16_t c = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            put16(&e[kLongNameChars[k]], c);
        }
    }
    return out;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size() && !path.empty()) {
        size_t bs = path.find('\\', start);
        if (bs == std::string::npos) bs = path.size();
        parts.push_back(path.substr(start, bs - start));
        start = bs + 1;
    }
    return parts;
}

int readError(int64_t r) { (void)r; return critical(kCritReadFault); }
int writeError(int64_t r) {
    if (r == -EROFS || r == -EACCES || r == -EPERM || r == -EBADF) return critical(kCritWriteProtect);
    return critical(kCritWriteFault);
}

// ---------------------------------------------------------------------------
// The volume: geometry, FAT, clusters and directories.

struct Geometry {
    uint64_t base = 0;          // byte offset of the volume in the image
    uint32_t bps = 0, spc = 0, reserved = 0, nfats = 0, rootEntries = 0;
    uint32_t totalSectors = 0, fatSectors = 0;
    uint32_t rootSector = 0, rootSectors = 0, dataSector = 0, clusters = 0;
    int type = 0;               // 12, 16 or 32
    uint32_t rootCluster = 0, fsInfoSector = 0, backupBoot = 0;
    size_t extOffset = 0;       // offset of the extended boot record
    uint32_t fileSectors = 0;   // sectors of the volume that the image file holds
};

// Reads and checks a boot record. The whole system area (boot record, FATs,
// fixed root) must lie inside the image file, and only the clusters that the
// file holds are used: an image cut short is never read or written past its
// end.
bool parseBoot(const uint8_t* s, uint64_t base, uint64_t imageSize, Geometry& g) {
    g = Geometry{};
    g.base = base;
    if (s[boot::kJump] != 0xEB && s[boot::kJump] != 0xE9) return false;
    g.bps = get16(s + boot::kBytesPerSector);
    g.spc = s[boot::kSectorsPerCluster];
    g.reserved = get16(s + boot::kReservedSectors);
    g.nfats = s[boot::kFatCount];
    g.rootEntries = get16(s + boot::kRootEntries);
    uint32_t total16 = get16(s + boot::kTotalSectors16), fat16 = get16(s + boot::kSectorsPerFat16);
    g.totalSectors = total16 ? total16 : get32(s + boot::kTotalSectors32);
    if (g.bps != 512 && g.bps != 1024 && g.bps != 2048 && g.bps != 4096) return false;
    if (g.spc == 0 || (g.spc & (g.spc - 1)) != 0) return false;
    if (g.reserved == 0 || g.nfats == 0 || g.nfats > 4 || g.totalSectors == 0) return false;
    bool fat32 = fat16 == 0;
    g.fatSectors = fat32 ? get32(s + boot::kSectorsPerFat32) : fat16;
    if (g.fatSectors == 0) return false;
    if (fat32 && g.rootEntries != 0) return false;
    g.rootSectors = uint32_t((g.rootEntries * direntry::kSize + g.bps - 1) / g.bps);
    g.rootSector = g.reserved + g.nfats * g.fatSectors;
    g.dataSector = g.rootSector + g.rootSectors;
    if (uint64_t(g.reserved) + uint64_t(g.nfats) * g.fatSectors + g.rootSectors >= g.totalSectors) return false;
    g.clusters = (g.totalSectors - g.dataSector) / g.spc;
    if (g.clusters == 0) return false;
    if (fat32) {
        g.type = 32;
        g.rootCluster = get32(s + boot::kRootCluster);
        g.fsInfoSector = get16(s + boot::kFsInfoSector);
        g.backupBoot = get16(s + boot::kBackupBoot);
        g.extOffset = boot::kExtended32;
    } else {
        g.type = g.clusters < fat::kMinClusters16 ? 12 : 16;
        if (g.rootEntries == 0) return false;
        g.extOffset = boot::kExtended16;
    }
    // The FAT must hold an entry for every cluster; a shorter FAT limits them.
    uint64_t fatEntries = uint64_t(g.fatSectors) * g.bps * 8 / uint64_t(g.type == 32 ? 32 : g.type);
    if (fatEntries < 3) return false;
    if (uint64_t(g.clusters) + 2 > fatEntries) g.clusters = uint32_t(fatEntries - 2);
    uint32_t maxClusters = (g.type == 12 ? fat::kHighestCluster12 : g.type == 16 ? fat::kHighestCluster16 : fat::kHighestCluster32) - 1;
    g.clusters = std::min(g.clusters, maxClusters);
    if (imageSize <= base) return false;
    uint64_t inFile = (imageSize - base) / g.bps;
    if (inFile < g.dataSector) return false;
    g.fileSectors = uint32_t(std::min<uint64_t>(inFile, g.totalSectors));
    g.clusters = uint32_t(std::min<uint64_t>(g.clusters, (inFile - g.dataSector) / g.spc));
    if (g.clusters == 0) return false;
    if (fat32 && (g.rootCluster < 2 || g.rootCluster > g.clusters + 1)) return false;
    return true;
}

struct Slot {
    uint8_t e[direntry::kSize];
    uint64_t off;
};

// The long name stored before the short entry at index (UTF-8), "" when
// there is none or it is damaged (a piece missing, out of order, of another
// short name, or a character no host name may hold).
std::string longNameBefore(const std::vector<Slot>& slots, size_t index) {
    const uint8_t sum = shortNameChecksum(slots[index].e);
    std::vector<uint16_t> units;
    bool last = false;
    for (size_t i = index, seq = 1; i-- > 0 && !last; ++seq) {
        const uint8_t* e = slots[i].e;
        if (e[0] == direntry::kDeleted || e[0] == 0 || !isLongName(e) || e[direntry::kCreateTenth] != sum) return {};
        if ((e[0] & 0x1F) != seq || seq > 20) return {};
        last = (e[0] & kLongNameLast) != 0;
        bool ended = false;
        for (size_t k : kLongNameChars) {
            uint16_t c = get16(e + k);
            if (ended) continue;
            if (c == 0) ended = true;
            else units.push_back(c);
        }
        if (ended && !last) return {};
    }
    if (!last || units.empty()) return {};
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            return {};
        }
        if (c == 0 || c == '/') return {};
        appendUtf8(out, c);
    }
    if (out == "." || out == "..") return {};
    return out;
}

struct Node;

class Volume {
public:
    Volume(std::unique_ptr<ImageIo> io, const Geometry& g, bool readOnly) : io_(std::move(io)), g_(g), readOnly_(readOnly) {}

    int load();
    const Geometry& geo() const { return g_; }
    bool readOnly() const { return readOnly_; }
    ImageIo& io() { return *io_; }
    uint32_t clusterBytes() const { return g_.spc * g_.bps; }
    uint32_t maxCluster() const { return g_.clusters + 1; }
    uint32_t freeClusters() const { return free_; }

    // Raw access, relative to the volume.
    int readBytes(uint64_t off, void* buf, size_t n);
    int writeBytes(uint64_t off, const void* buf, size_t n);
    int zeroBytes(uint64_t off, uint64_t n);
    uint64_t clusterOffset(uint32_t c) const {
        return g_.base + (uint64_t(g_.dataSector) + uint64_t(c - 2) * g_.spc) * g_.bps;
    }

    // FAT.
    uint32_t fatGet(uint32_t c) const;
    void fatSet(uint32_t c, uint32_t v);
    bool isEnd(uint32_t v) const {
        return v >= (g_.type == 12 ? fat::kEndOfChain12 : g_.type == 16 ? fat::kEndOfChain16 : fat::kEndOfChain32);
    }
    uint32_t endMark() const { return g_.type == 12 ? 0xFFFu : g_.type == 16 ? 0xFFFFu : 0x0FFFFFFFu; }
    bool validCluster(uint32_t c) const { return c >= 2 && c <= maxCluster(); }
    // The clusters of a chain; a loop, a free or an out-of-range link, a
    // first cluster that another cluster links to and a cluster that two
    // clusters link to (chains that cross) are errors.
    int chain(uint32_t first, std::vector<uint32_t>& out) const;
    // Frees a chain as far as it is its own (never loops, never frees what
    // another chain links to, leaves bad and reserved marks).
    void freeChain(uint32_t first);
    // One free cluster, marked as the end of a chain; false when the disk is
    // full. A free cluster that a damaged chain still links to is not used.
    bool allocate(uint32_t& c);
    // Writes the changed FAT sectors to every FAT copy (and FSInfo).
    int flush();

    // Directories: dir 0 is the root.
    int readDir(uint32_t dir, std::vector<Slot>& slots);
    // The offset of a free slot of dir, growing it by a zeroed cluster when
    // it is full.
    int freeSlot(uint32_t dir, const std::vector<Slot>& slots, uint64_t& off);
    int writeEntry(uint64_t off, const uint8_t* e) { return writeBytes(off, e, direntry::kSize); }
    // Marks an entry deleted together with the long-name entries before it.
    int deleteEntry(const std::vector<Slot>& slots, size_t index);
    uint32_t entryCluster(const uint8_t* e) const {
        uint32_t c = get16(e + direntry::kCluster);
        if (g_.type == 32) c |= uint32_t(get16(e + direntry::kClusterHi)) << 16;
        return c;
    }
    void setEntryCluster(uint8_t* e, uint32_t c) const {
        put16(e + direntry::kCluster, uint16_t(c));
        put16(e + direntry::kClusterHi, g_.type == 32 ? uint16_t(c >> 16) : 0);
    }

    int readBoot(uint8_t* sector);   // bps bytes
    int writeBoot(const uint8_t* sector);
    // Writes made so far (anything learnt from the disk before the last
    // one may be out of date).
    uint64_t writes() const { return writes_; }

    std::vector<std::weak_ptr<Node>> nodes;

private:
    // Counts a link to a cluster (delta 1) or drops it (-1).
    void link(uint32_t to, int delta);

    std::unique_ptr<ImageIo> io_;
    Geometry g_;
    bool readOnly_;
    std::vector<uint8_t> fat_;
    // How many clusters link to each cluster (saturating: 255 stays).
    std::vector<uint8_t> refs_;
    std::set<uint32_t> dirtyFat_;   // FAT sector numbers
    uint32_t free_ = 0, hint_ = 2;
    bool freeChanged_ = false;
    bool fsInfoOk_ = false;
    uint64_t writes_ = 0;
};

int Volume::readBytes(uint64_t off, void* buf, size_t n) {
    int64_t r = io_->readAt(off, buf, n);
    if (r < 0) return readError(r);
    if (size_t(r) < n) std::memset(static_cast<uint8_t*>(buf) + r, 0, n - size_t(r));  // past the file's end
    return 0;
}

int Volume::writeBytes(uint64_t off, const void* buf, size_t n) {
    if (readOnly_) return critical(kCritWriteProtect);
    ++writes_;
    int64_t r = io_->writeAt(off, buf, n);
    if (r < 0) return writeError(r);
    return 0;
}

int Volume::zeroBytes(uint64_t off, uint64_t n) {
    static const uint8_t zeros[16384] = {};
    while (n > 0) {
        size_t k = size_t(std::min<uint64_t>(n, sizeof zeros));
        if (int r = writeBytes(off, zeros, k)) return r;
        off += k;
        n -= k;
    }
    return 0;
}

int Volume::load() {
    fat_.assign(size_t(g_.fatSectors) * g_.bps, 0);
    if (int r = readBytes(g_.base + uint64_t(g_.reserved) * g_.bps, fat_.data(), fat_.size())) return r;
    free_ = 0;
    refs_.assign(size_t(maxCluster()) + 1, 0);
    for (uint32_t c = 2; c <= maxCluster(); ++c) {
        uint32_t v = fatGet(c);
        if (v == 0) ++free_;
        link(v, 1);
    }
    if (g_.type == 32 && g_.fsInfoSector > 0 && g_.fsInfoSector < g_.reserved) {
        std::vector<uint8_t> s(g_.bps);
        if (readBytes(g_.base + uint64_t(g_.fsInfoSector) * g_.bps, s.data(), s.size()) == 0)
            fsInfoOk_ = get32(&s[boot::kFsInfoLead]) == boot::kFsInfoLeadValue && get32(&s[boot::kFsInfoMiddle]) == boot::kFsInfoMiddleValue;
    }
    return 0;
}

void Volume::link(uint32_t to, int delta) {
    if (!validCluster(to) || refs_[to] == 255 || (delta < 0 && refs_[to] == 0)) return;
    refs_[to] = uint8_t(refs_[to] + delta);
}

uint32_t Volume::fatGet(uint32_t c) const {
    switch (g_.type) {
    case 12: {
        size_t off = size_t(c) * 3 / 2;
        uint32_t v = fat_[off] | (uint32_t(fat_[off + 1]) << 8);
        return (c & 1) ? v >> 4 : v & 0xFFF;
    }
    case 16: return get16(&fat_[size_t(c) * 2]);
    default: return get32(&fat_[size_t(c) * 4]) & 0x0FFFFFFF;
    }
}

void Volume::fatSet(uint32_t c, uint32_t v) {
    uint32_t old = fatGet(c);
    if ((old == 0) != (v == 0)) {
        free_ += v == 0 ? 1 : uint32_t(-1);
        freeChanged_ = true;
    }
    link(old, -1);
    link(v, 1);
    size_t off, len;
    switch (g_.type) {
    case 12: {
        off = size_t(c) * 3 / 2;
        len = 2;
        uint16_t w = uint16_t(fat_[off] | (fat_[off + 1] << 8));
        if (c & 1) w = uint16_t((w & 0x000F) | ((v & 0xFFF) << 4));
        else w = uint16_t((w & 0xF000) | (v & 0xFFF));
        put16(&fat_[off], w);
        break;
    }
    case 16: off = size_t(c) * 2; len = 2; put16(&fat_[off], uint16_t(v)); break;
    default:
        off = size_t(c) * 4;
        len = 4;
        put32(&fat_[off], (get32(&fat_[off]) & 0xF0000000) | (v & 0x0FFFFFFF));
        break;
    }
    dirtyFat_.insert(uint32_t(off / g_.bps));
    dirtyFat_.insert(uint32_t((off + len - 1) / g_.bps));
}

int Volume::chain(uint32_t first, std::vector<uint32_t>& out) const {
    out.clear();
    if (first == 0) return 0;
    uint32_t c = first;
    for (;;) {
        if (!validCluster(c) || out.size() >= g_.clusters) return critical(kCritSectorNotFound);
        if (refs_[c] != (c == first ? 0 : 1)) return critical(kCritSectorNotFound);
        out.push_back(c);
        uint32_t v = fatGet(c);
        if (isEnd(v)) return 0;
        c = v;
    }
}

void Volume::freeChain(uint32_t first) {
    if (!validCluster(first) || refs_[first] != 0) return;   // inside another chain (or a loop)
    uint32_t c = first;
    for (uint32_t steps = 0; steps < g_.clusters; ++steps) {
        uint32_t v = fatGet(c);
        if (!isEnd(v) && !validCluster(v)) break;   // free, bad or reserved: left as it is
        fatSet(c, 0);
        // The rest is shared when another cluster still links to it.
        if (isEnd(v) || refs_[v] != 0) break;
        c = v;
    }
}

bool Volume::allocate(uint32_t& c) {
    if (free_ == 0) return false;
    if (!validCluster(hint_)) hint_ = 2;
    uint32_t start = hint_;
    uint32_t x = start;
    do {
        if (fatGet(x) == 0 && refs_[x] == 0) {
            fatSet(x, endMark());
            c = x;
            hint_ = x + 1;
            return true;
        }
        x = x >= maxCluster() ? 2 : x + 1;
    } while (x != start);
    free_ = 0;
    return false;
}

int Volume::flush() {
    int result = 0;
    for (uint32_t s : dirtyFat_) {
        for (uint32_t i = 0; i < g_.nfats; ++i) {
            uint64_t off = g_.base + (uint64_t(g_.reserved) + uint64_t(i) * g_.fatSectors + s) * g_.bps;
            if (int r = writeBytes(off, &fat_[size_t(s) * g_.bps], g_.bps)) result = result ? result : r;
        }
    }
    dirtyFat_.clear();
    if (freeChanged_ && fsInfoOk_ && result == 0) {
        std::vector<uint8_t> s(g_.bps);
        uint64_t off = g_.base + uint64_t(g_.fsInfoSector) * g_.bps;
        if (readBytes(off, s.data(), s.size()) == 0) {
            put32(&s[boot::kFsInfoFree], free_);
            put32(&s[boot::kFsInfoNextFree], validCluster(hint_) ? hint_ : 0xFFFFFFFF);
            result = writeBytes(off, s.data(), s.size());
        }
    }
    freeChanged_ = false;
    return result;
}

int Volume::readDir(uint32_t dir, std::vector<Slot>& slots) {
    slots.clear();
    if (dir == 0 && g_.type != 32) {
        std::vector<uint8_t> buf(size_t(g_.rootSectors) * g_.bps);
        uint64_t base = g_.base + uint64_t(g_.rootSector) * g_.bps;
        if (int r = readBytes(base, buf.data(), buf.size())) return r;
        size_t n = std::min<size_t>(g_.rootEntries, buf.size() / direntry::kSize);
        slots.resize(n);
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(slots[i].e, &buf[i * direntry::kSize], direntry::kSize);
            slots[i].off = base + i * direntry::kSize;
        }
        return 0;
    }
    std::vector<uint32_t> clusters;
    if (int r = chain(dir == 0 ? g_.rootCluster : dir, clusters)) return r;
    // A directory is never larger than 65536 entries.
    if (uint64_t(clusters.size()) * clusterBytes() > 65536ull * direntry::kSize) return critical(kCritSectorNotFound);
    std::vector<uint8_t> buf(clusterBytes());
    for (uint32_t c : clusters) {
        uint64_t base = clusterOffset(c);
        if (int r = readBytes(base, buf.data(), buf.size())) return r;
        for (size_t i = 0; i < buf.size() / direntry::kSize; ++i) {
            Slot s;
            std::memcpy(s.e, &buf[i * direntry::kSize], direntry::kSize);
            s.off = base + i * direntry::kSize;
            slots.push_back(s);
        }
    }
    return 0;
}

int Volume::freeSlot(uint32_t dir, const std::vector<Slot>& slots, uint64_t& off) {
    for (const Slot& s : slots) {
        if (s.e[0] == 0 || s.e[0] == direntry::kDeleted) { off = s.off; return 0; }
    }
    if (dir == 0 && g_.type != 32) return kErrAccessDenied;   // the fixed root is full
    if (uint64_t(slots.size()) + clusterBytes() / direntry::kSize > 65536) return kErrAccessDenied;
    std::vector<uint32_t> clusters;
    if (int r = chain(dir == 0 ? g_.rootCluster : dir, clusters)) return r;
    if (clusters.empty()) return kErrAccessDenied;
    uint32_t c;
    if (!allocate(c)) return kErrAccessDenied;
    if (int r = zeroBytes(clusterOffset(c), clusterBytes())) {
        fatSet(c, 0);
        return r;
    }
    fatSet(clusters.back(), c);
    off = clusterOffset(c);
    return 0;
}

int Volume::deleteEntry(const std::vector<Slot>& slots, size_t index) {
    uint8_t mark = direntry::kDeleted;
    if (int r = writeBytes(slots[index].off, &mark, 1)) return r;
    uint8_t sum = shortNameChecksum(slots[index].e);
    for (size_t i = index; i-- > 0;) {
        const uint8_t* e = slots[i].e;
        if (e[0] == direntry::kDeleted || e[0] == 0 || !isLongName(e) || e[direntry::kCreateTenth] != sum) break;
        if (int r = writeBytes(slots[i].off, &mark, 1)) return r;
        if (e[0] & 0x40) break;   // the first long-name entry of the name
    }
    return 0;
}

int Volume::readBoot(uint8_t* sector) { return readBytes(g_.base, sector, g_.bps); }

int Volume::writeBoot(const uint8_t* sector) {
    if (int r = writeBytes(g_.base, sector, g_.bps)) return r;
    if (g_.type == 32 && g_.backupBoot > 0 && g_.backupBoot < g_.reserved)
        return writeBytes(g_.base + uint64_t(g_.backupBoot) * g_.bps, sector, g_.bps);
    return 0;
}

// ---------------------------------------------------------------------------
// Open files. All handles of one directory entry share one node, so that
// sizes and cluster chains stay the same for all of them.

struct Node {
    uint64_t entryOff = 0;
    uint8_t entry[direntry::kSize] = {};
    uint32_t size = 0;
    std::vector<uint32_t> chain;
    bool chainLoaded = false;
    bool timeSet = false;
    // A scratch file's node: no directory entry holds it and its clusters
    // are marked in the FAT in memory only, until it is committed.
    bool detached = false;
};

std::shared_ptr<Node> findNode(Volume& v, uint64_t off) {
    for (auto it = v.nodes.begin(); it != v.nodes.end();) {
        if (auto n = it->lock()) {
            if (n->entryOff == off) return n;
            ++it;
        } else {
            it = v.nodes.erase(it);
        }
    }
    return nullptr;
}

class FatFile : public DriveFile {
public:
    FatFile(std::shared_ptr<Volume> v, std::shared_ptr<Node> n, int mode) : v_(std::move(v)), n_(std::move(n)), mode_(mode) {}

    int read(void* buffer, uint32_t count, uint32_t& done) override;
    int write(const void* buffer, uint32_t count, uint32_t& done) override;
    int seek(int64_t offset, int whence, int64_t& position) override;
    int setLength(int64_t length) override;
    int getTime(uint16_t& time, uint16_t& date) override {
        time = get16(n_->entry + direntry::kTime);
        date = get16(n_->entry + direntry::kDate);
        return 0;
    }
    int setTime(uint16_t time, uint16_t date) override;
    int close() override { return 0; }

private:
    int loadChain();
    // loadChain for a change: a chain shorter than the size is damage that
    // a write would only spread (it would fill the disk to reach the size).
    int loadChainToChange();
    // Makes the chain hold at least `clusters` clusters (as many as fit).
    void grow(size_t clusters);
    // Frees the clusters beyond what `size` needs.
    void trim(uint64_t size);
    int writeEntry(bool touch);
    // After a change: the FAT and the entry written, or for a scratch file
    // only its entry in memory brought up to date.
    int settle(bool touch) {
        if (!n_->detached) {
            int r1 = v_->flush();
            int r2 = writeEntry(touch);
            return r1 ? r1 : r2;
        }
        put32(n_->entry + direntry::kFileSize, n_->size);
        if (touch) n_->entry[direntry::kAttr] |= kAttrArchive;
        return 0;
    }

    std::shared_ptr<Volume> v_;
    std::shared_ptr<Node> n_;
    int mode_;
    uint64_t pos_ = 0;
};

int FatFile::loadChain() {
    if (n_->chainLoaded) return 0;
    if (int r = v_->chain(v_->entryCluster(n_->entry), n_->chain)) return r;
    n_->chainLoaded = true;
    return 0;
}

int FatFile::loadChainToChange() {
    if (int r = loadChain()) return r;
    if (uint64_t(n_->chain.size()) * v_->clusterBytes() < n_->size) return critical(kCritSectorNotFound);
    return 0;
}

void FatFile::grow(size_t clusters) {
    while (n_->chain.size() < clusters) {
        uint32_t c;
        if (!v_->allocate(c)) return;
        if (n_->chain.empty()) v_->setEntryCluster(n_->entry, c);
        else v_->fatSet(n_->chain.back(), c);
        n_->chain.push_back(c);
    }
}

void FatFile::trim(uint64_t size) {
    uint64_t cb = v_->clusterBytes();
    size_t keep = size_t((size + cb - 1) / cb);
    if (n_->chain.size() <= keep) return;
    for (size_t i = keep; i < n_->chain.size(); ++i) v_->fatSet(n_->chain[i], 0);
    n_->chain.resize(keep);
    if (keep == 0) v_->setEntryCluster(n_->entry, 0);
    else v_->fatSet(n_->chain.back(), v_->endMark());
}

int FatFile::writeEntry(bool touch) {
    put32(n_->entry + direntry::kFileSize, n_->size);
    if (touch) {
        n_->entry[direntry::kAttr] |= kAttrArchive;
        if (!n_->timeSet) {
            uint16_t t, d;
            nowPacked(t, d);
            put16(n_->entry + direntry::kTime, t);
            put16(n_->entry + direntry::kDate, d);
            put16(n_->entry + direntry::kAccessDate, d);
        }
    }
    return v_->writeEntry(n_->entryOff, n_->entry);
}

int FatFile::read(void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if ((mode_ & 3) == Machine::kWrite) return kErrAccessDenied;
    if (pos_ >= n_->size || count == 0) return 0;
    if (int r = loadChain()) return r;
    uint64_t n = std::min<uint64_t>(count, n_->size - pos_);
    uint64_t cb = v_->clusterBytes();
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < n) {
        size_t ci = size_t(pos_ / cb);
        if (ci >= n_->chain.size()) return critical(kCritSectorNotFound);   // chain shorter than the size
        uint64_t within = pos_ % cb;
        uint32_t first = n_->chain[ci];
        uint64_t k = std::min<uint64_t>(cb - within, n - done);
        // Clusters that follow each other on the disk are read in one go.
        while (done + k < n && ci + 1 < n_->chain.size() && n_->chain[ci + 1] == n_->chain[ci] + 1 && k < (1u << 20)) {
            ++ci;
            k += std::min<uint64_t>(cb, n - done - k);
        }
        if (int r = v_->readBytes(v_->clusterOffset(first) + within, out + done, size_t(k))) return r;
        done += uint32_t(k);
        pos_ += k;
    }
    return 0;
}

int FatFile::write(const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    if ((mode_ & 3) == Machine::kRead) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    if (count == 0) return 0;
    if (int r = loadChainToChange()) return r;
    if (pos_ >= kMaxFileSize) return 0;
    uint64_t end = std::min<uint64_t>(pos_ + count, kMaxFileSize);
    uint64_t cb = v_->clusterBytes();
    grow(size_t((end + cb - 1) / cb));
    uint64_t capacity = uint64_t(n_->chain.size()) * cb;
    end = std::min(end, capacity);
    int result = 0;
    if (end > pos_) {
        // Bytes between the old end and the write position read as zeros.
        for (uint64_t p = n_->size; p < pos_ && result == 0;) {
            uint64_t k = std::min(cb - p % cb, pos_ - p);
            result = v_->zeroBytes(v_->clusterOffset(n_->chain[size_t(p / cb)]) + p % cb, k);
            p += k;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        while (result == 0 && pos_ < end) {
            uint64_t k = std::min(cb - pos_ % cb, end - pos_);
            result = v_->writeBytes(v_->clusterOffset(n_->chain[size_t(pos_ / cb)]) + pos_ % cb, in + done, size_t(k));
            if (result) break;
            done += uint32_t(k);
            pos_ += k;
        }
        if (pos_ > n_->size && done > 0) n_->size = uint32_t(pos_);
    }
    trim(n_->size);
    int r2 = settle(done > 0);
    return result ? result : r2;
}

int FatFile::seek(int64_t offset, int whence, int64_t& position) {
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(pos_) : whence == 2 ? int64_t(n_->size) : -1;
    if (base < 0) return kErrInvalidFunction;
    int64_t p = base + offset;
    if (p < 0) return kErrInvalidFunction;
    pos_ = uint64_t(p);
    position = p;
    return 0;
}

int FatFile::setLength(int64_t length) {
    if ((mode_ & 3) == Machine::kRead) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    if (length < 0 || uint64_t(length) > kMaxFileSize) return kErrAccessDenied;
    if (int r = loadChainToChange()) return r;
    uint64_t len = uint64_t(length);
    uint64_t cb = v_->clusterBytes();
    int result = 0;
    if (len > n_->size) {
        size_t need = size_t((len + cb - 1) / cb);
        grow(need);
        if (n_->chain.size() < need) {
            trim(n_->size);
            v_->flush();
            return kErrAccessDenied;   // no room for the new length
        }
        for (uint64_t p = n_->size; p < len && result == 0;) {
            uint64_t k = std::min(cb - p % cb, len - p);
            result = v_->zeroBytes(v_->clusterOffset(n_->chain[size_t(p / cb)]) + p % cb, k);
            p += k;
        }
    }
    bool changed = len != n_->size;
    n_->size = uint32_t(len);
    trim(n_->size);
    int r2 = settle(changed);
    return result ? result : r2;
}

int FatFile::setTime(uint16_t time, uint16_t date) {
    if (v_->readOnly()) return critical(kCritWriteProtect);
    put16(n_->entry + direntry::kTime, time);
    put16(n_->entry + direntry::kDate, date);
    n_->timeSet = true;
    if (n_->detached) return 0;
    return v_->writeEntry(n_->entryOff, n_->entry);
}

// ---------------------------------------------------------------------------
// The drive.

class ImageDrive : public Drive {
public:
    ImageDrive(std::shared_ptr<Volume> v, std::string hostPath, const DriveOptions& o, bool removable)
        : v_(std::move(v)), hostPath_(std::move(hostPath)), options_(o), removable_(removable) {}

    DriveInfo info() override {
        DriveInfo i;
        i.kind = DriveKind::Image;
        i.removable = removable_;
        i.remote = options_.remote;
        i.cdrom = options_.cdrom;
        i.readOnly = v_->readOnly();
        i.ready = true;
        i.hostPath = hostPath_;
        i.label = label();
        return i;
    }
    int list(const std::string& dir, std::vector<DirEntry>& out) override;
    int stat(const std::string& path, DirEntry& out) override;
    int open(const std::string& path, int mode, std::unique_ptr<DriveFile>& file) override;
    int create(const std::string& path, uint8_t attr, bool mustBeNew, std::unique_ptr<DriveFile>& file) override;
    int makeDir(const std::string& path) override;
    int removeDir(const std::string& path) override;
    int removeFile(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int setAttr(const std::string& path, uint8_t attr) override;
    int freeSpace(DiskFree& out) override;
    int absRead(uint32_t sector, uint16_t count, uint8_t* buffer) override;
    std::string label() override;
    int setLabel(const std::string& label11) override;
    int genericIoctl(int minor, uint8_t* block) override;
    std::string hostPath(const std::string&) override { return {}; }
    bool pathOfHost(const std::string&, std::string&) override { return false; }
    int createScratch(const std::string& path, uint8_t attr, std::unique_ptr<ScratchFile>& out) override;
    int renameFile(const std::string& from, const std::string& to, const std::string& longName, bool replace) override;
    int entryOfName(const std::string& dir, const std::string& name, std::string& dosName) override;

private:
    friend class FatScratch;
    // The index of the short entry of dir's slots whose long name (or, when
    // it has none, dotted 8.3 name) is name, ignoring the case of ASCII
    // letters; -1 when none is.
    int indexOfName(const std::vector<Slot>& slots, const std::string& name) const;
    // Offsets of count free slots of dir that follow each other, the
    // directory grown by zeroed clusters where it must be.
    int freeRun(uint32_t dir, std::vector<Slot>& slots, size_t count, std::vector<uint64_t>& offs);

    // Where a path's entry is (or would be).
    struct Place {
        uint32_t dir = 0;            // the parent directory (0 = root)
        std::vector<Slot> slots;     // its slots
        int index = -1;              // the entry, -1 when missing
        uint8_t name[11] = {};       // the last component, stored form
        bool root = false;           // the path is the root itself
    };
    // Writes the short entry e (its name already p.name) as a new entry of
    // p's directory, after the long-name entries of longName when that is
    // another name than the short one and a long name can hold it. A long
    // name that another entry has is never taken (kErrAccessDenied).
    int placeNew(Place& p, const uint8_t* e, const std::string& longName);
    // A rename's source (an entry, not the root) and destination (not the root).
    int locateRename(const std::string& from, const std::string& to, Place& a, Place& b);
    // Resolves the directories of a path. kErrPathNotFound for a missing or
    // non-directory component; a directory without a valid cluster or one
    // that is already on the path (a cycle) is damage: critical(kCritSectorNotFound).
    int walkDir(const std::vector<std::string>& parts, size_t count, uint32_t& dir);
    // Checks that cluster c holds a directory below parent: its first entries
    // are "." (c) and ".." (parent). Removing or moving a directory whose
    // entry points elsewhere would free or rewrite another one.
    int checkDir(uint32_t c, uint32_t parent, std::vector<Slot>& slots);
    // badName: the result for an invalid last component.
    int locate(const std::string& path, Place& p, int badName);
    int find(uint32_t dir, const uint8_t* name, std::vector<Slot>& slots, int& index);
    int addEntry(uint32_t dir, std::vector<Slot>& slots, const uint8_t* e, uint64_t& off);
    bool isOpen(uint64_t off) { return findNode(*v_, off) != nullptr; }
    int done(int result) {
        int r = v_->flush();
        return result ? result : r;
    }
    DirEntry toDirEntry(const uint8_t* e) const {
        DirEntry d;
        std::string n = fromEntryName(e);
        std::snprintf(d.name, sizeof d.name, "%s", n.c_str());
        d.attr = e[direntry::kAttr];
        d.time = get16(e + direntry::kTime);
        d.date = get16(e + direntry::kDate);
        d.size = (e[direntry::kAttr] & (kAttrDirectory | kAttrLabel)) ? 0 : get32(e + direntry::kFileSize);
        d.cluster = v_->entryCluster(e);
        d.hostName = d.name;
        return d;
    }
    void newEntry(uint8_t* e, const uint8_t* name, uint8_t attr, uint32_t cluster) const {
        std::memset(e, 0, direntry::kSize);
        std::memcpy(e, name, 11);
        e[direntry::kAttr] = attr;
        uint16_t t, d;
        nowPacked(t, d);
        put16(e + direntry::kCreateTime, t);
        put16(e + direntry::kCreateDate, d);
        put16(e + direntry::kAccessDate, d);
        put16(e + direntry::kTime, t);
        put16(e + direntry::kDate, d);
        e[direntry::kCreateTenth] = 0;
        v_->setEntryCluster(e, cluster);
    }

    // The entries of the directories walked through, by directory and
    // name (the first entry of a name, as find gives it), so that walking
    // a path reads no directory in full again: listing each of the
    // directories of one wide directory would otherwise read it once for
    // each of them. A remembered entry is only used while the volume has
    // had no write and the disk still holds it where it was found.
    struct Known {
        uint64_t off = 0;
        uint8_t e[direntry::kSize] = {};
    };
    static std::string knownKey(uint32_t dir, const uint8_t* name) {
        std::string k(15, '\0');
        put32(reinterpret_cast<uint8_t*>(k.data()), dir);
        std::memcpy(k.data() + 4, name, 11);
        return k;
    }
    bool knownEntry(uint32_t dir, const uint8_t* name, uint8_t* e);
    void rememberEntries(uint32_t dir, const std::vector<Slot>& slots);

    std::shared_ptr<Volume> v_;
    std::string hostPath_;
    DriveOptions options_;
    bool removable_;
    std::unordered_map<std::string, Known> known_;
    uint64_t knownWrites_ = 0;   // the volume's writes when known_ was filled
};

// Most entries remembered at once.
constexpr size_t kKnownEntries = 1 << 17;

bool ImageDrive::knownEntry(uint32_t dir, const uint8_t* name, uint8_t* e) {
    if (knownWrites_ != v_->writes()) {
        known_.clear();
        knownWrites_ = v_->writes();
        return false;
    }
    auto it = known_.find(knownKey(dir, name));
    if (it == known_.end()) return false;
    if (v_->readBytes(it->second.off, e, direntry::kSize) != 0 ||
        std::memcmp(e, it->second.e, direntry::kSize) != 0) {
        known_.erase(it);
        return false;
    }
    return true;
}

void ImageDrive::rememberEntries(uint32_t dir, const std::vector<Slot>& slots) {
    if (knownWrites_ != v_->writes()) {
        known_.clear();
        knownWrites_ = v_->writes();
    }
    if (known_.size() + slots.size() > kKnownEntries) known_.clear();
    for (const Slot& slot : slots) {
        const uint8_t* e = slot.e;
        if (e[0] == 0) break;
        if (e[0] == direntry::kDeleted || isLongName(e) || isLabel(e)) continue;
        Known k;
        k.off = slot.off;
        std::memcpy(k.e, e, direntry::kSize);
        known_.emplace(knownKey(dir, e), k);   // the first of a name stays
    }
}

int ImageDrive::find(uint32_t dir, const uint8_t* name, std::vector<Slot>& slots, int& index) {
    index = -1;
    if (int r = v_->readDir(dir, slots)) return r;
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t* e = slots[i].e;
        if (e[0] == 0) break;
        if (e[0] == direntry::kDeleted || isLongName(e) || isLabel(e)) continue;
        if (sameName(e, name)) { index = int(i); break; }
    }
    return 0;
}

int ImageDrive::walkDir(const std::vector<std::string>& parts, size_t count, uint32_t& dir) {
    dir = 0;
    std::vector<Slot> slots;
    std::vector<uint32_t> path{0};
    for (size_t i = 0; i < count; ++i) {
        uint8_t name[11];
        if (!toEntryName(parts[i], name)) return kErrPathNotFound;
        uint8_t known[direntry::kSize];
        const uint8_t* e = known;
        if (!knownEntry(dir, name, known)) {
            int index;
            if (int r = find(dir, name, slots, index)) return r;
            rememberEntries(dir, slots);
            if (index < 0) return kErrPathNotFound;
            e = slots[size_t(index)].e;
        }
        if (!(e[direntry::kAttr] & kAttrDirectory)) return kErrPathNotFound;
        dir = v_->entryCluster(e);
        if (!v_->validCluster(dir)) return critical(kCritSectorNotFound);
        if (v_->geo().type == 32 && dir == v_->geo().rootCluster) dir = 0;
        if (std::find(path.begin(), path.end(), dir) != path.end()) return critical(kCritSectorNotFound);
        path.push_back(dir);
    }
    return 0;
}

int ImageDrive::checkDir(uint32_t c, uint32_t parent, std::vector<Slot>& slots) {
    if (!v_->validCluster(c)) return critical(kCritSectorNotFound);
    if (int r = v_->readDir(c, slots)) return r;
    auto is = [&](size_t i, const char* name, uint32_t cluster) {
        if (slots.size() <= i || std::memcmp(slots[i].e, name, 11) != 0 || !(slots[i].e[direntry::kAttr] & kAttrDirectory))
            return false;
        uint32_t x = v_->entryCluster(slots[i].e);
        // ".." of a directory in the FAT32 root may name the root's cluster.
        return x == cluster || (cluster == 0 && v_->geo().type == 32 && x == v_->geo().rootCluster);
    };
    if (!is(0, ".          ", c) || !is(1, "..         ", parent)) return critical(kCritSectorNotFound);
    return 0;
}

int ImageDrive::locate(const std::string& path, Place& p, int badName) {
    std::vector<std::string> parts = splitPath(path);
    if (parts.empty()) {
        p.root = true;
        return 0;
    }
    if (int r = walkDir(parts, parts.size() - 1, p.dir)) return r;
    if (!toEntryName(parts.back(), p.name)) return badName;
    return find(p.dir, p.name, p.slots, p.index);
}

int ImageDrive::addEntry(uint32_t dir, std::vector<Slot>& slots, const uint8_t* e, uint64_t& off) {
    if (int r = v_->freeSlot(dir, slots, off)) return r;
    return v_->writeEntry(off, e);
}

int ImageDrive::list(const std::string& dir, std::vector<DirEntry>& out) {
    out.clear();
    uint32_t d = 0;
    std::vector<std::string> parts = splitPath(dir);
    if (int r = walkDir(parts, parts.size(), d)) return r;
    std::vector<Slot> slots;
    if (int r = v_->readDir(d, slots)) return r;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        if (s.e[0] == 0) break;
        if (s.e[0] == direntry::kDeleted || isLongName(s.e)) continue;
        out.push_back(toDirEntry(s.e));
        std::string own = longNameBefore(slots, i);
        if (!own.empty()) out.back().hostName = std::move(own);
    }
    return 0;
}

int ImageDrive::stat(const std::string& path, DirEntry& out) {
    Place p;
    if (int r = locate(path, p, kErrFileNotFound)) return r;
    if (p.root) {
        out = DirEntry{};
        out.attr = kAttrDirectory;
        return 0;
    }
    if (p.index < 0) return kErrFileNotFound;
    out = toDirEntry(p.slots[size_t(p.index)].e);
    std::string own = longNameBefore(p.slots, size_t(p.index));
    if (!own.empty()) out.hostName = std::move(own);
    return 0;
}

int ImageDrive::open(const std::string& path, int mode, std::unique_ptr<DriveFile>& file) {
    Place p;
    if (int r = locate(path, p, kErrFileNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (p.index < 0) return kErrFileNotFound;
    const Slot& s = p.slots[size_t(p.index)];
    if (s.e[direntry::kAttr] & kAttrDirectory) return kErrAccessDenied;
    int access = mode & 3;
    if (access > 2) return kErrInvalidAccess;
    if (access != Machine::kRead && (s.e[direntry::kAttr] & kAttrReadOnly)) return kErrAccessDenied;
    std::shared_ptr<Node> n = findNode(*v_, s.off);
    if (!n) {
        n = std::make_shared<Node>();
        n->entryOff = s.off;
        std::memcpy(n->entry, s.e, direntry::kSize);
        n->size = get32(s.e + direntry::kFileSize);
        v_->nodes.push_back(n);
    }
    file = std::make_unique<FatFile>(v_, n, access);
    return 0;
}

int ImageDrive::create(const std::string& path, uint8_t attr, bool mustBeNew, std::unique_ptr<DriveFile>& file) {
    Place p;
    if (int r = locate(path, p, kErrPathNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (attr & (kAttrLabel | kAttrDirectory)) return kErrAccessDenied;
    attr = uint8_t((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive);
    if (p.index >= 0) {
        if (mustBeNew) return kErrFileExists;
        Slot& s = p.slots[size_t(p.index)];
        if (s.e[direntry::kAttr] & (kAttrDirectory | kAttrReadOnly)) return kErrAccessDenied;
        if (v_->readOnly()) return critical(kCritWriteProtect);
        std::shared_ptr<Node> n = findNode(*v_, s.off);
        if (!n) {
            n = std::make_shared<Node>();
            n->entryOff = s.off;
            std::memcpy(n->entry, s.e, direntry::kSize);
            v_->nodes.push_back(n);
        }
        // Truncate: the old chain goes, the entry stays where it is.
        v_->freeChain(v_->entryCluster(n->entry));
        n->chain.clear();
        n->chainLoaded = true;
        n->size = 0;
        n->timeSet = false;
        uint16_t t, d;
        nowPacked(t, d);
        n->entry[direntry::kAttr] = attr;
        put16(n->entry + direntry::kTime, t);
        put16(n->entry + direntry::kDate, d);
        put16(n->entry + direntry::kAccessDate, d);
        v_->setEntryCluster(n->entry, 0);
        put32(n->entry + direntry::kFileSize, 0);
        int r = v_->writeEntry(n->entryOff, n->entry);
        if ((r = done(r))) return r;
        file = std::make_unique<FatFile>(v_, n, Machine::kReadWrite);
        return 0;
    }
    if (v_->readOnly()) return critical(kCritWriteProtect);
    uint8_t e[direntry::kSize];
    newEntry(e, p.name, attr, 0);
    uint64_t off;
    if (int r = done(addEntry(p.dir, p.slots, e, off))) return r;
    auto n = std::make_shared<Node>();
    n->entryOff = off;
    std::memcpy(n->entry, e, direntry::kSize);
    n->chainLoaded = true;
    v_->nodes.push_back(n);
    file = std::make_unique<FatFile>(v_, n, Machine::kReadWrite);
    return 0;
}

int ImageDrive::makeDir(const std::string& path) {
    Place p;
    if (int r = locate(path, p, kErrPathNotFound)) return r;
    if (p.root || p.index >= 0) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    uint32_t c;
    if (!v_->allocate(c)) return done(kErrAccessDenied);
    int r = v_->zeroBytes(v_->clusterOffset(c), v_->clusterBytes());
    uint8_t dot[direntry::kSize], dotdot[direntry::kSize], e[direntry::kSize];
    uint8_t n1[11], n2[11];
    std::memset(n1, ' ', 11);
    std::memset(n2, ' ', 11);
    n1[0] = '.';
    n2[0] = '.';
    n2[1] = '.';
    newEntry(dot, n1, kAttrDirectory, c);
    newEntry(dotdot, n2, kAttrDirectory, p.dir);
    if (!r) r = v_->writeEntry(v_->clusterOffset(c), dot);
    if (!r) r = v_->writeEntry(v_->clusterOffset(c) + direntry::kSize, dotdot);
    newEntry(e, p.name, kAttrDirectory, c);
    uint64_t off;
    if (!r) r = addEntry(p.dir, p.slots, e, off);
    if (r) v_->fatSet(c, 0);
    return done(r);
}

int ImageDrive::removeDir(const std::string& path) {
    Place p;
    if (int r = locate(path, p, kErrPathNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (p.index < 0) return kErrPathNotFound;
    const Slot& s = p.slots[size_t(p.index)];
    if (!(s.e[direntry::kAttr] & kAttrDirectory)) return kErrPathNotFound;
    uint32_t c = v_->entryCluster(s.e);
    std::vector<Slot> inner;
    if (int r = checkDir(c, p.dir, inner)) return r;
    for (const Slot& x : inner) {
        if (x.e[0] == 0) break;
        if (x.e[0] == direntry::kDeleted || isLongName(x.e)) continue;
        if (x.e[0] == '.' && (x.e[1] == ' ' || (x.e[1] == '.' && x.e[2] == ' '))) continue;
        return kErrAccessDenied;   // not empty
    }
    if (v_->readOnly()) return critical(kCritWriteProtect);
    int r = v_->deleteEntry(p.slots, size_t(p.index));
    if (!r) v_->freeChain(c);
    return done(r);
}

int ImageDrive::removeFile(const std::string& path) {
    Place p;
    if (int r = locate(path, p, kErrFileNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (p.index < 0) return kErrFileNotFound;
    const Slot& s = p.slots[size_t(p.index)];
    if (s.e[direntry::kAttr] & (kAttrDirectory | kAttrReadOnly)) return kErrAccessDenied;
    if (isOpen(s.off)) return kErrAccessDenied;   // still open through a handle
    if (v_->readOnly()) return critical(kCritWriteProtect);
    int r = v_->deleteEntry(p.slots, size_t(p.index));
    if (!r) v_->freeChain(v_->entryCluster(s.e));
    return done(r);
}

int ImageDrive::locateRename(const std::string& from, const std::string& to, Place& a, Place& b) {
    if (int r = locate(from, a, kErrFileNotFound)) return r;
    if (a.root) return kErrAccessDenied;
    if (a.index < 0) return kErrFileNotFound;
    if (int r = locate(to, b, kErrPathNotFound)) return r;
    return b.root ? kErrAccessDenied : 0;
}

int ImageDrive::rename(const std::string& from, const std::string& to) {
    Place a, b;
    if (int r = locateRename(from, to, a, b)) return r;
    if (b.index >= 0) return kErrAccessDenied;   // the new name exists
    Slot src = a.slots[size_t(a.index)];
    bool isDir = (src.e[direntry::kAttr] & kAttrDirectory) != 0;
    uint32_t cluster = v_->entryCluster(src.e);
    std::vector<Slot> moved;
    if (isDir && a.dir != b.dir) {
        // Its ".." is rewritten below: it must be the directory it seems.
        if (int r = checkDir(cluster, a.dir, moved)) return r;
        // A directory may not move into itself or below it.
        uint32_t d = b.dir;
        std::set<uint32_t> seen;
        while (d != 0) {
            if (d == cluster || !seen.insert(d).second) return kErrAccessDenied;
            std::vector<Slot> s;
            if (int r = v_->readDir(d, s)) return r;
            if (s.size() < 2 || s[1].e[0] != '.' || s[1].e[1] != '.') return kErrAccessDenied;
            d = v_->entryCluster(s[1].e);
            if (v_->geo().type == 32 && d == v_->geo().rootCluster) d = 0;
        }
    }
    if (v_->readOnly()) return critical(kCritWriteProtect);
    std::shared_ptr<Node> node = findNode(*v_, src.off);
    uint8_t e[direntry::kSize];
    std::memcpy(e, node ? node->entry : src.e, direntry::kSize);
    std::memcpy(e, b.name, 11);
    int r = 0;
    uint64_t newOff = src.off;
    if (a.dir == b.dir) {
        // Same directory: the entry keeps its place; long names of the old name go.
        r = v_->deleteEntry(a.slots, size_t(a.index));
        if (!r) r = v_->writeEntry(src.off, e);
    } else {
        r = addEntry(b.dir, b.slots, e, newOff);
        if (!r) r = v_->deleteEntry(a.slots, size_t(a.index));
        if (!r && isDir) {
            v_->setEntryCluster(moved[1].e, b.dir);
            r = v_->writeEntry(moved[1].off, moved[1].e);
        }
    }
    if (!r && node) {
        node->entryOff = newOff;
        std::memcpy(node->entry, e, direntry::kSize);
    }
    return done(r);
}

int ImageDrive::setAttr(const std::string& path, uint8_t attr) {
    Place p;
    if (int r = locate(path, p, kErrFileNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (p.index < 0) return kErrFileNotFound;
    Slot& s = p.slots[size_t(p.index)];
    bool isDir = (s.e[direntry::kAttr] & kAttrDirectory) != 0;
    if (attr & kAttrLabel) return kErrAccessDenied;
    if ((attr & kAttrDirectory) && !isDir) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    uint8_t a = uint8_t((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) | (isDir ? kAttrDirectory : 0));
    std::shared_ptr<Node> node = findNode(*v_, s.off);
    if (node) {
        node->entry[direntry::kAttr] = a;
        return v_->writeEntry(node->entryOff, node->entry);
    }
    s.e[direntry::kAttr] = a;
    return v_->writeEntry(s.off, s.e);
}

int ImageDrive::freeSpace(DiskFree& out) {
    const Geometry& g = v_->geo();
    out.sectorsPerCluster = uint16_t(std::min<uint32_t>(g.spc, 0xFFFF));
    out.bytesPerSector = uint16_t(g.bps);
    out.freeClusters = uint16_t(std::min<uint32_t>(v_->freeClusters(), 0xFFFF));
    out.totalClusters = uint16_t(std::min<uint32_t>(g.clusters, 0xFFFF));
    out.freeBytes = uint64_t(v_->freeClusters()) * v_->clusterBytes();
    out.totalBytes = uint64_t(g.clusters) * v_->clusterBytes();
    return 0;
}

int ImageDrive::absRead(uint32_t sector, uint16_t count, uint8_t* buffer) {
    const Geometry& g = v_->geo();
    if (uint64_t(sector) + count > g.fileSectors) return critical(kCritSectorNotFound);
    if (count == 0) return 0;
    return v_->readBytes(g.base + uint64_t(sector) * g.bps, buffer, size_t(count) * g.bps);
}

std::string ImageDrive::label() {
    std::vector<Slot> slots;
    if (v_->readDir(0, slots) == 0) {
        for (const Slot& s : slots) {
            if (s.e[0] == 0) break;
            if (s.e[0] == direntry::kDeleted || !isLabel(s.e)) continue;
            std::string l(reinterpret_cast<const char*>(s.e), 11);
            if (l[0] == 0x05) l[0] = char(direntry::kDeleted);
            while (!l.empty() && (l.back() == ' ' || l.back() == 0)) l.pop_back();
            return l;
        }
    }
    // Only the root's label entry is the label (as a directory search finds
    // it); the boot record's copy is not read back.
    return {};
}

int ImageDrive::setLabel(const std::string& label11) {
    uint8_t name[11];
    std::memset(name, ' ', 11);
    for (size_t i = 0; i < label11.size() && i < 11; ++i) {
        uint8_t c = upperAscii(uint8_t(label11[i]));
        if (c == 0) c = ' ';
        if (c < 0x20 || std::strchr("*?/\\|.,;:+=<>[]\"", c)) return kErrAccessDenied;
        name[i] = c;
    }
    bool erase = std::all_of(name, name + 11, [](uint8_t c) { return c == ' '; });
    // A first byte E5h would mark the entry deleted (and 05h is no valid
    // label character): such a label is refused rather than lost.
    if (name[0] == direntry::kDeleted) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    std::vector<Slot> slots;
    if (int r = v_->readDir(0, slots)) return r;
    int r = 0;
    bool placed = false;
    for (size_t i = 0; i < slots.size() && r == 0; ++i) {
        Slot& s = slots[i];
        if (s.e[0] == 0) break;
        if (s.e[0] == direntry::kDeleted || !isLabel(s.e)) continue;
        if (erase || placed) {
            r = v_->deleteEntry(slots, i);
        } else {
            std::memcpy(s.e, name, 11);
            uint16_t t, d;
            nowPacked(t, d);
            put16(s.e + direntry::kTime, t);
            put16(s.e + direntry::kDate, d);
            r = v_->writeEntry(s.off, s.e);
            placed = true;
        }
    }
    if (!r && !erase && !placed) {
        uint8_t e[direntry::kSize];
        newEntry(e, name, kAttrLabel, 0);
        uint64_t off;
        r = addEntry(0, slots, e, off);
    }
    if (!r) {
        std::vector<uint8_t> boot(v_->geo().bps);
        r = v_->readBoot(boot.data());
        uint8_t* ext = &boot[v_->geo().extOffset];
        if (!r && ext[boot::kExtSignature] == boot::kExtSignatureValue) {
            std::memcpy(ext + boot::kExtLabel, erase ? reinterpret_cast<const uint8_t*>("NO NAME    ") : name, 11);
            r = v_->writeBoot(boot.data());
        }
    }
    return done(r);
}

int ImageDrive::genericIoctl(int minor, uint8_t* block) {
    if (minor != 0x66 && minor != 0x46) return kErrInvalidFunction;
    std::vector<uint8_t> boot(v_->geo().bps);
    if (int r = v_->readBoot(boot.data())) return r;
    uint8_t* ext = &boot[v_->geo().extOffset];
    if (ext[boot::kExtSignature] != boot::kExtSignatureValue) return kErrInvalidFunction;   // no extended boot record
    if (minor == 0x66) {
        put16(block, 0);
        std::memcpy(block + 2, ext + boot::kExtSerial, 4);
        std::memcpy(block + 6, ext + boot::kExtLabel, 11);
        std::memcpy(block + 17, ext + boot::kExtFsType, 8);
        return 0;
    }
    if (v_->readOnly()) return critical(kCritWriteProtect);
    std::memcpy(ext + boot::kExtSerial, block + 2, 4);
    std::memcpy(ext + boot::kExtLabel, block + 6, 11);
    std::memcpy(ext + boot::kExtFsType, block + 17, 8);
    return v_->writeBoot(boot.data());
}

// A file of an image being written for a copy: its clusters are taken in
// the FAT in memory and filled, but neither the FAT on the disk nor any
// directory entry points to them until commit, so an image left at any
// moment of the copy holds the directory as it was. commit writes the FAT,
// then the long-name entries and the short entry (or, replacing a file,
// its entry with the new clusters), then frees the old clusters.
class FatScratch final : public ForwardingScratch {
public:
    FatScratch(ImageDrive& d, std::shared_ptr<Volume> v, std::shared_ptr<Node> n, std::string path)
        : ForwardingScratch(io_), d_(d), v_(v), n_(n), io_(v, n, Machine::kReadWrite), path_(std::move(path)) {}
    ~FatScratch() override { discard(); }
    int close() override {
        discard();
        return 0;
    }
    int putInPlace(const std::string& longName, bool replace) override;

private:
    // Gives the clusters back (in memory; the disk never had them unless
    // a commit failed after writing the FAT, which the flush undoes).
    void discard() {
        if (done_) return;
        done_ = true;
        for (uint32_t c : n_->chain) v_->fatSet(c, 0);
        n_->chain.clear();
        v_->flush();
    }

    ImageDrive& d_;
    std::shared_ptr<Volume> v_;
    std::shared_ptr<Node> n_;
    FatFile io_;
    std::string path_;
    bool done_ = false;
};

int FatScratch::putInPlace(const std::string& longName, bool replace) {
    if (done_) return kErrInvalidHandle;
    ImageDrive::Place p;
    int r = d_.locate(path_, p, kErrPathNotFound);
    if (r == 0 && p.root) r = kErrAccessDenied;
    uint32_t oldChain = 0;
    if (r == 0 && p.index >= 0) {
        const Slot& s = p.slots[size_t(p.index)];
        if (!replace) r = kErrFileExists;
        else if (s.e[direntry::kAttr] & (kAttrDirectory | kAttrLabel | kAttrReadOnly)) r = kErrAccessDenied;
        else if (d_.isOpen(s.off)) r = kErrAccessDenied;
        oldChain = v_->entryCluster(s.e);
    }
    if (r == 0 && v_->readOnly()) r = critical(kCritWriteProtect);
    // The clusters reach the disk's FAT first: from here a stop leaves them
    // lost (found by a disk check), never a file pointing to unwritten ones.
    if (r == 0) r = v_->flush();
    uint8_t e[direntry::kSize];
    std::memcpy(e, n_->entry, direntry::kSize);
    put32(e + direntry::kFileSize, n_->size);
    v_->setEntryCluster(e, n_->chain.empty() ? 0 : n_->chain.front());
    if (r == 0 && p.index >= 0) {
        // One entry write puts the new contents in the old file's place; its
        // name and long name stay.
        const Slot& s = p.slots[size_t(p.index)];
        std::memcpy(e, s.e, 11);
        r = v_->writeEntry(s.off, e);
        if (r == 0) {
            done_ = true;
            v_->freeChain(oldChain);
        }
    } else if (r == 0) {
        std::memcpy(e, p.name, 11);
        r = d_.placeNew(p, e, longName);
        if (r == 0) done_ = true;
    }
    int f = v_->flush();
    if (!done_) {
        discard();
        return r;
    }
    return f;
}

int ImageDrive::placeNew(Place& p, const uint8_t* e, const std::string& longName) {
    std::vector<uint16_t> units;
    std::vector<std::array<uint8_t, direntry::kSize>> pieces;
    if (!longName.empty() && longName != fromEntryName(p.name)) {
        if (indexOfName(p.slots, longName) >= 0) return kErrAccessDenied;
        if (utf16OfName(longName, units)) pieces = longNameEntries(units, e);
    }
    std::vector<uint64_t> offs;
    int r = freeRun(p.dir, p.slots, pieces.size() + 1, offs);
    if (r == kErrAccessDenied && !pieces.empty()) {
        // A full fixed root takes the file under its short name alone.
        pieces.clear();
        r = freeRun(p.dir, p.slots, 1, offs);
    }
    for (size_t i = 0; r == 0 && i < pieces.size(); ++i) r = v_->writeEntry(offs[i], pieces[i].data());
    if (r == 0) r = v_->writeEntry(offs[pieces.size()], e);
    return r;
}

int ImageDrive::indexOfName(const std::vector<Slot>& slots, const std::string& name) const {
    const auto same = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (upperAscii(uint8_t(a[i])) != upperAscii(uint8_t(b[i]))) return false;
        return true;
    };
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t* e = slots[i].e;
        if (e[0] == 0) break;
        if (e[0] == direntry::kDeleted || isLongName(e) || isLabel(e)) continue;
        std::string ln = longNameBefore(slots, i);
        if (same(ln.empty() ? fromEntryName(e) : ln, name)) return int(i);
    }
    return -1;
}

int ImageDrive::freeRun(uint32_t dir, std::vector<Slot>& slots, size_t count, std::vector<uint64_t>& offs) {
    for (;;) {
        size_t run = 0;
        bool ended = false;
        for (size_t i = 0; i < slots.size(); ++i) {
            const uint8_t b = slots[i].e[0];
            if (b != 0 && b != direntry::kDeleted) {
                // An entry past the end mark is damage: readers stop at the
                // mark, so nothing is placed beyond it.
                if (ended) return kErrAccessDenied;
                run = 0;
                continue;
            }
            ended = ended || b == 0;
            if (++run == count) {
                offs.clear();
                for (size_t k = i + 1 - count; k <= i; ++k) offs.push_back(slots[k].off);
                return 0;
            }
        }
        if (dir == 0 && v_->geo().type != 32) return kErrAccessDenied;   // the fixed root is full
        if (uint64_t(slots.size()) + v_->clusterBytes() / direntry::kSize > 65536) return kErrAccessDenied;
        std::vector<uint32_t> clusters;
        if (int r = v_->chain(dir == 0 ? v_->geo().rootCluster : dir, clusters)) return r;
        uint32_t c;
        if (clusters.empty() || !v_->allocate(c)) return kErrAccessDenied;
        if (int r = v_->zeroBytes(v_->clusterOffset(c), v_->clusterBytes())) {
            v_->fatSet(c, 0);
            return r;
        }
        v_->fatSet(clusters.back(), c);
        if (int r = v_->flush()) return r;
        for (size_t i = 0; i < v_->clusterBytes() / direntry::kSize; ++i) {
            Slot s{};
            s.off = v_->clusterOffset(c) + i * direntry::kSize;
            slots.push_back(s);
        }
    }
}

int ImageDrive::createScratch(const std::string& path, uint8_t attr, std::unique_ptr<ScratchFile>& out) {
    Place p;
    if (int r = locate(path, p, kErrPathNotFound)) return r;
    if (p.root) return kErrAccessDenied;
    if (attr & (kAttrLabel | kAttrDirectory)) return kErrAccessDenied;
    if (p.index >= 0 && (p.slots[size_t(p.index)].e[direntry::kAttr] & kAttrDirectory)) return kErrAccessDenied;
    if (v_->readOnly()) return critical(kCritWriteProtect);
    auto n = std::make_shared<Node>();
    n->detached = true;
    n->chainLoaded = true;
    newEntry(n->entry, p.name, uint8_t((attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) | kAttrArchive), 0);
    out = std::make_unique<FatScratch>(*this, v_, n, path);
    return 0;
}

int ImageDrive::renameFile(const std::string& from, const std::string& to, const std::string& longName, bool replace) {
    Place a, b;
    if (int r = locateRename(from, to, a, b)) return r;
    const Slot src = a.slots[size_t(a.index)];
    if (src.e[direntry::kAttr] & (kAttrDirectory | kAttrLabel)) return kErrAccessDenied;
    if (b.index >= 0) {
        if (!replace) return kErrFileExists;
        const Slot& dst = b.slots[size_t(b.index)];
        if (src.off == dst.off || (dst.e[direntry::kAttr] & (kAttrDirectory | kAttrLabel | kAttrReadOnly)) ||
            isOpen(dst.off))
            return kErrAccessDenied;
    }
    if (v_->readOnly()) return critical(kCritWriteProtect);
    std::shared_ptr<Node> node = findNode(*v_, src.off);
    uint8_t e[direntry::kSize];
    std::memcpy(e, node ? node->entry : src.e, direntry::kSize);
    // The new entry is written before the old one goes, so that a stop
    // between the steps leaves the contents reachable.
    int r = 0;
    uint64_t newOff = 0;
    if (b.index >= 0) {
        // The destination's entry takes the source's clusters; its name and
        // long name stay.
        const Slot& dst = b.slots[size_t(b.index)];
        const uint32_t old = v_->entryCluster(dst.e);
        std::memcpy(e, dst.e, 11);
        newOff = dst.off;
        r = v_->writeEntry(dst.off, e);
        if (!r) r = v_->deleteEntry(a.slots, size_t(a.index));
        if (!r) v_->freeChain(old);
    } else {
        // A new entry keeps the source's long name unless another is given.
        std::string name = longName.empty() ? longNameBefore(a.slots, size_t(a.index)) : longName;
        std::memcpy(e, b.name, 11);
        r = placeNew(b, e, name);
        if (!r) {
            int at = -1;
            std::vector<Slot> now;
            r = find(b.dir, b.name, now, at);
            if (!r && at >= 0) newOff = now[size_t(at)].off;
        }
        // The source's entry is read again: the new one may share its sector.
        std::vector<Slot> again;
        int ai = -1;
        if (!r) r = find(a.dir, a.name, again, ai);
        if (!r && ai >= 0 && again[size_t(ai)].off == src.off) r = v_->deleteEntry(again, size_t(ai));
    }
    if (!r && node) {
        node->entryOff = newOff;
        std::memcpy(node->entry, e, direntry::kSize);
    }
    return done(r);
}

int ImageDrive::entryOfName(const std::string& dir, const std::string& name, std::string& dosName) {
    uint32_t d = 0;
    std::vector<std::string> parts = splitPath(dir);
    if (int r = walkDir(parts, parts.size(), d)) return r;
    std::vector<Slot> slots;
    if (int r = v_->readDir(d, slots)) return r;
    int i = indexOfName(slots, name);
    if (i < 0) return kErrFileNotFound;
    dosName = fromEntryName(slots[size_t(i)].e);
    return 0;
}

bool fatPartitionType(uint8_t t) {
    switch (t) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::unique_ptr<ImageIo> openImageFile(const std::string& path, bool readOnly, int* error) {
    int fd = -1;
    bool writable = false;
    // A file without its owner's write permission is write-protected even
    // where the host would let us write it (as the superuser).
    struct stat pre {};
    if (::stat(path.c_str(), &pre) == 0 && !(pre.st_mode & S_IWUSR)) readOnly = true;
    if (!readOnly) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        writable = fd >= 0;
        if (fd < 0 && errno != EACCES && errno != EROFS && errno != EPERM) {
            if (error) *error = errno;
            return nullptr;
        }
    }
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = EINVAL;
        return nullptr;
    }
    return std::make_unique<FileIo>(fd, writable);
}

std::unique_ptr<Drive> openImageDrive(std::unique_ptr<ImageIo> io, const std::string& hostPath,
                                      const DriveOptions& options) {
    if (!io) return nullptr;
    std::vector<uint8_t> s0(512);
    if (io->readAt(0, s0.data(), s0.size()) != 512) return nullptr;
    uint64_t imageSize = io->size();
    Geometry g;
    bool found = parseBoot(s0.data(), 0, imageSize, g);
    if (!found && s0[boot::kSignature] == 0x55 && s0[boot::kSignature + 1] == 0xAA) {
        // A partitioned disk: the first partition that holds a FAT volume.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            for (size_t i = 0; i < boot::kPartitionCount && !found; ++i) {
                const uint8_t* pe = &s0[boot::kPartitionTable + boot::kPartitionEntrySize * i];
                uint8_t type = pe[boot::kPartitionType];
                uint32_t lba = get32(pe + boot::kPartitionStart);
                if (lba == 0 || type == 0) continue;
                if ((pass == 0) != fatPartitionType(type)) continue;
                if (type == 0x05 || type == 0x0F || type == 0x85) continue;   // extended
                std::vector<uint8_t> b(512);
                uint64_t base = uint64_t(lba) * 512;
                if (io->readAt(base, b.data(), b.size()) != 512) continue;
                found = parseBoot(b.data(), base, imageSize, g);
            }
        }
    }
    if (!found) return nullptr;
    bool readOnly = options.readOnly || !io->writable();
    auto v = std::make_shared<Volume>(std::move(io), g, readOnly);
    if (v->load() != 0) return nullptr;
    bool removable = options.removableSet ? options.removable : imageSize <= kFloppyLimit;
    return std::make_unique<ImageDrive>(v, hostPath, options, removable);
}

std::unique_ptr<Drive> openImageDrive(const std::string& imagePath, const DriveOptions& options) {
    int error = 0;
    auto io = openImageFile(imagePath, options.readOnly, &error);
    if (!io) {
        if (error == ENOENT || error == ENOMEDIUM || error == ENXIO)
            return std::make_unique<NotReadyDrive>(DriveKind::Image, imagePath, options);
        return nullptr;
    }
    return openImageDrive(std::move(io), imagePath, options);
}

}  // namespace kvp
