#include "system/dos_file.h"

#include <algorithm>

namespace kv {

int readDosFile(kvp::Machine& m, const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    int h = -1;
    int rc = m.open(path, kvp::Machine::kRead, h);
    if (rc != 0) return rc;
    char buf[4096];
    while (out.size() < maxBytes) {
        uint32_t want = uint32_t(std::min(sizeof buf, maxBytes - out.size()));
        uint32_t done = 0;
        rc = m.read(h, buf, want, done);
        if (rc != 0) break;
        out.append(buf, done);
        if (done < want) break;
    }
    m.close(h);
    return rc;
}

// The machine puts a scratch file beside the file (beside the file a link
// leads to) and renames it over the file only once all of it is there.
int replaceDosFile(kvp::Machine& m, const std::string& path, const std::string& data) {
    const int rc = m.replaceFile(path, data.data(), data.size());
    return rc == kvp::kErrDiskFull ? kDiskFull : rc;
}

}  // namespace kv
