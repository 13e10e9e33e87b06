// The selection driver every file operation runs through: one operation
// over the tagged files (each made the highlighted one in turn) or over the
// highlighted entry alone, repeated after disk errors, with the list and
// the window brought up to date after each file.
#pragma once

#include <cstdint>
#include <functional>

#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

// What the driver works on.
struct SelectionScope {
    FileList& files;
    FileWindow& window;
    Screen& screen;
    Dialogs& dialogs;
    CriticalState& critical;
};

// The results of an operation on one entry: done, skipped or failed, to be
// run again on the same entry (any other positive value), or stop the
// whole command.
constexpr int kOpDone = 0;
constexpr int kOpSkipped = -1;
constexpr int kOpAgain = 1;
constexpr int kOpStop = 0x011B;

// What a done entry becomes.
enum class AfterDone : uint8_t {
    Retag,    // it keeps its place with the retag mark
    Remove,   // it is gone from the disk: its record goes (erase, move)
    Keep,     // left as it is (searches, comparisons)
};

// Which entries an operation accepts.
enum class Needs : uint8_t {
    AnyEntry,     // a non-empty list (erase, rename)
    PlainFile,    // at least one plain file in the list
};

struct SelectionRun {
    // Acts on the highlighted record; returns one of the results above.
    std::function<int()> operation;
    AfterDone after = AfterDone::Retag;
    Needs needs = Needs::PlainFile;
    // Only the highlighted entry (also when nothing is tagged).
    bool singleItem = false;
    // Optional steps around each entry: before runs first (a non-zero
    // result is the entry's result); removed is told of the index of a record
    // about to be dropped (its note goes with it); again is told of a result that
    // asks for another try, before it is made.
    std::function<int(int index)> before;
    std::function<void(int index)> removed;
    std::function<void(int result)> again;
};

// Runs the operation over the selection. Returns 0, the last non-zero
// result of an entry (kOpSkipped when some entry was skipped or failed), or
// kOpStop when the user stopped it. The list's file-operation flag is set
// while it runs.
int applyToSelection(SelectionScope& scope, const SelectionRun& run);

}  // namespace kv
