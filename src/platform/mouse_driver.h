// The mouse driver's state (INT 33h), as both machines keep it: the
// position inside the range the program set, the buttons held, and the
// presses and releases of each button since the program last asked.
#pragma once

#include <limits>

#include "platform/machine.h"

namespace kvp {

class MouseDriver {
public:
    // Back to no buttons, no presses and the whole screen as the range.
    void reset(bool present, int columns, int rows);
    // A report from the mouse: the position (kept inside the range) and the
    // buttons now held (1 left, 2 right, 4 middle).
    void report(int column, int row, int buttons);
    void setPosition(int column, int row);
    // The rectangle the pointer stays in; the corners may come in any order.
    void setRange(int c1, int r1, int c2, int r2);
    // The screen now has that many rows: a range reaching below them ends
    // at the last row.
    void fitRows(int rows);
    const MouseInfo& state() const { return info_; }
    // The presses (or releases) of button 0 left, 1 right, 2 middle since
    // the last call, and where the last one was; the count starts again.
    MousePress takePresses(int button, bool release);

private:
    MouseInfo info_;
    MousePress presses_[3][2];
    int c1_ = 1, r1_ = 1;
    int c2_ = std::numeric_limits<int>::max(), r2_ = std::numeric_limits<int>::max();
};

}  // namespace kvp
