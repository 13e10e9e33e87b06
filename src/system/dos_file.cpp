#include "system/dos_file.h"

#include <algorithm>

#include "platform/dos_handle.h"

namespace kv {

int readDosFile(kvp::Machine& m, const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    kvp::DosHandle file(m);
    int rc = file.open(path, kvp::Machine::kRead);
    if (rc != 0) return rc;
    char buf[4096];
    while (out.size() < maxBytes) {
        size_t want = std::min(sizeof buf, maxBytes - out.size());
        uint32_t done = 0;
        rc = file.read(std::span(buf, want), done);
        if (rc != 0) break;
        out.append(buf, done);
        if (done < want) break;
    }
    return rc;
}

// The machine puts a scratch file beside the file (beside the file a link
// leads to) and renames it over the file only once all of it is there.
int replaceDosFile(kvp::Machine& m, const std::string& path, const std::string& data) {
    const int rc = m.replaceFile(path, data.data(), data.size());
    return rc == kvp::kErrDiskFull ? kDiskFull : rc;
}

}  // namespace kv
