#include "fileops/copy_engine.h"

#include <algorithm>

#include "platform/dos_handle.h"
#include "platform/names83.h"
#include "system/names.h"

namespace kv {

namespace {

std::string leafOf(const std::string& path) {
    size_t s = path.rfind('\\');
    return s == std::string::npos ? path.substr(path.find(':') == 1 ? 2 : 0) : path.substr(s + 1);
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// A DOS path as DOS compares it: its letters upper-cased, those of code
// page 437 included.
std::string upperDos(std::string s) {
    for (char& c : s) c = char(kvp::names83::upperCp437((unsigned char)c));
    return s;
}

uint64_t clustersOf(uint64_t bytes, uint64_t cluster) { return cluster ? (bytes + cluster - 1) / cluster : 0; }

CopyOutcome outcome(CopyStatus status, int dosError = 0) {
    CopyOutcome o;
    o.status = status;
    o.dosError = dosError;
    return o;
}

// A DOS error of a copy: a full disk is a status of its own.
CopyOutcome failure(int r) { return r == kvp::kErrDiskFull ? outcome(CopyStatus::DiskFull) : outcome(CopyStatus::Failed, r); }

// The length of an open file (64-bit; the DOS size field saturates).
int lengthOf(kvp::Machine& m, int handle, uint64_t& length) {
    int64_t end = 0, start = 0;
    if (int r = m.seek(handle, 0, 2, end)) return r;
    if (int r = m.seek(handle, 0, 0, start)) return r;
    length = uint64_t(end);
    return 0;
}

}  // namespace

int driveOfPath(const std::string& dosPath) {
    if (dosPath.size() < 2 || dosPath[1] != ':') return -1;
    char c = char(dosPath[0] & ~0x20);
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

CopyEngine::CopyEngine(kvp::Machine& m, size_t buffer, uint64_t piece)
    : m_(m), buffer_(std::max<size_t>(buffer, 512)), piece_(std::max<uint64_t>(piece, 512)) {}

bool CopyEngine::onHost(int drive) {
    if (drive < 0 || drive >= 26) return false;
    if (kinds_[size_t(drive)] == kvp::DriveKind::None) kinds_[size_t(drive)] = m_.driveInfo(drive).kind;
    return kinds_[size_t(drive)] == kvp::DriveKind::Host;
}

Interrupt CopyEngine::ask(const CopyHooks& hooks) { return hooks.interrupted ? hooks.interrupted() : Interrupt::Continue; }

// How the view keys an entry's own name: as it is on a host drive, without
// regard to the case of ASCII letters on an image (as its long names are
// compared).
std::string CopyEngine::nameKey(const std::string& dir, const std::string& name) {
    return onHost(driveOfPath(dir)) ? name : upperAscii(name);
}

CopyEngine::DirView* CopyEngine::view(const std::string& dir) {
    if (driveOfPath(dir) < 0) return nullptr;
    const std::string key = upperDos(dir);
    auto it = views_.find(key);
    if (it != views_.end()) return &it->second;
    DirView v;
    kvp::FindData fd;
    int r = m_.findFirst(joinPath(dir, "*.*"), 0x37, fd);
    if (r != 0 && r != kvp::kErrNoMoreFiles && r != kvp::kErrFileNotFound) return nullptr;
    for (; r == 0; r = m_.findNext(fd)) {
        v.dos[fd.name] = fd.attr;
        v.hostNames[nameKey(dir, fd.hostName)] = fd.name;
    }
    return &(views_[key] = std::move(v));
}

// The alias with the lowest number after its "~" that the view has not
// got ("CMAK3F~1.TXT" may become "CMAK3F~2.TXT"); the alias itself when it
// has no number.
std::string CopyEngine::freeAlias(const DirView& v, const std::string& alias) {
    const size_t tilde = alias.rfind('~'), dot = alias.find('.');
    if (tilde == std::string::npos || (dot != std::string::npos && tilde > dot)) return alias;
    const std::string ext = dot == std::string::npos ? std::string() : alias.substr(dot);
    for (int n = 1; n < 1000000; ++n) {
        const std::string tail = "~" + std::to_string(n);
        const std::string stem = alias.substr(0, std::min(tilde, size_t(8) - tail.size()));
        const std::string cand = stem + tail + ext;
        if (!v.dos.count(cand)) return cand;
    }
    return alias;
}

// Where a new file is now: on a host drive a host name that is no DOS name
// of its own takes whatever alias the directory gives it.
// The alias is known without looking when no other name of the directory
// shares its form (its letters before the "~"); otherwise the directory is
// asked.
std::string CopyEngine::settledPath(const std::string& dir, Target& t) {
    std::string real, found;
    if (!t.exists && !t.longName.empty() && onHost(driveOfPath(dir)) &&
        !(kvp::names83::dosNameOfHost(t.longName, real) && real == leafOf(t.path))) {
        const std::string alias = kvp::names83::mapDirectory({t.longName}).front().dos;
        auto it = views_.find(upperDos(dir));
        bool alone = it != views_.end();
        if (alone) {
            const auto& dos = it->second.dos;
            const size_t tilde = alias.rfind('~');
            if (tilde == std::string::npos) {
                alone = !dos.count(alias);
            } else {
                const std::string stem = alias.substr(0, tilde + 1);
                auto near = dos.lower_bound(stem);
                alone = near == dos.end() || near->first.compare(0, stem.size(), stem) != 0;
            }
        }
        if (alone) t.path = joinPath(dir, alias);
        else if (m_.entryOfName(dir, t.longName, found) == 0) t.path = found;
    }
    noteNew(dir, t);
    return t.path;
}

void CopyEngine::noteNew(const std::string& dir, const Target& t) {
    auto it = views_.find(upperDos(dir));
    if (it == views_.end()) return;
    const std::string leaf = leafOf(t.path);
    it->second.dos[leaf] = kvp::kAttrArchive;
    if (!t.longName.empty()) it->second.hostNames[nameKey(dir, t.longName)] = leaf;
}

void CopyEngine::forgetSource(const std::string& source, const std::string& hostName) {
    const size_t cut = source.rfind('\\');
    if (cut == std::string::npos) return;
    auto it = views_.find(upperDos(source.substr(0, cut == 2 ? 3 : cut)));
    if (it == views_.end()) return;
    it->second.dos.erase(upperDos(leafOf(source)));
    it->second.hostNames.erase(nameKey(source.substr(0, cut == 2 ? 3 : cut), hostName));
}

int CopyEngine::locate(const CopyRequest& request, Target& t) {
    t = Target();
    // The source's attributes and its own name (host or long name) in one look.
    kvp::FindData fd;
    if (int r = m_.findFirst(request.source, 0x27, fd)) return r == kvp::kErrNoMoreFiles ? kvp::kErrFileNotFound : r;
    m_.findClose(fd);
    t.sourceAttr = fd.attr;
    t.sourceHost = fd.hostName;
    // A plain name is looked for in the destination's view; a name the user
    // gave with a path of its own is looked up on the disk.
    const bool plain = request.newName.find_first_of("\\/:") == std::string::npos;
    DirView* v = plain ? view(request.destDir) : nullptr;
    if (!request.newName.empty()) {
        // A name the user gave is a DOS name, made as such.
        t.path = joinPath(request.destDir, request.newName);
    } else {
        const bool host = onHost(driveOfPath(request.source));
        const std::string own = fd.hostName;
        const std::string leaf = leafOf(request.source);
        // An image's file without a long name has only its DOS name.
        t.longName = host || own != leaf ? own : std::string();
        std::string found;
        if (v) {
            auto h = v->hostNames.find(nameKey(request.destDir, t.longName.empty() ? leaf : t.longName));
            if (h != v->hostNames.end()) {
                t.path = joinPath(request.destDir, h->second);
            } else {
                t.path = joinPath(request.destDir, leaf);
                // An alias stands for its own name only: another file that
                // shows under the same alias there is no file of this name.
                std::string real;
                if (!t.longName.empty() && !(kvp::names83::dosNameOfHost(t.longName, real) && real == leaf) &&
                    v->dos.count(leaf)) {
                    if (onHost(driveOfPath(request.destDir))) return 0;   // the host name alone counts there
                    t.path = joinPath(request.destDir, freeAlias(*v, leaf));
                }
            }
        } else if (!t.longName.empty() && m_.entryOfName(request.destDir, t.longName, found) == 0) {
            t.path = found;
        } else {
            t.path = joinPath(request.destDir, leaf);
        }
    }
    if (v) {
        auto d = v->dos.find(upperDos(leafOf(t.path)));
        if (d != v->dos.end()) {
            t.exists = true;
            t.attr = d->second;
            // The attributes as they are now: the view may be older.
            (void)m_.getAttr(t.path, t.attr);
        }
        return 0;
    }
    uint8_t attr = 0;
    int r = m_.getAttr(t.path, attr);
    if (r == 0) {
        t.exists = true;
        t.attr = attr;
    } else if (r != kvp::kErrFileNotFound) {
        return r;
    }
    return 0;
}

std::string CopyEngine::destinationOf(const CopyRequest& request, std::string* longName) {
    Target t;
    if (locate(request, t)) return joinPath(request.destDir, request.newName.empty() ? leafOf(request.source) : request.newName);
    if (longName) *longName = t.longName;
    return t.path;
}

CopyOutcome CopyEngine::copy(const CopyRequest& request, const CopyHooks& hooks) {
    Target t;
    if (int r = locate(request, t)) return outcome(CopyStatus::Failed, r);
    CopyOutcome o;
    std::string a;
    if (upperDos(request.source) == upperDos(t.path) ||
        (t.exists && !(a = m_.hostPath(request.source)).empty() && a == m_.hostPath(t.path))) {
        o = outcome(CopyStatus::Same);
    } else if (t.exists && (t.attr & (kvp::kAttrDirectory | kvp::kAttrLabel))) {
        o = outcome(CopyStatus::DirectoryInWay);
    } else if (t.exists && !request.replace && !request.append) {
        o = outcome(CopyStatus::Exists);
    } else if (t.exists && (t.attr & kvp::kAttrReadOnly)) {
        o = outcome(CopyStatus::ReadOnlyTarget);
    } else if (t.exists && request.append) {
        o = appendTo(request, t, hooks);
    } else {
        o = copyTo(request, t, hooks);
    }
    if (o.dest.empty()) o.dest = t.path;
    return o;
}

CopyOutcome CopyEngine::copyTo(const CopyRequest& request, const Target& t, const CopyHooks& hooks) {
    const uint8_t attr = t.sourceAttr;
    if (attr & (kvp::kAttrDirectory | kvp::kAttrLabel)) return outcome(CopyStatus::Failed, kvp::kErrAccessDenied);
    kvp::DosHandle src(m_);
    if (int r = src.open(request.source, kvp::Machine::kRead)) return outcome(CopyStatus::Failed, r);
    uint64_t length = 0;
    if (int r = lengthOf(m_, src.handle(), length)) return outcome(CopyStatus::Failed, r);
    const int drive = driveOfPath(t.path);
    if (request.checkFree) {
        // The old file's clusters are not counted as room: they are freed
        // only once the new contents stand in full beside them.
        kvp::DiskFree f;
        if (int r = m_.freeSpace(drive + 1, f)) return outcome(CopyStatus::Failed, r);
        const uint64_t cluster = uint64_t(f.sectorsPerCluster) * f.bytesPerSector;
        CopyOutcome o = outcome(CopyStatus::NoRoom);
        o.needed = clustersOf(length, cluster) * cluster;
        o.available = f.freeBytes;
        if (o.needed > o.available) return o;
    }
    const std::string dir = request.destDir;
    if (cleaned_.insert(upperDos(dir)).second) m_.cleanScratch(dir);
    kvp::DosHandle dst(m_);
    const uint8_t keep = uint8_t(attr & (kvp::kAttrReadOnly | kvp::kAttrHidden | kvp::kAttrSystem));
    if (int r = dst.createScratch(t.path, uint8_t(keep | (request.setArchive ? kvp::kAttrArchive : 0))))
        return outcome(CopyStatus::Failed, r);
    uint64_t done = 0;
    for (;;) {
        Interrupt i = ask(hooks);
        if (i == Interrupt::Skip) return outcome(CopyStatus::Skipped);
        if (i == Interrupt::Quit) return outcome(CopyStatus::Cancelled);
        uint64_t n = 0;
        int r = m_.copyData(src.handle(), dst.handle(), buffer_, piece_, n);
        done += n;
        if (r) return failure(r);
        if (hooks.progress) hooks.progress(done, length);
        if (n < piece_) break;
    }
    if (done != length) return outcome(CopyStatus::SourceChanged);
    if (int r = m_.takeStamp(src.handle(), dst.handle())) return outcome(CopyStatus::Failed, r);
    (void)src.close();
    if (int r = dst.commitScratch(t.longName, t.exists)) {
        if (r == kvp::kErrFileExists) return outcome(CopyStatus::Exists);
        return failure(r);
    }
    CopyOutcome o = outcome(CopyStatus::Done);
    o.bytes = done;
    Target now = t;
    o.dest = settledPath(request.destDir, now);
    return o;
}

// Appending writes in place; a failure cuts the file back to its old length.
CopyOutcome CopyEngine::appendTo(const CopyRequest& request, const Target& t, const CopyHooks& hooks) {
    kvp::DosHandle src(m_);
    if (int r = src.open(request.source, kvp::Machine::kRead)) return outcome(CopyStatus::Failed, r);
    uint64_t length = 0;
    if (int r = lengthOf(m_, src.handle(), length)) return outcome(CopyStatus::Failed, r);
    kvp::DosHandle dst(m_);
    if (int r = dst.open(t.path, kvp::Machine::kReadWrite)) return outcome(CopyStatus::Failed, r);
    uint64_t old = 0;
    uint16_t time = 0, date = 0;
    if (int r = lengthOf(m_, dst.handle(), old)) return outcome(CopyStatus::Failed, r);
    if (int r = m_.getFileTime(dst.handle(), time, date)) return outcome(CopyStatus::Failed, r);
    if (request.checkFree) {
        kvp::DiskFree f;
        if (int r = m_.freeSpace(driveOfPath(t.path) + 1, f)) return outcome(CopyStatus::Failed, r);
        const uint64_t cluster = uint64_t(f.sectorsPerCluster) * f.bytesPerSector;
        CopyOutcome o = outcome(CopyStatus::NoRoom);
        o.needed = (clustersOf(old + length, cluster) - clustersOf(old, cluster)) * cluster;
        o.available = f.freeBytes;
        if (o.needed > o.available) return o;
    }
    int64_t at = 0;
    if (int r = m_.seek(dst.handle(), 0, 2, at)) return outcome(CopyStatus::Failed, r);
    uint64_t done = 0;
    CopyOutcome o = outcome(CopyStatus::Done);
    for (;;) {
        Interrupt i = ask(hooks);
        if (i != Interrupt::Continue) {
            o = outcome(i == Interrupt::Skip ? CopyStatus::Skipped : CopyStatus::Cancelled);
            break;
        }
        uint64_t n = 0;
        int r = m_.copyData(src.handle(), dst.handle(), buffer_, piece_, n);
        done += n;
        if (r) {
            o = failure(r);
            break;
        }
        if (hooks.progress) hooks.progress(done, length);
        if (n < piece_) break;
    }
    if (o.status == CopyStatus::Done && done != length) o = outcome(CopyStatus::SourceChanged);
    if (o.status != CopyStatus::Done) {
        (void)m_.setLength(dst.handle(), int64_t(old));
        (void)m_.setFileTime(dst.handle(), time, date);
        (void)dst.close();
        return o;
    }
    // The appended file keeps its date and time.
    (void)m_.setFileTime(dst.handle(), time, date);
    if (int r = dst.close()) {
        o = outcome(CopyStatus::Failed, r);
        return o;
    }
    o.bytes = done;
    return o;
}

CopyOutcome CopyEngine::move(const CopyRequest& request, const CopyHooks& hooks) {
    const int from = driveOfPath(request.source);
    Target t;
    if (int r = locate(request, t)) return outcome(CopyStatus::Failed, r);
    if (from >= 0 && from == driveOfPath(t.path) && !request.append) {
        // Within a drive: one rename, the data never moves.
        CopyOutcome o;
        if (upperDos(request.source) == upperDos(t.path)) o = outcome(CopyStatus::Same);
        else if (t.exists && (t.attr & (kvp::kAttrDirectory | kvp::kAttrLabel))) o = outcome(CopyStatus::DirectoryInWay);
        else if (t.exists && !request.replace) o = outcome(CopyStatus::Exists);
        else if (t.exists && (t.attr & kvp::kAttrReadOnly)) o = outcome(CopyStatus::ReadOnlyTarget);
        else {
            int r = m_.renameFile(request.source, t.path, t.longName, t.exists);
            o = r == kvp::kErrFileExists ? outcome(CopyStatus::Exists) : r ? outcome(CopyStatus::Failed, r) : outcome(CopyStatus::Done);
            if (r == 0) {
                o.dest = settledPath(request.destDir, t);
                forgetSource(request.source, t.sourceHost);
            }
        }
        if (o.dest.empty()) o.dest = t.path;
        return o;
    }
    CopyOutcome o = copy(request, hooks);
    if (o.status != CopyStatus::Done) return o;
    // The source goes only when its copy is there in full.
    uint64_t want = 0, have = 0;
    int r = 0;
    {
        kvp::DosHandle a(m_), b(m_);
        r = a.open(request.source, kvp::Machine::kRead);
        if (!r) r = lengthOf(m_, a.handle(), want);
        if (!r) r = b.open(o.dest, kvp::Machine::kRead);
        if (!r) r = lengthOf(m_, b.handle(), have);
    }
    if (!r && want != have) r = kvp::kErrGeneralFailure;
    if (!r) r = m_.removeFile(request.source);
    if (!r) forgetSource(request.source, t.sourceHost);
    if (r) {
        o.status = CopyStatus::NotErased;
        o.dosError = r;
    }
    return o;
}

}  // namespace kv
