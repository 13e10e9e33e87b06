// Temporary host directories for the DOS-layer tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/machine.h"

namespace kvtest {

namespace fs = std::filesystem;

// Each object owns its directory on disk: the destructor deletes the whole tree, so hand it on by
// reference, as a copy would delete it too.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "kvpdosXXXXXX").string();
        // mkdtemp overwrites the X characters in place and needs a terminating NUL, hence a
        // writable buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char* p = mkdtemp(buf.data());
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        // Make everything writable again so that removal works.
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::none, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // The owner bits are added before the iterator steps on, so a directory that a test
            // has locked can be read when the walk descends into it. Links are skipped because
            // fs::permissions follows them and could change something outside the tree.
            if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    void write(const std::string& rel, const std::string& content = "x") const {
        fs::path p = fs::path(path_) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    void mkdir(const std::string& rel) const { fs::create_directories(fs::path(path_) / rel); }
    bool exists(const std::string& rel) const {
        struct stat st {};
        // lstat does not follow links, so a dangling link counts as existing.
        return lstat((path_ + "/" + rel).c_str(), &st) == 0;
    }
    std::string read(const std::string& rel) const {
        // A missing file reads as an empty string, the same as an empty one; exists() tells the
        // two apart.
        std::ifstream in(path_ + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Names directly in a directory of this tree, sorted.
    std::vector<std::string> names(const std::string& rel = "") const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(rel.empty() ? fs::path(path_) : fs::path(path_) / rel))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// Mounts dir as drive (0 = A) of machine m through the drive map.
inline void mountHost(kvp::DosMachine& m, const std::string& dir, int drive = 2, const std::string& options = "") {
    // Drive 2 with the options "ro" gives the line C: "<dir>" ro.
    std::string line = std::string(1, char('A' + drive)) + ": \"" + dir + "\" " + options;
    m.mount(kvp::parseDriveMap(line));
    m.selectDrive(drive);
}

// All names find first/next reports for a pattern and mask.
inline std::vector<std::string> findAll(kvp::Machine& m, const std::string& pattern, uint8_t mask,
                                        int* firstError = nullptr) {
    std::vector<std::string> out;
    kvp::FindData fd;
    int r = m.findFirst(pattern, mask, fd);
    // Hands out the first result, so that a caller can tell why the list came back empty.
    if (firstError) *firstError = r;
    while (r == 0) {
        out.push_back(fd.name);
        r = m.findNext(fd);
    }
    return out;
}

}  // namespace kvtest
