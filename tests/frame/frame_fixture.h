// A temporary host directory mounted as drive C: of a test machine, with a
// launcher block whose program path points into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/dos_machine.h"
#include "platform/test_machine.h"

namespace kvtest {

namespace fs = std::filesystem;

class HostDir {
public:
    HostDir() {
        std::random_device rd;
        for (int i = 0; i < 100 && path_.empty(); ++i) {
            fs::path p = fs::temp_directory_path() / ("kvframe" + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) path_ = p.string();
        }
    }
    ~HostDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& rel, const std::string& content) const {
        fs::path p = fs::path(path_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    void mkdir(const std::string& rel) const { fs::create_directories(fs::path(path_) / rel); }
    bool exists(const std::string& rel) const { return fs::exists(fs::path(path_) / rel); }
    std::string read(const std::string& rel) const {
        std::ifstream in(fs::path(path_) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Mounts dir as C: (plus extra drive map text) and selects C:.
inline void mountC(kvp::DosMachine& m, const std::string& dir, const std::string& options = "",
                   const std::string& more = "") {
    std::string map = "C: " + dir + (options.empty() ? "" : " " + options);
    if (!more.empty()) map += ";" + more;
    m.mount(kvp::parseDriveMap(map));
    m.selectDrive(2);
}

}  // namespace kvtest
