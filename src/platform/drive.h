// One drive letter's file system: a host directory or a FAT disk image.
// The DOS layer (dos_machine) resolves DOS paths, keeps the current
// directories, the handle table and the searches, and calls a Drive with
// paths relative to its root.
//
// Paths given to a Drive are already normalised: upper case, components
// separated by '\', no drive letter, no leading or trailing backslash, no
// "." or ".." components; "" is the root. Each component is an 8.3 name.
//
// Results: 0 for success, a DOS error code (machine.h), or critical(code)
// for a hardware-class failure, which the DOS layer reports through the
// critical-error hook before failing the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace kvp {

// The components of a drive path ("A\B" gives "A", "B"; "" gives none).
inline std::vector<std::string> splitDrivePath(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('\\', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

constexpr int kCriticalFlag = 0x1000;
constexpr int critical(int code) { return kCriticalFlag | code; }
constexpr bool isCritical(int result) { return (result & kCriticalFlag) != 0; }
constexpr int criticalCode(int result) { return result & 0xFF; }

// A directory entry as the drive sees it, in on-disk order.
struct DirEntry {
    char name[13] = {};     // dotted DOS name ("." and ".." included on image drives)
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint64_t size = 0;      // the DOS layer saturates it to 32 bits
    uint32_t cluster = 0;   // start cluster on an image drive
    std::string hostName;   // host name on host drives; on images the long name, else the dotted name
    bool link = false;      // a symbolic link (shown as what it points to)
};

// What a listing is read for: the reader may pass over entries that cannot
// be wanted without looking at them (no stat of a file whose name does not
// match, nor of an entry the directory itself says is no directory when
// only directories are wanted). The caller still applies its own filter.
struct ListWant {
    char pattern11[11];        // blank-padded wildcard pattern ('?' any byte)
    bool dirsOnly = false;
    uint8_t attrMask = 0x16;   // hidden and system entries without their bit here are not wanted
    ListWant() { for (char& c : pattern11) c = '?'; }
};

// A directory being read one entry at a time.
class DirCursor {
public:
    virtual ~DirCursor() = default;
    // The next entry; false at the end (or when the directory could no
    // longer be read).
    virtual bool next(DirEntry& out) = 0;
};

// A listing read whole first, for drives that have no reader of their own.
class VectorCursor final : public DirCursor {
public:
    explicit VectorCursor(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
    bool next(DirEntry& out) override {
        if (at_ >= entries_.size()) return false;
        out = std::move(entries_[at_++]);
        return true;
    }

private:
    std::vector<DirEntry> entries_;
    size_t at_ = 0;
};

class DriveFile {
public:
    virtual ~DriveFile() = default;
    virtual int read(void* buffer, uint32_t count, uint32_t& done) = 0;
    virtual int write(const void* buffer, uint32_t count, uint32_t& done) = 0;
    virtual int seek(int64_t offset, int whence, int64_t& position) = 0;
    virtual int setLength(int64_t length) = 0;
    virtual int getTime(uint16_t& time, uint16_t& date) = 0;
    virtual int setTime(uint16_t time, uint16_t date) = 0;
    // Commit File: what was written so far is on the medium, not only in a
    // cache. Drives that write straight through have nothing to do.
    virtual int commit() { return 0; }
    virtual int close() = 0;   // flushes; the object is destroyed after it
    // The host descriptor behind the file, -1 where there is none (an image
    // file's data lies inside the image). Lets the DOS layer copy between
    // two host files inside the kernel.
    virtual int hostFd() { return -1; }
};

// A file being written to take a name only once it is whole. It is made
// beside its destination and holds no DOS entry while it is written: on a
// host drive an unnamed file of the destination's directory, on an image
// clusters that no directory entry and no FAT sector on the disk point to
// yet. putInPlace gives it its name; destroying it before (close, a
// failure, a crash) leaves the directory as it was.
class ScratchFile : public DriveFile {
public:
    // Puts the file in place under the path it was made for. longName is
    // the host name on a host drive and the long name on an image ("" for
    // the DOS name itself, made in lower case on a host drive). With replace
    // an existing file of that name is replaced in one step (host: one
    // rename; image: its entry takes the new clusters, then the old ones
    // are freed); without it nothing is ever replaced: a name taken gives
    // kErrFileExists (on a host drive the link that names the file fails,
    // and a DOS name taken meanwhile by another host name leaves both
    // files). The old file stays as it was whenever it fails. The object
    // is closed either way.
    virtual int putInPlace(const std::string& longName, bool replace) = 0;
    // Takes the permission bits and modification time of a host file (where
    // both are host files) for the committed file. False where it cannot.
    virtual bool takeHostStamp(DriveFile& /*from*/) { return false; }
};

// A scratch file that reads and writes through another file object.
class ForwardingScratch : public ScratchFile {
public:
    explicit ForwardingScratch(DriveFile& io) : io_(io) {}
    int read(void* b, uint32_t n, uint32_t& done) override { return io_.read(b, n, done); }
    int write(const void* b, uint32_t n, uint32_t& done) override { return io_.write(b, n, done); }
    int seek(int64_t o, int w, int64_t& p) override { return io_.seek(o, w, p); }
    int setLength(int64_t l) override { return io_.setLength(l); }
    int getTime(uint16_t& t, uint16_t& d) override { return io_.getTime(t, d); }
    int setTime(uint16_t t, uint16_t d) override { return io_.setTime(t, d); }
    int hostFd() override { return io_.hostFd(); }
    int commit() override { return io_.commit(); }

private:
    DriveFile& io_;
};

class Drive {
public:
    virtual ~Drive() = default;
    virtual DriveInfo info() = 0;
    // The kind alone (info() may have to look at the medium).
    virtual DriveKind kind() { return info().kind; }
    // All entries of a directory (label entries included in the root of an
    // image), in the order a DOS directory search meets them.
    virtual int list(const std::string& dir, std::vector<DirEntry>& out) = 0;
    // The same entries as list, read as they are asked for. The default
    // reads the whole listing first.
    virtual int openList(const std::string& dir, const ListWant& want, std::unique_ptr<DirCursor>& out) {
        (void)want;
        std::vector<DirEntry> entries;
        int r = list(dir, entries);
        if (r) return r;
        out = std::make_unique<VectorCursor>(std::move(entries));
        return 0;
    }
    // Attributes and figures of one entry; kErrFileNotFound / kErrPathNotFound.
    virtual int stat(const std::string& path, DirEntry& out) = 0;
    virtual int open(const std::string& path, int mode, std::unique_ptr<DriveFile>& file) = 0;
    // Creates (or, unless mustBeNew, truncates) a file.
    virtual int create(const std::string& path, uint8_t attr, bool mustBeNew,
                       std::unique_ptr<DriveFile>& file) = 0;
    virtual int makeDir(const std::string& path) = 0;
    virtual int removeDir(const std::string& path) = 0;
    virtual int removeFile(const std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int setAttr(const std::string& path, uint8_t attr) = 0;
    virtual int freeSpace(DiskFree& out) = 0;
    // Absolute sector read; host drives fail it as a network drive does.
    virtual int absRead(uint32_t sector, uint16_t count, uint8_t* buffer) = 0;
    // Volume label: "" when none. setLabel("") deletes it.
    virtual std::string label() = 0;
    virtual int setLabel(const std::string& label11) = 0;
    // Generic IOCTL (minor 66h get / 46h set media ID). kErrInvalidFunction
    // where the drive has no such request.
    virtual int genericIoctl(int minor, uint8_t* block) = 0;
    // The host path of an entry (for messages and for running programs).
    virtual std::string hostPath(const std::string& path) = 0;
    // The drive path of a host path under this drive's root, false when the
    // host path is not inside it.
    virtual bool pathOfHost(const std::string& hostPath, std::string& path) = 0;
    // Replace file (Machine::replaceFile) where the drive has its own way of
    // doing it; kErrInvalidFunction leaves it to the DOS layer, which writes
    // a scratch file in the same directory and renames it over the file.
    virtual int replace(const std::string& /*path*/, const void* /*data*/, size_t /*size*/) {
        return kErrInvalidFunction;
    }
    // A scratch file for the file at path (ScratchFile); attr as for create.
    virtual int createScratch(const std::string& /*path*/, uint8_t /*attr*/, std::unique_ptr<ScratchFile>& /*out*/) {
        return kErrInvalidFunction;
    }
    // Machine::renameFile: a file to another name of the drive, under
    // longName when new, replacing an existing file only with replace (the
    // host's rename; on an image the destination's entry takes the
    // source's clusters before the source's entry goes).
    virtual int renameFile(const std::string& /*from*/, const std::string& /*to*/, const std::string& /*longName*/,
                           bool /*replace*/) {
        return kErrInvalidFunction;
    }
    // The DOS name of the entry of dir whose own name (host name, or long
    // name on an image) is name; kErrFileNotFound when there is none.
    virtual int entryOfName(const std::string& /*dir*/, const std::string& /*name*/, std::string& /*dosName*/) {
        return kErrFileNotFound;
    }
    // Removes scratch files that a process which has ended left in dir
    // (after a crash between the steps of a commit). The number removed.
    virtual int cleanScratch(const std::string& /*dir*/) { return 0; }
};

struct DriveOptions {
    bool readOnly = false, removable = false, cdrom = false, remote = false;
    bool removableSet = false;
    std::string label;
};

// A drive whose medium is missing (an image file that is not there, a host
// directory that does not exist): every call is a not-ready critical error.
class NotReadyDrive final : public Drive {
public:
    NotReadyDrive(DriveKind kind, std::string path, DriveOptions options)
        : kind_(kind), path_(std::move(path)), opt_(std::move(options)) {}
    DriveInfo info() override {
        DriveInfo d;
        d.kind = kind_;
        d.ready = false;
        d.hostPath = path_;
        // A missing image is a floppy drive without its disk.
        d.removable = opt_.removableSet || kind_ != DriveKind::Image ? opt_.removable : true;
        d.remote = opt_.remote;
        d.cdrom = opt_.cdrom;
        d.readOnly = opt_.readOnly;
        d.label = opt_.label;
        return d;
    }
    int list(const std::string&, std::vector<DirEntry>&) override { return nr(); }
    int stat(const std::string&, DirEntry&) override { return nr(); }
    int open(const std::string&, int, std::unique_ptr<DriveFile>&) override { return nr(); }
    int create(const std::string&, uint8_t, bool, std::unique_ptr<DriveFile>&) override { return nr(); }
    int makeDir(const std::string&) override { return nr(); }
    int removeDir(const std::string&) override { return nr(); }
    int removeFile(const std::string&) override { return nr(); }
    int rename(const std::string&, const std::string&) override { return nr(); }
    int setAttr(const std::string&, uint8_t) override { return nr(); }
    int freeSpace(DiskFree&) override { return nr(); }
    int absRead(uint32_t, uint16_t, uint8_t*) override { return nr(); }
    std::string label() override { return {}; }
    int setLabel(const std::string&) override { return nr(); }
    int genericIoctl(int, uint8_t*) override { return nr(); }
    std::string hostPath(const std::string&) override { return {}; }
    bool pathOfHost(const std::string&, std::string&) override { return false; }

private:
    static int nr() { return critical(kCritNotReady); }
    DriveKind kind_;
    std::string path_;
    DriveOptions opt_;
};

// Opens a FAT image file as a drive (nullptr when it is no FAT image).
std::unique_ptr<Drive> openImageDrive(const std::string& imagePath, const DriveOptions& options);
std::unique_ptr<Drive> openHostDrive(const std::string& rootPath, const DriveOptions& options);

}  // namespace kvp
