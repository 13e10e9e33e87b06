// FAT images for the tests: running the dosfstools and mtools commands,
// images made by mkfs.fat, whole files through a drive.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/fat_image.h"
#include "platform/machine.h"
#include "support/temp_dir.h"

namespace fattest {

namespace fs = std::filesystem;

using kvtest::TempDir;

// Single-quotes a word for the shell.
inline std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct RunResult {
    int status = -1;
    std::string output;
};

inline RunResult run(const std::string& command) {
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    RunResult r;
    FILE* f = popen((command + " 2>&1").c_str(), "r");
    if (!f) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
    int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline void mustRun(const std::string& command) {
    RunResult r = run(command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

// Makes a new image file of that many kilobytes with mkfs.fat (options as
// mkfs.fat takes them).
inline RunResult mkfs(const std::string& file, const std::string& options, uint64_t kilobytes) {
    return run("mkfs.fat -C " + options + " " + q(file) + " " + std::to_string(kilobytes));
}
inline void mustMkfs(const std::string& file, const std::string& options, uint64_t kilobytes) {
    RunResult r = mkfs(file, options, kilobytes);
    ASSERT_EQ(r.status, 0) << file << "\n" << r.output;
}

inline std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeHostFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A small deterministic generator (the same sequence on every library).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// The kinds of image the tests use.
enum class Kind { Floppy12, Disk16, Disk32, Partitioned16 };

inline const char* kindName(Kind k) {
    switch (k) {
    case Kind::Floppy12: return "Floppy12";
    case Kind::Disk16: return "Disk16";
    case Kind::Disk32: return "Disk32";
    default: return "Partitioned16";
    }
}

constexpr uint32_t kPartitionLba = 2048;

// An image made with mkfs.fat. For the partitioned kind the FAT volume
// starts at sector 2048 behind an MBR with one FAT16 partition entry.
struct Image {
    std::string file;   // the image file
    Kind kind;
    // The mtools spelling of the image (with the partition offset).
    std::string m() const {
        return kind == Kind::Partitioned16 ? q(file + "@@" + std::to_string(kPartitionLba * 512)) : q(file);
    }
    // fsck.fat -n on the volume; the result's status is 0 when clean.
    RunResult fsck() const {
        if (kind != Kind::Partitioned16) return run("fsck.fat -n " + q(file));
        std::string part = file + ".part";
        run("dd if=" + q(file) + " of=" + q(part) + " bs=512 skip=" + std::to_string(kPartitionLba) + " status=none");
        RunResult r = run("fsck.fat -n " + q(part));
        std::remove(part.c_str());
        return r;
    }
};

inline Image makeImage(const TempDir& dir, Kind kind, const std::string& extra = "") {
    Image img{dir / (std::string(kindName(kind)) + ".img"), kind};
    switch (kind) {
    case Kind::Floppy12:
        mustMkfs(img.file, extra, 1440);
        break;
    case Kind::Disk16:
        mustMkfs(img.file, "-F 16 " + extra, 32768);
        break;
    case Kind::Disk32:
        mustMkfs(img.file, "-F 32 " + extra, 65536);
        break;
    case Kind::Partitioned16: {
        const uint32_t sectors = 32 * 2048;   // 32 MB partition
        mustRun("truncate -s " + std::to_string((uint64_t(kPartitionLba) + sectors) * 512) + " " + q(img.file));
        mustRun("mkfs.fat -F 16 -h " + std::to_string(kPartitionLba) + " --offset=" + std::to_string(kPartitionLba) +
                " " + extra + " " + q(img.file) + " " + std::to_string(sectors / 2) + " >/dev/null");
        // The MBR: one partition of type 06h (FAT16) and the signature.
        uint8_t mbr[512] = {};
        uint8_t* pe = mbr + 446;
        pe[0] = 0x80;
        pe[4] = 0x06;
        for (int i = 0; i < 4; ++i) {
            pe[8 + i] = uint8_t(kPartitionLba >> (8 * i));
            pe[12 + i] = uint8_t(sectors >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        FILE* f = std::fopen(img.file.c_str(), "r+b");
        std::fwrite(mbr, 1, sizeof mbr, f);
        std::fclose(f);
        break;
    }
    }
    return img;
}

// Fills every free cluster of a disk with one file made through the machine.
inline void fillDisk(kvp::Machine& m, const std::string& path) {
    int h = -1;
    ASSERT_EQ(m.create(path, 0, h), 0) << path;
    const std::string block(4096, 'f');
    for (uint32_t done = 1; done > 0;) ASSERT_EQ(m.write(h, block.data(), uint32_t(block.size()), done), 0);
    (void)m.close(h);
}

// A fault put between the drive and the image file.
struct FaultyIo : kvp::ImageIo {
    std::unique_ptr<kvp::ImageIo> inner;
    bool failRead = false, failWrite = false, writable_ = true;
    int writes = 0;
    int64_t readAt(uint64_t o, void* b, size_t n) override { return failRead ? -EIO : inner->readAt(o, b, n); }
    int64_t writeAt(uint64_t o, const void* b, size_t n) override {
        ++writes;
        return failWrite ? -EIO : inner->writeAt(o, b, n);
    }
    uint64_t size() override { return inner->size(); }
    bool writable() override { return writable_ && inner->writable(); }
};

inline std::unique_ptr<kvp::Drive> openFaulty(const Image& img, FaultyIo*& io, kvp::DriveOptions o = {}) {
    auto f = std::make_unique<FaultyIo>();
    int err = 0;
    f->inner = kvp::openImageFile(img.file, false, &err);
    io = f.get();
    return kvp::openImageDrive(std::move(f), img.file, o);
}

inline std::unique_ptr<kvp::Drive> open(const Image& img, kvp::DriveOptions o = {}) {
    return kvp::openImageDrive(img.file, o);
}

// Writes a whole file through a drive.
inline int putFile(kvp::Drive& d, const std::string& path, const std::string& data) {
    std::unique_ptr<kvp::DriveFile> f;
    if (int r = d.create(path, 0, false, f)) return r;
    uint32_t done = 0;
    int r = f->write(data.data(), uint32_t(data.size()), done);
    f->close();
    if (r) return r;
    return done == data.size() ? 0 : -1;
}

// Reads a whole file through a drive.
inline int getFile(kvp::Drive& d, const std::string& path, std::string& data) {
    std::unique_ptr<kvp::DriveFile> f;
    data.clear();
    if (int r = d.open(path, 0, f)) return r;
    char buf[8192];
    for (;;) {
        uint32_t done = 0;
        if (int r = f->read(buf, sizeof buf, done)) return r;
        if (done == 0) break;
        data.append(buf, done);
    }
    return f->close();
}

inline std::vector<std::string> names(kvp::Drive& d, const std::string& dir) {
    std::vector<kvp::DirEntry> es;
    EXPECT_EQ(d.list(dir, es), 0) << dir;
    std::vector<std::string> out;
    for (auto& e : es) out.push_back(e.name);
    return out;
}

// mtype of one file ("" and a failure status when missing).
inline RunResult mtype(const Image& img, const std::string& path) {
    return run("mtype -i " + img.m() + " " + q("::/" + path));
}

// A bytes pattern that differs per file and position.
inline std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char('A' + (x >> 16) % 26);
    }
    return s;
}

}  // namespace fattest
