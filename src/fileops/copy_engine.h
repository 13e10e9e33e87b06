// The copy engine: copies or moves one file to a destination directory so
// that nothing is ever lost. A copy is written to a scratch file beside the
// destination, which takes the destination's name only once it is whole (an
// old file of that name is replaced in one step); every failure, a stop
// between pieces and a crash leave the destination as it was and the source
// untouched. A move within a drive is one rename; a move to another drive
// erases the source only after the copy is whole, closed and of the source's
// size. Names: a copy keeps the source's own name (its host name, or an
// image's long name) unless the user gave a new DOS name.
//
// The engine asks no questions: what needs the user (an existing file, a
// read-only one, a full disk, an interruption) comes back as a status for
// the caller's dialogs, which then call again with the answer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace kv {

enum class CopyStatus {
    Done,
    Skipped,         // the interruption was answered with Skip: nothing kept
    Cancelled,       // the interruption was answered with Quit: nothing kept
    Exists,          // the destination exists and neither replace nor append was given
    DirectoryInWay,  // a directory or label has the destination's name
    ReadOnlyTarget,  // the destination exists and is read-only
    Same,            // source and destination are one file
    NoRoom,          // the free-space check found too little room; nothing was written
    DiskFull,        // the destination filled up during the copy; nothing kept
    SourceChanged,   // the source's length changed while it was copied; nothing kept
    Failed,          // a DOS error (dosError); nothing kept
    NotErased,       // a move copied the file but could not erase the source (dosError)
};

// What the caller's check between pieces answers ("Interrupted": Continue,
// Skip, Quit).
enum class Interrupt { Continue, Skip, Quit };

struct CopyRequest {
    std::string source;      // full DOS path of a file
    std::string destDir;     // full DOS path of the destination directory
    std::string newName;     // a DOS name given by the user; "" keeps the source's own name
    bool replace = false;    // an existing destination file may be replaced
    bool append = false;     // the source is appended to the existing destination
    bool checkFree = false;  // check the destination's free space before writing
    bool setArchive = false; // the copy gets the archive attribute
};

struct CopyHooks {
    // After each piece: bytes copied of the file's total.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Between pieces (and before the first): whether to go on.
    std::function<Interrupt()> interrupted;
};

struct CopyOutcome {
    CopyStatus status = CopyStatus::Failed;
    int dosError = 0;        // with Failed and NotErased
    std::string dest;        // the destination's full DOS path
    uint64_t bytes = 0;      // bytes copied
    uint64_t needed = 0, available = 0;   // with NoRoom: bytes the copy needs, bytes free
};

class CopyEngine {
public:
    // buffer: the bytes moved per read and write where the host cannot
    // copy inside itself; piece: the bytes between two progress reports
    // and interruption checks.
    explicit CopyEngine(kvp::Machine& m, size_t buffer = size_t(1) << 20, uint64_t piece = uint64_t(8) << 20);

    CopyOutcome copy(const CopyRequest& request, const CopyHooks& hooks = {});
    CopyOutcome move(const CopyRequest& request, const CopyHooks& hooks = {});

    // The destination a request names: an entry of the destination
    // directory with the source's own name, else the source's DOS name (or
    // the new name) there. longName gets the name a new file is given.
    std::string destinationOf(const CopyRequest& request, std::string* longName = nullptr);

private:
    struct Target {
        std::string path;      // full DOS path
        std::string longName;  // the name a new file takes ("" for the DOS name)
        bool exists = false;
        uint8_t attr = 0;
        uint8_t sourceAttr = 0;
        std::string sourceHost;   // the source's host name (find first's)
    };
    // What the engine knows of a destination directory: read once
    // through find first/next and kept up to date with what the engine puts
    // there, so that the files of a command are not looked up one by one.
    // A file that another program makes there meanwhile is not seen; the
    // commit, which never replaces unasked, still keeps it.
    struct DirView {
        std::map<std::string, uint8_t> dos;              // DOS name -> attributes
        std::map<std::string, std::string> hostNames;    // own name (nameKey) -> DOS name
    };
    // The view of a destination directory; nullptr when it cannot be read.
    DirView* view(const std::string& dir);
    std::string nameKey(const std::string& dir, const std::string& name);
    void noteNew(const std::string& dir, const Target& t);
    static std::string freeAlias(const DirView& v, const std::string& alias);
    // The DOS path a new file shows under now (t.path updated), noted in the view.
    std::string settledPath(const std::string& dir, Target& t);
    // Takes a source that has gone (moved) out of its directory's view.
    void forgetSource(const std::string& source, const std::string& hostName);
    int locate(const CopyRequest& request, Target& t);
    CopyOutcome copyTo(const CopyRequest& request, const Target& t, const CopyHooks& hooks);
    CopyOutcome appendTo(const CopyRequest& request, const Target& t, const CopyHooks& hooks);
    // Whether a drive (0 = A) is a host directory (asked once per drive).
    bool onHost(int drive);
    // Checks between pieces; Continue when no check is given.
    static Interrupt ask(const CopyHooks& hooks);

    kvp::Machine& m_;
    std::vector<uint8_t> buffer_;
    uint64_t piece_;
    std::set<std::string> cleaned_;
    std::array<kvp::DriveKind, 26> kinds_{};
    std::map<std::string, DirView> views_;   // by upper-cased directory path   // destination directories already rid of stale scratch files
};

// The drive number (0 = A) of a full DOS path, -1 without a drive letter.
int driveOfPath(const std::string& dosPath);

}  // namespace kv
