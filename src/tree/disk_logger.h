// Logging disks: the directory enumeration every listing goes through (the
// DOS way with find first/next, or the fast way that reads the boot record,
// the FAT and the directory sectors itself), the full scan of a disk into
// the directory tree, the rescan of a subtree, growing the tree to a path
// and checking it against the disk when the tree window opens.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_layout.h"
#include "platform/machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "system/names.h"
#include "system/services.h"
#include "tree/dir_tree.h"

namespace kv {

// Control bit of the enumeration flags that never reaches DOS.
constexpr uint16_t kEnumControlBit = 0x40;
// Size of the FAT sector cache ("High Speed" buffer).
constexpr uint32_t kFatCacheBytes = 4096;
// Largest directory buffer of one fast operation.
constexpr uint32_t kDirBufferMax = 32768;

// A drive's copy of the boot record's parameter block.
struct DiskLayout {
    std::array<uint8_t, kvp::boot::kBpbEnd - kvp::boot::kBpbStart> bpb{};
    bool known() const { return bytesPerSector() != 0; }
    // The field at a boot record offset.
    uint8_t byte(size_t at) const { return bpb[at - kvp::boot::kBpbStart]; }
    uint16_t word(size_t at) const { return kvp::get16(&bpb[at - kvp::boot::kBpbStart]); }
    uint32_t dword(size_t at) const { return kvp::get32(&bpb[at - kvp::boot::kBpbStart]); }
    uint16_t bytesPerSector() const { return word(kvp::boot::kBytesPerSector); }
    uint8_t sectorsPerCluster() const { return byte(kvp::boot::kSectorsPerCluster); }
    uint16_t reservedSectors() const { return word(kvp::boot::kReservedSectors); }
    uint8_t fatCount() const { return byte(kvp::boot::kFatCount); }
    uint16_t rootEntries() const { return word(kvp::boot::kRootEntries); }
    uint16_t totalSectors16() const { return word(kvp::boot::kTotalSectors16); }
    uint8_t media() const { return byte(kvp::boot::kMedia); }
    uint16_t sectorsPerFat() const { return word(kvp::boot::kSectorsPerFat16); }
    uint32_t totalSectors32() const { return dword(kvp::boot::kTotalSectors32); }
    uint32_t totalSectors() const { return totalSectors16() ? totalSectors16() : totalSectors32(); }
};

// The fast-way parameters of the drive it was last set up for.
struct FastParams {
    int drive = -1;                // 0 = A
    uint32_t bytesPerCluster = 0;  // 0 = the fast way is off for the drive
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t entriesPerSector = 0;
    uint32_t entriesPerCluster = 0;
    bool fat16 = false;
    uint32_t fatUnit = 0;          // bytes (12-bit) or entries (16-bit) per sector
    uint32_t firstFatSector = 0;
    uint32_t rootStartSector = 0;
    uint32_t rootSectors = 0;
    uint32_t firstDataSector = 0;
    uint32_t maxCluster = 0;       // highest valid cluster number
    uint32_t chainClusters = 0;    // most clusters a directory's chain can have
    uint32_t clustersPerRead = 0;
    uint32_t sectorOf(uint32_t cluster) const {
        return (cluster - 2) * sectorsPerCluster + firstDataSector;
    }
};

// An entry of the enumeration: 32 bytes in DOS directory-entry layout (name
// at 0, already 0x00-padded; attribute 11; time 22; date 24; start cluster
// 26; size 28). counter: the entries taken so far.
enum class EntryAnswer {
    Taken,       // counted, its size added to byteTotal
    Skipped,     // not taken; the enumeration goes on
    Stop,        // the enumeration ends here
    Cancelled,   // the enumeration ends here (Esc): enumerate answers -1
};
using EntryRoutine = std::function<EntryAnswer(const uint8_t* entry, int& counter)>;

// Ticks between two paths shown in the scan box.
constexpr uint32_t kScanPathTicks = 4;

// A subdirectory found by a scan, before it enters the tree.
struct ScanChild {
    RecordName name{};
    uint16_t cluster = 0;
    bool link = false;   // a directory link: in the tree, never read
};

// Passes on only the entry of that name; the fast way also gives its start
// cluster to tree record `record`.
struct NameLookup {
    RecordName name{};
    int record = -1;
};

// Drawing of the scan progress box.
class ScanView {
public:
    virtual ~ScanView() = default;
    virtual void open(const std::string& title) = 0;
    virtual void showStatus(const std::string& text) = 0;   // "Just a sec..." / "Please wait..."
    virtual void showHint(const std::string& text) = 0;     // the box's last line
    virtual void showPath(const std::string& path) = 0;     // the directory being scanned
    virtual void close() = 0;
};

// A file-list entry as the check on entry of the tree window needs it.
struct ListedName {
    RecordName name{};
    uint8_t attr = 0;
};

struct ValidateRequest {
    std::string* currentPath = nullptr;      // the file window's directory
    int* highlight = nullptr;                // the tree window's highlight
    std::vector<ListedName> files;           // the file list in order
    int directories = 0;                     // directories the file list holds
    std::function<void()> reloadFileList;    // after the current path was reset
};

struct LoggerHooks {
    // Question box (title, text, accepted keys): the key answered.
    std::function<int(const std::string& title, const std::string& text, const std::string& keys)> ask;
    // The "Interrupted" resume check: 1 when the user quits.
    std::function<int()> resumeCheck;
    // Loads the drive's stored tree: 0 when a usable one was loaded.
    std::function<int(char drive)> loadStoredTree;
    // Stores the tree; its result is the scan's result.
    std::function<int()> storeTree;
};

class DiskLogger {
public:
    static constexpr const char* kNotCurrentQuestion =
        "\r Directory tree is not current.\r Rebuild the tree? (Y/N)";

    DiskLogger(kvp::Machine& machine, Settings& settings, CriticalState& critical, DirTree& tree);

    LoggerHooks hooks;
    ScanView* view = nullptr;      // none: the scans draw nothing
    // The absolute reads go through its read method (classic form first,
    // the large-disk form decided on the first failure); none: straight to
    // the machine.
    Services* services = nullptr;

    // ---- the fast way ----
    // Sets up the fast way for drive (0 = A): 0 when ready (the directory
    // buffer is then allocated until releaseBuffer), else it is off.
    int setUpFastWay(int drive);
    void releaseBuffer();
    bool bufferReady() const { return !dirBuffer_.empty(); }
    // Forgets the FAT sectors held (after a command may have changed a disk).
    void invalidateFatCache();
    // Forgets the boot record copies (a disk was formatted or swapped).
    void forgetLayouts();
    const FastParams& fast() const { return fast_; }
    const DiskLayout& layout(int drive) const { return layouts_[size_t(drive)]; }
    // FAT entry of a cluster: 0 on success with value set (0 when the entry
    // lies outside the FAT), negative on a read error.
    int fatEntry(uint32_t cluster, uint32_t& value);
    // Reads the next run of a directory's chain into the directory buffer.
    int readNextRun(uint32_t& cluster, bool& end, uint32_t& entries);
    // Reads the whole root directory into the directory buffer.
    int readRoot(uint32_t& entries);
    const uint8_t* dirBuffer() const { return dirBuffer_.data(); }
    // Number of absolute reads issued so far.
    int absReads() const { return absReads_; }

    // ---- enumeration ----
    // Lists path: -1 when the routine answered Cancelled, else the number of
    // entries it took when count is set, else 0. restart (may be empty) is
    // called when a fast attempt that already handed over entries is
    // abandoned and the listing starts again the DOS way.
    int enumerate(const std::string& path, uint16_t flags, uint16_t startCluster,
                  const EntryRoutine& routine, bool count, const NameLookup* lookup = nullptr,
                  const std::function<void()>& restart = {});
    const uint8_t* entryBuffer() const { return entry_.data(); }
    uint16_t enumFlags() const { return enumFlags_; }
    uint32_t byteTotal = 0;        // sizes of the entries taken by the last enumeration
    uint16_t parentCluster = 0;    // ".." of the last fast listing of a subdirectory
    bool lastWasFast = false;      // the last enumeration went the fast way
    // The DOS error that kept the last enumeration from listing the directory
    // at all (access denied, path not found...); 0 when it was listed, even
    // when it held no entry.
    int listError = 0;

    // ---- the tree ----
    // Full scan of the current path's drive; currentPath becomes the drive's
    // current directory. -1 after an interruption or a critical error, else
    // the result of storing the tree.
    int rebuild(std::string& currentPath);
    // Full scan of one drive (letter), leaving the current path alone.
    int rebuildDrive(char letter);
    int rescan(int record);
    // The index of path's record, adding it when missing (0 when it cannot).
    int growToPath(const std::string& path);
    // Change of disk: currentPath becomes drive letter's current directory
    // and the tree is grown to it, the disk logged first when its tree is
    // not in memory (a removable disk's tree is always logged afresh). The
    // index of the directory's record; -1 when the drive cannot be read or
    // its disk not logged, and currentPath then stays as it was.
    int changeDisk(char letter, std::string& currentPath);
    // Start cluster of path for a fast listing (0 = none known).
    uint16_t startClusterForListing(const std::string& path);
    // The check of the tree against the disk when the tree window opens.
    // True when the tree grew (the window is to be redrawn).
    bool validateOnEntry(ValidateRequest& request);

    bool grewByRescan = false;

    // Whether path's drive is to be validated (KVVALTREE, else the setting).
    bool validates(char letter);

private:
    int absRead(uint32_t sector, uint32_t count, uint8_t* buffer);
    int readSectors(int drive, uint32_t sector, uint32_t count, uint8_t* buffer);
    int fastListing(const std::string& path, uint16_t startCluster, const EntryRoutine& routine,
                    bool count, const NameLookup* lookup, int& counter, EntryAnswer& last, bool& passed);
    // Entry loop over n entries of the directory buffer; true at the end of
    // the directory or when the routine stopped.
    bool entryLoop(uint32_t n, const EntryRoutine& routine, bool count, const NameLookup* lookup,
                   int& counter, EntryAnswer& last, bool& passed);
    // Applies the routine's result; true when the enumeration stops.
    bool take(EntryAnswer result, bool count, int& counter, EntryAnswer& last);
    int progressBox(const std::string& path, int record);
    int dosScan(const std::string& path, int record);
    int fastScan(int record, bool& removed);
    // The subdirectories of one directory's buffer, in on-disk order.
    int collectEntries(uint32_t n, uint8_t filter, std::vector<ScanChild>& kids);
    int readSubdirectory(const RecordName& name, uint16_t start, uint8_t filter, std::vector<ScanChild>& kids,
                         bool& lacksPointer);
    bool appendRecord(const ScanChild& child, int level);
    // Moves the records from firstNew on to the end of a's subtree.
    void placeNewRecords(int a, int firstNew);
    void showScanPath(const std::string& path);
    bool isLink(const std::string& path);
    int resumeCheck();
    void message(const std::string& title, const std::string& text);

    kvp::Machine& m_;
    Settings& s_;
    CriticalState& crit_;
    DirTree& tree_;

    std::array<DiskLayout, 26> layouts_{};
    std::array<uint32_t, 26> sectorBytes_{};   // bytes a sector read brings, per drive
    FastParams fast_;
    std::vector<uint8_t> fatCache_;
    int cacheDrive_ = -1;
    uint32_t cacheFirst_ = 0, cacheEnd_ = 0;
    std::vector<uint8_t> dirBuffer_;
    uint32_t chainBudget_ = 0;     // clusters a chain may still have (ends loops)
    std::array<uint8_t, 32> entry_{};
    uint16_t enumFlags_ = 0;
    bool tableFull_ = false;
    bool pathShown_ = false;       // the scan box shows a path
    uint32_t pathTick_ = 0;        // when it was shown
    int absReads_ = 0;
};


}  // namespace kv
