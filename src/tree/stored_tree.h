// Stored trees: the directory tree of a disk saved in a file and read back
// the next time the disk is logged, so that it need not be scanned again.
// Where a drive's stored tree lives (or that it has none), the CD-ROM
// registry that gives every disc its own stored tree, writing the tree
// whenever it changed, reading it back with a plausibility check, and the
// tree note, a line of text the user attaches to a newly stored tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "system/services.h"
#include "tree/dir_tree.h"

namespace kv {

// The stored-tree file: a 16-byte header, the identity of the disk the
// tree belongs to (padded with 0x00 to whole 16-byte units), then the
// directory records, 16 bytes each, as the table holds them. A tree can
// only be loaded for the disk it was stored for.
namespace treefile {
constexpr size_t kMagic = 0;            // 8 bytes "KVTREEID"
constexpr size_t kMagicSize = 8;
constexpr size_t kIdentityLength = 8;   // 16 bits: bytes of identity text
constexpr size_t kReserved = 10;        // 16 bits, 0
constexpr size_t kRecordCount = 12;     // 32 bits: the records that follow
constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxIdentity = 4096;
constexpr const char* kMagicText = "KVTREEID";
// The bytes the identity takes in the file.
constexpr size_t paddedIdentity(size_t length) { return (length + 15) / 16 * 16; }
}  // namespace treefile

// The CD-ROM registry KVCDRMAP.KEY: 26-byte disc records, no header.
namespace cdkey {
constexpr size_t kSize = 26;
constexpr size_t kNumber = 0;       // 16 bits: bits 0-14 the record's number, bit 15 free slot
constexpr size_t kNames = 2;        // 3 x 3 bytes: the first bytes of three root entries' names
constexpr size_t kDates = 11;       // 3 x 16 bits
constexpr size_t kTimes = 17;       // 3 x 16 bits
constexpr size_t kDigits = 23;      // 3 ASCII digits: the stored tree's extension
constexpr size_t kMatchEnd = 17;    // bytes kNames..kMatchEnd-1 decide a match
constexpr uint16_t kFreeSlot = 0x8000;
constexpr int kMostDiscs = 1000;    // three decimal digits
using Record = std::array<uint8_t, kSize>;
}  // namespace cdkey

// Why a stored-tree file was not loaded.
enum class TreeFileCheck {
    Usable,
    Damaged,        // not a stored-tree file, or cut short, or records out of order
    OtherDisk,      // the tree of another disk
    RootWrong,      // the root record's level or row is not 0
};

// The bytes of a stored-tree file for the tree in memory.
std::string encodeTreeFile(const std::string& identity, const DirTree& tree);
// Checks a stored-tree file's bytes against the disk's identity. fileSize
// is the whole file's length (data may hold only its start); on Usable
// records is the number of records the file holds and recordsAt where
// they begin. Only the records that fit in data are checked (records
// beyond a table's capacity are never read).
TreeFileCheck checkTreeFile(const uint8_t* data, size_t size, uint64_t fileSize, const std::string& identity,
                            size_t& recordsAt, size_t& records);

// A disc's identity record from up to three root entries.
struct RootEntry {
    std::string name;   // dotted name
    uint16_t date = 0, time = 0;
};
cdkey::Record discIdentity(const RootEntry* entries, int count);
// Looks a disc up in the registry's bytes: the disc's number (its record,
// else the last free slot, else a new record at the end) and whether a
// record matched.
int discNumber(const std::string& key, const cdkey::Record& identity, bool& matched);

struct StoredTreeHooks {
    // The input line "Enter a note for this directory tree:"; the key that
    // ended it (011Bh: Esc).
    std::function<int(std::string& text)> askNote;
    // False while the title of a first run is on the screen: no question.
    std::function<bool()> mayAsk;
    // Sets the note of file (a name in dir) through the notes store; an
    // empty text takes a note away. 0 or an error.
    std::function<int(const std::string& dir, const std::string& file, const std::string& text)> setNote;
    // The note of file in dir; false when it has none.
    std::function<bool(const std::string& dir, const std::string& file, std::string& text)> noteOf;
    // The file window shows files gathered from several directories.
    std::function<bool()> globalSelection;
};

class StoredTrees {
public:
    static constexpr const char* kNotePrompt = "Enter a note for this directory tree:";

    StoredTrees(kvp::Machine& machine, Services& services, Settings& settings, CriticalState& critical,
                DirTree& tree);

    StoredTreeHooks hooks;
    std::string configDir;    // where KVMAP.X and the CD-ROM registry live
    std::string homeDir;      // the program's directory (its drive decides fixed drives on old DOS)

    // The full path of drive letter's stored tree, or "" when it has none.
    // create: a disc the CD-ROM registry does not know gets a record.
    std::string path(char letter, bool create);
    // Stores the tree in memory (force: as if Store Tree were on). 0, or
    // the critical-error flag (code + 1) when a critical error was pending
    // once the file's name was found; the flag is then left set. A tree of
    // the root alone is never kept: its file is deleted.
    int store(bool force = false);
    // Loads the stored tree of drive letter: 0 when it was loaded; 1 when
    // there is none or it is unusable (the disk is to be scanned); -1 when
    // the drive's current directory could not be read.
    int load(char letter);

    // The identity a stored tree of drive letter carries: the drive map
    // line of a host drive (letter and host directory), the volume serial
    // number and label of a FAT image. "" when the drive has none.
    std::string identity(char letter);

    // The tree note of the tree in memory.
    const std::string& note() const { return note_; }

private:
    std::string cdromTreeName(char letter, bool create);
    bool fixedDrive(char letter);
    bool cdromDrive(char letter);
    // Whether the file at path holds a tree of this identity.
    bool holdsTreeOf(const std::string& path, const std::string& id);
    void askForNote(const std::string& path);

    kvp::Machine& m_;
    Services& svc_;
    Settings& s_;
    CriticalState& crit_;
    DirTree& tree_;
    std::string note_;
    bool forcing_ = false;   // Store Tree counts as on (F9)
};

}  // namespace kv
