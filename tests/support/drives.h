// Host directories as drives of a test machine, and what find first/next
// lists on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/machine.h"

namespace kvtest {

// Mounts dir as drive (0 = A) of machine m through the drive map, with the
// drive map's options and more lines after it, and selects the drive.
inline void mountHost(kvp::DosMachine& m, const std::string& dir, int drive = 2, const std::string& options = "",
                      const std::string& more = "") {
    std::string map = std::string(1, char('A' + drive)) + ": \"" + dir + "\" " + options;
    if (!more.empty()) map += ";" + more;
    m.mount(kvp::parseDriveMap(map));
    m.selectDrive(drive);
}

// All names find first/next reports for a pattern and mask.
inline std::vector<std::string> findAll(kvp::Machine& m, const std::string& pattern, uint8_t mask,
                                        int* firstError = nullptr) {
    std::vector<std::string> out;
    kvp::FindData fd;
    int r = m.findFirst(pattern, mask, fd);
    if (firstError) *firstError = r;
    while (r == 0) {
        out.push_back(fd.name);
        r = m.findNext(fd);
    }
    return out;
}

}  // namespace kvtest
