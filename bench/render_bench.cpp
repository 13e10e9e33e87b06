// What the terminal receives when the highlight moves by one line: the file
// window is painted and rendered in full, the highlight moves down one line
// (the old and the new line are redrawn, as the main loop does), and the
// second render is measured in bytes and in changed cells, against the full
// repaint.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_frame.h"
#include "bench_util.h"
#include "filelist/filelist.h"
#include "filelist/filewindow.h"
#include "settings/settings.h"
#include "platform/term_screen.h"
#include "platform/test_machine.h"
#include "ui/screen.h"

namespace {

// Checks that a terminal renderer sends little when little changes. Window paints a made-up file
// list into the video buffer of a test machine, frame() turns that state into a frame, and one
// TermScreen per case writes the frames into a string whose length is the measurement. measure
// renders the full window, then the same frame again, then the frame after a highlight move,
// emptying the string in between. main runs this for several screen heights and modes and sets a
// failing exit status if the rows or byte counts are not as expected.
struct Window {
    kvp::TestMachine m;
    kv::Settings s;
    // The initialisers use members declared above them, and C++ initialises in order of
    // declaration, so m, s, list and path must stay ahead of the members built from them.
    kv::Screen screen{m, s};
    kv::FileList list{5000};
    std::string path = "C:\\WORK\\PROJECTS";
    kv::FileWindow win{screen, s, list, path};

    Window(int rows, int mode) : m(80, rows) {
        s.setDefaults();
        s.applyColorFallbacks();
        // Set after the defaults and before initVideo, so that the mode under test is in place
        // when the screen starts.
        s[kv::kDisplayMode] = int16_t(mode);
        screen.initVideo();
        kvbench::NameMaker names(42);
        for (int i = 0; i < 300; ++i) {
            kv::FileRecord r;
            std::string n = names.next();
            std::string dotted;
            // An 8.3 form of the generated name: up to 8 + 3 characters.
            size_t dot = n.rfind('.');
            // "holiday-photo.jpeg" becomes "HOLIDAY_.JPE": eight characters before the last dot,
            // three after it. Without a dot, the first eight characters of the name are the base.
            std::string base = n.substr(0, std::min<size_t>(dot == std::string::npos ? n.size() : dot, 8));
            for (char& c : base) c = (c == ' ' || c == '-' || c == '.') ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
            dotted = base;
            if (dot != std::string::npos) {
                std::string ext = n.substr(dot + 1, 3);
                for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
                dotted += "." + ext;
            }
            kv::toName11(dotted, r.name);
            r.order = uint16_t(i);
            r.attr = i % 17 == 0 ? 0x10 : 0x20;
            r.size = r.isDir() ? 0 : uint32_t(i * 7919 % 1000000);
            // Packed as in a FAT directory entry: years since 1980 from bit 9, month from bit 5,
            // then the day. For i = 0 this is 2024-01-01, or 22561. Days stop at 28, so the date
            // exists in every month.
            r.date = uint16_t((2024 - 1980) << 9 | (1 + i % 12) << 5 | (1 + i % 28));
            // Hours from bit 11, minutes from bit 5, then seconds in steps of two, so the largest
            // value, 29, means 58 seconds.
            r.time = uint16_t((i % 24) << 11 | (i % 60) << 5 | (i % 30));
            list.rec.push_back(r);
        }
        list.recount();
        list.highlight = 3;
    }

    kvp::ScreenFrame frame() { return kvbench::frameOf(m); }
};

struct Result {
    size_t fullBytes = 0, moveBytes = 0, idleBytes = 0;
    int changedCells = 0;
    std::vector<int> changedRows, sentRows;
    double renderUs = 0;
};

// The order of the steps matters: the same TermScreen serves throughout, so what a render sends
// depends on the frames before it.
Result measure(int rows, int mode, bool truecolor) {
    Result r;
    Window w(rows, mode);
    kvp::StringOutput out;
    kvp::TermScreen term(out, truecolor);
    term.setTerminalSize(80, rows);

    w.win.redrawWindow(false);
    if (std::getenv("KVB_SHOW")) std::printf("%s\n", w.m.screenText().c_str());
    term.render(w.frame());
    r.fullBytes = out.data.size();
    out.data.clear();

    // Nothing changed: nothing is to be sent.
    term.render(w.frame());
    r.idleBytes = out.data.size();
    out.data.clear();

    // A copy, because the redraw below overwrites the live buffer that after points to.
    std::vector<uint16_t> before(w.m.videoBuffer(), w.m.videoBuffer() + size_t(80 * rows));
    int old = w.list.highlight;
    w.list.highlight = old + 1;
    // The highlight is moved first; then the old line is drawn with the new position as second
    // argument, and the new line with both arguments equal.
    w.win.drawLine(old, w.list.highlight);
    w.win.drawLine(w.list.highlight, w.list.highlight);
    const uint16_t* after = w.m.videoBuffer();
    for (int y = 0; y < rows; ++y) {
        bool rowChanged = false;
        for (int x = 0; x < 80; ++x)
            if (before[size_t(y * 80 + x)] != after[y * 80 + x]) {
                ++r.changedCells;
                rowChanged = true;
            }
        // Rows are numbered from 1 here, as main compares this list directly with sentRows.
        if (rowChanged) r.changedRows.push_back(y + 1);
    }
    term.render(w.frame());
    r.moveBytes = out.data.size();
    // Must be read before the timing loop, which empties the string on each pass.
    r.sentRows = kvbench::rowsWritten(out.data);

    // The time one such render takes, moving the highlight up and down.
    int reps = 2000;
    double t0 = kvbench::nowMs();
    for (int i = 0; i < reps; ++i) {
        // Even passes go up and odd ones down, so the highlight swaps between 4 and 3 and stays
        // inside the list.
        int from = w.list.highlight, to = from + (i % 2 ? 1 : -1);
        w.list.highlight = to;
        w.win.drawLine(from, to);
        w.win.drawLine(to, to);
        out.data.clear();
        term.render(w.frame());
    }
    // Milliseconds for the whole loop become µs per pass: 50 ms over 2000 passes is 25 µs. Drawing
    // the two lines and building the frame are included.
    r.renderUs = (kvbench::nowMs() - t0) * 1000 / reps;
    return r;
}

}  // namespace

int main() {
    std::printf("Terminal output when the highlight moves by one line\n");
    kvbench::printRule();
    bool ok = true;
    Result first;
    bool haveFirst = false;
    // The first case must stay 25 rows in 24-bit colour, because the SUMMARY line prints its
    // result under that fixed description.
    struct Case {
        int rows, mode;
        bool truecolor;
    } cases[] = {{25, 0, true}, {25, 0, false}, {50, 0, true}, {25, 1, true}, {25, 2, true}};
    std::printf("%-4s %-4s %-7s %10s %10s %7s %6s %12s  %-9s %s\n", "rows", "mode", "colours", "full bytes",
                "move bytes", "ratio", "cells", "move+render", "changed", "sent");
    for (const Case& c : cases) {
        Result r = measure(c.rows, c.mode, c.truecolor);
        if (!haveFirst) {
            first = r;
            haveFirst = true;
        }
        double ratio = r.fullBytes ? double(r.moveBytes) / double(r.fullBytes) : 0;
        std::printf("%-4d %-4d %-7s %10zu %10zu %6.1f%% %6d %9.2f us  %-9s %s\n", c.rows, c.mode,
                    c.truecolor ? "24-bit" : "16 ANSI", r.fullBytes, r.moveBytes, ratio * 100, r.changedCells,
                    r.renderUs, kvbench::joinRows(r.changedRows).c_str(), kvbench::joinRows(r.sentRows).c_str());
        if (r.sentRows != r.changedRows) {
            std::printf("  WARNING: text went to rows other than the changed ones\n");
            ok = false;
        }
        if (r.idleBytes != 0) {
            std::printf("  WARNING: a render with nothing changed sent %zu bytes\n", r.idleBytes);
            ok = false;
        }
        // The limit is a quarter of the full repaint: against 8000 bytes, a move of 2000 passes
        // and 2001 warns. Zero bytes also warns, since a move has to show.
        if (r.moveBytes == 0 || r.moveBytes * 4 > r.fullBytes) {
            std::printf("  WARNING: the move sent %zu bytes, not far below the full %zu\n", r.moveBytes,
                        r.fullBytes);
            ok = false;
        }
    }
    kvbench::printRule();
    std::printf("full bytes: first render of the painted window; move bytes: the render after the move;\n"
                "cells: cells of the video buffer the move changed; changed: the rows they are on;\n"
                "sent: the rows the render after the move wrote text on.\n");
    std::printf("SUMMARY render: moving the highlight sends %zu bytes on rows %s; a full repaint %zu bytes "
                "(80x25, 24-bit colour)\n",
                first.moveBytes, kvbench::joinRows(first.sentRows).c_str(), first.fullBytes);
    return ok ? 0 : 2;
}
