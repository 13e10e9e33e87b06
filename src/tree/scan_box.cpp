/*
 * Keeps a small progress box on the screen while a scan runs. Opening it fixes the rectangle and
 * either draws it or, with a delay set, notes the clock. Each later text is stored and then passes
 * through ensureUp, which decides whether the box is due, still up, or has to be drawn again. The
 * closing function connects the tree's and the logger's callbacks to the dialogs.
 */
#include "tree/scan_box.h"

#include <algorithm>

namespace kv {

void ScreenScanView::open(const std::string& title) {
    int cols = std::max(screen_.columns(), 72);
    int rows = std::max(screen_.rows(), 25);
    // Coordinates count from 1: on an 80 by 25 screen the box covers columns 6 to 75 and rows 10
    // to 16.
    x1_ = (cols - 70) / 2 + 1;
    x2_ = x1_ + 69;
    y1_ = (rows - 7) / 2 + 1;
    y2_ = y1_ + 6;
    title_ = title;
    status_.clear();
    hint_.clear();
    path_.clear();
    open_ = false;
    pending_ = delayMs > 0;
    if (pending_) openedAt_ = screen_.machine().ticks();
    else open_ = screen_.openPopup(title_, x1_, y1_, x2_, y2_) == 0;
}

bool ScreenScanView::ensureUp() {
    if (pending_) {
        // Ticks count from midnight, 18.2 a second.
        constexpr uint32_t kTicksPerDay = 1573040;
        const uint32_t now = screen_.machine().ticks();
        // Adding a day before the remainder carries the count over midnight: opened at 1573030 and
        // read at 5 gives 15 ticks, where a plain difference would wrap to a huge number.
        const uint32_t elapsed = (now + kTicksPerDay - openedAt_) % kTicksPerDay;
        if (uint64_t(elapsed) * 10000 / 182 < uint64_t(delayMs)) return false;
        pending_ = false;
        open_ = true;
        if (screen_.openPopup(title_, x1_, y1_, x2_, y2_) != 0) open_ = false;
        else if (!status_.empty() || !hint_.empty() || !path_.empty()) drawAll();
        return open_;
    }
    if (!open_) return false;
    const PopupRect& p = screen_.popup();
    // Another popup in the meantime leaves a different rectangle here, which is how the loss of
    // this box is noticed.
    if (p.x1 == x1_ && p.y1 == y1_ && p.x2 == x2_ && p.y2 == y2_) return true;
    if (screen_.openPopup(title_, x1_, y1_, x2_, y2_) != 0) {
        open_ = false;
        return false;
    }
    drawAll();
    return true;
}

void ScreenScanView::drawAll() {
    if (!status_.empty()) centred(y1_ + 2, status_);
    if (!hint_.empty()) centred(y2_ - 1, hint_);
    if (!path_.empty()) drawPath();
}

void ScreenScanView::centred(int row, const std::string& text) {
    int inner = x2_ - x1_ - 1;
    std::string t = text.substr(0, size_t(std::max(0, inner)));
    screen_.writeField(x1_ + 1, row, "", inner, screen_.totalsTextColor());
    screen_.writeText(x1_ + 1 + (inner - int(t.size())) / 2, row, t, screen_.totalsTextColor());
}

void ScreenScanView::drawPath() {
    int inner = x2_ - x1_ - 1;
    int row = y1_ + 4;
    screen_.writeField(x1_ + 1, row, "", inner, screen_.totalsTextColor());
    // Centres the path but starts no nearer than two columns from the left edge; a full
    // 67-character path then ends just before the right frame.
    int x = x1_ + std::max(2, 34 - int(path_.size()) / 2);
    screen_.writeField(x, row, path_, std::min(int(path_.size()), x2_ - x), screen_.totalsTextColor());
}

// Each text is kept first, so that a box that comes up late shows it.
void ScreenScanView::showStatus(const std::string& text) {
    status_ = text;
    if (!ensureUp()) return;
    centred(y1_ + 2, status_);
    screen_.machine().flush();
}

void ScreenScanView::showHint(const std::string& text) {
    hint_ = text;
    if (!ensureUp()) return;
    centred(y2_ - 1, hint_);
}

void ScreenScanView::showPath(const std::string& path) {
    path_ = path.substr(0, 67);
    if (!ensureUp()) return;
    drawPath();
    screen_.machine().flush();
}

void ScreenScanView::close() {
    pending_ = false;
    if (open_ && screen_.popupUp()) {
        // Closes the popup only if it still has this box's rectangle, so another one is left
        // alone.
        const PopupRect& p = screen_.popup();
        if (p.x1 == x1_ && p.y1 == y1_ && p.x2 == x2_ && p.y2 == y2_) screen_.closePopup();
    }
    open_ = false;
}

void connectDialogs(Dialogs& dialogs, DirTree& tree, DiskLogger& logger) {
    tree.messageBox = [&dialogs](const std::string& title, const std::string& text) {
        dialogs.messageBox(title, text);
    };
    // The two sides order their arguments differently: question takes the keys before the text.
    // The lambdas hold dialogs by reference, so it must outlive the tree and the logger.
    logger.hooks.ask = [&dialogs](const std::string& title, const std::string& text, const std::string& keys) {
        return dialogs.question(title, keys, text);
    };
    logger.hooks.resumeCheck = [&dialogs] { return dialogs.resumeCheck(); };
}

}  // namespace kv
