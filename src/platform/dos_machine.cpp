// The DOS half of a machine: drive table, DOS paths, current directories,
// handles, searches, critical errors, the platform area, ports and programs.
#include "platform/dos_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/command.h"
#include "platform/dos_layout.h"
#include "platform/hostfs.h"
#include "platform/names83.h"
#include "platform/printer_port.h"

namespace kvp {

namespace {

// DOS gives handles 0 to 4 to its standard devices, so files start after them.
constexpr int kFirstHandle = 5;
constexpr int kHandleLimit = 255;     // handles 5..254
constexpr size_t kMaxSearches = 128;  // searches never closed are dropped, oldest first


// DOS upper-cases names as it takes them, code page 437 letters included.
std::string upperPath(std::string s) {
    // The replacement is byte for byte, so the length and the positions in the path stay the same.
    // Later code can then look for the backslash alone.
    for (char& c : s) c = c == '/' ? '\\' : char(names83::upperCp437((unsigned char)c));
    return s;
}

bool executableOnPath(const std::string& name) {
    const char* p = std::getenv("PATH");
    std::string path = p ? p : "/usr/bin:/bin";
    size_t i = 0;
    // The test includes the end position, so an empty last piece is seen as well: "/bin:" gives
    // "/bin" and "". By the usual PATH rule an empty piece means the current directory.
    while (i <= path.size()) {
        size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string dir = path.substr(i, j - i);
        if (dir.empty()) dir = ".";
        std::string f = dir + "/" + name;
        if (access(f.c_str(), X_OK) == 0) return true;
        i = j + 1;
    }
    return false;
}

}  // namespace

// The state behind the DOS calls. Drives and current directories are indexed by drive number, 0
// for A; open files and searches are found by the numbers handed to the caller.
struct DosMachine::Impl {
    std::array<std::unique_ptr<Drive>, 26> drives;
    // Stored without the drive letter and the leading backslash, so the empty string is the root
    // directory.
    std::array<std::string, 26> cwd;
    int current = 2;
    struct OpenFile {
        std::unique_ptr<DriveFile> file;
        int drive = 0;
        // Points into the object that file owns, so it is valid just as long as the entry's file
        // is.
        ScratchFile* scratch = nullptr;   // set while the file is a scratch file
    };
    std::map<int, OpenFile> files;
    struct Search {
        std::vector<DirEntry> ahead;         // entries found before the directory is read
        size_t aheadAt = 0;                  // the next of them to report
        std::unique_ptr<DirCursor> reader;   // the directory, read as find next asks
        char pattern[11] = {};
        uint8_t mask = 0;
        bool take(const DirEntry& e) const;  // whether e matches the search
    };
    // Ordered by id, and ids count upward, so the first element is the one to drop when the table
    // is full.
    std::map<int, Search> searches;
    int nextSearch = 1;
    CriticalHook hook;
    std::map<std::string, std::string> portTargets;  // "LPT1" -> "| cmd" or a path
    // Filled on a port's first use, while portTargets holds what the drive map says about it.
    std::map<std::string, std::unique_ptr<PortOutput>> ports;
    uint8_t* area = nullptr;

    // The one range check for drive numbers: a number outside 0 to 25 and a letter with no drive
    // both give null.
    Drive* get(int d) { return d >= 0 && d < 26 ? drives[size_t(d)].get() : nullptr; }
};

DosMachine::DosMachine() : impl_(std::make_unique<Impl>()) {}

DosMachine::~DosMachine() { closePorts(); }

// Starts the machine afresh from a drive map. Files and searches go before the drives they work
// on, and ports are closed before their targets are forgotten. The current drive is kept when the
// new map still has it.
void DosMachine::mount(const std::vector<DriveMapLine>& map) {
    for (auto& f : impl_->files) f.second.file->close();
    impl_->files.clear();
    impl_->searches.clear();
    for (auto& d : impl_->drives) d.reset();
    for (auto& c : impl_->cwd) c.clear();
    closePorts();
    impl_->portTargets.clear();
    for (const DriveMapLine& l : map) {
        // A negative drive number marks a line that describes a port instead of a drive.
        if (l.drive < 0) {
            if (!l.port.empty()) impl_->portTargets[l.port] = l.path;
            continue;
        }
        if (l.drive >= 26) continue;
        struct stat st {};
        std::unique_ptr<Drive> d;
        if (::stat(l.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            d = openHostDrive(l.path, l.options);
        } else if (::stat(l.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            // An image that cannot be opened, like a path that is neither a directory nor a
            // regular file, still takes its letter as a drive that is not ready. The letter then
            // stays valid for path resolution.
            d = openImageDrive(l.path, l.options);
            if (!d) d = std::make_unique<NotReadyDrive>(DriveKind::Image, l.path, l.options);
        } else {
            d = std::make_unique<NotReadyDrive>(DriveKind::Host, l.path, l.options);
        }
        impl_->drives[size_t(l.drive)] = std::move(d);
    }
    // A target given in the drive map wins; the host's lp command is used just when LPT1 was left
    // out and lp can be found.
    if (!impl_->portTargets.count("LPT1") && executableOnPath("lp")) impl_->portTargets["LPT1"] = "| lp";
    if (!impl_->get(impl_->current)) {
        // C is preferred, then A and B, then the rest in order. With no drive at all, the current
        // number stays and resolving a path without a letter gives an invalid drive error.
        for (int i : {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
            if (impl_->get(i)) {
                impl_->current = i;
                break;
            }
    }
}

// Puts a drive on one letter without touching the others. Its current directory goes back to the
// root, as the old one may not exist on the new drive.
void DosMachine::mountDrive(int drive, std::unique_ptr<Drive> d) {
    if (drive < 0 || drive >= 26) return;
    impl_->searches.clear();  // a search may be reading the drive replaced
    impl_->drives[size_t(drive)] = std::move(d);
    impl_->cwd[size_t(drive)].clear();
    if (!impl_->get(impl_->current) && impl_->get(drive)) impl_->current = drive;
}

Drive* DosMachine::drive(int drive) { return impl_->get(drive); }

// ---------------------------------------------------------------------------
// Platform area

namespace {
constexpr uint8_t kAreaMagic[4] = {'K', 'V', 'P', 'A'};
constexpr uint16_t kAreaVersion = 1;
// Eight header bytes and 15 key words of two bytes put the directories at 8 + 30 = 38.
constexpr size_t kOffVersion = 4, kOffDrive = 6, kOffKeyCount = 7, kOffKeys = 8, kOffDirs = 38;
// One length byte and up to 64 characters of path.
constexpr size_t kDirSlot = 65;
constexpr size_t kAreaUsed = kOffDirs + 26 * kDirSlot;
static_assert(kAreaUsed <= kPlatformAreaSize, "platform area too small");
}  // namespace

// Takes over the drive, directories and pending keys that saveDosState left in the area. The
// drives must be mounted first, since a letter without one is passed over. An area whose mark or
// version differs stays attached for later saving but changes no state; null detaches.
void DosMachine::attachSharedArea(uint8_t* area) {
    impl_->area = area;
    if (!area) return;
    if (std::memcmp(area, kAreaMagic, 4) != 0 || get16(area + kOffVersion) != kAreaVersion) return;
    int d = area[kOffDrive];
    if (d < 26 && impl_->get(d)) impl_->current = d;
    for (size_t i = 0; i < 26; ++i) {
        const uint8_t* slot = area + kOffDirs + i * kDirSlot;
        // The length byte is limited to the slot, so a bad value cannot make the string run into
        // the next one.
        size_t n = std::min<size_t>(slot[0], kDirSlot - 1);
        // The path is not looked up here; getCurrentDir moves to a parent later should the
        // directory be gone.
        if (impl_->drives[i]) impl_->cwd[i] = std::string(reinterpret_cast<const char*>(slot + 1), n);
    }
    size_t keys = std::min<size_t>(area[kOffKeyCount], 15);
    biosBuffer_.clear();
    for (size_t i = 0; i < keys; ++i) biosBuffer_.push_back(get16(area + kOffKeys + 2 * i));
}

uint8_t* DosMachine::launcherBlock() { return impl_->area ? impl_->area + kPlatformAreaSize + 6 : nullptr; }

// Writes the layout that attachSharedArea reads. The used part is zeroed first, so nothing of a
// longer path or key list from an earlier save is left behind. Without an area nothing is saved.
void DosMachine::saveDosState() {
    uint8_t* a = impl_->area;
    if (!a) return;
    std::memset(a, 0, kAreaUsed);
    std::memcpy(a, kAreaMagic, 4);
    put16(a + kOffVersion, kAreaVersion);
    a[kOffDrive] = uint8_t(impl_->current);
    size_t keys = std::min<size_t>(biosBuffer_.size(), 15);
    a[kOffKeyCount] = uint8_t(keys);
    for (size_t i = 0; i < keys; ++i) put16(a + kOffKeys + 2 * i, biosBuffer_[i]);
    for (size_t i = 0; i < 26; ++i) {
        uint8_t* slot = a + kOffDirs + i * kDirSlot;
        const std::string& c = impl_->cwd[i];
        // A path longer than 64 characters would be cut here, but changeDir sets the limit on what
        // gets stored.
        size_t n = std::min(c.size(), kDirSlot - 1);
        slot[0] = uint8_t(n);
        std::memcpy(slot + 1, c.data(), n);
    }
}

// ---------------------------------------------------------------------------
// Paths

int DosMachine::resolve(const std::string& dosPath, int& drive, std::string& path) {
    // Reduces a DOS path to a drive number and a path from that drive's root, without looking at
    // the disk. With "DOS\BIN" current on C, "c:..\x.txt" gives drive 2 and "DOS\X.TXT". Wildcards
    // pass, because findFirst sends its patterns through here; calls that create names check them
    // with creatable.
    const std::string s = upperPath(dosPath);
    drive = impl_->current;
    // No DOS name holds a control byte; a NUL would also cut the host path short.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return kErrPathNotFound;
    std::string_view rest(s);
    if (s.size() >= 2 && s[1] == ':') {
        // The string is upper case by now, so one range test covers both cases of a letter.
        if (s[0] < 'A' || s[0] > 'Z') return kErrInvalidDrive;
        drive = s[0] - 'A';
        rest.remove_prefix(2);
    }
    if (!impl_->get(drive)) return kErrInvalidDrive;
    // The components as views into s (and into the current directory's
    // components for a relative path): every path of every call comes here.
    std::vector<std::string> current;
    // The views point into s, or into the strings of current for a relative path, so both must
    // stay unchanged until the result is joined below.
    std::vector<std::string_view> parts;
    parts.reserve(16);
    // A path without a leading backslash starts in the current directory of its own drive, even
    // when another drive is current: "D:X" depends on D's directory.
    if (rest.empty() || rest[0] != '\\') {
        current = splitDrivePath(impl_->cwd[size_t(drive)]);
        parts.assign(current.begin(), current.end());
    }
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('\\', i);
        if (j == std::string_view::npos) j = rest.size();
        std::string_view comp = rest.substr(i, j - i);
        i = j + 1;
        // Doubled and trailing backslashes give empty components, which have no effect.
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            if (parts.empty()) return kErrPathNotFound;  // would climb above the root
            parts.pop_back();
            continue;
        }
        // Names of three or more dots are refused; one and two dots were dealt with above.
        if (comp.find_first_not_of('.') == std::string_view::npos) return kErrPathNotFound;
        while (comp.size() > 1 && comp.back() == '.') comp.remove_suffix(1);  // "NAME." is NAME
        parts.push_back(comp);
    }
    path.clear();
    for (std::string_view p : parts) {
        if (!path.empty()) path += '\\';
        path += p;
    }
    // DOS holds a directory path of up to 64 characters after "X:\"; a name
    // in such a directory may reach beyond that, by one 8.3 name at most.
    const size_t slash = path.rfind('\\');
    const size_t dirLength = slash == std::string::npos ? 0 : slash;
    // The 3 stands for "X:\". The 13 is a backslash and the 12 characters of a full 8.3 name such
    // as FILENAME.EXT.
    if (dirLength + 3 > kMaxFullPath || path.size() + 3 > kMaxFullPath + 13) return kErrPathNotFound;
    return 0;
}

// The first step of the calls that take a path: it fills in the drive, its number and the path
// inside it. On a failure the caller must not use the drive pointer.
int DosMachine::locate(const std::string& dosPath, Located& at) {
    if (int r = resolve(dosPath, at.number, at.path)) return r;
    at.drive = impl_->get(at.number);
    return at.drive ? 0 : kErrInvalidDrive;
}

// Drive results pass through here on their way to the caller. Ordinary codes are returned
// unchanged; a critical one is first told to the hook, with the drive it came from, and then
// becomes the DOS error code counted from write protect. The hook gives no answer back, so nothing
// is retried here.
int DosMachine::report(int drive, int result) {
    if (!isCritical(result)) return result;
    CriticalEvent e;
    e.code = criticalCode(result);
    e.drive = drive;
    if (impl_->hook) impl_->hook(e);
    return kErrWriteProtect + e.code;
}

namespace {
// "A\B.TXT" splits into the leaf "B.TXT" and the parent "A"; for a name in the root the parent is
// the empty string.
std::string leafOf(const std::string& path) {
    size_t s = path.rfind('\\');
    return s == std::string::npos ? path : path.substr(s + 1);
}
std::string parentOf(const std::string& path) {
    size_t s = path.rfind('\\');
    return s == std::string::npos ? std::string() : path.substr(0, s);
}
}  // namespace

void DosMachine::setCriticalHook(CriticalHook hook) { impl_->hook = std::move(hook); }

// ---------------------------------------------------------------------------
// General services

CountryInfo DosMachine::country() {
    // Starts from the defaults and changes just what the locale settles, so an unknown locale or
    // an unusual format keeps the American values.
    CountryInfo c;  // USA data
    // The usual POSIX order: LC_ALL overrides the category's own variable, and LANG is the last
    // resort. An empty variable counts as unset.
    auto name = [&](const char* cat) {
        std::string v = getEnv("LC_ALL");
        if (v.empty()) v = getEnv(cat);
        if (v.empty()) v = getEnv("LANG");
        return v;
    };
    auto isC = [](const std::string& n) {
        return n.empty() || n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0;
    };
    std::string timeName = name("LC_TIME"), numName = name("LC_NUMERIC");
    if (!isC(timeName)) {
        // A separate locale object is used so the process-wide locale is left alone.
        locale_t loc = newlocale(LC_TIME_MASK, timeName.c_str(), locale_t(0));
        if (loc) {
            // The results are copied into strings before freelocale, which ends the life of the
            // text they point to.
            std::string df = nl_langinfo_l(D_FMT, loc);
            std::string tf = nl_langinfo_l(T_FMT, loc);
            freelocale(loc);
            // The two short forms are written out so the searches below find the day, month and
            // year in them.
            if (df == "%D") df = "%m/%d/%y";
            if (df == "%F") df = "%Y-%m-%d";
            size_t pd = df.find("%d"), pe = df.find("%e"), pm = df.find("%m"), py = df.find_first_of("yY");
            if (pd == std::string::npos) pd = pe;
            if (pd != std::string::npos && pm != std::string::npos && py != std::string::npos) {
                // For "%d.%m.%Y" the day is at 0, the month at 3 and the Y at 7, so the order is
                // 1, day first. "%Y-%m-%d" gives 2 and a month in front gives 0.
                if (py < pm && pm < pd) c.dateOrder = 2;
                else if (pd < pm) c.dateOrder = 1;
                else c.dateOrder = 0;
                // py is the place of the letter, so one is taken off to reach its percent sign.
                // The separator follows the first two-character field: position 2, a dot, in
                // "%d.%m.%Y".
                size_t first = std::min({pd, pm, py > 0 ? py - 1 : py});
                size_t sep = first + 2;
                if (sep < df.size() && df[sep] != '%' && (unsigned char)df[sep] < 128) c.dateSep = df[sep];
            }
            c.time24 = tf.find("%H") != std::string::npos || tf.find("%R") != std::string::npos ||
                       tf.find("%T") != std::string::npos || tf.find("%k") != std::string::npos;
            // In "%H:%M:%S" the H is at 1 and the colon behind it is taken. A short form such as
            // "%T" has no such letter, and the default separator stays.
            size_t ph = tf.find_first_of("HIkl");
            if (ph != std::string::npos && ph + 1 < tf.size() && tf[ph + 1] != '%' &&
                (unsigned char)tf[ph + 1] < 128)
                c.timeSep = tf[ph + 1];
        }
    }
    if (!isC(numName)) {
        locale_t loc = newlocale(LC_NUMERIC_MASK, numName.c_str(), locale_t(0));
        if (loc) {
            std::string th = nl_langinfo_l(THOUSEP, loc);
            std::string dec = nl_langinfo_l(RADIXCHAR, loc);
            freelocale(loc);
            if (dec.size() == 1) c.decimal = dec[0];
            if (th.size() == 1) c.thousands = th[0];
            else if (!th.empty()) c.thousands = ' ';  // a non-ASCII blank (narrow no-break space...)
            else c.thousands = c.decimal == ',' ? '.' : ',';
        }
    }
    return c;
}

DateTime DosMachine::now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    time_t t = ts.tv_sec;
    localtime_r(&t, &tm);
    DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    // Ten million nanoseconds are one hundredth, so the result runs from 0 to 99. It comes from
    // the same clock reading as the other fields and cannot disagree with the second.
    d.hundredths = int(ts.tv_nsec / 10000000);
    d.weekday = tm.tm_wday;
    return d;
}

// An unset variable and an empty one look the same to the caller.
std::string DosMachine::getEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

// ---------------------------------------------------------------------------
// Drives

int DosMachine::currentDrive() { return impl_->current; }

int DosMachine::selectDrive(int drive) {
    if (!impl_->get(drive)) return kErrInvalidDrive;
    impl_->current = drive;
    return 0;
}

// A fixed count of letters, whatever is mounted; selectDrive decides whether a letter can be used.
int DosMachine::lastDrive() { return 26; }

DriveInfo DosMachine::driveInfo(int drive) {
    Drive* d = impl_->get(drive);
    return d ? d->info() : DriveInfo{};
}

int DosMachine::getCurrentDir(int drive1, std::string& out) {
    out.clear();
    // DOS numbering with 0 for the current drive and 1 for A, unlike the 0-based number used
    // inside; the other calls with a drive1 argument convert it the same way.
    int d = drive1 == 0 ? impl_->current : drive1 - 1;
    Drive* dr = impl_->get(d);
    if (!dr) return kErrInvalidDrive;
    // A reference, so the climb below also corrects the stored directory. With "A\B\C" current and
    // B removed, it becomes "A" for later calls too.
    std::string& c = impl_->cwd[size_t(d)];
    DirEntry e;
    int r = dr->stat(c, e);
    // A drive that is not ready says nothing about whether the directory exists, so the error is
    // returned and the stored path kept.
    if (isCritical(r)) return report(d, r);
    // A current directory removed behind our back falls back to the nearest
    // directory that still exists.
    while (!c.empty() && (r != 0 || !(e.attr & kAttrDirectory))) {
        c = parentOf(c);
        r = dr->stat(c, e);
        if (isCritical(r)) return report(d, r);
    }
    out = c;
    return 0;
}

int DosMachine::changeDir(const std::string& dosPath) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    if (at.path.size() + 3 > kMaxFullPath) return kErrPathNotFound;   // no current directory is longer
    DirEntry e;
    int r = at.drive->stat(at.path, e);
    // The missing item is itself the directory asked for, so the error names the path and not a
    // file.
    if (r == kErrFileNotFound) return kErrPathNotFound;
    if (r) return report(at.number, r);
    if (!(e.attr & kAttrDirectory)) return kErrPathNotFound;
    // Sets the directory of the path's own drive; the current drive does not change, as with the
    // DOS CD command.
    impl_->cwd[size_t(at.number)] = at.path;
    return 0;
}

int DosMachine::freeSpace(int drive1, DiskFree& out) {
    int d = drive1 == 0 ? impl_->current : drive1 - 1;
    Drive* dr = impl_->get(d);
    if (!dr) return kErrInvalidDrive;
    return report(d, dr->freeSpace(out));
}

int DosMachine::trueName(const std::string& dosPath, std::string& out) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    // On a remote drive the caller gets its own text back, neither upper-cased nor completed,
    // though the path has already been checked.
    if (at.drive->info().remote) {
        out = dosPath;
        return 0;
    }
    out = std::string(1, char('A' + at.number)) + ":\\" + at.path;
    return 0;
}

int DosMachine::absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer, int* dosError) {
    Drive* dr = impl_->get(drive);
    int r = dr ? dr->absRead(sector, count, buffer) : kErrInvalidDrive;
    // The outcome is split in two: the return value only says success or failure, and the DOS code
    // goes to dosError when the caller wants it.
    if (r == 0) return 0;
    r = report(drive, r);
    if (dosError) *dosError = r;
    return -1;
}

int DosMachine::genericIoctl(int drive1, int minor, uint8_t* block, int* error) {
    int d = drive1 == 0 ? impl_->current : drive1 - 1;
    Drive* dr = impl_->get(d);
    int r = dr ? report(d, dr->genericIoctl(minor, block)) : kErrInvalidDrive;
    if (error) *error = r;
    // The status is 0 or FFh, and the DOS error is given separately through error.
    return r ? 0xFF : 0;
}

int DosMachine::fcbDelete(int drive1, uint8_t attr, const char name11[11]) {
    int d = drive1 == 0 ? impl_->current : drive1 - 1;
    Drive* dr = impl_->get(d);
    if (!dr) return 0xFF;
    // With the label bit set only the volume label is considered, and files are left alone
    // whatever the other bits say.
    if (attr & kAttrLabel) {
        std::string lab = dr->label();
        if (lab.empty()) return 0xFF;
        char l11[11];
        // Labels are compared in the blank-padded 11-byte form, so a short one is filled up before
        // the wildcards of name11 are tried on it.
        std::memset(l11, ' ', 11);
        std::memcpy(l11, lab.data(), std::min<size_t>(11, lab.size()));
        if (!names83::match11(l11, name11)) return 0xFF;
        return report(d, dr->setLabel("")) ? 0xFF : 0;
    }
    const std::string& dir = impl_->cwd[size_t(d)];
    std::vector<DirEntry> list;
    // The whole list is read before the first deletion, so removing entries cannot disturb the
    // reading.
    if (report(d, dr->list(dir, list))) return 0xFF;
    bool any = false;
    for (const DirEntry& e : list) {
        if (e.attr & (kAttrDirectory | kAttrLabel)) continue;
        // A hidden or system file is deleted only when attr holds the same bits; with attr 0 both
        // kinds are passed over.
        if (e.attr & (kAttrHidden | kAttrSystem) & ~attr) continue;
        char n11[11];
        names83::toName11(e.name, n11);
        if (!names83::match11(n11, name11)) continue;
        std::string p = dir.empty() ? std::string(e.name) : dir + "\\" + e.name;
        // A file that cannot be removed does not stop the others, and one deletion is enough for
        // the call to succeed.
        if (report(d, dr->removeFile(p)) == 0) any = true;
    }
    return any ? 0 : 0xFF;
}

int DosMachine::fcbCreateLabel(int drive1, const char name11[11]) {
    int d = drive1 == 0 ? impl_->current : drive1 - 1;
    Drive* dr = impl_->get(d);
    if (!dr) return 0xFF;
    // The name has a fixed length and no end mark, so the size is given and the padding blanks go
    // along.
    return report(d, dr->setLabel(std::string(name11, 11))) ? 0xFF : 0;
}

// ---------------------------------------------------------------------------
// Searches

// A search keeps the directory's reader and yields the matches as find next
// asks for them, so a caller that stops early leaves the rest unread.
int DosMachine::findFirst(const std::string& pattern, uint8_t attrMask, FindData& fd) {
    // Set before anything can fail, so after an error findNext and findClose meet an id that no
    // search has.
    fd.search = -1;
    if (!pattern.empty()) {
        char last = pattern.back();
        // resolve would drop the trailing separator and take the directory's name for the pattern,
        // so this must be tested on the text as given.
        if (last == '\\' || last == '/' || last == ':') return kErrPathNotFound;
    }
    Located at;
    int r = locate(pattern, at);
    if (r) return r;
    const int d = at.number;
    const std::string& p = at.path;
    Drive* dr = at.drive;
    std::string dir = parentOf(p), leaf = leafOf(p);
    if (leaf.empty()) return kErrPathNotFound;
    Impl::Search s;
    s.mask = attrMask;
    // The leaf becomes 11 bytes with its wildcards in place, the form that take compares each
    // entry with.
    names83::patternToName11(leaf, s.pattern);
    const bool host = dr->kind() == DriveKind::Host;
    // A host drive's label lives in the drive map: its root shows it as a label entry.
    if (dir.empty() && (attrMask & kAttrLabel) && host) {
        std::string lab = dr->label();
        if (!lab.empty()) {
            char l11[11];
            std::memset(l11, ' ', 11);
            std::memcpy(l11, lab.data(), std::min<size_t>(11, lab.size()));
            DirEntry e;
            std::snprintf(e.name, sizeof e.name, "%s", names83::fromName11(l11).c_str());
            e.attr = kAttrLabel;
            e.hostName = lab;
            // The label is put in front of the directory's entries and still has to match the
            // pattern like the rest.
            s.ahead.push_back(std::move(e));
        }
    }
    // An exact name on a host drive is looked up alone: listing the whole
    // directory for it would make a refresh of n files cost n listings.
    const bool exact = host && leaf.find_first_of("*?") == std::string::npos && leaf[0] != '.' &&
                       names83::fromName11(s.pattern) == names83::upper(leaf) && !(attrMask & kAttrLabel);
    // The looked-up entry also goes through take in findNext, so a hidden file found by its exact
    // name is still held back when the mask lacks that bit.
    if (exact) {
        DirEntry e;
        r = dr->stat(p, e);
        if (r == 0) {
            s.ahead.push_back(std::move(e));
        } else if (r == kErrFileNotFound) {
            // The directory itself must exist, as a listing would show.
            DirEntry parent;
            if (!dir.empty() && dr->stat(dir, parent) != 0) return report(d, kErrPathNotFound);
            if (!dir.empty() && !(parent.attr & kAttrDirectory)) return report(d, kErrPathNotFound);
        } else {
            return report(d, r);
        }
    } else {
        // The request carries the pattern and the mask to the drive, but take tests what comes
        // back, so the result does not depend on the drive filtering.
        ListWant want;
        std::memcpy(want.pattern11, s.pattern, 11);
        want.dirsOnly = (attrMask & kFindDirsOnly) != 0;
        want.attrMask = attrMask;
        r = dr->openList(dir, want, s.reader);
        if (r == kErrFileNotFound) r = kErrPathNotFound;
        if (r) return report(d, r);
    }
    while (impl_->searches.size() >= kMaxSearches) impl_->searches.erase(impl_->searches.begin());
    // Ids start at 1, so the -1 of a finished search never matches one.
    int id = impl_->nextSearch++;
    if (impl_->nextSearch <= 0) impl_->nextSearch = 1;
    impl_->searches[id] = std::move(s);
    fd.search = id;
    // The first match comes from the same code as the later ones. When there is none, findNext has
    // already dropped the search and the caller gets "no more files".
    return findNext(fd);
}

bool DosMachine::Impl::Search::take(const DirEntry& e) const {
    if (e.attr & kAttrLabel) {
        if (!(mask & kAttrLabel)) return false;
    } else {
        // A mask of the label bit alone asks for labels and nothing else, so other entries are
        // refused even when their names match.
        if ((mask & ~kFindDirsOnly) == kAttrLabel) return false;
        // Hidden, system and directory entries need their own bit in the mask. Mask 0 thus yields
        // plain files, and the directory bit adds directories without removing the files;
        // read-only and archive play no part.
        if (e.attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~mask) return false;
        if ((mask & kFindDirsOnly) && !(e.attr & kAttrDirectory)) return false;
    }
    char n11[11];
    names83::toName11(e.name, n11);
    return names83::match11(n11, pattern);
}

int DosMachine::findNext(FindData& fd) {
    auto it = impl_->searches.find(fd.search);
    if (it == impl_->searches.end()) return kErrNoMoreFiles;
    Impl::Search& s = it->second;
    DirEntry e;
    for (;;) {
        // The entries prepared by findFirst come first, then the reader's. An exact lookup has no
        // reader and ends after its one entry.
        if (s.aheadAt < s.ahead.size()) {
            e = std::move(s.ahead[s.aheadAt++]);
        } else if (!s.reader || !s.reader->next(e)) {
            // Frees the reader as well. Both s and it are invalid from here on, so the function
            // must return at once.
            impl_->searches.erase(it);
            fd.search = -1;
            return kErrNoMoreFiles;
        }
        if (s.take(e)) break;
    }
    // The reset on the next line would wipe the id that the following call needs.
    int id = fd.search;
    fd = FindData();
    fd.attr = e.attr;
    fd.time = e.time;
    fd.date = e.date;
    // DOS sizes have 32 bits; a larger host file is shown with the highest value instead of a
    // wrapped one.
    fd.size = e.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(e.size);
    const size_t nameLen = strnlen(e.name, sizeof fd.name - 1);
    std::memcpy(fd.name, e.name, nameLen);
    fd.name[nameLen] = 0;
    fd.hostName = std::move(e.hostName);
    fd.cluster = e.cluster;
    fd.link = e.link;
    fd.search = id;
    return 0;
}

void DosMachine::findClose(FindData& fd) {
    // Closing twice, or after the search ran out, does nothing: no search has the id -1.
    impl_->searches.erase(fd.search);
    fd.search = -1;
}

// ---------------------------------------------------------------------------
// Directories and names

namespace {
// A name that can be created: a valid 8.3 name without wildcards.
bool creatable(const std::string& path) {
    std::string leaf = leafOf(path);
    return !leaf.empty() && names83::valid83(leaf);
}
}  // namespace

int DosMachine::makeDir(const std::string& dosPath) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    // The empty path is the root, which exists already.
    if (at.path.empty()) return kErrAccessDenied;
    // A directory DOS could not change to is not made.
    if (!creatable(at.path) || at.path.size() + 3 > kMaxFullPath) return kErrPathNotFound;
    return report(at.number, at.drive->makeDir(at.path));
}

int DosMachine::removeDir(const std::string& dosPath) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    if (at.path.empty()) return kErrAccessDenied;
    const std::string& c = impl_->cwd[size_t(at.number)];
    // Refuses the drive's current directory and those above it. The added backslash keeps the
    // comparison to whole names: with "ABC" current, "AB" may go, but with "AB\C" it may not.
    if (c == at.path || c.rfind(at.path + "\\", 0) == 0) return kErrCurrentDirectory;
    return report(at.number, at.drive->removeDir(at.path));
}

int DosMachine::removeFile(const std::string& dosPath) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    if (at.path.empty()) return kErrFileNotFound;
    return report(at.number, at.drive->removeFile(at.path));
}

// The checks shared by both renaming calls, with op doing the work on the drive. Both paths must
// be on the same drive and neither may be its root. Only the new name has to be a valid 8.3 name.
int DosMachine::renameWith(const std::string& from, const std::string& to,
                           const std::function<int(Drive&, const std::string&, const std::string&)>& op) {
    Located a, b;
    if (int r = locate(from, a)) return r;
    if (int r = locate(to, b)) return r;
    if (a.number != b.number) return kErrNotSameDevice;
    if (a.path.empty() || b.path.empty()) return kErrAccessDenied;
    if (!creatable(b.path)) return kErrPathNotFound;
    return report(a.number, op(*a.drive, a.path, b.path));
}

int DosMachine::rename(const std::string& from, const std::string& to) {
    return renameWith(from, to, [](Drive& d, const std::string& a, const std::string& b) { return d.rename(a, b); });
}

int DosMachine::getAttr(const std::string& dosPath, uint8_t& attr) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    DirEntry e;
    int r = report(at.number, at.drive->stat(at.path, e));
    // On a failure attr keeps the caller's value, so the result must be looked at first.
    if (r == 0) attr = e.attr;
    return r;
}

int DosMachine::setAttr(const std::string& dosPath, uint8_t attr) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    if (at.path.empty()) return kErrAccessDenied;
    return report(at.number, at.drive->setAttr(at.path, attr));
}

std::string DosMachine::hostPath(const std::string& dosPath) {
    Located at;
    // Each failure gives the empty string, which callers such as the command translation take as
    // "no host form".
    if (locate(dosPath, at)) return {};
    return at.drive->hostPath(at.path);
}

std::string DosMachine::dosPathOf(const std::string& hostPath) {
    std::string best = coveringDosPath(hostPath);
    // The length limit is applied here alone; coveringDosPath returns the longer path as well.
    if (best.size() > kMaxFullPath) return {};
    return best;
}

std::string DosMachine::coveringDosPath(const std::string& hostPath) {
    std::string best;
    size_t bestLen = 0;
    for (int i = 0; i < 26; ++i) {
        Drive* dr = impl_->get(i);
        if (!dr) continue;
        std::string p;
        if (!dr->pathOfHost(hostPath, p)) continue;
        size_t len = dr->info().hostPath.size();
        // The drive whose host directory has the longest path wins, as it is the closest one. When
        // C is /home and D is /home/me and both cover a file, D is used. At equal lengths the
        // lower letter stays.
        if (best.empty() || len > bestLen) {
            best = std::string(1, char('A' + i)) + ":\\" + p;
            bestLen = len;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Handles

// Resolves the path, takes the lowest free handle and opens the file on its
// drive with opener; creating calls refuse the root and names no DOS
// directory entry can hold.
int DosMachine::openHandle(const std::string& dosPath, bool creating, int& handle,
                           const std::function<int(Drive&, const std::string&, std::unique_ptr<DriveFile>&)>& opener) {
    Located at;
    if (int r = locate(dosPath, at)) return r;
    if (creating) {
        if (at.path.empty()) return kErrAccessDenied;
        if (!creatable(at.path)) return kErrPathNotFound;
    }
    // A closed handle is given out again before a higher one, as DOS does. The number is found
    // before the file is opened, so a full table cannot leave a new file behind.
    int h = kFirstHandle;
    while (impl_->files.count(h)) ++h;
    if (h >= kHandleLimit) return kErrTooManyOpen;
    std::unique_ptr<DriveFile> f;
    // The table and the caller's handle change only after the opener succeeded.
    if (int r = report(at.number, opener(*at.drive, at.path, f))) return r;
    impl_->files[h] = {std::move(f), at.number};
    handle = h;
    return 0;
}

int DosMachine::open(const std::string& dosPath, int mode, int& handle) {
    // Only the plain access modes 0 to 2, read, write and both, are taken; sharing bits in the
    // mode make it invalid.
    if (mode < 0 || mode > 2) return kErrInvalidAccess;
    return openHandle(dosPath, false, handle, [mode](Drive& dr, const std::string& p, std::unique_ptr<DriveFile>& f) {
        return dr.open(p, mode, f);
    });
}

int DosMachine::create(const std::string& dosPath, uint8_t attr, int& handle) {
    return openHandle(dosPath, true, handle, [attr](Drive& dr, const std::string& p, std::unique_ptr<DriveFile>& f) {
        // The flag is the one difference from createNew, which passes true to refuse a file that
        // is already there.
        return dr.create(p, attr, false, f);
    });
}

int DosMachine::createNew(const std::string& dosPath, uint8_t attr, int& handle) {
    return openHandle(dosPath, true, handle, [attr](Drive& dr, const std::string& p, std::unique_ptr<DriveFile>& f) {
        return dr.create(p, attr, true, f);
    });
}

int DosMachine::read(int handle, void* buffer, uint32_t count, uint32_t& done) {
    // Cleared first, so the count is also defined when the handle is bad.
    done = 0;
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    // The drive number stored with the handle lets report name the right drive in a critical
    // error, whatever the current drive is now.
    return report(it->second.drive, it->second.file->read(buffer, count, done));
}

int DosMachine::write(int handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->write(buffer, count, done));
}

int DosMachine::seek(int handle, int64_t offset, int whence, int64_t& position) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->seek(offset, whence, position));
}

int DosMachine::setLength(int handle, int64_t length) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->setLength(length));
}

int DosMachine::getFileTime(int handle, uint16_t& time, uint16_t& date) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->getTime(time, date));
}

int DosMachine::setFileTime(int handle, uint16_t time, uint16_t date) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->setTime(time, date));
}

int DosMachine::commit(int handle) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    return report(it->second.drive, it->second.file->commit());
}

int DosMachine::close(int handle) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end()) return kErrInvalidHandle;
    // The entry leaves the table before the file is closed, so the handle is free again even when
    // closing reports an error.
    Impl::OpenFile f = std::move(it->second);
    impl_->files.erase(it);
    return report(f.drive, f.file->close());
}

int DosMachine::replaceFile(const std::string& dosPath, const void* data, size_t size) {
    Located at;
    int r = locate(dosPath, at);
    if (r) return r;
    const int d = at.number;
    const std::string& p = at.path;
    if (p.empty()) return kErrAccessDenied;
    if (!creatable(p)) return kErrPathNotFound;
    Drive& dr = *at.drive;
    r = dr.replace(p, data, size);
    // An invalid function result means that the drive has no replacement of its own, and the steps
    // below do the work. Any other result, success included, is final.
    if (r != kErrInvalidFunction) return report(d, r);

    // The DOS way: the scratch file takes the file's name with the
    // extension $$$ ($01, $02... when a file of that name is there: it is
    // never written over) in the same directory; only once it holds every
    // byte is the old file deleted and the scratch file renamed in its place.
    DirEntry old;
    r = dr.stat(p, old);
    const bool existed = r == 0;
    if (r != 0 && r != kErrFileNotFound) return report(d, r);
    // The deletion further down would come too late to find this out: the scratch file would have
    // been written for nothing.
    if (existed && (old.attr & (kAttrDirectory | kAttrLabel | kAttrReadOnly))) return kErrAccessDenied;
    const std::string leaf = leafOf(p), dir = parentOf(p);
    // For "DOS\A.TXT" the stem is "DOS\A.", which leads to "DOS\A.$$$", then "DOS\A.$01" and so on
    // up to $99.
    const std::string stem = (dir.empty() ? "" : dir + "\\") + leaf.substr(0, leaf.find('.')) + ".";
    std::string scratch;
    std::unique_ptr<DriveFile> f;
    // Starts as "exists" so that the loop runs. The same value makes it go on to the next name,
    // while any other error ends it.
    r = kErrFileExists;
    for (int n = 0; n < 100 && r == kErrFileExists; ++n) {
        scratch = stem + (n == 0 ? std::string("$$$") : "$" + std::to_string(n / 10) + std::to_string(n % 10));
        // When the target itself has this name, r is still "exists" and the next number is tried.
        if (scratch == p) continue;
        r = dr.create(scratch, 0, true, f);
    }
    if (r) return report(d, r);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t written = 0;
    while (r == 0 && written < size) {
        // Written in pieces of at most 32 KB: 70000 bytes go out as 32768, 32768 and 4464.
        const uint32_t want = uint32_t(std::min<size_t>(size - written, 0x8000));
        uint32_t done = 0;
        r = f->write(bytes + written, want, done);
        // DOS reports a full disk as a short write without an error, so the count has to be
        // compared.
        if (r == 0 && done < want) r = kErrDiskFull;
        written += done;
    }
    // Closed after a failed write too, since the scratch file is about to be deleted. A close
    // error counts only when the writes went well, so the first cause is the one reported.
    const int closed = f->close();
    f.reset();
    if (r == 0) r = closed;
    if (r == 0 && existed) r = dr.removeFile(p);
    if (r != 0) {
        // The old file is still in place here, unless its removal is what failed, so the scratch
        // file can go. The result of this clean-up is ignored in favour of the error in r.
        dr.removeFile(scratch);
        return report(d, r);
    }
    // Once the old file is gone the scratch file is the only copy: it stays
    // should the rename fail.
    r = dr.rename(scratch, p);
    if (r != 0) return report(d, r);
    // The replaced file keeps its attributes (and is marked as changed).
    if (existed) dr.setAttr(p, uint8_t((old.attr & (kAttrHidden | kAttrSystem)) | kAttrArchive));
    return 0;
}

// ---------------------------------------------------------------------------
// Copying whole files

int DosMachine::createScratch(const std::string& dosPath, uint8_t attr, int& handle) {
    ScratchFile* scratch = nullptr;
    int r = openHandle(dosPath, true, handle, [&](Drive& dr, const std::string& p, std::unique_ptr<DriveFile>& f) {
        std::unique_ptr<ScratchFile> made;
        int rc = dr.createScratch(p, attr, made);
        // The plain pointer is taken before ownership moves into f, because the handle table knows
        // the file only by its base type and commitFile needs the scratch calls.
        scratch = made.get();
        f = std::move(made);
        return rc;
    });
    if (r == 0) impl_->files[handle].scratch = scratch;
    return r;
}

int DosMachine::commitFile(int handle, const std::string& longName, bool replace) {
    auto it = impl_->files.find(handle);
    if (it == impl_->files.end() || !it->second.scratch) return kErrInvalidHandle;
    Impl::OpenFile f = std::move(it->second);
    // The handle is gone whether or not the file gets its name, so the caller must not close it
    // afterwards.
    impl_->files.erase(it);
    return report(f.drive, f.scratch->putInPlace(longName, replace));
}

int DosMachine::copyData(int from, int to, std::span<uint8_t> buffer, uint64_t count, uint64_t& done) {
    done = 0;
    auto a = impl_->files.find(from), b = impl_->files.find(to);
    if (a == impl_->files.end() || b == impl_->files.end()) return kErrInvalidHandle;
    // A file with no host descriptor gives a negative number, and the pair is then copied through
    // the buffer.
    const int in = a->second.file->hostFd(), out = b->second.file->hostFd();
    if (in >= 0 && out >= 0) {
        // Both on the host: the kernel copies without the bytes passing
        // through this process (and shares blocks where the file system can).
        while (done < count) {
            // Each request is limited to 1 GB, and the loop asks again for the rest.
            const size_t want = size_t(std::min<uint64_t>(count - done, uint64_t(1) << 30));
            // With null offsets the call uses and moves both files' own positions, so the buffered
            // copy below can go on exactly where this one stopped.
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (n > 0) {
                done += uint64_t(n);
                continue;
            }
            // The source has ended before count was reached. That is a success, and done tells how
            // much there was.
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kErrDiskFull;
            // These say that the kernel cannot copy between this pair of files, not that the copy
            // failed, so the buffered way takes over.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
            return report(errno == EIO ? a->second.drive : b->second.drive, dosErrorOfErrno(errno, 'W'));
        }
        if (done >= count) return 0;
    }
    uint64_t rest = 0;
    // Only what is left is asked for, and it is counted apart, so the bytes the kernel already
    // copied stay in done.
    int r = Machine::copyData(from, to, buffer, count - done, rest);
    done += rest;
    return r;
}

int DosMachine::takeStamp(int from, int to) {
    auto a = impl_->files.find(from), b = impl_->files.find(to);
    if (a == impl_->files.end() || b == impl_->files.end()) return kErrInvalidHandle;
    // The scratch file may take the stamp straight from the source on the host; when it cannot,
    // the general method of the base class is used.
    if (b->second.scratch && b->second.scratch->takeHostStamp(*a->second.file)) return 0;
    return Machine::takeStamp(from, to);
}

int DosMachine::entryOfName(const std::string& dosDir, const std::string& name, std::string& dosPath) {
    Located at;
    if (int r = locate(dosDir, at)) return r;
    std::string dos;
    int r = report(at.number, at.drive->entryOfName(at.path, name, dos));
    // Built only on success. A directory in the root gets no extra backslash: "C:\" and the name,
    // not "C:\\" and the name.
    if (r == 0) dosPath = std::string(1, char('A' + at.number)) + ":\\" + (at.path.empty() ? "" : at.path + "\\") + dos;
    return r;
}

int DosMachine::renameFile(const std::string& from, const std::string& to, const std::string& longName, bool replace) {
    return renameWith(from, to, [&](Drive& d, const std::string& a, const std::string& b) {
        return d.renameFile(a, b, longName, replace);
    });
}

int DosMachine::cleanScratch(const std::string& dosDir) {
    Located at;
    // A directory that cannot be resolved has nothing to clean, so it counts as 0 and not as an
    // error.
    if (locate(dosDir, at)) return 0;
    return at.drive->cleanScratch(at.path);
}

// ---------------------------------------------------------------------------
// Programs

std::string DosMachine::findProgram(const std::string& word) {
    if (word.empty()) return {};
    bool bare = word.find_first_of("\\/:") == std::string::npos;
    std::string up = upperPath(word);
    // The order of the search: the name as typed, then COM before EXE before BAT, as DOS does.
    // "EDIT" tries EDIT, EDIT.COM, EDIT.EXE and so on; a word with its own extension is tried only
    // as it is.
    static const char* const exts[] = {"", ".COM", ".EXE", ".BAT", ".BTM"};
    bool hasExt = leafOf(up).find('.') != std::string::npos;
    auto tryDos = [&](const std::string& base) -> std::string {
        for (const char* e : exts) {
            if (*e && hasExt) break;
            std::string cand = base + e;
            uint8_t attr = 0;
            if (getAttr(cand, attr) == 0 && !(attr & (kAttrDirectory | kAttrLabel))) return hostPath(cand);
        }
        return {};
    };
    // A word with a drive or directory is looked for in that place alone, without going on to the
    // home directory.
    if (!bare) {
        int d;
        if (isDrivePathWord(word, &d) && !impl_->get(d)) return {};
        Located at;
        if (locate(word, at)) return {};
        return tryDos(up);
    }
    if (!names83::valid83(up)) return {};
    std::string here = tryDos(up);
    if (!here.empty()) return here;
    // KARNOVA's home directory, through the same 8.3 names.
    std::string home = karnovaHomeDir();
    DIR* dir = opendir(home.c_str());
    if (!dir) return {};
    std::vector<std::string> hostNames;
    while (struct dirent* de = readdir(dir)) {
        std::string n = de->d_name;
        if (n != "." && n != "..") hostNames.push_back(n);
    }
    closedir(dir);
    // readdir gives no fixed order, so the names are sorted before the 8.3 names are worked out
    // from the list.
    std::sort(hostNames.begin(), hostNames.end());
    auto mapped = names83::mapDirectory(hostNames);
    // The extensions form the outer loop, so a COM file wins over an EXE file wherever the two
    // stand in the directory.
    for (const char* e : exts) {
        if (*e && hasExt) break;
        std::string cand = up + e;
        for (const auto& m : mapped) {
            if (m.dos != cand) continue;
            std::string hp = home + "/" + m.host;
            struct stat st {};
            if (::stat(hp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return hp;
        }
    }
    return {};  // left to the shell, which finds host programs on PATH
}

std::string DosMachine::translateCommand(const Command& command) {
    // The callbacks hold this, which is fine as the context does not outlive the call.
    CommandContext ctx;
    ctx.hostOf = [this](const std::string& dos) { return hostPath(dos); };
    ctx.mapped = [this](int d) { return impl_->get(d) != nullptr; };
    ctx.findProgram = [this](const std::string& w) { return findProgram(w); };
    return translateCommandLine(command, ctx);
}

int DosMachine::runCommand(const Command& command, int& exitCode) {
    std::string line = translateCommand(command);
    std::string shell = getEnv("SHELL");
    if (shell.empty()) shell = "/bin/sh";
    // Empty when the current directory has no host path, as runShell then leaves the child in this
    // process's own directory.
    std::string dir = hostPath(std::string(1, char('A' + impl_->current)) + ":\\" + impl_->cwd[size_t(impl_->current)]);
    // The two calls enclose the run and are made whatever it returns, so what the first one
    // changes can be undone by the second.
    beforeRun();
    int r = runShell(shell, line, dir, exitCode);
    afterRun();
    return r;
}

// ---------------------------------------------------------------------------
// Ports

namespace {
std::string portName(int port) {
    // Ports 0 to 2 are LPT1 to LPT3. An unknown number gives an empty name, which portOutput
    // treats as a port that is not there.
    if (port >= 0 && port <= 2) return "LPT" + std::to_string(port + 1);
    if (port == 0x10) return "COM1";
    if (port == 0x11) return "COM2";
    return {};
}
}  // namespace

void DosMachine::closePorts() {
    for (auto& [name, p] : impl_->ports) (void)p->close(kPortCloseMs);
    impl_->ports.clear();
}

// The output of a port named in the drive map, nullptr for one that is not.
PortOutput* DosMachine::portOutput(int port) {
    const std::string name = portName(port);
    auto t = impl_->portTargets.find(name);
    if (name.empty() || t == impl_->portTargets.end()) return nullptr;
    // The first use of a port creates its output, and later calls get the same one until
    // closePorts clears the table. The pointer handed out belongs to the table.
    std::unique_ptr<PortOutput>& p = impl_->ports[name];
    // The initial L tells the printer ports from the COM ports.
    if (!p) p = std::make_unique<PortOutput>(t->second, name[0] == 'L');
    return p.get();
}

int DosMachine::portWrite(int port, std::span<const uint8_t> bytes) {
    PortOutput* p = portOutput(port);
    return p ? p->write(bytes) : kCritNotReady + 1;
}

int DosMachine::portStatus(int port) {
    PortOutput* p = portOutput(port);
    return p ? p->status(kPortWaitMs) : kPortAbsent;
}

int DosMachine::portFlush(int port) {
    PortOutput* p = portOutput(port);
    return p ? p->flush(kPortWaitMs) : kPortReady;   // a port not there has taken nothing
}

int DosMachine::portClose(int port) {
    PortOutput* p = portOutput(port);
    return p ? p->close(kPortCloseMs) : 0;
}

// ---------------------------------------------------------------------------
// Memory and keys

uint32_t DosMachine::freeMemory() { return 64u * 1024 * 1024; }

uint32_t DosMachine::extendedKb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    while (in >> key) {
        if (key == "MemTotal:") {
            in >> kb;
            break;
        }
        // Skips the rest of a line whose key does not fit. Without MemTotal, or without the file,
        // the result is 0.
        std::string rest;
        std::getline(in, rest);
    }
    return uint32_t(std::min<uint64_t>(kb, 0xFFFFFFFFu));
}

bool DosMachine::stuffKey(uint16_t key) {
    // The BIOS key buffer holds 15 keys, and the platform area has room for the same number, so
    // none is lost in saveDosState.
    if (biosBuffer_.size() >= 15) return false;
    biosBuffer_.push_back(key);
    return true;
}

}  // namespace kvp
