/*
 * Compares files by their bytes or by their stored properties and shows the outcome as tag marks
 * in the list. diffWithPrevious asks for the mode; the fast one works on the records in memory
 * alone. In the slow one each file passes through compareWithPrevious, which turns the result into
 * a mark, and compareWithProgress, which supplies the hooks for opening, quitting and progress, to
 * compareFiles, which reads both files. The shared critical state tells a disk error from an
 * ordinary result, so it is cleared before each comparison and looked at after it.
 */
#include "fileops/compare.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "ui/open_retry.h"

namespace kv {

namespace {

// The box of a long comparison.
constexpr int kCompareBox[4] = {30, 10, 50, 15};   // left, top, right, bottom
// The 15-wide percentage field starting at column 33 ends at 47, inside the box's right edge at
// 50.
constexpr int kCompareTextX = 33, kCompareTextY = 12;

constexpr const char* kDiffQuestion = "\r Compare bytes (slow) or\r properties (fast)?";
constexpr const char* kPickTip = "\r You must first pick one or more files\r to use.";

// Errors fall through to the retag mark, the one markByProperties gives a file without a
// counterpart.
uint8_t stateOf(int result) {
    if (result == kCompareSame) return kUntagged;
    if (result == kCompareDifferent) return kTagged;
    return kRetagged;
}

// The time, date and size of a record: the bytes properties mode compares.
bool sameProperties(const FileRecord& a, const FileRecord& b) {
    return a.time == b.time && a.date == b.date && a.size == b.size;
}

// Ticks since start; the tick count starts again at midnight.
uint32_t ticksSince(kvp::Machine& m, uint32_t start) {
    constexpr uint32_t kTicksPerDay = 1573040;
    const uint32_t now = m.ticks();
    // Past midnight a day is added: start 1573000 and now 10 give 50. This holds for one midnight
    // only.
    return now >= start ? now - start : now + kTicksPerDay - start;
}

// The highlight goes to the file being compared; a file off the screen
// becomes the fifth line from the top.
void follow(CompareView& v, int index) {
    FileList& f = v.files;
    const int before = f.highlight;
    f.highlight = index;
    const int shown = std::max(1, v.window.layout.filesPerScreen);
    if (index < f.top || index >= f.top + shown) {
        // Index 30 makes 26 the top line; an index below 4 is held at 0.
        f.top = std::max(0, index - 4);
        v.window.paintFileArea();
    } else {
        v.window.drawLine(before, index);
    }
    v.window.drawLine(index, index);
}

// Compares the file at index with the file of its name in the previous
// directory and gives it the state the result stands for. 0, or 011Bh when
// the command is to end.
int compareWithPrevious(CompareView& v, int index, const std::string& previousDir) {
    FileList& f = v.files;
    const std::string a = f.fullName(index, v.currentPath);
    const std::string b = f.fullName(index, previousDir);
    for (;;) {
        // An error left from an earlier call would otherwise be taken for one of this comparison.
        v.critical.clear();
        int r = compareWithProgress(v, a, b);
        // A quit is final, so it is tested before the pending error and brings up no further box.
        if (r == kCompareQuit) return kCompareQuit;
        if (v.critical.pending()) {
            const int answer = v.dialogs.dosErrorBox(true);
            // Retry starts the comparison again from the first byte, with both files opened anew.
            if (answer == 'R') continue;
            if (answer != 'S') return kCompareQuit;
            r = kCompareError;
        }
        f.setTag(index, stateOf(r));
        return 0;
    }
}

// Bytes mode: the tagged files, or the highlighted one when none is tagged.
CommandResult compareBytes(CompareView& v, const std::string& previousDir) {
    FileList& f = v.files;
    if (f.taggedCount() == 0) {
        if (!f.at(f.highlight).isPlain()) {
            v.dialogs.messageBox("Tip", kPickTip);
            return CommandResult::done();
        }
        (void)compareWithPrevious(v, f.highlight, previousDir);
        f.redrawAll = true;
        return CommandResult::redraw();
    }
    // The work list is fixed beforehand because each comparison changes the tags it is chosen by.
    std::vector<int> todo;
    for (int i = 0; i < f.count(); ++i)
        if (f.at(i).tagged() && f.at(i).isPlain()) todo.push_back(i);
    for (size_t k = 0; k < todo.size(); ++k) {
        follow(v, todo[k]);
        const int r = compareWithPrevious(v, todo[k], previousDir);
        v.window.drawLine(todo[k], todo[k]);
        v.window.drawTotals();
        if (r == kCompareQuit || k + 1 == todo.size()) break;
        const int check = v.dialogs.continueCheck();
        if (check == kKeyEsc) break;
        // Together with the loop's own step this passes over exactly one file: after entry 2 comes
        // entry 4.
        if (check < 0) ++k;   // skips the next file
    }
    f.redrawAll = true;
    return CommandResult::redraw();
}

}  // namespace

int compareFiles(kvp::Machine& m, const std::string& a, const std::string& b, const CompareHooks& hooks,
                 size_t piece) {
    kvp::DosHandle fileB(m), fileA(m);
    auto open = [&](const std::string& path, bool report, kvp::DosHandle& file) {
        return hooks.open ? hooks.open(path, report, file) : file.open(path, kvp::Machine::kRead);
    };
    // The counterpart is opened first and without a report, so a missing one gives an error result
    // before the current file is touched.
    if (const int r = open(b, false, fileB); r != 0) return r == kCompareQuit ? kCompareQuit : kCompareError;
    if (open(a, true, fileA) != 0) return kCompareQuit;
    int64_t lengthA = 0, lengthB = 0, at = 0;
    // Seeking to the end yields the lengths; both files must then go back to 0, or the first read
    // would find nothing.
    if (fileA.seek(0, 2, lengthA) != 0 || fileB.seek(0, 2, lengthB) != 0 || fileA.seek(0, 0, at) != 0 ||
        fileB.seek(0, 0, at) != 0)
        return kCompareError;
    if (lengthA != lengthB) return kCompareDifferent;
    // A buffer need not be larger than the file (one more round reads the end).
    const size_t size =
        std::min({size_t(m.freeMemory() / 3), piece, size_t(std::max<int64_t>(lengthA, 1))});
    // A zero-sized read would look like the end of both files and pass them as the same. An empty
    // file still gets a size of 1, so 0 means under three bytes free or a piece of 0.
    if (size == 0) return kCompareDifferent;
    std::unique_ptr<char[]> bufferA(new (std::nothrow) char[size]);
    std::unique_ptr<char[]> bufferB(new (std::nothrow) char[size]);
    if (!bufferA || !bufferB) return kCompareDifferent;
    uint64_t done = 0;
    for (;;) {
        uint32_t readA = 0, readB = 0;
        if (fileA.read(std::span(bufferA.get(), size), readA) != 0 ||
            fileB.read(std::span(bufferB.get(), size), readB) != 0 || readA != readB)
            return kCompareError;
        if (readA == 0) return kCompareSame;
        // Only the bytes just read count; after a short last piece the rest of each buffer is left
        // from the round before.
        if (std::memcmp(bufferA.get(), bufferB.get(), readA) != 0) return kCompareDifferent;
        done += readA;
        if (hooks.progress) hooks.progress(done, uint64_t(lengthA));
        if (hooks.quit && hooks.quit()) return kCompareQuit;
    }
}

void markByProperties(FileList& list, const std::vector<FileRecord>& previous) {
    for (int i = 0; i < list.count(); ++i) {
        const FileRecord& r = list.at(i);
        // Entries that are not plain files keep the tag they have.
        if (!r.isPlain()) continue;
        const auto same = std::find_if(previous.begin(), previous.end(), [&r](const FileRecord& p) {
            return std::memcmp(p.name, r.name, sizeof r.name) == 0;
        });
        list.setTag(i, same == previous.end() ? uint8_t(kRetagged)
                                              : sameProperties(r, *same) ? uint8_t(kUntagged) : uint8_t(kTagged));
    }
    list.redrawAll = true;
}

int openForReading(CompareView& v, kvp::DosHandle& file, const std::string& path, bool report) {
    FileAccess access{v.machine, v.dialogs, v.critical};
    // The name alone: a whole path may not fit the box.
    const int r = openWithRetry(access, file, path, report, path.substr(path.rfind('\\') + 1));
    return r == kKeyEsc ? kCompareQuit : r;
}

int compareWithProgress(CompareView& v, const std::string& a, const std::string& b) {
    const uint32_t start = v.machine.ticks();
    bool shown = false;
    int percent = -1;
    CompareHooks hooks;
    hooks.open = [&v](const std::string& path, bool report, kvp::DosHandle& file) {
        return openForReading(v, file, path, report);
    };
    hooks.quit = [&] {
        if (v.dialogs.resumeCheck() != 0) return true;
        // The question box took the place of the progress box.
        if (shown && !v.screen.popupUp()) shown = false;
        return false;
    };
    hooks.progress = [&](uint64_t done, uint64_t total) {
        if (!shown) {
            if (ticksSince(v.machine, start) < v.progressAfterTicks) return;
            // If the box cannot be opened, shown stays false and the next piece tries again.
            if (v.screen.openPopup("Comparing Files", kCompareBox[0], kCompareBox[1], kCompareBox[2], kCompareBox[3]) != 0) return;
            v.screen.writeText(kCompareTextX, kCompareTextY, "Just a sec...", v.screen.totalsTextColor());
            shown = true;
            // No real percentage equals -1, so a newly opened box gets its figure at once, even if
            // the value has not moved.
            percent = -1;
        }
        const int now = total ? int(done * 100 / total) : 100;
        // Small pieces of a large file often give the same whole percentage; the screen is written
        // only when it changes.
        if (now == percent) return;
        percent = now;
        v.screen.writeField(kCompareTextX, kCompareTextY + 1, std::to_string(now) + "% compared", 15,
                            v.screen.totalsTextColor());
        v.machine.flush();
    };
    const int r = compareFiles(v.machine, a, b, hooks, v.piece);
    // A question box may have replaced the progress box after the last piece, so both conditions
    // are needed before closing.
    if (shown && v.screen.popupUp()) v.screen.closePopup();
    return r;
}

CommandResult diffWithPrevious(CompareView& v) {
    FileList& f = v.files;
    if (f.multi || f.count() == 0) return CommandResult::done();
    const PreviousDirectory previous = v.previous ? v.previous() : PreviousDirectory{};
    // The records are dereferenced below, so a held directory without them also ends the command
    // here.
    if (!previous.held || !previous.records) return CommandResult::done();
    const int answer = v.dialogs.question("", std::string("FS") + kEscChar, kDiffQuestion);
    if (answer == 'F') {
        markByProperties(f, *previous.records);
        return CommandResult::redraw();
    }
    if (answer == 'S') return compareBytes(v, previous.path);
    return CommandResult::cancelled();
}

}  // namespace kv
