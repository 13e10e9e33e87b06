// What the terminal receives when the highlight moves in the tree window of
// a 16,000-directory tree: the window is painted and rendered in full, then
// each key's render is measured in bytes against that full repaint. A move
// inside the window repaints only the two records and the path line; a move
// one row off the window scrolls and repaints the tree rows.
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

int main() {
    Rig rig;
    kvp::StringOutput out;
    kvp::TermScreen term(out, true);
    term.setTerminalSize(80, 25);
    std::vector<size_t> bytes;
    // F1 stands between the measured keys: each one renders what changed.
    rig.window.hooks.help = [&] {
        term.render(rig.frame());
        bytes.push_back(out.data.size());
        out.data.clear();
    };
    struct Step {
        const char* what;
        std::vector<uint16_t> keys;
    };
    const std::vector<Step> steps = {
        {"Down (next row)", {kv::kKeyDown}},
        {"Up (previous row)", {kv::kKeyUp}},
        {"Right (into the chain)", {kv::kKeyRight}},
        {"+ (next in the table)", {'+'}},
        {"Left (to the parent)", {kv::kKeyLeft}},
        {"Down off the window (scrolls)", {kv::kKeyPgDn, kv::kKeyF1, kv::kKeyDown}},
    };
    rig.m.pushKey(kv::kKeyF1);   // the full paint
    for (const Step& st : steps) {
        for (uint16_t k : st.keys) rig.m.pushKey(k);
        rig.m.pushKey(kv::kKeyF1);
    }
    std::string path = "C:\\X02000";
    const double t0 = kvbench::nowMs();
    try {
        rig.window.run(path);
    } catch (const kvp::ScriptEnded&) {
    }
    const double ms = kvbench::nowMs() - t0;
    std::printf("Tree window of %d directories: terminal bytes per key\n", rig.tree.count());
    kvbench::printRule();
    bool ok = bytes.size() == steps.size() + 2;
    if (!ok) {
        std::printf("WARNING: %zu renders for %zu steps\n", bytes.size(), steps.size());
        return 2;
    }
    const size_t full = bytes[0];
    std::printf("%-32s %8zu bytes\n", "full paint", full);
    size_t move = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const size_t b = bytes[i == steps.size() - 1 ? i + 2 : i + 1];
        std::printf("%-32s %8zu bytes  %5.1f%% of the full paint\n", steps[i].what, b, 100.0 * double(b) / double(full));
        if (i == 0) move = b;
        if (i + 1 < steps.size() && b * 4 > full) {
            std::printf("  WARNING: a move inside the window sent %zu bytes, not far below the full %zu\n", b, full);
            ok = false;
        }
    }
    kvbench::printRule();
    std::printf("SUMMARY tree window: %d directories, Down sends %zu bytes = %.1f%% of a full paint (%zu bytes); "
                "run with the keys %.1f ms\n",
                rig.tree.count(), move, 100.0 * double(move) / double(full), full, ms);
    return ok ? 0 : 2;
}
