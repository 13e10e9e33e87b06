// The DOS half of a machine, shared by the host and the test machine: the
// drive table (from the drive map), DOS path resolution, current drive and
// per-drive current directories, the handle table, find first/next, the
// critical-error hook, command translation and program running. The BIOS
// half (video, keyboard, clock, mouse) is left to the subclasses.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/machine.h"

namespace kvp {

// One line of the drive map: "C: /host/dir [options]", or "LPT1: | cmd",
// "COM1: /dev/ttyS0" for the ports.
struct DriveMapLine {
    int drive = -1;          // 0 = A; -1 for a port line
    std::string port;        // "LPT1".."LPT3", "COM1", "COM2" for port lines
    std::string path;        // host path (or "| command" for a printer pipe)
    DriveOptions options;
};

// Parses drive map text (lines separated by newlines or ';'). Bad lines are
// skipped and reported in *errors when given.
std::vector<DriveMapLine> parseDriveMap(const std::string& text, std::vector<std::string>* errors = nullptr);

// The user's home directory: $HOME, else the home of the user's password
// entry; "" when neither gives an absolute path.
std::string userHomeDir();

// The host directory that is KARNOVA's home: $KARNOVA_HOME, else
// $XDG_CONFIG_HOME/karnova, else ~/.config/karnova; "" when none of them
// is known.
std::string karnovaHomeDir();

// The drive map in force: $KARNOVA_DRIVES, else the file "drives" in the
// home directory, else C: = the user's home directory (none without one).
std::vector<DriveMapLine> loadDriveMap();

// Size of the platform area kept in the launcher's shared memory before the
// launcher block (current drive, current directories, stuffed keys).
// Its layout (little-endian, written field by field):
//   0   4 bytes  magic "KVPA"; a zeroed area means nothing is stored
//   4   u16      version (1)
//   6   u8       current drive (0 = A)
//   7   u8       number of stuffed keys (0..15)
//   8   15 x u16 the BIOS keyboard buffer, oldest key first
//   38  26 slots of 65 bytes, drive A first: u8 length, then the current
//       directory without drive and leading backslash ("DOS\SUB", "" = root)
//   1728..4095 reserved, zero
constexpr size_t kPlatformAreaSize = 4096;
// The shared area: the platform area, the bytes before P, the launcher
// block. P's offset from the start, and the whole area's size.
constexpr size_t kLauncherBlockOffset = kPlatformAreaSize + kLauncherBlockLead;
constexpr size_t kLauncherShmSize = kLauncherBlockOffset + kLauncherBlockSize;

class DosMachine : public Machine {
public:
    DosMachine();
    ~DosMachine() override;

    // Mounts the drives of a drive map (replacing any before).
    void mount(const std::vector<DriveMapLine>& map);
    // Mounts one drive directly (tests use this).
    void mountDrive(int drive, std::unique_ptr<Drive> d);
    Drive* drive(int drive);

    // Attaches the launcher block: area points at the platform area
    // (kPlatformAreaSize bytes), followed by the three words and the block.
    // The DOS state stored there (if any) is loaded.
    void attachSharedArea(uint8_t* area);
    uint8_t* launcherBlock() override;
    void saveDosState() override;

    // The BIOS keyboard buffer: keys typed ahead and keys stuffed for the
    // next program. Kept in the platform area across runs of kv.
    const std::deque<uint16_t>& biosBuffer() const { return biosBuffer_; }

    // Ends the printer and serial outputs opened so far (a printer command
    // then sees the end of its input and prints the job).
    void closePorts();

    // The program search for the first word of a command: a bare name is
    // tried as it is and with .COM, .EXE, .BAT and .BTM in the current
    // directory and then in KARNOVA's home directory; a DOS path is tried
    // with the same extensions. Returns the host path, or "" when nothing is
    // found (the shell then looks the name up on PATH).
    std::string findProgram(const std::string& word);

    // DOS path utilities: resolves a DOS path (relative or absolute) against
    // the current drive and directory into drive + normalised path. Returns 0,
    // kErrInvalidDrive, kErrPathNotFound (climbs above the root, too long).
    int resolve(const std::string& dosPath, int& drive, std::string& path);

    // ---- Machine: DOS ----
    void setCriticalHook(CriticalHook hook) override;
    void setBreakHook(std::function<void()> hook) override { breakHook_ = std::move(hook); }
    CountryInfo country() override;
    DateTime now() override;
    std::string getEnv(const std::string& name) override;
    int currentDrive() override;
    int selectDrive(int drive) override;
    int lastDrive() override;
    DriveInfo driveInfo(int drive) override;
    int getCurrentDir(int drive1, std::string& out) override;
    int changeDir(const std::string& dosPath) override;
    int freeSpace(int drive1, DiskFree& out) override;
    int trueName(const std::string& dosPath, std::string& out) override;
    int absRead(int drive, uint32_t sector, uint16_t count, uint8_t* buffer, int* dosError) override;
    int genericIoctl(int drive1, int minor, uint8_t* block, int* error) override;
    int fcbDelete(int drive1, uint8_t attr, const char name11[11]) override;
    int fcbCreateLabel(int drive1, const char name11[11]) override;
    int findFirst(const std::string& pattern, uint8_t attrMask, FindData& fd) override;
    int findNext(FindData& fd) override;
    void findClose(FindData& fd) override;
    int makeDir(const std::string& dosPath) override;
    int removeDir(const std::string& dosPath) override;
    int removeFile(const std::string& dosPath) override;
    int rename(const std::string& from, const std::string& to) override;
    int getAttr(const std::string& dosPath, uint8_t& attr) override;
    int setAttr(const std::string& dosPath, uint8_t attr) override;
    std::string hostPath(const std::string& dosPath) override;
    std::string dosPathOf(const std::string& hostPath) override;
    // The DOS path of a host path inside a mapped drive even where it is
    // longer than DOS allows ("" when no drive covers it).
    std::string coveringDosPath(const std::string& hostPath);
    int open(const std::string& dosPath, int mode, int& handle) override;
    int create(const std::string& dosPath, uint8_t attr, int& handle) override;
    int createNew(const std::string& dosPath, uint8_t attr, int& handle) override;
    int read(int handle, void* buffer, uint32_t count, uint32_t& done) override;
    int write(int handle, const void* buffer, uint32_t count, uint32_t& done) override;
    int seek(int handle, int64_t offset, int whence, int64_t& position) override;
    int setLength(int handle, int64_t length) override;
    int getFileTime(int handle, uint16_t& time, uint16_t& date) override;
    int commit(int handle) override;
    int setFileTime(int handle, uint16_t time, uint16_t date) override;
    int close(int handle) override;
    int replaceFile(const std::string& dosPath, const void* data, size_t size) override;
    int createScratch(const std::string& dosPath, uint8_t attr, int& handle) override;
    int commitFile(int handle, const std::string& longName, bool replace) override;
    int copyData(int from, int to, std::span<uint8_t> buffer, uint64_t count, uint64_t& done) override;
    int takeStamp(int from, int to) override;
    int entryOfName(const std::string& dosDir, const std::string& name, std::string& dosPath) override;
    int renameFile(const std::string& from, const std::string& to, const std::string& longName, bool replace) override;
    int cleanScratch(const std::string& dosDir) override;
    int runCommand(const Command& command, int& exitCode) override;
    std::string translateCommand(const Command& command) override;
    int portWrite(int port, std::span<const uint8_t> bytes) override;
    int portStatus(int port) override;
    int portFlush(int port) override;
    int portClose(int port) override;
    uint32_t freeMemory() override;
    uint32_t extendedKb() override;
    bool stuffKey(uint16_t key) override;
    void flushKeys() override { biosBuffer_.clear(); }
    int keyBufferCapacity() override { return 15; }

protected:
    // Called around a program run so that a terminal machine can hand the
    // terminal over and take it back.
    virtual void beforeRun() {}
    virtual void afterRun() {}
    // Reports a drive result: a critical result goes to the hook and becomes
    // DOS error 19 + code; others pass unchanged.
    int report(int drive, int result);
    // A DOS path resolved onto its mounted drive.
    struct Located {
        int number = 0;           // 0 = A
        Drive* drive = nullptr;   // set whenever locate succeeds
        std::string path;         // normalised, without drive and leading backslash
    };
    // resolve() and the drive the path is on: 0, or the DOS error.
    int locate(const std::string& dosPath, Located& at);
    // Resolves both paths of a rename on one drive and runs op on them.
    int renameWith(const std::string& from, const std::string& to,
                   const std::function<int(Drive&, const std::string&, const std::string&)>& op);
    int openHandle(const std::string& dosPath, bool creating, int& handle,
                   const std::function<int(Drive&, const std::string&, std::unique_ptr<DriveFile>&)>& opener);

    // How long a port's status waits for room, and its end for the printer
    // command (milliseconds).
    static constexpr int kPortWaitMs = 1000;
    static constexpr int kPortCloseMs = 2000;
    class PortOutput* portOutput(int port);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::deque<uint16_t> biosBuffer_;
    std::function<void()> breakHook_;
};

}  // namespace kvp
