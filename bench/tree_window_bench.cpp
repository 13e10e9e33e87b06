// What the terminal receives when the highlight moves in the tree window of
// a 16,000-directory tree: the window is painted and rendered in full (the
// peer), then each key's render is measured in bytes against it, with the
// rows of the video buffer the key changed and the rows the render wrote
// on. A move inside the window changes only the two records' rows and the
// path line, and only those are sent; a move one row off the window
// scrolls the tree rows. Last, the window's own work per key.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_frame.h"
#include "bench_util.h"
#include "platform/term_screen.h"
#include "platform/test_machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "tree/disk_logger.h"
#include "tree/tree_window.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "platform/keys.h"
#include "ui/screen.h"

namespace {

constexpr int kTopLevel = 4000;   // each with a chain of three below: 16,000 directories

struct Rig {
    kvp::TestMachine m{80, 25};
    kv::Settings s;
    kv::CriticalState crit;
    kv::Screen screen{m, s};
    kv::Keyboard keyboard{m, s, screen};
    kv::Dialogs dialogs{screen, keyboard, s, crit};
    kv::DirTree tree{4 * kTopLevel + 1};
    kv::DiskLogger logger{m, s, crit, tree};
    kv::TreeWindow window{m, screen, keyboard, dialogs, s, crit, tree, logger};

    Rig() {
        s.setDefaults();
        s.applyColorFallbacks();
        screen.initVideo();
        tree.reset('C');
        // Built from the end of the table, so that every insert is an append.
        for (int i = 0; i < kTopLevel; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "X%05d", i);
            int at = tree.insertChild(0, kv::recordNameFromDotted(name), 0);
            for (const char* sub : {"SRC", "LIB", "OLD"}) at = tree.insertChild(at, kv::recordNameFromDotted(sub), 0);
        }
    }
    kvp::ScreenFrame frame() { return kvbench::frameOf(m); }
};

}  // namespace

// One render of what changed since the last one.
struct Shot {
    size_t bytes = 0;
    std::vector<int> changed, sent;   // rows of the video buffer that changed; rows the render wrote on
};

int main() {
    Rig rig;
    kvp::StringOutput out;
    kvp::TermScreen term(out, true);
    term.setTerminalSize(80, 25);
    const int columns = rig.m.columns();
    auto buffer = [&] {
        const uint16_t* b = rig.m.videoBuffer();
        return std::vector<uint16_t>(b, b + size_t(columns) * size_t(rig.m.rows()));
    };
    std::vector<Shot> shots;
    std::vector<uint16_t> last(size_t(columns) * size_t(rig.m.rows()), 0xFFFF);
    // F1 stands between the measured keys: each one renders what changed.
    rig.window.hooks.help = [&] {
        Shot shot;
        const std::vector<uint16_t> now = buffer();
        shot.changed = kvbench::rowsChanged(last, now, columns);
        last = now;
        term.render(rig.frame());
        shot.bytes = out.data.size();
        shot.sent = kvbench::rowsWritten(out.data);
        out.data.clear();
        shots.push_back(shot);
    };
    struct Step {
        const char* what;
        std::vector<uint16_t> keys;
        bool inWindow;   // the highlight stays inside the window: only its lines change
    };
    const std::vector<Step> steps = {
        {"Down (next row)", {kv::kKeyDown}, true},
        {"Up (previous row)", {kv::kKeyUp}, true},
        {"Right (into the chain)", {kv::kKeyRight}, true},
        {"+ (next in the table)", {'+'}, true},
        {"Left (to the parent)", {kv::kKeyLeft}, true},
        {"Down off the window (scrolls)", {kv::kKeyPgDn, kv::kKeyF1, kv::kKeyDown}, false},
    };
    rig.m.pushKey(kv::kKeyF1);   // the full paint
    for (const Step& st : steps) {
        for (uint16_t k : st.keys) rig.m.pushKey(k);
        rig.m.pushKey(kv::kKeyF1);
    }
    std::string path = "C:\\X02000";
    try {
        rig.window.run(path);
    } catch (const kvp::ScriptEnded&) {
    }
    std::printf("Tree window of %d directories: terminal bytes per key (peer: a full paint of the same screen)\n",
                rig.tree.count());
    kvbench::printRule();
    if (shots.size() != steps.size() + 2) {
        std::printf("WARNING: %zu renders for %zu steps\n", shots.size(), steps.size());
        return 2;
    }
    bool ok = true;
    const size_t full = shots[0].bytes;
    std::printf("%-32s %8zu bytes\n", "full paint", full);
    std::printf("%-32s %8s %9s  %-12s %s\n", "key", "bytes", "ratio", "changed", "sent");
    size_t move = 0, scroll = 0;
    std::string moveRows;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Shot& sh = shots[i == steps.size() - 1 ? i + 2 : i + 1];
        std::printf("%-32s %8zu %8.1f%%  %-12s %s\n", steps[i].what, sh.bytes, 100.0 * double(sh.bytes) / double(full),
                    kvbench::joinRows(sh.changed).c_str(), kvbench::joinRows(sh.sent).c_str());
        if (i == 0) {
            move = sh.bytes;
            moveRows = kvbench::joinRows(sh.sent);
        }
        if (!steps[i].inWindow) scroll = sh.bytes;
        if (sh.sent != sh.changed) {
            std::printf("  WARNING: text went to rows other than the changed ones\n");
            ok = false;
        }
        // Inside the window: the old and the new highlighted row and the
        // path line, nothing more.
        if (steps[i].inWindow && (sh.changed.size() > 3 || sh.bytes * 4 > full)) {
            std::printf("  WARNING: a move inside the window changed %zu rows and sent %zu bytes (full %zu)\n",
                        sh.changed.size(), sh.bytes, full);
            ok = false;
        }
    }

    // The time the window takes for a key, Down and Up in turn (the
    // terminal render of a move is measured by bench_render).
    constexpr int kReps = 20000;
    for (int i = 0; i < kReps; ++i) rig.m.pushKey(i % 2 ? kv::kKeyUp : kv::kKeyDown);
    path = "C:\\X02000";
    const double t0 = kvbench::nowMs();
    try {
        rig.window.run(path);
    } catch (const kvp::ScriptEnded&) {
    }
    const double perKeyUs = (kvbench::nowMs() - t0) * 1000.0 / kReps;
    kvbench::printRule();
    std::printf("bytes: the render after the key; ratio: against the full paint; changed: rows of the video\n"
                "buffer the key changed; sent: rows the render wrote text on. The window's work per key: %.2f us\n",
                perKeyUs);
    std::printf("SUMMARY tree window: %d directories, Down sends %zu bytes on rows %s = %.1f%% of a full paint "
                "(%zu bytes); a scroll by one row %zu bytes; %.2f us per key\n",
                rig.tree.count(), move, moveRows.c_str(), 100.0 * double(move) / double(full), full, scroll, perKeyUs);
    return ok ? 0 : 2;
}
