// The viewer's two key-help pages.
#include "platform/keys.h"
#include "viewer/viewer.h"

namespace kv {

namespace {

// Hands out a reference, not a copy; it stays valid between calls because the strings are static
// and built once, on the first call.
const std::string& page(int n) {
    // Each \r ends a screen row. A \x escape takes in every hex digit that follows it, so the
    // character after one must not be 0-9 or A-F; here it is a bracket, a blank or a backslash.
    static const std::string pages[2] = {
        "\r"
        "      [Enter] - Choose highlighted menu item\r"
        " [Ctrl+Enter] - same as [Enter]\r"
        "          [\x19] - Move down 1 line\r"
        "          [\x18] - Move up 1 line\r"
        "          [\x1A] - Right 10 columns or 1 character\r"
        "          [\x1B] - Left 10 columns or 1 character\r"
        "       [PgDn] - Move forward 1 page\r"
        "       [PgUp] - Move backward 1 page\r"
        "       [Home] - Move to start of file\r"
        "        [End] - Move to end of file\r"
        "\r"
        "  [Ctrl+PgDn] - View next file\r"
        "  [Ctrl+PgUp] - View previous file\r"
        "        [ > ] - View next tagged file\r"
        "        [ < ] - View previous tagged file\r"
        "        [Esc] - Return to viewed file\r"
        "\r"
        "Page 1 of 2.....[PgDn] for page 2",
        "\r"
        "       [F1] - Get Help (these screens)\r"
        "       [F5] - Mark entire file as a block\r"
        "       [F8] - Make [\x1B \x1A] affect Menu or File\r"
        "       [F9] - Go backward 1/3 page\r"
        "\r"
        "    [Alt+F] - Search backward for text\r"
        "    [Alt+A] - Repeat backward text search\r"
        "   [Ctrl+V] - Select next extended video mode\r"
        "\r"
        "[123456789] - Set or adjust automatic scrolling speed\r"
        "\r"
        "        [+] - Increment tab stop (1-8 okay)\r"
        "        [-] - Decrement tab stop (1-8 okay)\r"
        "\r"
        "        [O] - Toggle filter for orphaned [CR] or \x0B\r"
        "        [S] - Set # of letters to show per line\r"
        "\r"
        "Page 2 of 2.....[PgDn] for page 1",
    };
    // The mask keeps the index at 0 or 1 for any n, so the array can't be overrun.
    return pages[n & 1];
}

}  // namespace

// PgDn and PgUp turn the pages; Esc closes them (0); any other key closes
// them and is carried out in the viewer.
uint16_t Viewer::keyHelp() {
    int n = 0;
    for (;;) {
        const int k = dlg_.textScreen(page(n));
        if (k == kKeyPgDn || k == kKeyPgUp) {
            // With two pages, forward and backward are the same step: 0 becomes 1 and 1 becomes 0,
            // so PgUp on the first page shows the second.
            n ^= 1;
            continue;
        }
        paint_ = Paint::All;
        // The || binds tighter than the ?:, so kKeyNotTaken gives 0 just as Esc does. k stays an
        // int until both tests are done and is narrowed only for the caller.
        return k == kKeyNotTaken || k == kKeyEsc ? 0 : uint16_t(k);
    }
}

}  // namespace kv
