// FAT image drives on damaged and hostile images: boot records with
// impossible figures, truncated files, directories that point nowhere or
// back up the tree, chains that merge or run into bad clusters, and random
// bytes flipped all over the system area. The drive refuses the image or
// fails the call with a DOS error; it never crashes, never loops, never
// touches a byte outside the image and never writes a read-only image.
#include <functional>
#include <map>

#include "support/fat_images.h"

using namespace fattest;

namespace {

using Bytes = std::vector<uint8_t>;

// An image in memory: the bytes of a pristine image, shared, under the
// blocks that were changed. Copying one is cheap, so every case and round
// starts from its own copy. Once a drive is open on it, every access that
// reaches past its end is counted (the probing while the drive looks for a
// volume may read past it).
struct MemImage {
    static constexpr uint64_t kBlock = 4096;
    std::shared_ptr<const Bytes> base;
    uint64_t size = 0;   // at most the base's size: smaller for a cut file
    std::map<uint64_t, Bytes> blocks;
    bool writable = true;
    bool opened = false;
    // Counted by MemIo, not by read and write below, so the tests can inspect and damage an image
    // through get and put without disturbing the figures.
    int readsOutside = 0, writesOutside = 0, writes = 0;

    MemImage() = default;
    explicit MemImage(Bytes bytes) : base(std::make_shared<const Bytes>(std::move(bytes))), size(base->size()) {}

    // Copies piece by piece, each piece ending at a block border at the latest, and takes it from
    // the changed block if there is one, else from the base. Reading 10 bytes at 4090 takes 6 from
    // block 0 and 4 from block 1. There is no bounds check against size or the base: MemIo cuts
    // the range beforehand, and tests calling this directly have to stay inside the base.
    void read(uint64_t off, uint8_t* out, size_t n) const {
        while (n > 0) {
            uint64_t in = off % kBlock;
            size_t k = size_t(std::min<uint64_t>(n, kBlock - in));
            auto it = blocks.find(off / kBlock);
            std::memcpy(out, it != blocks.end() ? it->second.data() + in : base->data() + off, k);
            off += k;
            out += k;
            n -= k;
        }
    }
    void write(uint64_t off, const uint8_t* from, size_t n) {
        while (n > 0) {
            uint64_t in = off % kBlock;
            size_t k = size_t(std::min<uint64_t>(n, kBlock - in));
            Bytes& b = blocks[off / kBlock];
            // operator[] has just made an empty entry if the block was never written, so it is
            // first filled from the base. Without that, a one-byte write would turn the other 4095
            // bytes to zero.
            if (b.empty()) {
                b.assign(kBlock, 0);
                uint64_t at = off - in;
                // The last block of the base may be short: for a base of 5000 bytes, block 1
                // starts at 4096 and gets 904 bytes, and the zeros from assign fill the rest.
                std::memcpy(b.data(), base->data() + at, size_t(std::min<uint64_t>(kBlock, base->size() - at)));
            }
            std::memcpy(b.data() + in, from, k);
            off += k;
            from += k;
            n -= k;
        }
    }
    uint8_t get(uint64_t off) const {
        uint8_t v;
        read(off, &v, 1);
        return v;
    }
    void put(uint64_t off, uint8_t v) { write(off, &v, 1); }
};

// Gives the drive code an image in memory in place of a file, with short reads at the end as a
// real file has, and counts what falls outside. The MemImage is shared, so the test can still look
// at the counters and the bytes while the drive owns the MemIo and after it is gone.
struct MemIo : kvp::ImageIo {
    std::shared_ptr<MemImage> m;
    explicit MemIo(std::shared_ptr<MemImage> image) : m(std::move(image)) {}
    int64_t readAt(uint64_t off, void* buf, size_t n) override {
        // Written as n > size - off, after off >= size was ruled out, so that an offset near the
        // top of 64 bits cannot wrap round and look inside. A read that starts inside and runs
        // past the end counts as outside too, though it still returns the part that exists.
        if (m->opened && n > 0 && (off >= m->size || n > m->size - off)) ++m->readsOutside;
        if (off >= m->size) return 0;
        size_t k = size_t(std::min<uint64_t>(n, m->size - off));
        m->read(off, static_cast<uint8_t*>(buf), k);
        return int64_t(k);
    }
    int64_t writeAt(uint64_t off, const void* buf, size_t n) override {
        ++m->writes;
        // A write is refused whole when a part of it would pass the end, unlike a read, so the
        // image never grows. It still counts in writes, which is raised before this test: a
        // read-only case must not even try.
        if (off > m->size || n > m->size - off) {
            ++m->writesOutside;
            return -ENOSPC;
        }
        m->write(off, static_cast<const uint8_t*>(buf), n);
        return int64_t(n);
    }
    uint64_t size() override { return m->size; }
    bool writable() override { return m->writable; }
};

// A fresh copy of an image (counters cleared) to open a drive on.
std::shared_ptr<MemImage> copyOf(const MemImage& from, bool writable = true) {
    // The counters and opened start from zero because the new MemImage is filled field by field,
    // not copied. The block map is copied with its contents, so later writes to either image do
    // not show in the other.
    auto m = std::make_shared<MemImage>();
    m->base = from.base;
    m->size = from.size;
    m->blocks = from.blocks;
    m->writable = writable;
    return m;
}

std::unique_ptr<kvp::Drive> openMem(const std::shared_ptr<MemImage>& m) {
    // Cleared first because the same image may be opened a second time with counting still on from
    // the first; probing would then be counted.
    m->opened = false;
    auto d = kvp::openImageDrive(std::make_unique<MemIo>(m), "mem.img", {});
    m->opened = true;
    return d;
}

MemImage fileImage(const std::string& path) {
    Bytes b(size_t(fs::file_size(path)));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return MemImage(std::move(b));
}

bool sameBytes(const MemImage& a, const MemImage& b, uint64_t off, uint64_t len) {
    uint8_t x[4096], y[4096];
    for (uint64_t done = 0; done < len;) {
        size_t k = size_t(std::min<uint64_t>(sizeof x, len - done));
        a.read(off + done, x, k);
        b.read(off + done, y, k);
        if (std::memcmp(x, y, k) != 0) return false;
        done += k;
    }
    return true;
}

// FAT stores its figures low byte first; these helpers build and split them byte by byte, so the
// host's byte order and alignment play no part.
uint16_t rd16(const MemImage& b, uint64_t o) { return uint16_t(b.get(o) | (b.get(o + 1) << 8)); }
uint32_t rd32(const MemImage& b, uint64_t o) { return rd16(b, o) | (uint32_t(rd16(b, o + 2)) << 16); }
void wr16(MemImage& b, uint64_t o, uint16_t v) {
    b.put(o, uint8_t(v));
    b.put(o + 1, uint8_t(v >> 8));
}
void wr32(MemImage& b, uint64_t o, uint32_t v) {
    wr16(b, o, uint16_t(v));
    wr16(b, o + 2, uint16_t(v >> 16));
}

// The layout of a sound volume at the start of an image, read here on its
// own so that the tests can find the structures they damage.
struct Geo {
    uint32_t bps = 0, spc = 0, reserved = 0, nfats = 0, rootEntries = 0, fatSectors = 0, total = 0, rootCluster = 0;
    int type = 0;
    // Byte offset of one copy of the FAT; the copies follow the reserved sectors back to back.
    // Asked for copy nfats it gives the first byte after the last copy, which is where the FAT12
    // and FAT16 root begins and what rootOff uses.
    uint64_t fatOff(uint32_t copy) const { return (uint64_t(reserved) + uint64_t(copy) * fatSectors) * bps; }
    uint64_t rootOff() const { return fatOff(nfats); }
    // The root takes rootEntries times 32 bytes, rounded up to whole sectors; with no root
    // entries, as on FAT32, that is 0. A 1.44 MB floppy with 1 reserved sector, 2 FATs of 9
    // sectors and 224 root entries has 1 + 18 + 14 = 33 sectors before its data.
    uint32_t dataSector() const { return reserved + nfats * fatSectors + (rootEntries * 32 + bps - 1) / bps; }
    // Clusters are numbered from 2, so cluster 2 is the first one of the data area. A number below
    // 2 would wrap in c - 2.
    uint64_t clusterOff(uint32_t c) const { return (uint64_t(dataSector()) + uint64_t(c - 2) * spc) * bps; }
    uint32_t clusterBytes() const { return bps * spc; }
};

// Reads the layout from the fixed offsets of the boot record without checking it, so it needs a
// sound image: zero sectors per cluster would divide by zero where FAT12 and FAT16 are told apart.
Geo geoOf(const MemImage& b) {
    Geo g;
    g.bps = rd16(b, 11);
    g.spc = b.get(13);
    g.reserved = rd16(b, 14);
    g.nfats = b.get(16);
    g.rootEntries = rd16(b, 17);
    // A zero in the 16-bit field means that the 32-bit field holds the figure. The same goes for
    // the FAT size below, where the zero also marks the volume as FAT32.
    g.total = rd16(b, 19) ? rd16(b, 19) : rd32(b, 32);
    g.fatSectors = rd16(b, 22) ? rd16(b, 22) : rd32(b, 36);
    if (rd16(b, 22) == 0) {
        g.type = 32;
        g.rootCluster = rd32(b, 44);
    } else {
        // FAT12 and FAT16 are told apart by the number of data clusters alone. A floppy with 2880
        // sectors, 33 of them before the data, and one sector per cluster has 2847 clusters, which
        // is below 4085 and so FAT12.
        g.type = (g.total - g.dataSector()) / g.spc < 4085 ? 12 : 16;
    }
    return g;
}

uint32_t fatEntry(const MemImage& b, const Geo& g, uint32_t c) {
    uint64_t f = g.fatOff(0);
    if (g.type == 12) {
        // Entries are 12 bits, so two share three bytes. Entry 4 starts at byte 6 and is the low
        // 12 bits of the word there; entry 5 starts in the middle of byte 7 and is the high 12
        // bits of the word at 7.
        uint16_t w = rd16(b, f + c * 3 / 2);
        return (c & 1) ? w >> 4 : w & 0xFFF;
    }
    if (g.type == 16) return rd16(b, f + c * 2);
    // The top four bits of a FAT32 entry are reserved and are not part of the cluster number.
    return rd32(b, f + c * 4) & 0x0FFFFFFF;
}

// Sets a FAT entry in every copy.
void setFat(MemImage& b, const Geo& g, uint32_t c, uint32_t v) {
    for (uint32_t i = 0; i < g.nfats; ++i) {
        uint64_t f = g.fatOff(i);
        if (g.type == 12) {
            uint64_t o = f + c * 3 / 2;
            uint16_t w = rd16(b, o);
            // The word also holds four bits of the neighbouring entry, which have to survive. With
            // 0x1234 in place and v = 0xFF7, an odd entry gives 0xFF74 and an even one 0x1FF7.
            w = (c & 1) ? uint16_t((w & 0x000F) | ((v & 0xFFF) << 4)) : uint16_t((w & 0xF000) | (v & 0xFFF));
            wr16(b, o, w);
        } else if (g.type == 16) {
            wr16(b, f + c * 2, uint16_t(v));
        } else {
            wr32(b, f + c * 4, v);
        }
    }
}

std::vector<uint32_t> chainOf(const MemImage& b, const Geo& g, uint32_t first) {
    std::vector<uint32_t> out;
    uint32_t end = g.type == 12 ? 0xFF8 : g.type == 16 ? 0xFFF8 : 0x0FFFFFF8;
    // Follows the first FAT until a value that is no cluster: 0 or 1, or an end mark from 0xFF8,
    // 0xFFF8 or 0x0FFFFFF8 up. The limit of 100000 ends a chain that loops. A bad-cluster mark is
    // below the end marks and would be followed, so this is for chains known to be sound.
    for (uint32_t c = first; c >= 2 && c < end && out.size() < 100000; c = fatEntry(b, g, c)) out.push_back(c);
    return out;
}

// The offset of the entry with the 11-byte name in the first cluster of a
// directory (0: the root); 0 when it is not there.
uint64_t entryOff(const MemImage& b, const Geo& g, uint32_t dir, const char* name11) {
    uint64_t base;
    size_t n;
    // On FAT12 and FAT16 the root is an area of fixed size before the data; on FAT32 it is a
    // cluster chain like any other directory, starting at rootCluster.
    if (dir == 0 && g.type != 32) {
        base = g.rootOff();
        n = g.rootEntries;
    } else {
        base = g.clusterOff(dir == 0 ? g.rootCluster : dir);
        n = g.clusterBytes() / 32;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t name[11];
        b.read(base + i * 32, name, 11);
        if (std::memcmp(name, name11, 11) == 0) return base + i * 32;
    }
    // 0 can stand for not found because the boot record is at offset 0, so no entry can be there.
    return 0;
}

uint32_t clusterAt(const MemImage& b, uint64_t off) { return rd16(b, off + 26) | (uint32_t(rd16(b, off + 20)) << 16); }
// The cluster number is split over two fields, low half at 26 and high half at 20. On FAT12 and
// FAT16 the high half is left alone, so a cluster of 0xFFFFFFFF arrives there as 0xFFFF.
void setClusterAt(MemImage& b, const Geo& g, uint64_t off, uint32_t c) {
    wr16(b, off + 26, uint16_t(c));
    if (g.type == 32) wr16(b, off + 20, uint16_t(c >> 16));
}

// Accepts 0, a critical error made of the flag and a code up to kCritGeneralFailure with no other
// bits set, or a plain DOS code from 1 to 255. A negative value, such as a host errno that slipped
// through, fails.
bool isDosResult(int r) {
    if (r == 0) return true;
    if (kvp::isCritical(r)) return (r & ~(kvp::kCriticalFlag | 0xFF)) == 0 && kvp::criticalCode(r) <= kvp::kCritGeneralFailure;
    return r > 0 && r < 0x100;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// The fixed sequence of work run on every damaged image that opens: the
// whole tree searched (to a depth), every file read, a file written and
// read back, a directory made, renames, deletions, free space, absolute
// reads, the label. Every result must be a DOS result and every read must
// end.
struct Exercise {
    kvp::Drive& d;
    uint64_t imageSize;
    std::string at;
    // Filled by walk and then used by run. A directory is added before the ones inside it, so
    // going backwards through dirs meets the inner ones first.
    std::vector<std::string> files, dirs;
    size_t entries = 0;

    void check(int r, const std::string& what) { EXPECT_TRUE(isDosResult(r)) << at << ": " << what << " gave " << r; }

    void readAll(const std::string& path) {
        std::unique_ptr<kvp::DriveFile> f;
        int r = d.open(path, 0, f);
        check(r, "open " + path);
        if (r) return;
        static char buf[32768];
        uint64_t total = 0;
        for (size_t i = 0;; ++i) {
            // A sound read gives full buffers up to the end, so imageSize / 32768 + 2 rounds are
            // enough. For a 1474560-byte floppy that is 45 + 2 = 47; a chain that loops would go
            // beyond it.
            if (i > imageSize / sizeof buf + 2) {
                ADD_FAILURE() << at << ": reading " << path << " never ends";
                break;
            }
            uint32_t done = 0;
            r = f->read(buf, sizeof buf, done);
            check(r, "read " + path);
            EXPECT_LE(done, sizeof buf) << at;
            total += done;
            if (r || done == 0) break;
        }
        EXPECT_LE(total, imageSize) << at << ": " << path;
        check(f->close(), "close " + path);
    }

    void walk(const std::string& dir, int depth) {
        std::vector<kvp::DirEntry> es;
        int r = d.list(dir, es);
        check(r, "list " + dir);
        if (r) return;
        EXPECT_LE(es.size(), 65536u) << at;
        for (const kvp::DirEntry& e : es) {
            // A damaged directory may list many entries that lead on to more; 400 in all, and the
            // depth limit of 8 below, bound the work on one image. This runs before the entry is
            // looked at, so skipped entries count too.
            if (++entries > 400) return;
            std::string name = e.name;
            if (name == "." || name == ".." || name.empty() || (e.attr & kvp::kAttrLabel)) continue;
            std::string path = join(dir, name);
            kvp::DirEntry st;
            if (entries < 40) check(d.stat(path, st), "stat " + path);
            if (e.attr & kvp::kAttrDirectory) {
                dirs.push_back(path);
                if (depth < 8) walk(path, depth + 1);
            } else {
                files.push_back(path);
                readAll(path);
            }
        }
    }

    void run() {
        walk("", 0);
        // A new file, written and read back as far as it was written.
        std::string data = pattern(3000, 7);
        std::unique_ptr<kvp::DriveFile> f;
        int r = d.create("NEW.DAT", 0, false, f);
        check(r, "create");
        if (r == 0) {
            uint32_t done = 0;
            r = f->write(data.data(), uint32_t(data.size()), done);
            check(r, "write");
            EXPECT_LE(done, data.size()) << at;
            check(f->close(), "close");
            f.reset();
            // Reads back only when the write reported success. A short count is allowed on a disk
            // that is full or damaged, so the comparison runs over the bytes reported as written.
            if (r == 0 && d.open("NEW.DAT", 0, f) == 0) {
                std::string back(data.size(), '\0');
                uint32_t got = 0;
                r = f->read(back.data(), uint32_t(back.size()), got);
                check(r, "read back");
                if (r == 0) {
                    EXPECT_EQ(got, done) << at;
                    EXPECT_TRUE(back.compare(0, got, data, 0, got) == 0) << at << ": the new file reads back wrong";
                }
                f->close();
                f.reset();
            }
        }
        // From here on the calls may fail, as the damage and the earlier steps decide; what counts
        // is that the answer is a DOS result. NEW.DAT may not exist when it is renamed.
        check(d.makeDir("NEWDIR"), "mkdir");
        check(d.rename("NEW.DAT", "NEWDIR\\MOVED.DAT"), "rename into");
        if (!files.empty()) {
            check(d.rename(files[0], "RENAMED.X"), "rename " + files[0]);
            check(d.setAttr(files.back(), kvp::kAttrHidden), "attr");
            check(d.removeFile(files.back()), "delete " + files.back());
            // Writing at the end of a file found on the disk.
            if (files.size() > 1 && d.open(files[1], 2, f) == 0) {
                int64_t pos = 0;
                check(f->seek(0, 2, pos), "seek");
                uint32_t done = 0;
                check(f->write("tail", 4, done), "append");
                // pos is where the seek to the end arrived, so this cuts the file to half of its
                // old size and works on a chain found on the disk, not one the drive made.
                check(f->setLength(pos / 2), "set length");
                f->close();
                f.reset();
            }
        }
        // Takes at most the last three directories, inner ones first. With five, i runs 4, 3, 2
        // and stops at 1, because 1 + 4 is not above 5.
        for (size_t i = dirs.size(); i-- > 0 && i + 4 > dirs.size();) check(d.removeDir(dirs[i]), "rmdir " + dirs[i]);
        if (!dirs.empty()) check(d.rename(dirs[0], "NEWDIR\\MOVEDDIR"), "move dir");
        check(d.removeDir("NEWDIR"), "rmdir NEWDIR");
        kvp::DiskFree fr;
        r = d.freeSpace(fr);
        check(r, "free space");
        if (r == 0) {
            EXPECT_LE(fr.freeBytes, fr.totalBytes) << at;
            EXPECT_LE(fr.totalBytes, imageSize) << at;
            EXPECT_GT(uint32_t(fr.bytesPerSector) * fr.sectorsPerCluster, 0u) << at;
        }
        static uint8_t sectors[16 * 4096];
        // Two sectors are read from each place. 2879 is the last sector of a 2880-sector floppy,
        // so the second one is already outside, and 2880 is the first behind it. The highest
        // number would overflow a byte offset kept in 32 bits.
        for (uint32_t s : {0u, 1u, 40u, 2879u, 2880u, 8383u, 70000u, 0xFFFFFFF0u}) check(d.absRead(s, 2, sectors), "abs read");
        check(d.absRead(0, 16, sectors), "abs read 16");
        (void)d.label();
        (void)d.info();
        check(d.setLabel("DAMAGED"), "set label");
        uint8_t media[32] = {};
        check(d.genericIoctl(0x66, media), "get media id");
    }
};

void exercise(kvp::Drive& d, const std::shared_ptr<MemImage>& m, const std::string& at) {
    Exercise x{d, m->size, at, {}, {}, 0};
    x.run();
    EXPECT_EQ(m->readsOutside, 0) << at << ": read past the end of the image";
    EXPECT_EQ(m->writesOutside, 0) << at << ": wrote past the end of the image";
}

// ---------------------------------------------------------------------------
// Boot records.

struct Pristine {
    TempDir dir;
    MemImage floppy, disk16, disk32, parted;
    Pristine() {
        Image fl = makeImage(dir, Kind::Floppy12);
        // clustersInsideTheFile compares A.TXT with this same pattern, so the size and the seed
        // have to match there.
        writeHostFile(dir / "x", pattern(5000, 3));
        mustRun("mcopy -i " + fl.m() + " " + q(dir / "x") + " ::/A.TXT");
        Image hd = makeImage(dir, Kind::Disk16);
        mustRun("mcopy -i " + hd.m() + " " + q(dir / "x") + " ::/A.TXT");
        Image h32{dir / "d32.img", Kind::Disk32};
        // One sector per cluster gives this volume of 80000 sectors more than the 65525 clusters
        // that FAT32 needs; two sectors per cluster would already bring it below.
        mustMkfs(h32.file, "-F 32 -s 1", 40000);
        mustRun("mcopy -i " + h32.m() + " " + q(dir / "x") + " ::/A.TXT");
        Image pt = makeImage(dir, Kind::Partitioned16);
        floppy = fileImage(fl.file);
        disk16 = fileImage(hd.file);
        disk32 = fileImage(h32.file);
        parted = fileImage(pt.file);
    }
};

enum class Expect { Refused, Opens, Either };

struct BootCase {
    const char* what;
    // A pointer to a member, so the table can name an image before a Pristine exists; the test
    // applies it to its own object.
    MemImage Pristine::*image;
    std::function<void(MemImage&)> damage;
    Expect expect;
    // More checks on a drive that opens (before the common work).
    std::function<void(kvp::Drive&, const MemImage& pristine, const MemImage& damaged)> check = nullptr;
};

// A damaged volume whose data clusters reach beyond the end of the file
// gives only the clusters inside it; the files there still read.
void clustersInsideTheFile(kvp::Drive& d, const MemImage& pristine, const MemImage& damaged) {
    kvp::DiskFree fr;
    ASSERT_EQ(d.freeSpace(fr), 0);
    auto m = copyOf(pristine);
    auto sound = openMem(m);
    ASSERT_TRUE(sound);
    kvp::DiskFree want;
    ASSERT_EQ(sound->freeSpace(want), 0);
    EXPECT_LE(fr.totalBytes, want.totalBytes);
    std::string data;
    // A.TXT was the first file copied to an empty volume, so its clusters are expected at the
    // front of the data area, before the point where the file was cut.
    EXPECT_EQ(getFile(d, "A.TXT", data), 0);
    EXPECT_EQ(data, pattern(5000, 3));
    uint8_t s[4096];
    // A sector that is not (wholly) in the file is not found.
    EXPECT_EQ(d.absRead(uint32_t(damaged.size / 512), 1, s), kvp::critical(kvp::kCritSectorNotFound));
    // size / 512 rounds down. With a cut that leaves 100 bytes over, that number is the sector of
    // which only a part exists, and the one before it is the last whole one.
    EXPECT_EQ(d.absRead(uint32_t(damaged.size / 512) - 1, 1, s), 0);
}

// The root cluster is a valid number but its FAT entry says free, so the root has no chain to
// follow. The drive opens, and both listing the root and creating a file in it fail.
void rootUnreadable(kvp::Drive& d, const MemImage&, const MemImage&) {
    std::vector<kvp::DirEntry> es;
    EXPECT_TRUE(kvp::isCritical(d.list("", es)));
    EXPECT_TRUE(kvp::isCritical(putFile(d, "NEW.TXT", "x")));
}

// The edits go to fixed boot record offsets: 11 bytes per sector, 13 sectors per cluster, 14
// reserved sectors, 16 FAT count, 17 root entries, 19 or 32 total sectors, 22 or 36 FAT size, 44
// the FAT32 root cluster. A FAT16 or floppy case that wants the 32-bit total used also zeroes the
// 16-bit one. The cuts follow from the layout: on the floppy the second FAT has sectors 10 to 18
// and the root 19 to 32, so cuts at 14 and 25 fall inside them.
const BootCase kBootCases[] = {
    {"bytes per sector 0", &Pristine::floppy, [](MemImage& b) { wr16(b, 11, 0); }, Expect::Refused},
    {"bytes per sector 768", &Pristine::floppy, [](MemImage& b) { wr16(b, 11, 768); }, Expect::Refused},
    {"bytes per sector 32768", &Pristine::floppy, [](MemImage& b) { wr16(b, 11, 32768); }, Expect::Refused},
    {"bytes per sector 4096 on a 512 layout", &Pristine::disk16, [](MemImage& b) { wr16(b, 11, 4096); }, Expect::Either},
    {"sectors per cluster 0", &Pristine::floppy, [](MemImage& b) { b.put(13, 0); }, Expect::Refused},
    {"sectors per cluster 3", &Pristine::floppy, [](MemImage& b) { b.put(13, 3); }, Expect::Refused},
    {"sectors per cluster 128", &Pristine::disk16, [](MemImage& b) { b.put(13, 128); }, Expect::Either},
    {"reserved sectors 0", &Pristine::floppy, [](MemImage& b) { wr16(b, 14, 0); }, Expect::Refused},
    {"reserved sectors beyond the volume", &Pristine::floppy, [](MemImage& b) { wr16(b, 14, 0xFFFF); }, Expect::Refused},
    {"reserved sectors beyond the file", &Pristine::disk16,
     [](MemImage& b) { wr16(b, 14, 0xFFFF); wr16(b, 19, 0); wr32(b, 32, 0x01000000); }, Expect::Refused},
    {"FAT32 reserved sectors beyond the file", &Pristine::disk32,
     [](MemImage& b) { wr16(b, 11, 4096); wr16(b, 14, 0xFFFF); wr32(b, 32, 0x01000000); }, Expect::Refused},
    {"FAT count 0", &Pristine::floppy, [](MemImage& b) { b.put(16, 0); }, Expect::Refused},
    {"FAT count 255", &Pristine::disk16, [](MemImage& b) { b.put(16, 255); }, Expect::Refused},
    {"FAT size 0", &Pristine::floppy, [](MemImage& b) { wr16(b, 22, 0); }, Expect::Refused},
    {"FAT32 FAT size 0", &Pristine::disk32, [](MemImage& b) { wr32(b, 36, 0); }, Expect::Refused},
    {"FAT size beyond the file", &Pristine::disk16,
     [](MemImage& b) { wr16(b, 22, 0xFFFF); wr16(b, 19, 0); wr32(b, 32, 0xFFFFFFFF); }, Expect::Refused},
    {"FAT32 FAT size beyond the file", &Pristine::disk32,
     [](MemImage& b) { wr32(b, 36, 0x3FFFFFFF); wr32(b, 32, 0xFFFFFFFF); }, Expect::Refused},
    {"root entries 0", &Pristine::floppy, [](MemImage& b) { wr16(b, 17, 0); }, Expect::Refused},
    {"root entries 65535 on a floppy", &Pristine::floppy, [](MemImage& b) { wr16(b, 17, 0xFFFF); }, Expect::Refused},
    {"root entries 65535", &Pristine::disk16, [](MemImage& b) { wr16(b, 17, 0xFFFF); }, Expect::Either},
    {"root entries on FAT32", &Pristine::disk32, [](MemImage& b) { wr16(b, 17, 512); }, Expect::Refused},
    {"total sectors 0", &Pristine::floppy, [](MemImage& b) { wr16(b, 19, 0); wr32(b, 32, 0); }, Expect::Refused},
    {"total sectors far beyond the file", &Pristine::disk16,
     [](MemImage& b) { wr16(b, 19, 0); wr32(b, 32, 0x00FFFFFF); }, Expect::Opens, clustersInsideTheFile},
    {"FAT32 total sectors far beyond the file", &Pristine::disk32,
     [](MemImage& b) { wr32(b, 32, 0xFFFFFFFF); }, Expect::Opens, clustersInsideTheFile},
    {"floppy total sectors beyond the file", &Pristine::floppy,
     [](MemImage& b) { wr16(b, 19, 0); wr32(b, 32, 0xFFFFFFFF); }, Expect::Either},
    {"file cut inside its first FAT", &Pristine::disk16, [](MemImage& b) { b.size = 4 * 512; }, Expect::Refused},
    {"file cut inside its second FAT", &Pristine::floppy, [](MemImage& b) { b.size = 14 * 512; }, Expect::Refused},
    {"file cut inside the root", &Pristine::floppy, [](MemImage& b) { b.size = 25 * 512; }, Expect::Refused},
    {"FAT32 file cut inside its FAT", &Pristine::disk32, [](MemImage& b) { b.size = 200 * 512; }, Expect::Refused},
    {"file cut inside the data area", &Pristine::disk16, [](MemImage& b) { b.size = b.size / 2 + 100; },
     Expect::Opens, clustersInsideTheFile},
    {"FAT32 file cut inside the data area", &Pristine::disk32, [](MemImage& b) { b.size = b.size / 3; },
     Expect::Opens, clustersInsideTheFile},
    {"FAT32 file cut before its root cluster", &Pristine::disk32, [](MemImage& b) { b.size = 1264 * 512 + 100; },
     Expect::Refused},
    {"FAT32 root cluster 0", &Pristine::disk32, [](MemImage& b) { wr32(b, 44, 0); }, Expect::Refused},
    {"FAT32 root cluster 1", &Pristine::disk32, [](MemImage& b) { wr32(b, 44, 1); }, Expect::Refused},
    {"FAT32 root cluster beyond the last", &Pristine::disk32, [](MemImage& b) { wr32(b, 44, 78736 + 2); }, Expect::Refused},
    {"FAT32 root cluster free in the FAT", &Pristine::disk32, [](MemImage& b) { wr32(b, 44, 50000); },
     Expect::Opens, rootUnreadable},
    {"MBR partition beyond the end", &Pristine::parted, [](MemImage& b) { wr32(b, 446 + 8, 0x7FFFFFFF); }, Expect::Refused},
    {"MBR partition at the last sector", &Pristine::parted,
     [](MemImage& b) { wr32(b, 446 + 8, uint32_t(b.size / 512 - 1)); }, Expect::Refused},
    {"MBR partition cut short", &Pristine::parted, [](MemImage& b) { b.size = (kPartitionLba + 40) * 512; },
     Expect::Refused},
    {"empty file", &Pristine::floppy, [](MemImage& b) { b.size = 0; }, Expect::Refused},
    {"100-byte file", &Pristine::floppy, [](MemImage& b) { b.size = 100; }, Expect::Refused},
    {"only the boot sector", &Pristine::floppy, [](MemImage& b) { b.size = 512; }, Expect::Refused},
};

TEST(FatDamagedBoot, ImpossibleFiguresAreRefusedOrGiveErrors) {
    Pristine p;
    for (const BootCase& c : kBootCases) {
        SCOPED_TRACE(c.what);
        const MemImage& pristine = p.*c.image;
        // Damage goes to a copy that stays as the case made it, for the check to compare with; the
        // drive works on m, a second copy that it may write.
        MemImage b = pristine;
        c.damage(b);
        auto m = copyOf(b);
        auto d = openMem(m);
        if (c.expect == Expect::Refused) {
            EXPECT_FALSE(d) << c.what;
        } else if (c.expect == Expect::Opens) {
            ASSERT_TRUE(d) << c.what;
        }
        EXPECT_EQ(m->writes, 0) << c.what << ": opening wrote to the image";
        if (!d) continue;
        if (c.check) c.check(*d, pristine, b);
        exercise(*d, m, c.what);
        // The image as the work left it takes the same work again.
        d.reset();
        auto again = openMem(m);
        if (again) exercise(*again, m, std::string(c.what) + " (reopened)");
    }
}

// The same damage through real files: a file the drive cannot use is no
// drive (the drive map makes it a drive that is not ready), and a file cut
// inside its data area never grows.
TEST(FatDamagedBoot, ShortFilesAreRefusedAndNeverGrow) {
    TempDir dir;
    Image img = makeImage(dir, Kind::Floppy12);
    std::string full = readHostFile(img.file);
    // These sizes end before the data area, which starts at sector 33, so no usable volume is
    // left; 20 sectors reach just into the root.
    for (size_t size : {size_t(0), size_t(100), size_t(511), size_t(512), size_t(5 * 512), size_t(20 * 512)}) {
        writeHostFile(img.file, full.substr(0, size));
        EXPECT_EQ(kvp::openImageDrive(img.file, {}), nullptr) << size;
    }
    // 1000 sectors and 17 bytes. The 33 system sectors leave at most 967 whole sectors for files,
    // and the odd 17 bytes belong to no usable cluster.
    size_t cut = 1000 * 512 + 17;
    writeHostFile(img.file, full.substr(0, cut));
    auto d = kvp::openImageDrive(img.file, {});
    ASSERT_TRUE(d);
    kvp::DiskFree fr;
    ASSERT_EQ(d->freeSpace(fr), 0);
    EXPECT_LE(fr.totalBytes, cut - 33 * 512);
    // Fill the disk: the writes stop at the end of the file.
    std::string big(1440 * 1024, 'B');
    // 1440 KB is the size of the whole disk, more than its data area even uncut, so the write must
    // fail part of the way. BIG.DAT is still expected to exist, with the size that fitted.
    EXPECT_NE(putFile(*d, "BIG.DAT", big), 0);
    EXPECT_EQ(uint64_t(fs::file_size(img.file)), cut);
    kvp::DirEntry st;
    ASSERT_EQ(d->stat("BIG.DAT", st), 0);
    EXPECT_EQ(st.size, fr.freeBytes);   // every cluster inside the file, no more
    std::string back;
    EXPECT_EQ(getFile(*d, "BIG.DAT", back), 0);
    EXPECT_EQ(back, big.substr(0, back.size()));
    EXPECT_EQ(back.size(), st.size);
}

// ---------------------------------------------------------------------------
// Directories and chains.

// A tree made by mtools: A.TXT and B.TXT (several clusters each), the
// directories D, D\E, D\E\F and the empty X, files inside them.
struct Tree {
    TempDir dir;
    MemImage bytes;
    Geo g;
    explicit Tree(Kind kind) {
        Image img{dir / "t.img", kind};
        if (kind == Kind::Floppy12) mustMkfs(img.file, "", 1440);
        else mustMkfs(img.file, "-F 32 -s 1", 40000);
        // With clusters of one 512-byte sector, 3000 bytes take 6 clusters, so the chain cases can
        // use indexes up to 3 in A's chain and 2 in B's.
        writeHostFile(dir / "a", pattern(3000, 1));
        writeHostFile(dir / "b", pattern(3000, 2));
        writeHostFile(dir / "g", pattern(700, 3));
        mustRun("mcopy -i " + img.m() + " " + q(dir / "a") + " ::/A.TXT");
        mustRun("mcopy -i " + img.m() + " " + q(dir / "b") + " ::/B.TXT");
        mustRun("mmd -i " + img.m() + " ::/D ::/D/E ::/D/E/F ::/X");
        mustRun("mcopy -i " + img.m() + " " + q(dir / "g") + " ::/D/E/G.TXT");
        bytes = fileImage(img.file);
        g = geoOf(bytes);
    }
    // Looks in the undamaged image, so the offset fits a damaged copy as long as the entry has not
    // moved. Names are in the form stored on disk: 11 characters padded with blanks, without a
    // dot.
    uint64_t entry(uint32_t dirCluster, const char* name11) const {
        uint64_t off = entryOff(bytes, g, dirCluster, name11);
        EXPECT_NE(off, 0u) << name11;
        return off;
    }
    uint32_t cluster(uint32_t dirCluster, const char* name11) const { return clusterAt(bytes, entry(dirCluster, name11)); }
    uint32_t d() const { return cluster(0, "D          "); }
    uint32_t e() const { return cluster(d(), "E          "); }
    // Numbering starts at 2, so the last cluster is the count plus 1: 2847 clusters on a floppy
    // end at 2848.
    uint32_t last() const { return (g.total - g.dataSector()) / g.spc + 1; }
};

bool sameFats(const MemImage& a, const MemImage& b, const Geo& g) {
    return sameBytes(a, b, g.fatOff(0), g.fatOff(g.nfats) - g.fatOff(0));
}

struct DirCase {
    const char* what;
    std::function<void(MemImage&, const Tree&)> damage;
    std::function<void(kvp::Drive&, MemImage&, const Tree&)> check;
};

const int kSectorNotFound = kvp::critical(kvp::kCritSectorNotFound);

// Listing, reading, creating and removing below D\E all fail, and nothing is
// written.
void eUnusable(kvp::Drive& d, MemImage& m, const Tree&) {
    std::vector<kvp::DirEntry> es;
    EXPECT_TRUE(kvp::isCritical(d.list("D\\E", es)));
    EXPECT_TRUE(kvp::isCritical(d.list("D\\E\\F", es)));
    std::string data;
    EXPECT_TRUE(kvp::isCritical(getFile(d, "D\\E\\G.TXT", data)));
    EXPECT_TRUE(kvp::isCritical(putFile(d, "D\\E\\NEW.TXT", "x")));
    EXPECT_TRUE(kvp::isCritical(d.makeDir("D\\E\\NEWDIR")));
    // E still has its entry in D, but its contents cannot be read, so nothing shows that it is
    // empty, and removing or moving it must fail.
    EXPECT_NE(d.removeDir("D\\E"), 0);
    EXPECT_NE(d.rename("D\\E", "MOVED"), 0);
    EXPECT_EQ(m.writes, 0);
    // The rest of the disk works.
    EXPECT_EQ(names(d, "D"), (std::vector<std::string>{".", "..", "E"}));
    EXPECT_EQ(getFile(d, "A.TXT", data), 0);
    EXPECT_EQ(data, pattern(3000, 1));
}

const DirCase kDirCases[] = {
    {"subdirectory at cluster 0", [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.d(), "E          "), 0); },
     eUnusable},
    {"subdirectory at cluster 1", [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.d(), "E          "), 1); },
     eUnusable},
    {"subdirectory beyond the last cluster",
     [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.d(), "E          "), t.last() + 1); }, eUnusable},
    {"subdirectory at a huge cluster",
     [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.d(), "E          "), 0xFFFFFFFF); }, eUnusable},
    {"subdirectory pointing at its own directory",
     [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.d(), "E          "), t.d()); },
     [](kvp::Drive& d, MemImage& m, const Tree&) {
         std::vector<kvp::DirEntry> es;
         EXPECT_EQ(d.list("D\\E", es), kSectorNotFound);
         // E now leads back to D, so D\E\E would be D once more, without end. The loop has to be
         // noticed on the way down the path.
         EXPECT_EQ(d.list("D\\E\\E", es), kSectorNotFound);
         EXPECT_TRUE(kvp::isCritical(putFile(d, "D\\E\\NEW.TXT", "x")));
         EXPECT_NE(d.removeDir("D\\E"), 0);
         EXPECT_NE(d.rename("D\\E", "X\\E"), 0);
         EXPECT_EQ(m.writes, 0);
     }},
    {"subdirectory pointing at the directory above its own",
     [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.e(), "F          "), t.d()); },
     [](kvp::Drive& d, MemImage& m, const Tree&) {
         std::vector<kvp::DirEntry> es;
         ASSERT_EQ(d.list("D\\E", es), 0);
         EXPECT_EQ(d.list("D\\E\\F", es), kSectorNotFound);
         EXPECT_EQ(d.list("D\\E\\F\\E\\F", es), kSectorNotFound);
         std::string data;
         EXPECT_EQ(getFile(d, "D\\E\\G.TXT", data), 0);
         EXPECT_TRUE(kvp::isCritical(getFile(d, "D\\E\\F\\E\\G.TXT", data)));
         EXPECT_NE(d.removeDir("D\\E\\F"), 0);
         EXPECT_NE(d.removeDir("D\\E"), 0);
         EXPECT_EQ(m.writes, 0);
     }},
    {"subdirectory pointing at the root",
     [](MemImage& b, const Tree& t) {
         // On FAT12 the root has no cluster of its own and 0 stands for it; on FAT32 it has a real
         // first cluster.
         setClusterAt(b, t.g, t.entry(t.e(), "F          "), t.g.type == 32 ? t.g.rootCluster : 0);
     },
     [](kvp::Drive& d, MemImage& m, const Tree&) {
         std::vector<kvp::DirEntry> es;
         EXPECT_EQ(d.list("D\\E\\F", es), kSectorNotFound);
         EXPECT_EQ(d.list("D\\E\\F\\D", es), kSectorNotFound);
         EXPECT_TRUE(kvp::isCritical(putFile(d, "D\\E\\F\\NEW.TXT", "x")));
         EXPECT_NE(d.removeDir("D\\E\\F"), 0);
         EXPECT_EQ(m.writes, 0);
         EXPECT_EQ(names(d, ""), (std::vector<std::string>{"A.TXT", "B.TXT", "D", "X"}));
     }},
    {"subdirectory sharing an empty directory's cluster",
     [](MemImage& b, const Tree& t) { setClusterAt(b, t.g, t.entry(t.e(), "F          "), t.cluster(0, "X          ")); },
     [](kvp::Drive& d, MemImage& m, const Tree& t) {
         // D\E\F looks empty, but it is X: removing it would free X.
         EXPECT_NE(d.removeDir("D\\E\\F"), 0);
         EXPECT_TRUE(sameFats(m, t.bytes, t.g));
         EXPECT_EQ(names(d, "X"), (std::vector<std::string>{".", ".."}));
         EXPECT_EQ(d.removeDir("X"), 0);
     }},
    {"directory chain looping to its start",
     [](MemImage& b, const Tree& t) { setFat(b, t.g, t.e(), t.e()); },
     [](kvp::Drive& d, MemImage& m, const Tree&) {
         std::vector<kvp::DirEntry> es;
         EXPECT_TRUE(kvp::isCritical(d.list("D\\E", es)));
         EXPECT_TRUE(kvp::isCritical(putFile(d, "D\\E\\NEW.TXT", "x")));
         EXPECT_TRUE(kvp::isCritical(d.removeDir("D\\E")));
         EXPECT_EQ(m.writes, 0);
     }},
    {"cross-linked files",
     [](MemImage& b, const Tree& t) {
         auto a = chainOf(b, t.g, t.cluster(0, "A       TXT"));
         auto bb = chainOf(b, t.g, t.cluster(0, "B       TXT"));
         // A had 6 clusters; it now runs through its first two and then into B's third, so the two
         // files share clusters from there to the end.
         setFat(b, t.g, a[1], bb[2]);   // A's tail runs into B's
     },
     [](kvp::Drive& d, MemImage& m, const Tree& t) {
         std::string data;
         EXPECT_EQ(getFile(d, "A.TXT", data), kSectorNotFound);
         EXPECT_EQ(getFile(d, "B.TXT", data), kSectorNotFound);
         std::unique_ptr<kvp::DriveFile> f;
         ASSERT_EQ(d.open("A.TXT", 2, f), 0);
         uint32_t done = 9;
         EXPECT_EQ(f->write("x", 1, done), kSectorNotFound);
         EXPECT_EQ(done, 0u);
         EXPECT_EQ(f->setLength(0), kSectorNotFound);
         f.reset();
         EXPECT_EQ(m.writes, 0);
         // Deleting A frees only its own clusters: B keeps its chain whole.
         auto before = chainOf(m, t.g, t.cluster(0, "B       TXT"));
         EXPECT_EQ(d.removeFile("A.TXT"), 0);
         EXPECT_EQ(chainOf(m, t.g, before[0]), before);
         EXPECT_EQ(getFile(d, "B.TXT", data), 0);
         EXPECT_EQ(data, pattern(3000, 2));
     }},
    {"file starting inside another file's chain",
     [](MemImage& b, const Tree& t) {
         auto bb = chainOf(b, t.g, t.cluster(0, "B       TXT"));
         setClusterAt(b, t.g, t.entry(0, "A       TXT"), bb[1]);
     },
     [](kvp::Drive& d, MemImage& m, const Tree& t) {
         std::string data;
         EXPECT_EQ(getFile(d, "A.TXT", data), kSectorNotFound);
         // Replacing or deleting A leaves B's clusters alone.
         MemImage fat = m;
         EXPECT_EQ(putFile(d, "A.TXT", "new"), 0);
         EXPECT_EQ(getFile(d, "B.TXT", data), 0);
         EXPECT_EQ(data, pattern(3000, 2));
         EXPECT_EQ(getFile(d, "A.TXT", data), 0);
         EXPECT_EQ(data, "new");
         EXPECT_EQ(d.removeFile("A.TXT"), 0);
         // The cluster the new A.TXT took was freed by the deletion, so the FATs must match the
         // copy taken before, byte for byte. A cluster lost, or one of B's set free, would show
         // here.
         EXPECT_TRUE(sameFats(m, fat, t.g));
         EXPECT_EQ(getFile(d, "B.TXT", data), 0);
     }},
    {"bad cluster in mid-chain",
     [](MemImage& b, const Tree& t) {
         auto a = chainOf(b, t.g, t.cluster(0, "A       TXT"));
         // The entry of a[2] itself is overwritten: the cluster is marked bad and the link to a[3]
         // is lost with it.
         setFat(b, t.g, a[2], t.g.type == 12 ? 0xFF7 : 0x0FFFFFF7);
     },
     [](kvp::Drive& d, MemImage& m, const Tree& t) {
         std::string data;
         EXPECT_EQ(getFile(d, "A.TXT", data), kSectorNotFound);
         EXPECT_EQ(putFile(d, "D\\E\\G.TXT", "x"), 0);   // the rest of the disk is writable
         std::unique_ptr<kvp::DriveFile> f;
         ASSERT_EQ(d.open("A.TXT", 2, f), 0);
         uint32_t done;
         EXPECT_EQ(f->write("x", 1, done), kSectorNotFound);
         f.reset();
         // Deleting A leaves the bad cluster marked bad.
         auto a = chainOf(t.bytes, t.g, t.cluster(0, "A       TXT"));
         EXPECT_EQ(d.removeFile("A.TXT"), 0);
         EXPECT_EQ(fatEntry(m, t.g, a[2]), t.g.type == 12 ? 0xFF7u : 0x0FFFFFF7u);
         // The clusters behind the bad one can no longer be reached from the directory entry, so
         // their FAT entries stay as they were and are not freed.
         EXPECT_EQ(fatEntry(m, t.g, a[3]), fatEntry(t.bytes, t.g, a[3]));
     }},
    {"reserved value in mid-chain",
     [](MemImage& b, const Tree& t) {
         auto a = chainOf(b, t.g, t.cluster(0, "A       TXT"));
         // These values are neither a cluster of this volume nor an end mark, so the chain breaks
         // off after its second cluster.
         setFat(b, t.g, a[1], t.g.type == 12 ? 0xFF2 : 0x0FFFFFF2);
     },
     [](kvp::Drive& d, MemImage& m, const Tree&) {
         std::string data;
         EXPECT_EQ(getFile(d, "A.TXT", data), kSectorNotFound);
         EXPECT_EQ(putFile(d, "A.TXT", "new"), 0);   // truncating drops the damaged chain
         EXPECT_EQ(getFile(d, "A.TXT", data), 0);
         EXPECT_EQ(data, "new");
         EXPECT_EQ(m.writesOutside, 0);
     }},
    {"file size far beyond its chain",
     [](MemImage& b, const Tree& t) { wr32(b, t.entry(0, "A       TXT") + 28, 0x7FFFFFF0); },
     [](kvp::Drive& d, MemImage& m, const Tree& t) {
         std::string data;
         std::unique_ptr<kvp::DriveFile> f;
         ASSERT_EQ(d.open("A.TXT", 2, f), 0);
         std::string buf(10000, '\0');
         uint32_t done = 0;
         // The chain holds 3000 bytes in whole clusters, 3072 with 512-byte ones, while the entry
         // claims nearly 2 GB. A request for 10000 runs off the chain, and that is an error and
         // not a short read.
         EXPECT_EQ(f->read(buf.data(), uint32_t(buf.size()), done), kSectorNotFound);
         int64_t pos;
         ASSERT_EQ(f->seek(0x40000000, 0, pos), 0);
         EXPECT_EQ(f->read(buf.data(), 10, done), kSectorNotFound);
         // Writing would fill the disk to reach a size the chain never had.
         EXPECT_EQ(f->write("x", 1, done), kSectorNotFound);
         EXPECT_EQ(f->setLength(0x7FFFFFFF), kSectorNotFound);
         f.reset();
         EXPECT_EQ(m.writes, 0);
         kvp::DiskFree fr;
         ASSERT_EQ(d.freeSpace(fr), 0);
         auto m2 = copyOf(t.bytes);
         auto sound = openMem(m2);
         kvp::DiskFree want;
         ASSERT_EQ(sound->freeSpace(want), 0);
         EXPECT_EQ(fr.freeBytes, want.freeBytes);
         EXPECT_EQ(d.removeFile("A.TXT"), 0);
     }},
};

class FatDamagedDirs : public ::testing::TestWithParam<Kind> {};

TEST_P(FatDamagedDirs, DamagedEntriesAndChainsEndWithErrors) {
    Tree t(GetParam());
    for (const DirCase& c : kDirCases) {
        SCOPED_TRACE(c.what);
        MemImage b = t.bytes;
        c.damage(b, t);
        auto m = copyOf(b);
        auto d = openMem(m);
        ASSERT_TRUE(d);
        c.check(*d, *m, t);
        exercise(*d, m, c.what);
        // A read-only image with the same damage is never written.
        auto ro = copyOf(b, false);
        auto dro = openMem(ro);
        ASSERT_TRUE(dro);
        exercise(*dro, ro, std::string(c.what) + " (read-only)");
        // Zero attempts, since MemIo counts writes without looking at the writable flag.
        EXPECT_EQ(ro->writes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FatDamagedDirs, ::testing::Values(Kind::Floppy12, Kind::Disk32),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(kindName(i.param)); });

// ---------------------------------------------------------------------------
// Random damage.

struct Region {
    uint64_t off, len;
};

void randomDamage(const std::string& mkfs, unsigned kilobytes, uint64_t seed) {
    TempDir dir;
    std::string file = dir / "r.img";
    mustMkfs(file, mkfs + " -n FUZZ", kilobytes);
    std::string m = q(file);
    mustRun("mmd -i " + m + " ::/D ::/D/E ::/D/E/F ::/EMPTY");
    const std::pair<const char*, size_t> files[] = {
        {"::/A.TXT", 3000}, {"::/B.BIN", 20000}, {"::/Long file name.txt", 700}, {"::/Z.TXT", 0},
        {"::/D/C.TXT", 1},  {"::/D/E/G.TXT", 5000}, {"::/T1", 5000}, {"::/T2", 5000}};
    unsigned n = 0;
    for (auto& [name, size] : files) {
        writeHostFile(dir / "x", pattern(size, ++n));
        mustRun("mcopy -i " + m + " " + q(dir / "x") + " " + q(name));
    }
    mustRun("mdel -i " + m + " ::/T1");
    writeHostFile(dir / "x", pattern(15000, 99));
    mustRun("mcopy -i " + m + " " + q(dir / "x") + " ::/D/E/FRAG.BIN");   // around T2
    const MemImage pristine = fileImage(file);
    const Geo g = geoOf(pristine);

    // Where damage matters: the boot record's figures, the FAT in use, the
    // root and the first entries of every other directory.
    std::vector<Region> regions = {{11, 51}, {g.fatOff(0), 512}, {g.fatOff(1), 64}, {g.rootOff(), 20 * 32}};
    {
        auto sm = copyOf(pristine);
        auto sound = openMem(sm);
        ASSERT_TRUE(sound);
        Exercise x{*sound, pristine.size, "pristine", {}, {}, 0};
        x.walk("", 0);
        // D, D\E, D\E\F and EMPTY make four directories. Eight files are copied first, T1 goes and
        // FRAG.BIN comes, so it is eight again. A wrong count would mean that the walk missed
        // something.
        ASSERT_EQ(x.dirs.size(), 4u);
        ASSERT_EQ(x.files.size(), 8u);
        for (const std::string& dname : x.dirs) {
            kvp::DirEntry st;
            ASSERT_EQ(sound->stat(dname, st), 0);
            // 256 bytes are the first 8 entries of 32 bytes, . and .. among them.
            regions.push_back({g.clusterOff(st.cluster), 256});
        }
    }
    // One seed drives the whole run, so a failure can be repeated from the seed and round printed
    // below; adding or removing a draw changes the rounds that follow.
    Rng rng(seed);
    int opened = 0;
    for (int round = 0; round < 200; ++round) {
        std::string at = "round " + std::to_string(round);
        MemImage b = pristine;
        for (size_t k = 1 + rng.below(4); k-- > 0;) {
            const Region& r = regions[rng.below(regions.size())];
            uint64_t o = r.off + rng.below(size_t(r.len));
            static const uint8_t values[] = {0x00, 0xFF, 0xE5, 0x10, 0x01, 0x80};
            // Of four chances one is a random byte, one a value from the table and two, cases 2
            // and 3, flip a single bit of what is there, which leaves the other seven as they
            // were.
            switch (rng.below(4)) {
            case 0: b.put(o, uint8_t(rng.next())); break;
            case 1: b.put(o, values[rng.below(sizeof values)]); break;
            default: b.put(o, uint8_t(b.get(o) ^ (1u << rng.below(8)))); break;
            }
        }
        bool writable = rng.below(3) != 0;
        auto mi = copyOf(b, writable);
        auto d = openMem(mi);
        // A refused image is a good answer and ends the round; opened keeps count so that the
        // check at the end notices if refusals take over.
        if (!d) continue;
        ++opened;
        exercise(*d, mi, at);
        d.reset();
        if (!writable) EXPECT_EQ(mi->writes, 0) << at << ": a read-only image was written";
        else if (auto again = openMem(mi)) exercise(*again, mi, at + " (reopened)");
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " " << at;
            return;
        }
    }
    EXPECT_GT(opened, 100);   // most damage leaves a volume to work on
}

TEST(FatDamagedRandom, FlippedBytesOnAFat12Floppy) { randomDamage("", 1440, 12); }

// 4200 KB is 8400 sectors, which at one sector per cluster leaves more than the 4085 clusters
// FAT16 needs, while the disk stays small enough to walk in each round.
TEST(FatDamagedRandom, FlippedBytesOnASmallFat16Disk) { randomDamage("-F 16 -s 1", 4200, 16); }

}  // namespace
