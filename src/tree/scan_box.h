// The scan progress box drawn on the text screen, and the wiring of the
// tree and the logger to the dialogs.
#pragma once

#include <string>

#include "tree/disk_logger.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace kv {

class ScreenScanView : public ScanView {
public:
    explicit ScreenScanView(Screen& screen) : screen_(screen) {}

    // The box comes up only once the scan has run this long, so that a scan
    // over before a box could be read shows none, and no box grows and
    // shrinks for nothing (0: at once).
    int delayMs = 0;

    void open(const std::string& title) override;
    void showStatus(const std::string& text) override;
    void showHint(const std::string& text) override;
    void showPath(const std::string& path) override;
    void close() override;

    // The box's rectangle (valid while it is open).
    int left() const { return x1_; }
    int top() const { return y1_; }
    int right() const { return x2_; }
    int bottom() const { return y2_; }

private:
    // True when the box is up; a message box shown meanwhile closed it, so
    // it is drawn again with what it showed.
    bool ensureUp();
    void drawAll();
    void centred(int row, const std::string& text);
    void drawPath();

    Screen& screen_;
    bool open_ = false;
    bool pending_ = false;         // opened, but not drawn yet
    uint32_t openedAt_ = 0;        // ticks
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    std::string title_, status_, hint_, path_;
};

// Routes the tree's message boxes, the logger's questions and its
// interruption check through the dialogs.
void connectDialogs(Dialogs& dialogs, DirTree& tree, DiskLogger& logger);

}  // namespace kv
