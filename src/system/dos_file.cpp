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

}  // namespace kv
