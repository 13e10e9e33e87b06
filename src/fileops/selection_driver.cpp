#include "fileops/selection_driver.h"

#include <algorithm>

namespace kv {

namespace {

// A record the window scrolls to lands this many lines below the top.
constexpr int kFollowOffset = 4;
// Added to the highlight colour while an entry is being worked on.
constexpr uint8_t kBlink = 0x80;

// Makes index the highlighted record; the window follows it (it scrolls
// when the record is off the screen).
void follow(SelectionScope& s, int index) {
    FileList& list = s.files;
    const int old = list.highlight;
    list.highlight = index;
    const int shown = std::max(1, s.window.layout.filesPerScreen);
    if (index >= list.top && index < list.top + shown) {
        if (old != index && old >= 0 && old < list.count()) s.window.drawLine(old, index);
        return;
    }
    list.top = std::max(0, std::min(index - kFollowOffset, list.count() - shown));
    s.window.paintFileArea();
}

// The highlighted line drawn blinking while its entry is worked on.
void drawWorking(SelectionScope& s, int index) {
    if (s.window.drawLine(index, index) < 0) return;
    int x = 0, y = 0;
    s.window.position(index, x, y);
    Screen& scr = s.screen;
    const int width = s.window.layout.columnWidth;
    for (int i = 0; i < width; ++i) scr.putAttr(x + i, y, uint8_t(scr.attrAt(x + i, y) | kBlink));
}

// Runs the operation on the highlighted record until it gives a result
// that does not ask for another try.
int runOne(SelectionScope& s, const SelectionRun& run) {
    FileList& list = s.files;
    for (;;) {
        const int index = list.highlight;
        drawWorking(s, index);
        int r = run.before ? run.before(index) : kOpDone;
        if (r == kOpDone) {
            s.critical.clear();
            r = run.operation();
            if (r != kOpStop && s.critical.pending()) {
                const int answer = s.dialogs.dosErrorBox(true);
                r = answer == 'R' ? kOpAgain : answer == 'S' ? kOpSkipped : kOpStop;
            }
        }
        if (r == kOpDone) {
            if (run.after == AfterDone::Remove) {
                if (run.removed) run.removed(index);
                list.removeRecord(index);
                if (list.highlight >= list.count()) list.highlight = std::max(0, list.count() - 1);
                s.window.paintFileArea();
            } else if (run.after == AfterDone::Retag) {
                list.setTag(index, kRetagged);
            }
            s.window.drawTotals();
        }
        if (index < list.count()) s.window.drawLine(index, list.highlight);
        if (r <= 0 || r == kOpStop) return r;
        if (run.again) run.again(r);
    }
}

}  // namespace

int applyToSelection(SelectionScope& s, const SelectionRun& run) {
    FileList& list = s.files;
    const bool single = run.singleItem || list.taggedCount() == 0;
    if (list.count() == 0) return kOpDone;
    if (run.needs == Needs::PlainFile && list.fileCount() == 0) return kOpDone;
    if (s.critical.pending()) return kOpSkipped;
    list.highlight = std::clamp(list.highlight, 0, list.count() - 1);
    // Set while the operation runs, however it is left.
    struct Running {
        FileList& list;
        bool was;
        explicit Running(FileList& l) : list(l), was(l.fileOperation) { list.fileOperation = true; }
        ~Running() { list.fileOperation = was; }
    } running(list);
    int result = kOpDone;
    if (single) {
        result = runOne(s, run);
    } else {
        bool skipped = false;
        for (int i = 0; i < list.count() && list.taggedCount() > 0; ++i) {
            if (!list.at(i).tagged()) continue;
            follow(s, i);
            if (list.taggedCount() > 1) {
                const int check = s.dialogs.continueCheck();
                if (check == kOpStop) {
                    result = kOpStop;
                    break;
                }
                if (check == kOpSkipped) {
                    skipped = true;
                    continue;
                }
            }
            const int before = list.count();
            const int r = runOne(s, run);
            // A removed record's place is taken by the one after it.
            if (list.count() < before) --i;
            if (r == kOpStop) {
                result = kOpStop;
                break;
            }
            if (r != kOpDone) skipped = true;
        }
        if (result != kOpStop && skipped) result = kOpSkipped;
    }
    if (list.count() > 0 && list.highlight >= list.count()) list.highlight = list.count() - 1;
    if (list.count() > 0) s.window.drawLine(list.highlight, list.highlight);
    return result;
}

}  // namespace kv
