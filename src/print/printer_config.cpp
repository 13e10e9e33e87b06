#include "print/printer_config.h"

#include <algorithm>

namespace kv {

namespace {

constexpr PfgSlot kSlots[size_t(PfgField::Count)] = {
    {0, 51, 50},    // Initial Setup
    {51, 51, 50},   // Page Header
    {102, 4, 3},    // Left
    {106, 4, 3},    // Top
    {110, 4, 3},    // Right
    {114, 4, 3},    // Bottom
    {118, 4, 3},    // Page Length
    {122, 2, 1},    // Change Tabstop
    {124, 2, 1},    // Print Filename
    {126, 2, 1},    // Printer Port
    {128, 2, 1},    // Print Without Formatting
    {130, 2, 1},    // Line Numbers
    {132, 2, 1},    // Destination
    {134, 51, 50},  // Filename
    {185, 6, 4},    // Page Start
    {191, 6, 4},    // Page Stop
    {197, 6, 4},    // Page Step
    {203, 51, 50},  // Final Setup
    {254, 2, 1},    // Hex Print
};

// The digits a number field starts with (none: 0).
int numberOf(const PrinterBlock& b, PfgField f) {
    int v = 0;
    for (char c : pfgGet(b, f)) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool yes(const PrinterBlock& b, PfgField f) {
    const std::string t = pfgGet(b, f);
    return !t.empty() && (t[0] == 'Y' || t[0] == 'y');
}

}  // namespace

const PfgSlot& pfgSlot(PfgField f) { return kSlots[std::min(size_t(f), size_t(PfgField::Count) - 1)]; }

std::string pfgGet(const PrinterBlock& b, PfgField f) {
    const PfgSlot& s = pfgSlot(f);
    std::string out;
    for (int i = 0; i < s.width && b[size_t(s.offset + i)] != 0; ++i) out += char(b[size_t(s.offset + i)]);
    return out;
}

void pfgSet(PrinterBlock& b, PfgField f, std::string_view text) {
    const PfgSlot& s = pfgSlot(f);
    for (int i = 0; i < s.size; ++i) b[size_t(s.offset + i)] = 0;
    for (size_t i = 0; i < text.size() && i < size_t(s.width); ++i) b[size_t(s.offset) + i] = uint8_t(text[i]);
}

bool validPortChar(char c) { return c == '1' || c == '2' || c == '3' || c == 'A' || c == 'B'; }

int portNumberOf(char c) {
    if (c >= '1' && c <= '3') return c - '1';
    if (c == 'A') return 0x10;
    if (c == 'B') return 0x11;
    return -1;
}

char portCharOf(int port) {
    if (port >= 0 && port <= 2) return char('1' + port);
    if (port == 0x10) return 'A';
    if (port == 0x11) return 'B';
    return '1';
}

void pfgFillDefaults(PrinterBlock& b, int tabStop, int lastPort) {
    if (!pfgGet(b, PfgField::Right).empty()) return;
    pfgSet(b, PfgField::Left, "0");
    pfgSet(b, PfgField::Top, "0");
    pfgSet(b, PfgField::Right, "80");
    pfgSet(b, PfgField::Bottom, "0");
    pfgSet(b, PfgField::PageLength, "66");
    pfgSet(b, PfgField::TabStop, std::string(1, char('0' + std::clamp(tabStop, 0, 9))));
    pfgSet(b, PfgField::PrintFilename, "N");
    pfgSet(b, PfgField::Port, std::string(1, portCharOf(lastPort)));
    pfgSet(b, PfgField::NoFormatting, "Y");
    pfgSet(b, PfgField::LineNumbers, "N");
    pfgSet(b, PfgField::Destination, "P");
    pfgSet(b, PfgField::PageStart, "1");
    pfgSet(b, PfgField::PageStop, "9999");
    pfgSet(b, PfgField::PageStep, "1");
}

PrintLayout layoutOf(const PrinterBlock& b, int lastPort) {
    PrintLayout l;
    l.noFormatting = yes(b, PfgField::NoFormatting);
    l.hex = yes(b, PfgField::HexPrint);
    l.printFilename = yes(b, PfgField::PrintFilename);
    l.lineNumbers = yes(b, PfgField::LineNumbers);
    l.left = numberOf(b, PfgField::Left);
    l.top = numberOf(b, PfgField::Top);
    l.right = numberOf(b, PfgField::Right);
    l.bottom = numberOf(b, PfgField::Bottom);
    l.pageLength = numberOf(b, PfgField::PageLength);
    if (l.pageLength == 0) l.pageLength = 66;
    // Margins that leave no line of text on a page would start a page for
    // every line: keep at least one.
    l.top = std::min(l.top, l.pageLength - 1);
    l.bottom = std::min(l.bottom, l.pageLength - l.top - 1);
    // A right margin at or before the left one would wrap after every
    // character: such a line does not wrap.
    if (l.right <= l.left) l.right = 0;
    l.tabStop = numberOf(b, PfgField::TabStop);
    const std::string port = pfgGet(b, PfgField::Port);
    const int p = port.empty() ? -1 : portNumberOf(port[0]);
    l.port = p >= 0 ? p : (portNumberOf(portCharOf(lastPort)));
    const std::string dest = pfgGet(b, PfgField::Destination);
    l.fileName = pfgGet(b, PfgField::FileName);
    l.toFile = !dest.empty() && (dest[0] == 'F' || dest[0] == 'f') && !l.fileName.empty();
    l.pageStart = std::max(1, numberOf(b, PfgField::PageStart));
    l.pageStop = std::max(1, numberOf(b, PfgField::PageStop));
    l.pageStep = std::max(1, numberOf(b, PfgField::PageStep));
    l.initialSetup = pfgGet(b, PfgField::InitialSetup);
    l.finalSetup = pfgGet(b, PfgField::FinalSetup);
    l.pageHeader = pfgGet(b, PfgField::PageHeader);
    return l;
}

}  // namespace kv
