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
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/drive.h"
#include "platform/names83.h"

namespace kvp {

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

static void convertTime(time_t t, uint16_t& time, uint16_t& date) {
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

void dosTimeOf(time_t t, uint16_t& time, uint16_t& date) {
    // The entries of one directory mostly share their times: the last
    // conversion is kept (the local time of a moment does not change while
    // the program runs).
    thread_local time_t lastT = 0;
    thread_local uint16_t lastTime = 0, lastDate = 0;
    thread_local bool known = false;
    if (known && t == lastT) {
        time = lastTime;
        date = lastDate;
        return;
    }
    convertTime(t, time, date);
    lastT = t;
    lastTime = time;
    lastDate = date;
    known = true;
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
    HostFile(int fd, std::string path, bool readOnlyDrive)
        : fd_(fd), path_(std::move(path)), readOnlyDrive_(readOnlyDrive) {}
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
        // A file opened for reading on a write-protected drive keeps its time.
        if (readOnlyDrive_) return critical(kCritWriteProtect);
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = hostTimeOf(time, date);
        ts[1].tv_nsec = 0;
        if (futimens(fd_, ts) != 0) return dosErrorOfErrno(errno, 'W');
        timeSet_ = true;
        return 0;
    }
    // Commit File: what was written is on the disk, not only in the cache.
    int commit() override {
        if (::fsync(fd_) != 0) return errno == EIO ? critical(kCritWriteFault) : dosErrorOfErrno(errno, 'W');
        return 0;
    }
    int hostFd() override { return fd_; }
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
    bool readOnlyDrive_ = false;
    bool written_ = false;
    bool timeSet_ = false;
};

// A moment of the host's real-time clock, in nanoseconds.
int64_t nsOf(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
int64_t realNowNs() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return nsOf(t);
}
int64_t monotonicNowNs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return nsOf(t);
}

// An open directory, shared by the readers that look up its entries.
struct DirFd {
    int fd = -1;
    explicit DirFd(int f) : fd(f) {}
    ~DirFd() {
        if (fd >= 0) ::close(fd);
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
};
using DirFdPtr = std::shared_ptr<DirFd>;

// What tells one state of a directory from another: a directory whose
// entries change gets a new modification and change time.
struct DirStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {}, ctime {};
    static DirStamp of(const struct stat& st) {
        DirStamp s;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        return s;
    }
    bool same(const DirStamp& o) const {
        return dev == o.dev && ino == o.ino && nsOf(mtime) == nsOf(o.mtime) && nsOf(ctime) == nsOf(o.ctime);
    }
    int64_t changedNs() const { return std::max(nsOf(mtime), nsOf(ctime)); }
};

// One directory's names as last read: the host names in byte order, each
// with its DOS name and the type the directory gave for it. Nothing else is
// kept: sizes, times and attributes change without the directory changing,
// so a listing looks them up afresh.
struct Listing {
    struct Item {
        uint32_t off = 0;     // host name in pool
        uint16_t len = 0;
        uint8_t type = DT_UNKNOWN;
        bool dotted = false;
        bool alias = false;
        char dos[13] = {};
    };
    DirStamp stamp;
    // Read long enough after the directory's last change that an unchanged
    // stamp proves unchanged names (a change in the same clock tick as the
    // read would leave the stamp as it was).
    bool trusted = false;
    // False for the listing of a directory without subdirectories read for
    // a reader of directories only: its items are unsorted and have no DOS
    // names. Such a listing is never kept.
    bool complete = true;
    std::string pool;
    std::vector<Item> items;
    // Items in DOS-name order, made when a name is first looked up (a scan
    // reads most directories without looking up a name in them).
    mutable std::vector<uint32_t> byDos;

    std::string_view name(const Item& i) const { return std::string_view(pool).substr(i.off, i.len); }
    std::string host(const Item& i) const { return pool.substr(i.off, i.len); }
    const Item* find(const std::string& dos) const {
        if (byDos.size() != items.size()) {
            byDos.resize(items.size());
            for (size_t i = 0; i < byDos.size(); ++i) byDos[i] = uint32_t(i);
            std::sort(byDos.begin(), byDos.end(),
                      [&](uint32_t a, uint32_t b) { return std::strcmp(items[a].dos, items[b].dos) < 0; });
        }
        auto it = std::lower_bound(byDos.begin(), byDos.end(), dos,
                                   [&](uint32_t k, const std::string& n) { return n.compare(items[k].dos) > 0; });
        if (it == byDos.end() || dos != items[*it].dos) return nullptr;
        return &items[*it];
    }
    names83::MappedName mapped(const Item& i) const {
        names83::MappedName m;
        m.host = host(i);
        m.dos = i.dos;
        m.dotted = i.dotted;
        m.alias = i.alias;
        return m;
    }
};
using ListingPtr = std::shared_ptr<const Listing>;

// Names and directories the directory cache holds at most (a reader keeps
// the listing it reads, cached or not).
constexpr size_t kCachedNames = size_t(1) << 18;
constexpr size_t kCachedDirs = 8192;
// A directory entered by a scan right after its parent was read is found
// again without walking its path for this long.
constexpr int64_t kScanStepNs = 2000000000;

class HostCursor;
class HostDrive;

// What a scratch file of a copy is named where it must have a name for a
// moment (a file system without unnamed files, or the step between naming
// it and renaming it over the file it replaces): a hidden name that says
// whose it is, so that what a killed process left can be told from what a
// running one is writing.
//   "." + up to 200 bytes of the destination's name + ".kvcopy-" + pid + "-" + n
constexpr const char* kScratchTag = ".kvcopy-";

std::string scratchName(const std::string& leaf, int n) {
    return "." + leaf.substr(0, 200) + kScratchTag + std::to_string(getpid()) + "-" + std::to_string(n);
}

// The process a scratch name belongs to, 0 when the name is no scratch name.
long scratchOwner(const std::string& name) {
    if (name.empty() || name[0] != '.') return 0;
    size_t at = name.rfind(kScratchTag);
    if (at == std::string::npos) return 0;
    const std::string rest = name.substr(at + std::strlen(kScratchTag));
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return 0;
    if (rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
        return 0;
    return std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
}

// A host file being written for a copy: an unnamed file of the
// destination's directory (O_TMPFILE) that takes its name in one link, or,
// where the file system has no unnamed files, a hidden scratch name.
class HostScratch final : public ForwardingScratch {
public:
    HostScratch(HostDrive& d, int fd, std::string path, std::string dir, std::string named, uint8_t attr)
        : ForwardingScratch(io_), d_(d), io_(fd, "", false), path_(std::move(path)), dir_(std::move(dir)),
          named_(std::move(named)), attr_(attr) {}
    ~HostScratch() override {
        if (!done_) discard();
    }
    int close() override {
        discard();
        return 0;
    }
    bool takeHostStamp(DriveFile& from) override {
        struct stat st {};
        if (from.hostFd() < 0 || ::fstat(from.hostFd(), &st) != 0) return false;
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1] = st.st_mtim;
        if (::futimens(io_.hostFd(), ts) != 0) return false;
        mode_ = st.st_mode & 0777;
        stamped_ = true;
        return true;
    }
    int putInPlace(const std::string& longName, bool replace) override;

private:
    void discard() {
        if (done_) return;
        done_ = true;
        if (!named_.empty()) ::unlink(named_.c_str());
        io_.close();
    }

    HostDrive& d_;
    HostFile io_;
    std::string path_;    // the drive path it is for
    std::string dir_;     // the host directory it lies in
    std::string named_;   // its scratch name, "" while it has none
    uint8_t attr_;
    mode_t mode_ = 0;
    bool stamped_ = false;
    bool done_ = false;
};

class HostDrive : public Drive {
    friend class HostCursor;
    friend class HostScratch;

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
    DriveKind kind() override { return DriveKind::Host; }

    int openList(const std::string& dir, const ListWant& want, std::unique_ptr<DirCursor>& out) override;

    int list(const std::string& dir, std::vector<DirEntry>& out) override {
        out.clear();
        std::unique_ptr<DirCursor> c;
        int r = openList(dir, ListWant(), c);
        if (r) return r;
        DirEntry e;
        while (c->next(e)) out.push_back(std::move(e));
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
        if (!fill(f.host, f.mapped, DT_UNKNOWN, out, nullptr)) return kErrFileNotFound;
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
        file = std::make_unique<HostFile>(fd, f.host, opt_.readOnly);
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
        file = std::make_unique<HostFile>(fd, f.host, opt_.readOnly);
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
        struct stat ls {};
        // A link to a directory is removed itself; what it points to stays.
        if (::lstat(f.host.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
            if (::unlink(f.host.c_str()) != 0) return dosErrorOfErrno(errno, 'm');
            return 0;
        }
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
        // unlink() never follows a link: a link to a file goes, the file stays.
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
            // The host may hold an entry the mapping leaves out (a directory
            // met again on its own path): rename() would silently replace it.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0) return kErrAccessDenied;
        }
        // A directory cannot move into itself.
        std::string fu = from + "\\";
        if (to.compare(0, fu.size(), fu) == 0) return kErrAccessDenied;
        forget(a.parentKey);
        forget(b.parentKey);
        forgetTree(from);
        // rename() moves a link itself, never what it points to. A new name
        // is taken only while nothing holds it: an entry another program
        // made since the check above is never replaced.
        if (b.exists) {
            if (::rename(a.host.c_str(), target.c_str()) != 0) return dosErrorOfErrno(errno, 'r');
            return 0;
        }
        return renameNew(a.host, target, kErrAccessDenied);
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

    int createScratch(const std::string& path, uint8_t attr, std::unique_ptr<ScratchFile>& out) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        // Only the directory is looked up: the name is settled at commit.
        if (path.empty()) return kErrAccessDenied;
        size_t cut = path.rfind('\\');
        Walk w;
        int r = walkDir(cut == std::string::npos ? "" : path.substr(0, cut), w);
        if (r) return r;
        const std::string dir = w.host;
        const std::string leaf = names83::hostNameOfDos(leafOf(path));
        std::string named;
        int fd = -1;
        if (unnamedFiles_) {
            fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return dosErrorOfErrno(errno, 'o');
        }
        for (int n = 0; fd < 0 && n < 100; ++n) {
            named = joinHost(dir, scratchName(leaf, n));
            fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd < 0 && errno != EEXIST) return dosErrorOfErrno(errno, 'o');
        }
        if (fd < 0) return kErrAccessDenied;
        if (!named.empty()) forget(w.key);
        out = std::make_unique<HostScratch>(*this, fd, path, dir, named, attr);
        return 0;
    }

    int renameFile(const std::string& from, const std::string& to, const std::string& longName,
                   bool replace) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found a, b;
        int r = find(from, a);
        if (r) return r;
        if (!a.exists || a.isRoot) return kErrFileNotFound;
        struct stat sa {};
        if (::lstat(a.host.c_str(), &sa) != 0) return dosErrorOfErrno(errno, 'o');
        if (S_ISDIR(sa.st_mode)) return kErrAccessDenied;
        if (replace || longName.empty()) {
            r = find(to, b);
        } else {
            // A host name of its own is looked for on the host alone: another
            // file whose alias the DOS name is stays beside it, and only the
            // directory is walked.
            if (to.empty()) return kErrAccessDenied;
            const size_t cut = to.rfind('\\');
            Walk w;
            r = walkDir(cut == std::string::npos ? "" : to.substr(0, cut), w);
            b.parentKey = w.key;
            b.host = joinHost(w.host, longName);
        }
        if (r) return r;
        if (b.isRoot || b.host == a.host) return kErrAccessDenied;
        std::string target = b.host;
        if (b.exists) {
            if (!replace) return kErrFileExists;
            // The file replaced is the entry itself: a link goes, what it leads to stays.
            struct stat sb {}, tb {};
            if (::lstat(b.host.c_str(), &sb) != 0) return dosErrorOfErrno(errno, 'o');
            if (S_ISDIR(sb.st_mode)) return kErrAccessDenied;
            if (::stat(b.host.c_str(), &tb) == 0 && S_ISREG(tb.st_mode) && !(tb.st_mode & S_IWUSR))
                return kErrAccessDenied;   // read-only
        } else if (!longName.empty()) {
            if (!hostNameOk(longName)) return kErrPathNotFound;
            target = joinHost(parentOf(b.host), longName);
        } else if (!newHostNameOk(b)) {
            return kErrAccessDenied;
        }
        forget(a.parentKey);
        forget(b.parentKey);
        if (b.exists) {
            if (::rename(a.host.c_str(), target.c_str()) != 0) return dosErrorOfErrno(errno, 'r');
            return 0;
        }
        // A new name never replaces what the host holds there.
        return renameNew(a.host, target, kErrFileExists);
    }

    int entryOfName(const std::string& dir, const std::string& name, std::string& dosName) override {
        if (!hostNameOk(name)) return kErrFileNotFound;
        Walk w;
        int r = walkDir(dir, w);
        if (r) return r;
        struct stat st {};
        if (::lstat(joinHost(w.host, name).c_str(), &st) != 0) return kErrFileNotFound;
        ListingPtr names;
        if ((r = listing(w, false, names))) return r;
        std::string dos;
        // Most names stand for themselves: looked up by their DOS name first.
        if (names83::dosNameOfHost(name, dos)) {
            const Listing::Item* item = names->find(dos);
            if (item && names->host(*item) == name) {
                dosName = dos;
                return 0;
            }
        }
        for (const auto& item : names->items)
            if (item.len == name.size() && names->pool.compare(item.off, item.len, name) == 0) {
                dosName = item.dos;
                return 0;
            }
        return kErrFileNotFound;
    }

    int cleanScratch(const std::string& dir) override {
        if (opt_.readOnly) return 0;
        Walk w;
        if (walkDir(dir, w)) return 0;
        ListingPtr names;
        if (listing(w, true, names)) return 0;
        int removed = 0;
        for (const auto& item : names->items) {
            if (!item.dotted) continue;
            const std::string host = names->host(item);
            long pid = scratchOwner(host);
            if (pid <= 0 || pid == long(getpid())) continue;
            if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;   // its owner still runs
            struct stat st {};
            const std::string full = joinHost(w.host, host);
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) ++removed;
        }
        if (removed) forget(w.key);
        return removed;
    }

    int setAttr(const std::string& path, uint8_t attr) override {
        if (opt_.readOnly) return critical(kCritWriteProtect);
        Found f;
        int r = find(path, f);
        if (r) return r;
        if (!f.exists || f.isRoot) return kErrFileNotFound;
        if (attr & (kAttrLabel | kAttrDirectory)) {
            DirEntry cur;
            fill(f.host, f.mapped, DT_UNKNOWN, cur, nullptr);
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
            ListingPtr names;
            if (listing(w, true, names)) return false;
            std::string dos;
            for (const auto& item : names->items)
                if (item.len == comps[k].size() && names->pool.compare(item.off, item.len, comps[k]) == 0)
                    dos = item.dos;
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
    struct Walk {
        std::string key;   // drive path of the directory
        std::string host;  // its host path
        std::vector<std::pair<dev_t, ino_t>> chain;  // the root .. the directory
        DirStamp self;     // the directory as it was when walked
        DirStamp parent;   // the directory above it (the root's own for the root)
        DirFdPtr above;    // when set: the directory above, open, and the name in it
        std::string leaf;
    };
    struct Found {
        bool isRoot = false;
        bool exists = false;
        std::string host;       // the entry's host path (a new lower-case one when absent)
        std::string parentKey;
        names83::MappedName mapped;
    };
    struct Cached {
        ListingPtr names;
        std::list<std::string>::iterator use;
    };
    // A directory a scan is about to enter: met as an entry of its parent a
    // moment ago, so its path need not be walked again.
    struct Step {
        Walk walk;
        int64_t at = 0;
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
    // Renames an entry to a name that nothing holds, never replacing what
    // holds it meanwhile (taken is the result then). A file system without
    // the flag for it: a hard link cannot replace either (directories,
    // which take no hard link, are renamed as they are).
    static int renameNew(const std::string& from, const std::string& to, int taken) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno == EEXIST) return taken;
        if (errno != EINVAL && errno != ENOSYS) return dosErrorOfErrno(errno, 'r');
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        if (errno == EEXIST) return taken;
        if (::rename(from.c_str(), to.c_str()) != 0) return dosErrorOfErrno(errno, 'r');
        return 0;
    }
    static std::string leafOfHost(const std::string& host) { return host.substr(host.rfind('/') + 1); }
    // A name that the host can hold as one entry of a directory.
    static bool hostNameOk(const std::string& name) {
        return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
               name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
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

    // Whether a device holds a pseudo file system (asked for every
    // directory a scan meets, nearly always of the device asked before).
    bool pseudoFs(dev_t dev) {
        if (dev != pseudoDev_ || !pseudoKnown_) {
            pseudoDev_ = dev;
            pseudoKnown_ = true;
            pseudo_ = isPseudoFsType(fsType(dev));
        }
        return pseudo_;
    }

    // How long after a directory's last change a read of it proves its
    // names by its stamp: file systems with fine time stamps change them at
    // every clock tick, coarse ones (FAT: two seconds) far less often; a
    // remote file system's times come from another clock, so its listings
    // are always read again.
    int64_t trustMarginNs(dev_t dev) {
        auto it = margins_.find((unsigned long)dev);
        if (it != margins_.end()) return it->second;
        static const char* const fine[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "f2fs",
                                           "zfs", "overlay", "jfs", "reiserfs", "bcachefs", "ramfs"};
        std::string t = fsType(dev);
        int64_t m = 3000000000;
        if (opt_.remote || isRemoteFsType(t)) m = -1;
        else
            for (const char* f : fine)
                if (t == f) m = 50000000;
        margins_[(unsigned long)dev] = m;
        return m;
    }

    static uint8_t derivedBits(const struct stat& st, bool dotted) {
        uint8_t a = 0;
        if (dotted) a |= kAttrHidden;
        if (S_ISREG(st.st_mode)) a |= kAttrArchive;
        else if (!S_ISDIR(st.st_mode)) a |= kAttrSystem;
        return a;
    }

    // The stored bits, unless the file system is known to keep none.
    bool storedBits(const std::string& host, dev_t dev, uint8_t& bits) {
        if (noXattr_.count((unsigned long)dev)) return false;
        errno = 0;
        if (readDosXattr(host, bits)) return true;
        if (errno == ENOTSUP) noXattr_.insert((unsigned long)dev);
        return false;
    }

    // Fills e for the entry at host (type as the directory gave it). A link
    // is shown as what it points to; one that leads nowhere as a file of
    // size 0. False when the entry is gone, or when w is given and the entry
    // is a directory already on w's path (met again through a mount).
    bool fill(const std::string& host, const names83::MappedName& m, uint8_t type, DirEntry& e, const Walk* w,
              struct stat* seen = nullptr, int dirFd = -1) {
        return fill(host, m.host, m.dos.c_str(), m.dotted, type, e, w, seen, dirFd);
    }
    // The same with the entry's own name (hostName) and its DOS name.
    bool fill(const std::string& host, std::string_view hostName, const char* dos, bool dotted, uint8_t type,
              DirEntry& e, const Walk* w, struct stat* seen = nullptr, int dirFd = -1) {
        // Looked up by its name in the open directory when there is one.
        int at = dirFd >= 0 ? dirFd : AT_FDCWD;
        e.hostName = hostName;
        const char* name = dirFd >= 0 ? e.hostName.c_str() : host.c_str();
        const size_t dosLen = std::min(std::strlen(dos), sizeof e.name - 1);
        std::memcpy(e.name, dos, dosLen);
        e.name[dosLen] = 0;
        e.link = false;
        e.cluster = 0;
        struct stat st {}, own {};
        bool dangling = false, ownRead = false;
        if (type == DT_LNK) {
            e.link = true;
        } else {
            if (::fstatat(at, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
            ownRead = true;
            e.link = S_ISLNK(own.st_mode);
            st = own;
        }
        if (e.link && ::fstatat(at, name, &st, 0) != 0) {
            if (!ownRead && ::fstatat(at, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
            st = own;
            dangling = true;
        }
        if (w && !e.link && S_ISDIR(st.st_mode))
            for (auto& c : w->chain)
                if (c.first == st.st_dev && c.second == st.st_ino) return false;
        if (seen) *seen = st;
        uint8_t a = 0;
        if (dangling) {
            a = kAttrArchive | (dotted ? kAttrHidden : 0);
            e.size = 0;
        } else {
            if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
            if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
            uint8_t bits = 0;
            if (storedBits(host, st.st_dev, bits)) a |= bits;
            else a |= derivedBits(st, dotted);
            if (S_ISDIR(st.st_mode) && pseudoFs(st.st_dev)) a |= kAttrSystem;
            e.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
        }
        e.attr = a;
        dosTimeOf(st.st_mtime, e.time, e.date);
        return true;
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

    void drop(std::unordered_map<std::string, Cached>::iterator it) {
        names_ -= it->second.names->items.size();
        uses_.erase(it->second.use);
        cache_.erase(it);
    }
    void forget(const std::string& key) {
        steps_.clear();
        auto it = cache_.find(key);
        if (it != cache_.end()) drop(it);
    }
    void forgetTree(const std::string& key) {
        steps_.clear();
        for (auto it = cache_.begin(); it != cache_.end();) {
            auto here = it++;
            if (here->first == key || here->first.compare(0, key.size() + 1, key + "\\") == 0) drop(here);
        }
    }

    // Reads the names of the directory w stands for.
    // The directory stays open in opened, for looking up its entries.
    // For a reader of directories only, a directory whose entries all say
    // they are no directories is left in the order read and without DOS
    // names (complete false): no such reader looks at them, and no other
    // reader is handed such a listing.
    int readNames(const Walk& w, std::shared_ptr<Listing>& out, DirFdPtr& opened, bool dirsOnly = false) {
        int64_t started = realNowNs();
        int fd = w.above ? ::openat(w.above->fd, w.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                         : ::open(w.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return dosErrorOfErrno(errno, 'd');
        opened = std::make_shared<DirFd>(fd);
        // The names go straight into the listing's pool; only the items
        // are sorted and mapped, no name is held as a string of its own.
        auto l = std::make_shared<Listing>();
        std::vector<char>& buf = direntBuffer_;
        buf.resize(32768);
        for (;;) {
            ssize_t n = getdents64(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return dosErrorOfErrno(errno, 'd');
            if (n == 0) break;
            // Room for the first batch at once (an entry takes 24 bytes and
            // more); a wide directory's further batches grow the tables.
            if (l->items.empty()) {
                l->items.reserve(size_t(n) / 24);
                l->pool.reserve(size_t(n) / 2);
            }
            for (ssize_t at = 0; at < n;) {
                auto* de = reinterpret_cast<struct dirent64*>(buf.data() + at);
                at += de->d_reclen;
                const char* nm = de->d_name;
                if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
                Listing::Item it;
                it.off = uint32_t(l->pool.size());
                it.len = uint16_t(std::min<size_t>(std::strlen(nm), 0xFFFF));
                it.type = de->d_type;
                l->pool.append(nm, it.len);
                l->items.push_back(it);
            }
        }
        l->stamp = w.self;
        if (dirsOnly && std::none_of(l->items.begin(), l->items.end(), [](const Listing::Item& i) {
                return i.type == DT_DIR || i.type == DT_LNK || i.type == DT_UNKNOWN;
            })) {
            l->complete = false;
            out = std::move(l);
            return 0;
        }
        // Kept in the cache: no room beyond the names.
        l->items.shrink_to_fit();
        l->pool.shrink_to_fit();
        std::sort(l->items.begin(), l->items.end(),
                  [&](const Listing::Item& a, const Listing::Item& b) { return l->name(a) < l->name(b); });
        std::vector<names83::CompactName> mapped;
        {
            std::vector<std::string_view> hostNames;
            hostNames.reserve(l->items.size());
            for (const auto& it : l->items) hostNames.push_back(l->name(it));
            names83::mapDirectory(hostNames, mapped);
        }
        int64_t margin = trustMarginNs(w.self.dev);
        l->trusted = margin >= 0 && w.self.changedNs() + margin < started;
        for (size_t i = 0; i < mapped.size(); ++i) {
            Listing::Item& it = l->items[i];
            it.dotted = mapped[i].dotted;
            it.alias = mapped[i].alias;
            std::memcpy(it.dos, mapped[i].dos, sizeof it.dos);
        }
        out = std::move(l);
        return 0;
    }

    // The names of the directory w stands for. A listing is read again
    // unless the one kept is proved current; a lookup (forListing false)
    // may also use one read just after a change while that change is
    // recent, checking each name it finds, as such a read is proved once a
    // read after the change's tick has happened.
    // A listing read for a scan is the first to go again when the cache is
    // full: a scan reads every directory once, and the ones it read first
    // (the root and the directories near it) are the ones used again.
    int listing(const Walk& w, bool forListing, ListingPtr& out, bool* proved = nullptr, DirFdPtr* opened = nullptr,
                bool forScan = false) {
        auto it = cache_.find(w.key);
        if (it != cache_.end() && it->second.names->stamp.same(w.self)) {
            const Listing& l = *it->second.names;
            int64_t margin = trustMarginNs(w.self.dev);
            bool recent = margin < 0 || realNowNs() < l.stamp.changedNs() + margin;
            if (l.trusted || (!forListing && recent)) {
                uses_.splice(uses_.begin(), uses_, it->second.use);
                if (proved) *proved = l.trusted;
                out = it->second.names;
                return 0;
            }
        }
        std::shared_ptr<Listing> fresh;
        DirFdPtr fd;
        int r = readNames(w, fresh, fd, forScan);
        if (r) return r;
        if (opened) *opened = std::move(fd);
        if (it != cache_.end()) drop(it);
        if (!fresh->complete) {
            out = std::move(fresh);
            if (proved) *proved = true;
            return 0;
        }
        auto use = forScan ? uses_.insert(uses_.end(), w.key) : uses_.insert(uses_.begin(), w.key);
        names_ += fresh->items.size();
        cache_[w.key] = Cached{fresh, use};
        while ((names_ > kCachedNames || cache_.size() > kCachedDirs) && !uses_.empty())
            drop(cache_.find(uses_.back()));
        if (proved) *proved = true;  // read just now
        out = std::move(fresh);
        return 0;
    }

    // Walks a drive path that names a directory. A scan's next directory
    // (scanStep) is taken from what its parent's read left when that was a
    // moment ago.
    int walkDir(const std::string& path, Walk& w, bool scanStep = false) {
        if (scanStep) {
            auto s = steps_.find(path);
            if (s != steps_.end()) {
                bool fresh = monotonicNowNs() - s->second.at < kScanStepNs;
                if (fresh) w = std::move(s->second.walk);
                steps_.erase(s);
                if (fresh) return 0;
            }
        } else {
            steps_.clear();
        }
        w = Walk();
        w.host = root_;
        struct stat st {};
        if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return critical(kCritNotReady);
        w.self = w.parent = DirStamp::of(st);
        w.chain.push_back({st.st_dev, st.st_ino});
        for (const std::string& comp : splitDrivePath(path)) {
            std::string host;
            uint8_t type = DT_UNKNOWN;
            int r = lookup(w, comp, host, nullptr, &type);
            if (r) return r == kErrFileNotFound ? kErrPathNotFound : r;
            if (host.empty()) return kErrPathNotFound;
            host = joinHost(w.host, host);
            struct stat ls {};
            if (type == DT_UNKNOWN && ::lstat(host.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) type = DT_LNK;
            if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
            w.host = host;
            w.key = w.key.empty() ? comp : w.key + "\\" + comp;
            w.parent = w.self;
            w.self = DirStamp::of(st);
            // Past a link the user chose, a directory met again is where the
            // link leads: only the path from there on can close a loop.
            if (type == DT_LNK) w.chain.clear();
            w.chain.push_back({st.st_dev, st.st_ino});
        }
        return 0;
    }

    // Finds one DOS name in the directory w: its host name ("" when absent).
    int lookup(const Walk& w, const std::string& name, std::string& host, names83::MappedName* mapped,
               uint8_t* type = nullptr) {
        host.clear();
        for (bool fresh : {false, true}) {
            ListingPtr names;
            bool proved = false;
            int r = listing(w, fresh, names, &proved);
            if (r) return r;
            const Listing::Item* item = names->find(name);
            if (item) {
                std::string h = names->host(*item);
                struct stat st {};
                // A listing not proved current is only believed for names that still exist.
                if (proved || ::lstat(joinHost(w.host, h).c_str(), &st) == 0) {
                    host = h;
                    if (mapped) *mapped = names->mapped(*item);
                    if (type) *type = item->type;
                    return 0;
                }
            } else if (proved) {
                return 0;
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
        std::string host;
        r = lookup(w, leaf, host, &f.mapped);
        if (r) return r;
        if (!host.empty()) {
            f.exists = true;
            f.host = joinHost(w.host, host);
        } else {
            f.mapped = names83::MappedName();
            f.mapped.dos = leaf;
            f.mapped.host = names83::hostNameOfDos(leaf);
            f.host = joinHost(w.host, f.mapped.host);
        }
        return 0;
    }

    std::string root_;
    DriveOptions opt_;
    std::unordered_map<std::string, Cached> cache_;
    std::list<std::string> uses_;  // cache keys, the one used last first
    size_t names_ = 0;             // names held by the cache
    std::unordered_map<std::string, Step> steps_;
    std::map<unsigned long, std::string> fsTypes_;
    dev_t pseudoDev_ = 0;      // the device pseudoFs last answered for
    bool pseudoKnown_ = false;
    bool pseudo_ = false;
    std::map<unsigned long, int64_t> margins_;
    std::set<unsigned long> noXattr_;
    std::vector<char> direntBuffer_;
    // Whether a file can be made unnamed and given its name by a link
    // through /proc; each directory's file system still says whether it
    // can (a drive may hold mounts of several kinds).
    bool unnamedFiles_ = ::access("/proc/self/fd", X_OK) == 0;
    // What a new file's permission bits are: the process's umask applied.
    mode_t newMode_ = [] {
        mode_t u = ::umask(022);
        ::umask(u);
        return mode_t(0666 & ~u);
    }();
};

int HostScratch::putInPlace(const std::string& longName, bool replace) {
    if (done_) return kErrInvalidHandle;
    // The name it takes: an existing entry keeps its own; a new one takes
    // the long name, else the DOS name in lower case. Without replace the
    // directory is not looked at: the link that names the file fails when
    // the name is taken, so nothing is ever replaced.
    HostDrive::Found f;
    const size_t cut = path_.rfind('\\');
    f.parentKey = cut == std::string::npos ? std::string() : path_.substr(0, cut);
    f.mapped.dos = HostDrive::leafOf(path_);
    f.mapped.host = names83::hostNameOfDos(f.mapped.dos);
    f.host = joinHost(dir_, f.mapped.host);
    int r = replace ? d_.find(path_, f) : 0;
    if (r) {
        discard();
        return r;
    }
    std::string target = f.host;
    struct stat old {};
    bool exists = f.exists;
    if (exists) {
        if (::lstat(f.host.c_str(), &old) != 0) r = dosErrorOfErrno(errno, 'o');
        else if (S_ISDIR(old.st_mode)) r = kErrAccessDenied;
        else if (S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR)) r = kErrAccessDenied;   // read-only
    } else if (!longName.empty()) {
        if (!HostDrive::hostNameOk(longName)) r = kErrPathNotFound;
        else target = joinHost(dir_, longName);
    } else if (!HostDrive::newHostNameOk(f)) {
        r = kErrAccessDenied;
    }
    if (r == 0 && replace && !exists && ::lstat(target.c_str(), &old) == 0) {
        // The host holds that name under another DOS name: never replaced unasked.
        r = kErrAccessDenied;
    }
    if (r) {
        discard();
        return r;
    }
    const int fd = io_.hostFd();
    mode_t mode = stamped_ ? mode_ : exists && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : d_.newMode_;
    if (attr_ & kAttrReadOnly) mode &= ~mode_t(0222);
    ::fchmod(fd, mode);
    if (attr_ & (kAttrHidden | kAttrSystem)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", unsigned((attr_ & (kAttrHidden | kAttrSystem)) | kAttrArchive));
        ::fsetxattr(fd, kXattr, buf, std::strlen(buf), 0);
    }
    const auto writeError = [] {
        return errno == ENOSPC || errno == EDQUOT ? int(kErrDiskFull) : dosErrorOfErrno(errno, 'W');
    };
    // The old contents are given up only for new ones that are on the disk.
    if (exists && ::fsync(fd) != 0) r = writeError();
    if (r == 0 && named_.empty()) {
        // An unnamed file: linked under its name, or first under a scratch
        // name when it is to be renamed over an existing file.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        if (!exists) {
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                r = errno == EEXIST ? int(kErrFileExists) : dosErrorOfErrno(errno, 'o');
        } else {
            r = kErrAccessDenied;
            for (int n = 0; n < 100; ++n) {
                const std::string at = joinHost(dir_, scratchName(HostDrive::leafOfHost(target), n));
                if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    named_ = at;
                    r = 0;
                    break;
                }
                if (errno != EEXIST) {
                    r = dosErrorOfErrno(errno, 'o');
                    break;
                }
            }
        }
    }
    if (r == 0 && !named_.empty()) {
        if (exists) {
            if (::rename(named_.c_str(), target.c_str()) != 0) r = dosErrorOfErrno(errno, 'r');
        } else {
            r = HostDrive::renameNew(named_, target, kErrFileExists);
        }
        if (r == 0) named_.clear();
    }
    d_.forget(f.parentKey);
    if (r) {
        discard();
        return r;
    }
    done_ = true;
    return io_.close();
}

// A host directory read as its entries are asked for: the names come from
// the drive's listing, each entry's figures are looked up when it is
// reached, and entries that cannot be wanted are passed over unlooked-at.
class HostCursor : public DirCursor {
public:
    HostCursor(HostDrive& drive, HostDrive::Walk walk, ListingPtr names, DirFdPtr dir, const ListWant& want)
        : d_(drive), w_(std::move(walk)), names_(std::move(names)), dir_(std::move(dir)), want_(want),
          dots_(w_.key.empty() ? 2 : 0) {}

    bool next(DirEntry& e) override {
        while (dots_ < 2) {
            e = DirEntry();
            std::strcpy(e.name, dots_ == 0 ? "." : "..");
            e.hostName = e.name;
            e.attr = kAttrDirectory;
            const DirStamp& s = dots_ == 0 ? w_.self : w_.parent;
            dosTimeOf(s.mtime.tv_sec, e.time, e.date);
            ++dots_;
            return true;
        }
        while (at_ < names_->items.size()) {
            const Listing::Item& item = names_->items[at_++];
            if (want_.dirsOnly && item.type != DT_DIR && item.type != DT_LNK && item.type != DT_UNKNOWN) continue;
            char n11[11];
            names83::toName11(item.dos, n11);
            if (!names83::match11(n11, want_.pattern11)) continue;
            std::string host = joinHost(w_.host, names_->host(item));
            if (!dir_) {
                int fd = ::open(w_.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                dir_ = std::make_shared<DirFd>(fd);
            }
            struct stat st {};
            if (!d_.fill(host, names_->name(item), item.dos, item.dotted, item.type, e, &w_, &st, dir_->fd)) continue;
            if (want_.dirsOnly && !(e.attr & kAttrDirectory)) continue;
            if (want_.dirsOnly && !e.link && !(e.attr & (kAttrHidden | kAttrSystem) & ~want_.attrMask)) {
                // The scan enters this directory next: keep how it was reached.
                HostDrive::Step step;
                step.walk.key = w_.key.empty() ? std::string(item.dos) : w_.key + "\\" + item.dos;
                step.walk.host = host;
                step.walk.chain = w_.chain;
                step.walk.chain.push_back({st.st_dev, st.st_ino});
                step.walk.self = DirStamp::of(st);
                step.walk.parent = w_.self;
                step.walk.above = dir_;
                step.walk.leaf = names_->host(item);
                step.at = monotonicNowNs();
                std::string key = step.walk.key;
                d_.steps_[key] = std::move(step);
            }
            return true;
        }
        return false;
    }

private:
    HostDrive& d_;
    HostDrive::Walk w_;
    ListingPtr names_;
    DirFdPtr dir_;     // the directory, open (once an entry needs it)
    ListWant want_;
    int dots_;
    size_t at_ = 0;
};

int HostDrive::openList(const std::string& dir, const ListWant& want, std::unique_ptr<DirCursor>& out) {
    Walk w;
    int r = walkDir(dir, w, want.dirsOnly);
    if (r) return r;
    ListingPtr names;
    DirFdPtr fd;
    r = listing(w, true, names, nullptr, &fd, want.dirsOnly);
    if (r) return r;
    out = std::make_unique<HostCursor>(*this, std::move(w), std::move(names), std::move(fd), want);
    return 0;
}

}  // namespace

std::unique_ptr<Drive> openHostDrive(const std::string& rootPath, const DriveOptions& options) {
    // A CD-ROM is never written, whatever the host would allow.
    DriveOptions o = options;
    if (o.cdrom) o.readOnly = true;
    return std::make_unique<HostDrive>(rootPath, o);
}

}  // namespace kvp
