// The viewer's speed and memory against file size: End, Home, PgDn and a
// jump to the middle on a 4 GiB sparse file against the same keys on a
// 64 KB file (the goal: the same time, under 50 ms, and the same buffer);
// a search of a 1 GB file for an absent string against grep -c on it (goal
// 1.2x or less); and the cells and terminal bytes one PgDn sends.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_frame.h"
#include "bench_util.h"
#include "platform/term_screen.h"
#include "platform/test_machine.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "ui/dialogs.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "viewer/viewer.h"

#include "../tests/support/drives.h"

namespace {

// One viewer on a test machine whose drive C: is a host directory.
struct Rig {
    kvp::TestMachine m{80, 25};
    kv::Settings s;
    kv::CriticalState crit;
    kv::Screen screen{m, s};
    kv::Keyboard kb{m, s, screen};
    kv::Dialogs dlg{screen, kb, s, crit};
    kv::Viewer viewer{m, s, screen, kb, dlg, crit};

    explicit Rig(const std::string& dir) {
        s.setDefaults();
        s.applyColorFallbacks();
        s[kv::kTabStop] = 8;
        kvtest::mountHost(m, dir);
        crit.install(m);
        screen.initVideo();
    }
    // Views the file with the keys; the viewing ends when the script does.
    void view(const std::string& path, const std::vector<uint16_t>& keys, const std::string& text = "") {
        for (uint16_t k : keys) m.pushKey(k);
        if (!text.empty()) {
            m.pushText(text);
            m.pushKey(kv::kKeyEnter);
        }
        kv::ViewRequest r;
        r.path = path;
        try {
            (void)viewer.view(r);
        } catch (const kvp::ScriptEnded&) {
        }
    }
    // Milliseconds the keys take beyond opening and showing the file.
    double keysMs(const std::string& path, const std::vector<uint16_t>& keys, const std::string& text = "") {
        const double open = kvbench::medianMs(5, [&] { view(path, {}); });
        const double all = kvbench::medianMs(5, [&] { view(path, keys, text); });
        return std::max(0.0, all - open);
    }
};

}  // namespace

int main() {
    kvbench::TempDir dir("viewer");
    // A 64 KB text file, and a 4 GiB sparse one that begins and ends with
    // the same 64 KB of text: the keys meet the same bytes in both.
    std::string text;
    for (int i = 0; text.size() < 65536 - 10; ++i) text += "line " + std::to_string(i) + " of the text\n";
    text += "last line\n";
    std::ofstream(dir / "small.txt", std::ios::binary) << text;
    const uint64_t bigSize = (uint64_t(1) << 32) + 777;
    {
        std::ofstream(dir / "big.dat", std::ios::binary) << text;
        kvbench::fs::resize_file(dir / "big.dat", bigSize);
        std::fstream f(dir / "big.dat", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(bigSize - text.size()));
        f << text;
    }
    Rig rig(dir.str());
    using namespace kv;
    const std::string small = "C:\\SMALL.TXT", big = "C:\\BIG.DAT";
    struct Move {
        const char* name;
        std::vector<uint16_t> keys;
        std::string smallText, bigText;   // typed into the jump prompt, as many digits in both
    };
    const Move moves[] = {
        {"End", {kKeyEnd}, "", ""},
        {"End, Home", {kKeyEnd, kKeyHome}, "", ""},
        {"PgDn x3", {kKeyPgDn, kKeyPgDn, kKeyPgDn}, "", ""},
        {"jump to the middle", {'J'}, "0000032768", std::to_string(bigSize / 2)},
        {"jump near the end", {'J'}, "0000060000", std::to_string(bigSize - 5000)},
    };
    kvbench::printRule();
    std::printf("%-22s %12s %12s %8s\n", "keys", "64 KB (ms)", "4 GiB (ms)", "ratio");
    double worst = 0, worstBig = 0;
    std::string summary;
    for (const Move& mv : moves) {
        const double a = rig.keysMs(small, mv.keys, mv.smallText);
        const double b = rig.keysMs(big, mv.keys, mv.bigText);
        const double ratio = b / std::max(a, 0.001);
        std::printf("%-22s %12.3f %12.3f %8.2f\n", mv.name, a, b, ratio);
        worst = std::max(worst, ratio);
        worstBig = std::max(worstBig, b);
    }
    rig.view(small, {});
    const size_t smallBuffer = rig.viewer.bufferSize();
    rig.view(big, {kKeyEnd});
    const size_t bigBuffer = rig.viewer.bufferSize();
    const bool endShown = rig.m.screenText().find("last line") != std::string::npos;
    std::printf("view buffer: %zu bytes for 64 KB, %zu bytes for 4 GiB; End shows the last line: %s\n", smallBuffer,
                bigBuffer, endShown ? "yes" : "NO");
    if (!endShown || worstBig > 50 || smallBuffer != bigBuffer) std::printf("WARNING: a movement goal is missed\n");

    // One PgDn: the cells that change and the bytes the terminal is sent.
    rig.view(small, {});
    std::vector<uint16_t> before(rig.m.videoBuffer(), rig.m.videoBuffer() + 80 * 25);
    rig.view(small, {kKeyPgDn});
    kvp::StringOutput out;
    kvp::TermScreen term(out, true);
    term.setTerminalSize(80, 25);
    kvp::ScreenFrame first = kvbench::frameOf(rig.m);
    first.cells = before.data();
    term.render(first);
    out.data.clear();
    term.render(kvbench::frameOf(rig.m));
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != rig.m.videoBuffer()[i];
    std::printf("one PgDn: %d cells change (a screen holds %d), %zu bytes sent\n", changed, 80 * 25, out.data.size());

    // Searching 1 GB for a string that is not there, against grep -c.
    const uint64_t searchSize = uint64_t(1) << 30;
    {
        std::ofstream f(dir / "search.txt", std::ios::binary);
        std::string chunk;
        for (int i = 0; chunk.size() < (1u << 20); ++i) chunk += "the quick brown fox " + std::to_string(i) + " jumps\n";
        chunk.resize(1u << 20);
        for (uint64_t w = 0; w < searchSize; w += chunk.size()) f.write(chunk.data(), std::streamsize(chunk.size()));
    }
    const std::string absent = "absent needle";
    rig.s[kv::kViewerCase] = 0;
    std::vector<double> ours, greps;
    // grep -c finds nothing and exits 1: it runs through sh, which ends with 0.
    const std::string grep = "grep -c '" + absent + "' '" + (dir / "search.txt") + "'; true";
    (void)kvbench::timeCommandMs({"sh", "-c", grep});   // the file into the page cache
    for (int rep = 0; rep < 3; ++rep) {
        ours.push_back(kvbench::timeMs([&] { rig.view("C:\\SEARCH.TXT", {'F'}, absent); }));
        greps.push_back(kvbench::timeCommandMs({"sh", "-c", grep}));
    }
    const double o = kvbench::median(ours), g = kvbench::median(greps);
    std::printf("search of 1 GB for an absent string: %.0f ms, grep -c %.0f ms: %.2fx\n", o, g, o / std::max(g, 0.001));
    if (o > 1.2 * g) std::printf("WARNING: the search is slower than 1.2x grep -c\n");
    kvbench::printRule();
    std::printf("SUMMARY viewer: 4 GiB against 64 KB at worst %.2fx (at most %.2f ms), buffer %zu = %zu bytes; "
                "one PgDn %d cells; search of 1 GB %.2fx grep -c\n",
                worst, worstBig, bigBuffer, smallBuffer, changed, o / std::max(g, 0.001));
    return 0;
}
