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

namespace {

// Writes data through an open handle and closes it: 0, a DOS error or
// kDiskFull.
int writeAndClose(kvp::Machine& m, int h, const std::string& data) {
    uint32_t done = 0;
    int rc = data.empty() ? 0 : m.write(h, data.data(), uint32_t(data.size()), done);
    if (rc == 0 && done != data.size()) rc = kDiskFull;
    int closed = m.close(h);
    return rc != 0 ? rc : closed;
}

// Creates a scratch file in the directory of path under a name no file has
// yet ("NAME.$$$", then "NAME.$01" ...).
int createScratch(kvp::Machine& m, const std::string& path, std::string& scratch, int& h) {
    size_t slash = path.find_last_of("\\:");
    std::string dir = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    std::string leaf = path.substr(dir.size());
    std::string stem = leaf.substr(0, std::min<size_t>(leaf.find('.'), 8));
    if (stem.empty()) stem = "KV";
    int rc = kvp::kErrFileExists;
    for (int i = 0; i < 100 && rc == kvp::kErrFileExists; ++i) {
        std::string ext = i == 0 ? "$$$" : "$" + std::string(1, char('0' + i / 10)) + char('0' + i % 10);
        scratch = dir + stem + "." + ext;
        rc = m.createNew(scratch, 0, h);
    }
    return rc;
}

}  // namespace

int replaceDosFile(kvp::Machine& m, const std::string& path, const std::string& data) {
    std::string scratch;
    int h = -1;
    int rc = createScratch(m, path, scratch, h);
    if (rc != 0) return rc;
    rc = writeAndClose(m, h, data);
    if (rc != 0) {
        m.removeFile(scratch);
        return rc;
    }
    rc = m.create(path, 0, h);
    if (rc != 0) {
        // The old file (read-only, say) stays as it was.
        m.removeFile(scratch);
        return rc;
    }
    if (writeAndClose(m, h, data) == 0) {
        m.removeFile(scratch);
        return 0;
    }
    // The rewrite stopped half-way: the scratch copy, which is whole, takes
    // the file's place. Should even that fail, it is left where it is, the
    // only whole copy there is.
    m.removeFile(path);
    return m.rename(scratch, path);
}

}  // namespace kv
