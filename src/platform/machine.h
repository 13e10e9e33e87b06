// The machine interface: everything the program needs from DOS, the BIOS and
// the PC hardware. Two implementations exist: the host machine (a real
// terminal and host directories / FAT images as drives) and the test machine
// (scripted keys, a controllable clock, the video buffer readable as text).
// Nothing above src/platform talks to the host except through this class.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/launcher_block.h"

namespace kvp {

// ---- DOS error codes (as INT 21h returns them) ---------------------------
enum DosError : int {
    kOk = 0,
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpen = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrInsufficientMemory = 8,
    kErrInvalidAccess = 12,
    kErrInvalidDrive = 15,
    kErrCurrentDirectory = 16,  // attempt to remove the current directory
    kErrNotSameDevice = 17,
    kErrNoMoreFiles = 18,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrGeneralFailure = 31,
    kErrSharing = 32,
    kErrDiskFull = 39,          // insufficient disk space (DOS 4 and later)
    kErrFileExists = 80,
};

// DOS file attributes.
enum : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrLabel = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// Find first extension bit of the attribute mask (never a DOS attribute):
// only directories are wanted, so the platform need not look at the other
// entries at all.
constexpr uint8_t kFindDirsOnly = 0x80;

// Critical-error codes (the INT 24h error numbers in the low byte of DI).
enum CriticalCode : int {
    kCritWriteProtect = 0,
    kCritUnknownUnit = 1,
    kCritNotReady = 2,
    kCritUnknownCommand = 3,
    kCritCrc = 4,
    kCritBadRequest = 5,
    kCritSeek = 6,
    kCritUnknownMedia = 7,
    kCritSectorNotFound = 8,
    kCritPaperOut = 9,
    kCritWriteFault = 10,
    kCritReadFault = 11,
    kCritGeneralFailure = 12,
};

// What the critical-error hook receives. After the hook returns the failing
// call fails as DOS does after "ignore" (with the DOS error code 19 + code
// where a code is returned at all).
struct CriticalEvent {
    int code = 0;          // CriticalCode
    int drive = 0;         // 0 = A
    bool device = false;   // character-device error (bit 15 of AX)
};
using CriticalHook = std::function<void(const CriticalEvent&)>;

// One directory entry as find first / find next report it (the DTA).
struct FindData {
    uint8_t attr = 0;
    uint16_t time = 0;     // DOS packed time
    uint16_t date = 0;     // DOS packed date
    uint32_t size = 0;     // saturated at 0xFFFFFFFF
    char name[13] = {};    // dotted 8.3 name, upper case, NUL-terminated
    std::string hostName;  // the host's own name (for messages, programs); an image's long name
    uint32_t cluster = 0;  // start cluster on image drives, 0 elsewhere
    bool link = false;     // a symbolic link: a directory link is entered, never scanned
    int search = -1;       // search handle owned by the machine
};

// Disk free-space figures (INT 21h AH=36h) plus exact 64-bit byte counts.
struct DiskFree {
    uint16_t sectorsPerCluster = 0;
    uint16_t bytesPerSector = 0;
    uint16_t freeClusters = 0;   // saturated at 0xFFFF as DOS reports
    uint16_t totalClusters = 0;  // saturated at 0xFFFF
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
};

enum class DriveKind { None, Host, Image };

struct DriveInfo {
    DriveKind kind = DriveKind::None;
    bool removable = false;
    bool remote = false;
    bool cdrom = false;
    bool readOnly = false;
    bool ready = true;       // an image file that is missing is not ready
    std::string hostPath;    // the drive's root on the host
    std::string label;       // volume label (up to 11 characters), may be empty
};

// Country data (INT 21h AH=38h), taken from the locale.
struct CountryInfo {
    int dateOrder = 0;       // 0 month-day-year, 1 day-month-year, 2 year-month-day
    bool time24 = false;     // bit 0 of the time-format byte
    char thousands = ',';
    char decimal = '.';
    char dateSep = '-';
    char timeSep = ':';
};

struct DateTime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    int weekday = 2;         // 0 = Sunday
};

// A command handed to the command interpreter. pathSpans mark the byte
// ranges [first, second) that hold DOS file names or paths inserted by macro
// expansion; they are turned into quoted host paths. Words typed as DOS paths
// with a drive letter on a mapped drive are translated as well; nothing else
// is rewritten.
struct Command {
    std::string text;
    std::vector<std::pair<size_t, size_t>> pathSpans;
};

// Registers of a BIOS video call (INT 10h).
struct VideoRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// Mouse driver state (INT 33h).
struct MouseInfo {
    bool present = false;
    int buttons = 0;         // button bits now: 1 left, 2 right, 4 middle
    int column = 1, row = 1; // text cells, 1-based
};
struct MousePress {
    int count = 0;           // presses (or releases) since the last query
    int column = 1, row = 1; // where the last one happened
};

// Shift-flag bits of INT 16h AH=02h/12h.
enum : uint16_t {
    kShiftRight = 0x0001,
    kShiftLeft = 0x0002,
    kShiftCtrl = 0x0004,
    kShiftAlt = 0x0008,
    kShiftScrollLock = 0x0010,
    kShiftNumLock = 0x0020,
    kShiftCapsLock = 0x0040,
    kShiftInsert = 0x0080,
    kShiftLeftCtrl = 0x0100,
    kShiftLeftAlt = 0x0200,
};

// The longest full DOS path: "X:\" and 64 characters.
constexpr size_t kMaxFullPath = 67;


class Machine {
public:
    virtual ~Machine() = default;

    // ---------------- DOS: general ----------------
    virtual int dosVersion() const { return 622; }
    virtual void setCriticalHook(CriticalHook hook) = 0;
    // The program's Ctrl-Break path. SIGINT, SIGTERM and SIGHUP only set a
    // flag; the machine calls the hook at the next keyboard call or wait,
    // outside signal context. The hook does not return.
    virtual void setBreakHook(std::function<void()> hook) = 0;
    virtual CountryInfo country() = 0;
    virtual DateTime now() = 0;
    virtual std::string getEnv(const std::string& name) = 0;

    // ---------------- DOS: drives ----------------
    virtual int currentDrive() = 0;                   // 0 = A
    [[nodiscard]] virtual int selectDrive(int drive) = 0;           // 0 = A; returns 0 or kErrInvalidDrive
    virtual int lastDrive() = 0;                      // number of drive letters (26)
    virtual DriveInfo driveInfo(int drive) = 0;       // 0 = A; kind None when unmapped
    // Current directory of a drive (1 = A, 0 = default) as INT 21h AH=47h
    // gives it: without drive and leading backslash ("DOS\SUB", "" at root).
    [[nodiscard]] virtual int getCurrentDir(int drive1, std::string& out) = 0;
    [[nodiscard]] virtual int changeDir(const std::string& dosPath) = 0;
    [[nodiscard]] virtual int freeSpace(int drive1, DiskFree& out) = 0;
    [[nodiscard]] virtual int trueName(const std::string& dosPath, std::string& out) = 0;
    // Absolute sector read (INT 25h). Returns 0, or -1 with *dosError set.
    [[nodiscard]] virtual int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer,
                        int* dosError) = 0;
    // Generic block-device request (INT 21h AX=440Dh, CH=08h): returns AL
    // (0 success, 0xFF failure); *error gets the DOS error code.
    virtual int genericIoctl(int drive1, int minor, uint8_t* block, int* error) = 0;
    // FCB services on an extended FCB: attribute and an 11-byte pattern
    // ('?' wildcards). Return AL: 0x00 success, 0xFF failure.
    virtual int fcbDelete(int drive1, uint8_t attr, const char name11[11]) = 0;
    virtual int fcbCreateLabel(int drive1, const char name11[11]) = 0;

    // ---------------- DOS: directories and names ----------------
    [[nodiscard]] virtual int findFirst(const std::string& pattern, uint8_t attrMask, FindData& fd) = 0;
    [[nodiscard]] virtual int findNext(FindData& fd) = 0;
    virtual void findClose(FindData& fd) = 0;          // frees the search (not in DOS)
    [[nodiscard]] virtual int makeDir(const std::string& dosPath) = 0;
    [[nodiscard]] virtual int removeDir(const std::string& dosPath) = 0;
    [[nodiscard]] virtual int removeFile(const std::string& dosPath) = 0;
    [[nodiscard]] virtual int rename(const std::string& from, const std::string& to) = 0;
    [[nodiscard]] virtual int getAttr(const std::string& dosPath, uint8_t& attr) = 0;
    [[nodiscard]] virtual int setAttr(const std::string& dosPath, uint8_t attr) = 0;
    // The host path a DOS path stands for ("" when it cannot be translated).
    virtual std::string hostPath(const std::string& dosPath) = 0;
    // The DOS path of a host path inside a mapped drive ("" when none).
    virtual std::string dosPathOf(const std::string& hostPath) = 0;

    // ---------------- DOS: file handles ----------------
    enum OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };
    [[nodiscard]] virtual int open(const std::string& dosPath, int mode, int& handle) = 0;
    [[nodiscard]] virtual int create(const std::string& dosPath, uint8_t attr, int& handle) = 0;
    [[nodiscard]] virtual int createNew(const std::string& dosPath, uint8_t attr, int& handle) = 0;
    [[nodiscard]] virtual int read(int handle, void* buffer, uint32_t count, uint32_t& done) = 0;
    // A short count without an error is DOS's disk-full signal.
    [[nodiscard]] virtual int write(int handle, const void* buffer, uint32_t count, uint32_t& done) = 0;
    [[nodiscard]] virtual int seek(int handle, int64_t offset, int whence, int64_t& position) = 0;  // 0 set, 1 cur, 2 end
    [[nodiscard]] virtual int setLength(int handle, int64_t length) = 0;
    [[nodiscard]] virtual int getFileTime(int handle, uint16_t& time, uint16_t& date) = 0;
    [[nodiscard]] virtual int setFileTime(int handle, uint16_t time, uint16_t date) = 0;
    // Commit File (INT 21h function 68h): the file's written data is on the
    // disk itself, so that overwriting it really overwrites what was there.
    [[nodiscard]] virtual int commit(int handle) = 0;
    [[nodiscard]] virtual int close(int handle) = 0;
    // Writes a whole file so that no failure leaves it half-written: the
    // bytes go to a scratch file beside the file, which is then put in its
    // place (a new file is made when there is none). On a host drive a
    // symbolic link keeps pointing where it did and the file it leads to is
    // the one replaced (its scratch file lies beside it); a link that leads
    // nowhere (dangling, or a loop) fails with kErrAccessDenied and stays as
    // it is. A full disk gives kErrDiskFull. A failure leaves the old file
    // unchanged and removes the scratch file (on a drive that cannot rename
    // over a file, a rename failing after the old file was deleted leaves the
    // scratch file as the only copy of the contents).
    [[nodiscard]] virtual int replaceFile(const std::string& dosPath, const void* data, size_t size) = 0;

    // ---------------- Copying whole files ----------------
    // A handle for writing a file that takes the name dosPath only once it
    // is whole: it is made beside it and holds no entry there while it is
    // written. Closing the handle without commitFile removes it without a
    // trace, and so does a crash of the program.
    [[nodiscard]] virtual int createScratch(const std::string& /*dosPath*/, uint8_t /*attr*/, int& /*handle*/) {
        return kErrInvalidFunction;
    }
    // Closes a scratch handle and gives its file the name it was made for.
    // longName: the host name on a host drive, the long name on an image;
    // "" for the DOS name itself. With replace an existing file of that name
    // is replaced in one step; without it nothing is replaced and a name
    // taken gives kErrFileExists. A failure
    // leaves the old file as it was and removes the scratch file. Where a
    // new host name takes an alias, names that collide can give it another
    // number than the one dosPath had.
    [[nodiscard]] virtual int commitFile(int /*handle*/, const std::string& /*longName*/, bool /*replace*/) {
        return kErrInvalidFunction;
    }
    // Copies up to count bytes from one handle to another at their
    // positions (inside the host where both are host files, else through
    // buffer). done: the bytes that reached `to`; fewer than count without
    // an error means the source ended. A full disk gives kErrDiskFull.
    [[nodiscard]] virtual int copyData(int from, int to, std::span<uint8_t> buffer, uint64_t count, uint64_t& done) {
        done = 0;
        while (done < count) {
            uint32_t want = uint32_t(std::min<uint64_t>(buffer.size(), count - done)), got = 0, put = 0;
            if (int r = read(from, buffer.data(), want, got)) return r;
            if (got == 0) return 0;
            if (int r = write(to, buffer.data(), got, put)) return r;
            done += put;
            if (put < got) return kErrDiskFull;
            if (got < want) return 0;
        }
        return 0;
    }
    // The file being written at `to` takes the date and time of the one at
    // `from`; where both are host files, its permission bits and exact
    // modification time.
    [[nodiscard]] virtual int takeStamp(int from, int to) {
        uint16_t time = 0, date = 0;
        if (int r = getFileTime(from, time, date)) return r;
        return setFileTime(to, time, date);
    }
    // The DOS path of the entry of the directory dosDir whose own name is
    // name; kErrFileNotFound when there is none.
    [[nodiscard]] virtual int entryOfName(const std::string& /*dosDir*/, const std::string& /*name*/,
                                          std::string& /*dosPath*/) {
        return kErrFileNotFound;
    }
    // Moves a file to another name of the same drive. A new entry takes
    // longName (host name or long name; "" for the DOS name of `to`), and
    // nothing is replaced: a name taken gives kErrFileExists. With replace
    // an existing file at `to` is replaced in one step and keeps its name;
    // the old file stays whole when it fails. Files only.
    [[nodiscard]] virtual int renameFile(const std::string& /*from*/, const std::string& /*to*/,
                                         const std::string& /*longName*/, bool /*replace*/) {
        return kErrInvalidFunction;
    }
    // Removes what an ended process left of its scratch files in dosDir;
    // the number removed.
    virtual int cleanScratch(const std::string& /*dosDir*/) { return 0; }

    // ---------------- Programs ----------------
    // Runs a command through the command interpreter ($SHELL -c), in the host
    // directory of the DOS current directory, with the terminal handed over.
    // An empty command starts the interpreter interactively. Returns 0 and
    // the exit code, or a DOS error when it could not be started.
    [[nodiscard]] virtual int runCommand(const Command& command, int& exitCode) = 0;
    // The shell command line that runCommand would hand to the interpreter.
    virtual std::string translateCommand(const Command& command) = 0;

    // ---------------- BIOS: video ----------------
    // The text buffer: columns x rows cells, each (attribute << 8) | character.
    virtual uint16_t* videoBuffer() = 0;
    virtual int columns() = 0;
    virtual int biosRows() = 0;          // the rows the BIOS reports (0040:0084 + 1)
    virtual void videoCall(VideoRegs& regs) = 0;   // INT 10h
    // A video mode switch sets the screen's rows (a VGA's line modes). On a
    // terminal its size decides them: the rows follow it whatever the mode.
    virtual bool videoModeSetsRows() { return false; }
    virtual void setCursor(int column, int row) = 0;   // 1-based
    virtual void getCursor(int& column, int& row) = 0;
    virtual void setCursorShape(int start, int end) = 0;  // start 0x20 hides
    virtual void getCursorShape(int& start, int& end) = 0;
    // Makes what is in the video buffer visible (the terminal renderer sends
    // only what changed). Called by the waiting calls below as well.
    virtual void flush() = 0;
    virtual void beep(int frequency, int milliseconds) = 0;

    // ---------------- BIOS: keyboard and time ----------------
    virtual bool keyWaiting(uint16_t& key) = 0;    // INT 16h AH=01h/11h: peek
    virtual uint16_t readKey() = 0;                // INT 16h AH=00h/10h: waits
    virtual uint16_t shiftFlags() = 0;             // INT 16h AH=02h/12h
    virtual int keyBufferCapacity() = 0;           // keys the BIOS buffer holds (15)
    virtual bool stuffKey(uint16_t key) = 0;       // false when the buffer is full
    virtual void flushKeys() = 0;
    virtual void setTypematic(int delay, int rate) = 0;
    // Blocks until a key or mouse event is waiting or the time has passed;
    // true when input is waiting. Never spins.
    virtual bool waitInput(int milliseconds) = 0;
    // Sleeps without looking at the keyboard (animation delays).
    virtual void sleepMs(int milliseconds) = 0;
    virtual uint32_t ticks() = 0;                  // 18.2 a second since midnight
    virtual uint16_t equipmentWord() = 0;          // INT 11h
    virtual uint8_t keyboardFlags96() = 0;         // 0040:0096 (bit 4 enhanced)

    // ---------------- Mouse (INT 33h) ----------------
    virtual int mouseReset() = 0;                  // number of buttons, 0 when absent
    virtual void mouseShow(bool visible) = 0;
    virtual MouseInfo mouseState() = 0;
    virtual MousePress mousePressInfo(int button, bool release) = 0;
    virtual void mouseSetPosition(int column, int row) = 0;
    virtual void mouseSetRange(int c1, int r1, int c2, int r2) = 0;

    // ---------------- Printer and serial ----------------
    // port 0..2 LPT1..LPT3, 0x10/0x11 COM1/COM2. Returns 0 or a critical code + 1.
    // None of them waits long: a port that does not take the bytes reports
    // time-out (bit 0) and, when it is not there at all, I/O error (bit 3).
    virtual int portWrite(int port, std::span<const uint8_t> bytes) = 0;
    virtual int portStatus(int port) = 0;          // INT 17h AH=02h status byte; opens the port
    // Sends what the port has taken so far; the status byte (ready: all sent).
    virtual int portFlush(int port) = 0;
    // Ends the port's output (a printer command then prints the job): 0, or
    // a critical code + 1 when not everything was delivered.
    virtual int portClose(int port) = 0;

    // ---------------- Memory and processor ----------------
    virtual uint32_t freeMemory() = 0;             // bytes available for buffers
    virtual uint32_t conventionalKb() { return 640; }
    virtual uint32_t extendedKb() = 0;
    virtual int processor() { return 0x486; }

    // ---------------- Launcher block ----------------
    // P of the launcher block (the 6 bytes before it are valid), or nullptr
    // when none is attached.
    virtual uint8_t* launcherBlock() = 0;
    // Writes the DOS-wide state (current drive, current directories, stuffed
    // keys) into the launcher's shared platform area; called on exit.
    virtual void saveDosState() = 0;
};

}  // namespace kvp
