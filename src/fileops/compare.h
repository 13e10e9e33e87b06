// Comparing files: the byte comparison of two files, and Diff, which marks
// the files of the current directory by how they compare with those of the
// directory shown before it (by their stored size, date and time, or byte by
// byte). A comparison only ever reads: both files are opened for reading and
// nothing is written to either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "platform/dos_handle.h"
#include "platform/machine.h"
#include "system/critical.h"
#include "ui/command.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// What comparing two files gives.
enum CompareResult : int {
    kCompareSame = 0,
    // The lengths or the contents differ, or there was no memory for the
    // buffers.
    kCompareDifferent = 1,
    // The counterpart cannot be opened, a read failed, or the two reads of
    // one piece returned different counts.
    kCompareError = -1,
    // The user quit, or the file of the current side cannot be opened.
    kCompareQuit = 0x011B,
};

// The bytes read from each file per piece; the keyboard is looked at once
// per piece.
constexpr size_t kComparePiece = size_t(1) << 20;

struct CompareHooks {
    // Opens a file for reading, retrying after disk errors as the user
    // asks; report: a file that cannot be opened is said in a box. 0, -1
    // (given up), or 011Bh (the user cancelled).
    std::function<int(const std::string& path, bool report, kvp::DosHandle& file)> open;
    // Between pieces: true ends the comparison (the user quit).
    std::function<bool()> quit;
    // After each piece: the bytes compared of the length of each file.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// Compares file a (the current side) with file b (its counterpart) byte by
// byte. The buffers are sized from the machine's free memory (a third of
// it, at most piece bytes each).
int compareFiles(kvp::Machine& m, const std::string& a, const std::string& b, const CompareHooks& hooks,
                 size_t piece = kComparePiece);

// The directory shown before the current one: its path and a copy of its
// records. Not held before the window has left a directory.
struct PreviousDirectory {
    bool held = false;
    std::string path;
    const std::vector<FileRecord>* records = nullptr;
};

// Properties mode: each plain file of the list compared with the record of
// the same 11-byte name in previous by its time, date and size (the
// attributes take no part): untagged when they are equal, tagged when they
// differ, the retag mark when previous has no file of that name.
void markByProperties(FileList& list, const std::vector<FileRecord>& previous);

// What Diff works with.
struct CompareView {
    kvp::Machine& machine;
    Screen& screen;
    Dialogs& dialogs;
    CriticalState& critical;
    FileList& files;
    FileWindow& window;
    std::string& currentPath;
    std::function<PreviousDirectory()> previous;
    // A comparison that has run this many ticks shows its progress (tests
    // set 0 to see it at once).
    uint32_t progressAfterTicks = 18;
    size_t piece = kComparePiece;
};

// Opens a file for reading; a disk error offers Retry/Skip/Cancel in the
// DOS Error box, another failure is said in a "File Error" box when report
// is set. 0, -1, or 011Bh when the user cancelled.
int openForReading(CompareView& v, kvp::DosHandle& file, const std::string& path, bool report);

// Compares a with b with the "Interrupted" check between pieces and a
// progress box once the comparison has run a while.
int compareWithProgress(CompareView& v, const std::string& a, const std::string& b);

// Diff: asks whether to compare the properties (fast) or the bytes (slow)
// of the files; bytes compares the tagged files, or the highlighted one
// when none is tagged. Does nothing when no directory was shown before.
CommandResult diffWithPrevious(CompareView& v);

}  // namespace kv
