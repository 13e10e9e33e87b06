// A host directory as a DOS drive: every directory is shown through the 8.3
// name mapping of names83, and every DOS path is looked up through that same
// mapping, so nothing outside the root is ever reached by a DOS path.
#include "platform/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/drive.h"
#include "platform/names83.h"

namespace kvp {

int dosErrorOfErrno(int err, char context) {
    switch (err) {
    case 0: return kOk;
    case ENOENT: return context == 'd' ? kErrPathNotFound : kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrPathNotFound;
    case EEXIST: return context == 'o' ? kErrFileExists : kErrAccessDenied;
    case EMFILE:
    case ENFILE: return kErrTooManyOpen;
    case EXDEV: return kErrNotSameDevice;
    case EROFS: return critical(kCritWriteProtect);
    case EIO:
        return (context == 'W' || context == 'm' || context == 'r') ? critical(kCritWriteFault)
                                                                     : critical(kCritReadFault);
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENXIO:
    case ENODEV: return critical(kCritNotReady);
    default: return kErrAccessDenied;  // EACCES, EPERM, ENOTEMPTY, EISDIR, EBUSY, ENOSPC...
    }
}

int openRegularFile(const std::string& hostPath, int flags) {
    // Looked at before the open, so that a device is never opened at all;
    // and again on the descriptor, in case the name was replaced between.
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    int fd = ::open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

void dosTimeOf(time_t t, uint16_t& time, uint16_t& date) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (tm.tm_year + 1900 > 2107) {
        time = uint16_t((23 << 11) | (59 << 5) | 29);
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    date = uint16_t(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t hostTimeOf(uint16_t time, uint16_t date) {
    struct tm tm {};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0) tm.tm_mon = 0;
    if (tm.tm_mday < 1) tm.tm_mday = 1;
    return mktime(&tm);
}

std::string fsTypeOfDevice(unsigned long dev) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    unsigned maj = unsigned(major(dev)), min = unsigned(minor(dev));
    std::string want = std::to_string(maj) + ":" + std::to_string(min);
    std::string found;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string id, parent, devno;
        ls >> id >> parent >> devno;
        if (devno != want) continue;
        size_t sep = line.find(" - ");
        if (sep == std::string::npos) continue;
        std::istringstream rest(line.substr(sep + 3));
        std::string type;
        rest >> type;
        found = type;  // the last mount of a device wins (it is the visible one)
    }
    return found;
}

bool isPseudoFsType(const std::string& t) {
    static const char* const pseudo[] = {
        "proc", "sysfs", "devtmpfs", "cgroup", "cgroup2", "debugfs", "securityfs", "pstore", "bpf",
        "tracefs", "devpts", "mqueue", "configfs", "hugetlbfs", "binfmt_misc", "efivarfs", "selinuxfs",
        "autofs", "fusectl", "nsfs", "rpc_pipefs"};
    for (const char* p : pseudo)
        if (t == p) return true;
    return false;
}

bool isRemoteFsType(const std::string& t) {
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs",
                                         "ceph", "glusterfs", "coda", "davfs", "fuse", "fuseblk"};
    for (const char* p : remote)
        if (t == p) return true;
    return t.rfind("fuse.", 0) == 0;
}

bool isCdromFsType(const std::string& t) { return t == "iso9660" || t == "udf"; }

namespace {

constexpr const char* kXattr = "user.DOSATTRIB";

std::string joinHost(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}


// Lexically normalised absolute host path (no ".", "..", double slashes).
std::string normaliseHost(const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& c : parts) out += "/" + c;
    return out.empty() ? "/" : out;
}

// Reads the stored hidden/system/archive bits; false when none is stored.
bool readDosXattr(const std::string& path, uint8_t& bits) {
    char buf[64];
    ssize_t n = getxattr(path.c_str(), kXattr, buf, sizeof buf - 1);
    if (n < 3) return false;
    buf[n] = 0;
    if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(buf + 2, &end, 16);
    if (end == buf + 2) return false;
    bits = uint8_t(v & (kAttrHidden | kAttrSystem | kAttrArchive));
    return true;
}

bool writeDosXattr(const std::string& path, uint8_t bits) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", unsigned(bits & (kAttrHidden | kAttrSystem | kAttrArchive)));
    return setxattr(path.c_str(), kXattr, buf, std::strlen(buf), 0) == 0;
}

class HostFile : public DriveFile {
public:
    HostFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~HostFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    int read(void* buffer, uint32_t count, uint32_t& done) override {
        done = 0;
        auto* p = static_cast<uint8_t*>(buffer);
        while (done < count) {
            ssize_t n = ::read(fd_, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return dosErrorOfErrno(errno, 'R');
            }
            if (n == 0) break;
            done += uint32_t(n);
        }
        return 0;
    }
    int write(const void* buffer, uint32_t count, uint32_t& done) override {
        done = 0;
        written_ = true;
        if (count == 0) {
            // A write of nothing sets the file's length to the position.
            off_t pos = lseek(fd_, 0, SEEK_CUR);
            if (pos < 0 || ftruncate(fd_, pos) != 0) return dosErrorOfErrno(errno, 'W');
            return 0;
        }
        auto* p = static_cast<const uint8_t*>(buffer);
        while (done < count) {
            ssize_t n = ::write(fd_, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return 0;  // short count: disk full
                return dosErrorOfErrno(errno, 'W');
            }
            if (n == 0) break;
            done += uint32_t(n);
        }
        return 0;
    }
    int seek(int64_t offset, int whence, int64_t& position) override {
        int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
        if (w < 0) return kErrInvalidFunction;
        off_t r = lseek(fd_, off_t(offset), w);
        if (r < 0) return kErrInvalidFunction;
        position = r;
        return 0;
    }
    int setLength(int64_t length) override {
        if (length < 0) return kErrInvalidFunction;
        written_ = true;
        if (ftruncate(fd_, off_t(length)) != 0) {
            if (errno == ENOSPC || errno == EFBIG) return kErrAccessDenied;
            return dosErrorOfErrno(errno, 'W');
        }
        return 0;
    }
    int getTime(uint16_t& time, uint16_t& date) override {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return dosErrorOfErrno(errno, 'R');
        dosTimeOf(st.st_mtime, time, date);
        return 0;
    }
    int setTime(uint16_t time, uint16_t date) override {
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = hostTimeOf(time, date);
        ts[1].tv_nsec = 0;
        if (futimens(fd_, ts) != 0) return dosErrorOfErrno(errno, 'W');
        timeSet_ = true;
        return 0;
    }
    int close() override {
        int fd = fd_;
        fd_ = -1;
        if (written_) {
            // A changed file gets the archive bit where the bits are stored.
            uint8_t bits = 0;
            if (readDosXattr(path_, bits) && !(bits & kAttrArchive)) writeDosXattr(path_, bits | kAttrArchive);
        }
        if (::close(fd) != 0 && errno == EIO) return critical(kCritWriteFault);
        return 0;
    }

private:
    int fd_;
    std::string path_;
    bool written_ = false;
    bool timeSet_ = false;
};

class HostDrive : public Drive {
public:
    HostDrive(const std::string& root, const DriveOptions& opt) : opt_(opt) {
        char buf[PATH_MAX];
        if (realpath(root.c_str(), buf)) root_ = buf;
        else root_ = normaliseHost(root);
    }

    DriveInfo info() override {
        DriveInfo d;
        d.kind = DriveKind::Host;
        d.hostPath = root_;
        d.label = opt_.label;
        d.readOnly = opt_.readOnly;
        d.removable = opt_.removable;
        d.cdrom = opt_.cdrom;
        d.remote = opt_.remote;
        struct stat st {};
        d.ready = ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (d.ready) {
            std::string type = fsType(st.st_dev);
            if (!opt_.cdrom && isCdromFsType(type)) d.cdrom = true;
            if (!opt_.remote && isRemoteFsType(type)) d.remote = true;
            if (d.cdrom) d.readOnly = true;
        }
        return d;
    }

    int list(const std::string& dir, std::vector<DirEntry>& out) override {
        out.clear();
        Walk w;
        int r = walkDir(dir, w);
        if (r) return r;
        const DirNames* dn = nullptr;
        r = dirNames(w, true, dn);
        if (r) return r;
        if (!dir.empty()) {
            for (const char* dot : {".", ".."}) {
                DirEntry e;
                std::strcpy(e.name, dot);
                e.hostName = dot;
                std::string hp = std::strcmp(dot, ".") == 0 ? w.host : parentOf(w.host);
                struct stat st {};
                if (::stat(hp.c_str(), &st) == 0) dosTimeOf(st.st_mtime, e.time, e.date);
                e.attr = kAttrDirectory;
                out.push_back(e);
            }
        }
        // The directories were just stat'ed by the loop check: their figures
        // are reused, so a listing costs one stat per entry.
        for (size_t i = 0; i < dn->names.size(); ++i) {
            const auto& m = dn->names[i];
            DirEntry e;
            fill(joinHost(w.host, m.host), m, e, dn->dirStat[i] ? &dn->stats[i] : nullptr);
            out.push_back(std::move(e));
        }
        return 0;
    }

    int stat(const std::string& path, DirEntry& out) override {
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (!f.exists) return kErrFileNotFound;
        out = DirEntry();
        if (f.isRoot) {
            out.attr = kAttrDirectory;
            struct stat st {};
            if (::stat(root_.c_str(), &st) == 0) dosTimeOf(st.st_mtime, out.time, out.date);
            return 0;
        }
        fill(f.host, f.mapped, out);
        return 0;
    }

    int open(const std::string& path, int mode, std::unique_ptr<DriveFile>& file) override {
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (!f.exists) return kErrFileNotFound;
        struct stat st {};
        if (::stat(f.host.c_str(), &st) != 0) return dosErrorOfErrno(errno, 'o');
        // Directories, FIFOs, devices and sockets are no files to DOS.
        if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
        int flags = O_RDONLY;
        if (mode != Machine::kRead) {
            if (opt_.readOnly) return critical(kCritWriteProtect);
            if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;  // the read-only attribute
            flags = mode == Machine::kWrite ? O_WRONLY : O_RDWR;
        }
        int fd = openRegularFile(f.host, flags);
        if (fd < 0) return dosErrorOfErrno(errno, 'o');
        file = std::make_unique<HostFile>(fd, f.host);
        return 0;
    }

    int create(const std::string& path, uint8_t attr, bool mustBeNew, std::unique_ptr<DriveFile>& file) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (f.isRoot) return kErrAccessDenied;
        if (f.exists) {
            if (mustBeNew) return kErrFileExists;
            struct stat st {};
            // A dangling link is not followed to create a file wherever it points.
            if (::stat(f.host.c_str(), &st) != 0) return kErrAccessDenied;
            if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
            if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
        } else if (!newHostNameOk(f)) {
            return kErrAccessDenied;
        }
        int fd = openRegularFile(f.host, O_RDWR | O_CREAT | (f.exists ? O_TRUNC : O_EXCL));
        forget(f.parentKey);
        if (fd < 0) return dosErrorOfErrno(errno, 'o');
        applyAttr(f.host, fd, attr, !f.exists);
        file = std::make_unique<HostFile>(fd, f.host);
        return 0;
    }

    int makeDir(const std::string& path) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (f.exists || !newHostNameOk(f)) return kErrAccessDenied;
        forget(f.parentKey);
        if (::mkdir(f.host.c_str(), 0777) != 0) return dosErrorOfErrno(errno, 'm');
        return 0;
    }

    int removeDir(const std::string& path) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (f.isRoot) return kErrAccessDenied;
        if (!f.exists) return kErrPathNotFound;
        struct stat st {};
        if (::stat(f.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
        forget(f.parentKey);
        forgetTree(path);
        if (::rmdir(f.host.c_str()) != 0) return dosErrorOfErrno(errno, 'm');
        return 0;
    }

    int removeFile(const std::string& path) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (!f.exists || f.isRoot) return kErrFileNotFound;
        struct stat st {};
        if (::stat(f.host.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
            if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
        }
        forget(f.parentKey);
        if (::unlink(f.host.c_str()) != 0) return dosErrorOfErrno(errno, 'o');
        return 0;
    }

    int rename(const std::string& from, const std::string& to) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found a, b;
        int r = find(from, a);
        if (r) return r;
        if (!a.exists || a.isRoot) return kErrFileNotFound;
        r = find(to, b);
        if (r) return r;
        if (b.isRoot) return kErrAccessDenied;
        std::string target = b.host;
        if (b.exists) {
            // Only the same entry under another spelling may be renamed onto itself.
            if (b.host != a.host) return kErrAccessDenied;
        } else if (leafOf(to) == a.mapped.dos) {
            // A move under the same DOS name keeps the host's own name.
            target = joinHost(parentOf(b.host), a.mapped.host);
        } else if (!newHostNameOk(b)) {
            return kErrAccessDenied;
        }
        if (!b.exists) {
            // The host may hold an entry the mapping leaves out (a link back
            // up the path): rename() would silently replace it.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) return kErrAccessDenied;
        }
        // A directory cannot move into itself.
        std::string fu = from + "\\";
        if (to.compare(0, fu.size(), fu) == 0) return kErrAccessDenied;
        forget(a.parentKey);
        forget(b.parentKey);
        forgetTree(from);
        if (::rename(a.host.c_str(), target.c_str()) != 0) return dosErrorOfErrno(errno, 'r');
        return 0;
    }

    int replace(const std::string& path, const void* data, size_t size) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (f.isRoot) return kErrAccessDenied;
        std::string target = f.host;
        struct stat st {};
        if (f.exists) {
            // Through a link to the file it leads to; a link that leads
            // nowhere is left as it is.
            char real[PATH_MAX];
            if (!realpath(f.host.c_str(), real) || ::stat(real, &st) != 0) return kErrAccessDenied;
            if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return kErrAccessDenied;
            target = real;
        } else {
            // The host may hold an entry the mapping leaves out: it is not replaced.
            if (!newHostNameOk(f) || ::lstat(f.host.c_str(), &st) == 0) return kErrAccessDenied;
        }
        const std::string dir = parentOf(target);
        const std::string leaf = target.substr(target.rfind('/') + 1);
        std::string scratch;
        int fd = -1;
        for (int n = 0; fd < 0 && n < 100; ++n) {
            // A hidden name of the host's own, unique to this process.
            const std::string tail = ".kv" + std::to_string(getpid()) + "-" + std::to_string(n);
            scratch = joinHost(dir, "." + leaf.substr(0, 200) + tail);
            fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno != EEXIST) return dosErrorOfErrno(errno, 'o');
        }
        if (fd < 0) return kErrAccessDenied;
        const auto writeError = [] {
            return errno == ENOSPC || errno == EDQUOT ? int(kErrDiskFull) : dosErrorOfErrno(errno, 'W');
        };
        r = 0;
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t done = 0; r == 0 && done < size;) {
            ssize_t n = ::write(fd, bytes + done, size - done);
            if (n > 0) done += size_t(n);
            else if (n < 0 && errno == EINTR) continue;
            else if (n == 0 || errno == EFBIG) r = kErrDiskFull;
            else r = writeError();
        }
        if (r == 0 && f.exists) {
            // The new contents keep the old file's permissions, owner and
            // stored attributes; they are a change, so archive is set.
            if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd, st.st_uid, st.st_gid) != 0) {
                // Only a privileged saver can give the file back to its owner.
            }
            fchmod(fd, st.st_mode & 07777);
            uint8_t bits = 0;
            if (readDosXattr(target, bits)) writeDosXattr(scratch, bits | kAttrArchive);
        }
        // The contents reach the disk before the name moves, so a crash
        // leaves the old file or the new one, never an empty one.
        if (r == 0 && ::fsync(fd) != 0) r = writeError();
        if (::close(fd) != 0 && r == 0) r = writeError();
        if (r == 0 && ::rename(scratch.c_str(), target.c_str()) != 0) r = dosErrorOfErrno(errno, 'r');
        if (r != 0) ::unlink(scratch.c_str());
        forget(f.parentKey);
        return r;
    }

    int setAttr(const std::string& path, uint8_t attr) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (!f.exists || f.isRoot) return kErrFileNotFound;
        if (attr & (kAttrLabel | kAttrDirectory)) {
            DirEntry cur;
            fill(f.host, f.mapped, cur);
            if ((attr & kAttrLabel) || ((attr & kAttrDirectory) && !(cur.attr & kAttrDirectory)))
                return kErrAccessDenied;
        }
        struct stat st {};
        if (::stat(f.host.c_str(), &st) != 0) return dosErrorOfErrno(errno, 'o');
        mode_t mode = st.st_mode & 07777;
        mode_t want = (attr & kAttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        if (want != mode && ::chmod(f.host.c_str(), want) != 0) return dosErrorOfErrno(errno, 'o');
        uint8_t bits = attr & (kAttrHidden | kAttrSystem | kAttrArchive);
        uint8_t derived = derivedBits(st, f.mapped.dotted);
        uint8_t stored = 0;
        bool has = readDosXattr(f.host, stored);
        if ((has && stored != bits) || (!has && derived != bits)) {
            if (!writeDosXattr(f.host, bits)) return kErrAccessDenied;
        }
        return 0;
    }

    int freeSpace(DiskFree& out) override {
        struct statvfs sv {};
        if (statvfs(root_.c_str(), &sv) != 0) return dosErrorOfErrno(errno, 'd');
        out = DiskFree();
        out.bytesPerSector = 512;
        out.sectorsPerCluster = 64;
        out.freeBytes = uint64_t(sv.f_bavail) * sv.f_frsize;
        out.totalBytes = uint64_t(sv.f_blocks) * sv.f_frsize;
        uint64_t cl = 512 * 64;
        out.freeClusters = uint16_t(std::min<uint64_t>(out.freeBytes / cl, 0xFFFF));
        out.totalClusters = uint16_t(std::min<uint64_t>(out.totalBytes / cl, 0xFFFF));
        return 0;
    }

    int absRead(uint32_t, uint16_t, uint8_t*) override { return kErrInvalidFunction; }
    std::string label() override { return opt_.label; }
    int setLabel(const std::string&) override { return kErrAccessDenied; }
    int genericIoctl(int, uint8_t*) override { return kErrInvalidFunction; }

    std::string hostPath(const std::string& path) override {
        Found f;
        if (find(path, f)) return {};
        return f.host;
    }

    bool pathOfHost(const std::string& hostPath, std::string& path) override {
        if (hostPath.empty() || hostPath[0] != '/') return false;
        std::string p = normaliseHost(hostPath);
        std::string rest;
        if (!under(p, root_, rest)) {
            char buf[PATH_MAX];
            std::string probe = p, tail;
            // Resolve the longest existing prefix (symbolic links included).
            while (!realpath(probe.c_str(), buf)) {
                size_t s = probe.rfind('/');
                if (s == std::string::npos || probe == "/") return false;
                tail = probe.substr(s) + tail;
                probe = s == 0 ? "/" : probe.substr(0, s);
            }
            std::string real = normaliseHost(std::string(buf) + tail);
            if (!under(real, root_, rest)) return false;
        }
        path.clear();
        Walk w;
        if (walkDir("", w)) return false;
        std::vector<std::string> comps;
        size_t i = 0;
        while (i < rest.size()) {
            size_t j = rest.find('/', i);
            if (j == std::string::npos) j = rest.size();
            if (j > i) comps.push_back(rest.substr(i, j - i));
            i = j + 1;
        }
        std::string cur;
        for (size_t k = 0; k < comps.size(); ++k) {
            const DirNames* dn = nullptr;
            if (dirNames(w, true, dn)) return false;
            std::string dos;
            for (const auto& m : dn->names)
                if (m.host == comps[k]) dos = m.dos;
            if (dos.empty()) {
                // A name that does not exist (yet) keeps its 8.3 form when it has one.
                if (!names83::dosNameOfHost(comps[k], dos) || k + 1 != comps.size()) return false;
            }
            cur = cur.empty() ? dos : cur + "\\" + dos;
            if (k + 1 < comps.size()) {
                if (walkDir(cur, w)) return false;
            }
        }
        path = cur;
        return true;
    }

private:
    struct DirNames {
        dev_t dev = 0;
        ino_t ino = 0;
        struct timespec mtime {};
        std::vector<names83::MappedName> names;
        std::map<std::string, size_t> byDos;
        // The stat of each name that was seen to be a directory while reading.
        std::vector<bool> dirStat;
        std::vector<struct stat> stats;
    };
    struct Walk {
        std::string key;   // drive path of the directory
        std::string host;  // its host path
        std::vector<std::pair<dev_t, ino_t>> chain;  // the root .. the directory
    };
    struct Found {
        bool isRoot = false;
        bool exists = false;
        std::string host;       // the entry's host path (a new lower-case one when absent)
        std::string parentKey;
        names83::MappedName mapped;
    };

    // A new host name must show again as the DOS name it was made under;
    // one that would come back as an alias (a letter without a code page
    // 437 capital, say) would be lost to its name.
    static bool newHostNameOk(const Found& f) {
        std::string back;
        return names83::dosNameOfHost(f.mapped.host, back) && back == f.mapped.dos;
    }

    static std::string parentOf(const std::string& host) {
        size_t s = host.rfind('/');
        if (s == std::string::npos || s == 0) return "/";
        return host.substr(0, s);
    }
    static std::string leafOf(const std::string& path) {
        size_t s = path.rfind('\\');
        return s == std::string::npos ? path : path.substr(s + 1);
    }
    static bool under(const std::string& p, const std::string& root, std::string& rest) {
        if (root == "/") {
            rest = p;
            return true;
        }
        if (p == root) {
            rest.clear();
            return true;
        }
        if (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/') {
            rest = p.substr(root.size());
            return true;
        }
        return false;
    }

    std::string fsType(dev_t dev) {
        auto it = fsTypes_.find((unsigned long)dev);
        if (it != fsTypes_.end()) return it->second;
        std::string t = fsTypeOfDevice((unsigned long)dev);
        fsTypes_[(unsigned long)dev] = t;
        return t;
    }

    static uint8_t derivedBits(const struct stat& st, bool dotted) {
        uint8_t a = 0;
        if (dotted) a |= kAttrHidden;
        if (S_ISREG(st.st_mode)) a |= kAttrArchive;
        else if (!S_ISDIR(st.st_mode)) a |= kAttrSystem;
        return a;
    }

    void fill(const std::string& host, const names83::MappedName& m, DirEntry& e,
              const struct stat* known = nullptr) {
        std::snprintf(e.name, sizeof e.name, "%s", m.dos.c_str());
        e.hostName = m.host;
        struct stat st {};
        if (known) st = *known;
        else if (::stat(host.c_str(), &st) != 0 && ::lstat(host.c_str(), &st) != 0) {
            e.attr = kAttrArchive | (m.dotted ? kAttrHidden : 0);
            return;
        }
        uint8_t a = 0;
        if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
        if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
        uint8_t bits = 0;
        if (readDosXattr(host, bits)) a |= bits;
        else a |= derivedBits(st, m.dotted);
        if (S_ISDIR(st.st_mode) && isPseudoFsType(fsType(st.st_dev))) a |= kAttrSystem;
        e.attr = a;
        dosTimeOf(st.st_mtime, e.time, e.date);
        e.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    }

    void applyAttr(const std::string& host, int fd, uint8_t attr, bool isNew) {
        uint8_t bits = attr & (kAttrHidden | kAttrSystem);
        if (bits) writeDosXattr(host, bits | kAttrArchive);
        else if (!isNew) {
            uint8_t old = 0;
            if (readDosXattr(host, old)) writeDosXattr(host, kAttrArchive);
        }
        if (attr & kAttrReadOnly) {
            struct stat st {};
            if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & 07777 & ~mode_t(0222));
        }
    }

    void forget(const std::string& key) { cache_.erase(key); }
    void forgetTree(const std::string& key) {
        for (auto it = cache_.begin(); it != cache_.end();) {
            if (it->first == key || it->first.compare(0, key.size() + 1, key + "\\") == 0) it = cache_.erase(it);
            else ++it;
        }
    }

    // The name mapping of the directory w stands for; rebuilt when the
    // directory changed or fresh is asked for.
    int dirNames(const Walk& w, bool fresh, const DirNames*& out) {
        struct stat st {};
        if (::stat(w.host.c_str(), &st) != 0) return dosErrorOfErrno(errno, 'd');
        auto it = cache_.find(w.key);
        if (!fresh && it != cache_.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
            it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
            out = &it->second;
            return 0;
        }
        DIR* d = opendir(w.host.c_str());
        if (!d) return dosErrorOfErrno(errno, 'd');
        struct Seen {
            std::string name;
            bool isDir = false;
            struct stat st {};
        };
        std::vector<Seen> seen;
        while (struct dirent* de = readdir(d)) {
            std::string n = de->d_name;
            if (n == "." || n == "..") continue;
            // Only a directory (or a link that may lead to one) can close a loop.
            bool maybeDir = de->d_type == DT_DIR || de->d_type == DT_LNK || de->d_type == DT_UNKNOWN;
            struct stat es {};
            if (maybeDir && ::stat(joinHost(w.host, n).c_str(), &es) == 0 && S_ISDIR(es.st_mode)) {
                // A directory already on its own path would make scans endless.
                bool loop = false;
                for (auto& c : w.chain)
                    if (c.first == es.st_dev && c.second == es.st_ino) loop = true;
                if (loop) continue;
                seen.push_back({std::move(n), true, es});
                continue;
            }
            seen.push_back({std::move(n), false, {}});
        }
        closedir(d);
        std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.name < b.name; });
        std::vector<std::string> hostNames;
        hostNames.reserve(seen.size());
        for (const Seen& e : seen) hostNames.push_back(e.name);
        if (cache_.size() > 256) cache_.clear();
        DirNames& dn = cache_[w.key];
        dn.dev = st.st_dev;
        dn.ino = st.st_ino;
        dn.mtime = st.st_mtim;
        dn.names = names83::mapDirectory(hostNames);
        dn.dirStat.assign(seen.size(), false);
        dn.stats.assign(seen.size(), {});
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].isDir) {
                dn.dirStat[i] = true;
                dn.stats[i] = seen[i].st;
            }
        dn.byDos.clear();
        for (size_t i = 0; i < dn.names.size(); ++i) dn.byDos[dn.names[i].dos] = i;
        out = &dn;
        return 0;
    }

    // Walks a drive path that names a directory.
    int walkDir(const std::string& path, Walk& w) {
        w = Walk();
        w.host = root_;
        struct stat st {};
        if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return critical(kCritNotReady);
        w.chain.push_back({st.st_dev, st.st_ino});
        for (const std::string& comp : splitDrivePath(path)) {
            const names83::MappedName* m = nullptr;
            int r = lookup(w, comp, m);
            if (r) return r == kErrFileNotFound ? kErrPathNotFound : r;
            if (!m) return kErrPathNotFound;
            std::string host = joinHost(w.host, m->host);
            if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
            w.host = host;
            w.key = w.key.empty() ? comp : w.key + "\\" + comp;
            w.chain.push_back({st.st_dev, st.st_ino});
        }
        return 0;
    }

    // Finds one DOS name in the directory w; m stays null when absent.
    int lookup(const Walk& w, const std::string& name, const names83::MappedName*& m) {
        m = nullptr;
        for (bool fresh : {false, true}) {
            const DirNames* dn = nullptr;
            int r = dirNames(w, fresh, dn);
            if (r) return r;
            auto it = dn->byDos.find(name);
            if (it != dn->byDos.end()) {
                m = &dn->names[it->second];
                struct stat st {};
                if (::lstat(joinHost(w.host, m->host).c_str(), &st) == 0) return 0;
                m = nullptr;
            }
        }
        return 0;
    }

    // Resolves a drive path to its entry; the parent must exist.
    int find(const std::string& path, Found& f) {
        f = Found();
        if (path.empty()) {
            Walk w;
            int r = walkDir("", w);
            if (r) return r;
            f.isRoot = f.exists = true;
            f.host = root_;
            return 0;
        }
        size_t s = path.rfind('\\');
        std::string parent = s == std::string::npos ? "" : path.substr(0, s);
        std::string leaf = s == std::string::npos ? path : path.substr(s + 1);
        Walk w;
        int r = walkDir(parent, w);
        if (r) return r;
        f.parentKey = w.key;
        const names83::MappedName* m = nullptr;
        r = lookup(w, leaf, m);
        if (r) return r;
        if (m) {
            f.exists = true;
            f.mapped = *m;
            f.host = joinHost(w.host, m->host);
        } else {
            f.mapped.dos = leaf;
            f.mapped.host = names83::hostNameOfDos(leaf);
            f.host = joinHost(w.host, f.mapped.host);
        }
        return 0;
    }

    std::string root_;
    DriveOptions opt_;
    std::map<std::string, DirNames> cache_;
    std::map<unsigned long, std::string> fsTypes_;
};

}  // namespace

std::unique_ptr<Drive> openHostDrive(const std::string& rootPath, const DriveOptions& options) {
    // A CD-ROM is never written, whatever the host would allow.
    DriveOptions o = options;
    if (o.cdrom) o.readOnly = true;
    return std::make_unique<HostDrive>(rootPath, o);
}

}  // namespace kvp
