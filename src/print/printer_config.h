// The printer configuration block (KARNOVA.PFG): 256 bytes of text fields,
// each a NUL-terminated string in a fixed slot, read and written field by
// field; and the page layout the numbers and letters of the block give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

using PrinterBlock = std::array<uint8_t, 256>;

enum class PfgField : uint8_t {
    InitialSetup, PageHeader, Left, Top, Right, Bottom, PageLength, TabStop, PrintFilename, Port,
    NoFormatting, LineNumbers, Destination, FileName, PageStart, PageStop, PageStep, FinalSetup,
    HexPrint, Count
};

struct PfgSlot {
    int offset;
    int size;    // bytes of the slot, the NUL included
    int width;   // characters the form edits
};
const PfgSlot& pfgSlot(PfgField f);

// A field's text: the bytes up to the NUL, never past the form width.
std::string pfgGet(const PrinterBlock& b, PfgField f);
// Puts text (cut to the form width) into the slot, the rest zero.
void pfgSet(PrinterBlock& b, PfgField f, std::string_view text);

// The port letters of the form and the port numbers of the machine and the
// last-port setting (0..2 LPT1..LPT3, 10h COM1, 11h COM2).
bool validPortChar(char c);
int portNumberOf(char c);   // -1 for a letter that names no port
char portCharOf(int port);  // '1' for a number that names no port

// Fills the defaults when the Right field is empty (a missing file leaves
// the block all zero). tabStop: the viewer's; lastPort: the setting.
void pfgFillDefaults(PrinterBlock& b, int tabStop, int lastPort);

// What the block says, as numbers and switches, made safe to print with.
struct PrintLayout {
    int left = 0, top = 0, right = 80, bottom = 0, pageLength = 66;
    int tabStop = 0;
    bool printFilename = false, noFormatting = true, lineNumbers = false, hex = false;
    bool toFile = false;
    int port = 0;                // machine port number
    std::string fileName;
    int pageStart = 1, pageStop = 9999, pageStep = 1;
    std::string initialSetup, finalSetup, pageHeader;
};
PrintLayout layoutOf(const PrinterBlock& b, int lastPort);

}  // namespace kv
