// Helpers of the tree tests: FAT images made with mkfs.fat and mtools in a
// temporary directory, a test machine that can serve absolute reads from
// image bytes and records the reads, and a rig with a logger on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "platform/drive.h"
#include "platform/test_machine.h"
#include "system/critical.h"
#include "tree/dir_tree.h"
#include "tree/disk_logger.h"
#include "support/fat_images.h"
#include "support/temp_dir.h"

namespace treetest {

namespace fs = std::filesystem;

using kvtest::TempDir;

inline int sh(const std::string& cmd) { return fattest::run(cmd).status; }

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A test machine whose absolute reads come from `raw` when it is set
// (drive rawDrive), else from the mounted drives; every read is recorded.
class TreeMachine : public kvp::TestMachine {
public:
    std::vector<uint8_t> raw;
    int rawDrive = 0;
    uint32_t sectorSize = 512;
    std::vector<std::pair<uint32_t, uint16_t>> reads;   // (sector, count)

    int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer, int* dosError) override {
        reads.push_back({sector, count});
        if (raw.empty()) return kvp::TestMachine::absRead(drive, sector, count, buffer, dosError);
        uint64_t from = uint64_t(sector) * sectorSize, bytes = uint64_t(count) * sectorSize;
        if (drive != rawDrive || from + bytes > raw.size()) {
            if (dosError) *dosError = kvp::kErrGeneralFailure;
            return -1;
        }
        std::copy(raw.begin() + long(from), raw.begin() + long(from + bytes), buffer);
        return 0;
    }
};

// Machine, settings, critical state, tree and logger, with every message
// box recorded.
struct Rig {
    TreeMachine m;
    kv::Settings s;
    kv::CriticalState crit;
    kv::DirTree tree;
    kv::DiskLogger log;
    std::vector<std::pair<std::string, std::string>> messages;

    explicit Rig(int capacity = 1000) : tree(capacity), log(m, s, crit, tree) {
        s.setDefaults();
        crit.install(m);
        tree.messageBox = [this](const std::string& title, const std::string& text) {
            messages.push_back({title, text});
        };
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (int i = 1; i < tree.count(); ++i) out.push_back(tree.pathOf(i));
        return out;
    }
};

// Builds a FAT image: fat 12 gives a 1.44 MB floppy, 16 a 16 MB disk with
// one sector per cluster. Contents:
//   A (fragmented: its chain is interleaved with the files of B)
//   A\SUB1, A\SUB1\DEEP, B, B\X, C.D, HID (hidden), SYS (system),
//   BIG (a directory of empty files: a contiguous chain of several clusters),
//   a lower-case file name, a label.
inline bool makeImage(const TempDir& dir, int fatBits, std::string& image) {
    image = dir / (fatBits == 12 ? "floppy.img" : "disk16.img");
    if (fattest::mkfs(image, fatBits == 12 ? "-F 12 -n VOLUME1" : "-F 16 -s 1 -n VOLUME1", fatBits == 12 ? 1440 : 16384)
            .status != 0)
        return false;
    std::string one = dir / "one.txt";
    {
        std::ofstream(one) << "some text\n";
    }
    std::string empty = dir / "empty.dat";
    {
        std::ofstream e(empty);
    }
    std::string i = " -i " + image + " ";
    if (sh("mmd" + i + "::A ::B ::C.D ::HID ::SYS ::A/SUB1 ::A/SUB1/DEEP ::B/X") != 0) return false;
    for (int k = 1; k <= 20; ++k) {
        if (sh("mcopy" + i + one + " ::A/F" + std::to_string(k) + ".TXT") != 0) return false;
        if (sh("mcopy" + i + one + " ::B/G" + std::to_string(k) + ".TXT") != 0) return false;
    }
    std::string many;
    for (int k = 1; k <= 40; ++k) {
        std::string e = dir / ("E" + std::to_string(k) + ".DAT");
        std::ofstream(e).flush();
        many += " " + e;
    }
    // Made after the files, so that its chain is one contiguous run.
    if (sh("mmd" + i + "::BIG") != 0) return false;
    if (sh("mcopy" + i + many + " ::BIG/") != 0) return false;
    if (sh("mcopy" + i + one + " ::A/lower.txt") != 0) return false;
    if (sh("mattrib" + i + "+h ::HID") != 0) return false;
    if (sh("mattrib" + i + "+s ::SYS") != 0) return false;
    return true;
}

// Serves a sparse disk: sectors not written read as zeros up to `total`;
// `starts` records the first sector of every read.
class SparseMachine : public kvp::TestMachine {
public:
    std::map<uint32_t, std::vector<uint8_t>> sectors;
    uint32_t total = 0;
    std::vector<uint32_t> starts;

    int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer, int* dosError) override {
        starts.push_back(sector);
        if (drive != 0 || uint64_t(sector) + count > total) {
            if (dosError) *dosError = kvp::kErrGeneralFailure;
            return -1;
        }
        for (uint32_t k = 0; k < count; ++k) {
            auto it = sectors.find(sector + k);
            uint8_t* to = buffer + size_t(k) * 512;
            if (it == sectors.end()) std::fill(to, to + 512, 0);
            else std::copy(it->second.begin(), it->second.end(), to);
        }
        return 0;
    }
    std::vector<uint8_t>& sector(uint32_t s) {
        auto& v = sectors[s];
        v.resize(512, 0);
        return v;
    }
};

}  // namespace treetest

