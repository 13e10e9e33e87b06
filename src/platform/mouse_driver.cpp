/*
 * Keeps a pointer position clamped to a range and counts button changes. Each report is compared
 * with the buttons held before it. The counts build up until takePresses collects them.
 */
#include "platform/mouse_driver.h"

#include <algorithm>

namespace kvp {

void MouseDriver::reset(bool present, int columns, int rows) {
    info_.present = present;
    info_.buttons = 0;
    for (auto& b : presses_) b[0] = b[1] = MousePress{};
    setRange(1, 1, std::max(1, columns), std::max(1, rows));
}

void MouseDriver::report(int column, int row, int buttons) {
    int before = info_.buttons;
    // Moves first, so the presses below record the clamped position.
    setPosition(column, row);
    info_.buttons = buttons;
    for (int b = 0; b < 3; ++b) {
        bool was = before & (1 << b), is = buttons & (1 << b);
        // Going from buttons 1 to 3 counts one press, for b = 1 only.
        if (is && !was) presses_[b][0] = {presses_[b][0].count + 1, info_.column, info_.row};
        if (was && !is) presses_[b][1] = {presses_[b][1].count + 1, info_.column, info_.row};
    }
}

void MouseDriver::setPosition(int column, int row) {
    info_.column = std::clamp(column, c1_, c2_);
    info_.row = std::clamp(row, r1_, r2_);
}

void MouseDriver::setRange(int c1, int r1, int c2, int r2) {
    c1_ = std::min(c1, c2);
    c2_ = std::max(c1, c2);
    r1_ = std::min(r1, r2);
    r2_ = std::max(r1, r2);
    // Pulls the pointer inside at once: column 70 becomes 40 under a range of 1 to 40.
    setPosition(info_.column, info_.row);
}

void MouseDriver::fitRows(int rows) {
    r2_ = std::min(r2_, rows);
    if (r2_ < r1_) r2_ = rows;
}

MousePress MouseDriver::takePresses(int button, bool release) {
    if (button < 0 || button > 2) return {};
    MousePress& p = presses_[button][release ? 1 : 0];
    MousePress taken = p;
    // The position stays, so a call without new presses still returns the last place.
    p.count = 0;
    return taken;
}

}  // namespace kvp
