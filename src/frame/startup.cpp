/*
 * Turns the command line, the equipment word and the launcher block's raw bytes into values
 * start-up can use. Each argument goes through applyArgument(), which sorts it by form and hands
 * switches to applySwitch(); the results land in the Settings and StartupValues passed in, as
 * nothing here keeps state. Switches may store capacities out of range, so clampCapacities() has
 * to run after the last argument.
 */
#include "frame/startup.h"

#include "platform/dos_layout.h"
#include "system/number.h"

namespace kv {

int floppyCountOf(uint16_t equipment) {
    if (!(equipment & 1)) return 0;
    // Bits 6 and 7 hold the count less one, valid only when bit 0 is set: 0x41 gives 2.
    return ((equipment >> 6) & 3) + 1;
}

std::string upperArg(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

std::string parentPath(const std::string& path) {
    size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        // "C:NAME" keeps its drive; a bare name has no directory.
        if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
        return std::string();
    }
    // A slash right after the drive is the root's own and must stay: "C:\F.TXT" gives "C:\", since
    // "C:" alone would mean the drive's current directory.
    if (slash <= 2 && path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + "\\";
    if (slash == 0) return "\\";
    return path.substr(0, slash);
}

std::string homeDirOf(const std::string& programPath) { return parentPath(upperArg(programPath)); }

PendingAction pendingActionOf(int value) {
    // The range test guards the cast, so it must follow the enumerators if one is added.
    return value >= -1 && value <= 3 ? PendingAction(value) : PendingAction::Files;
}

bool isNullLauncherAddress(const std::vector<std::string>& args) {
    if (args.size() < 2) return true;
    // Parsing to 0 is not enough: an argument with any character other than '0' counts as an
    // address, while "0" and "0000" count as null.
    return parseNumber(args[0]) == 0 && parseNumber(args[1]) == 0 && args[0].find_first_not_of('0') == std::string::npos &&
           args[1].find_first_not_of('0') == std::string::npos;
}

void applySwitch(char letter, const std::string& value, Settings& s, StartupValues& v) {
    auto num = [&] { return parseSwitchNumber(value); };
    // The capacity switches saturate at the highest capacity instead.
    auto capacityNum = [&] { return parseSwitchNumber(value, kCapacityCeiling); };
    switch (letter) {
    case '#':
        if (!value.empty() && value[0] != '^') s[kMacroSymbol] = int16_t(uint8_t(value[0]));
        break;
    case '4': s[kNoteType] = 1; break;
    case '5': s[kNoteType] = 0; break;
    case '6': s[kNoteType] = 2; break;
    case 'C': v.colourCursor = true; break;
    case 'D': s.capacity.dirs = capacityNum(); break;
    case 'F': {
        int n = capacityNum();
        // A value below the minimum is ignored, not raised: "/F:20" keeps the earlier capacity.
        if (n >= kFilesMin) s.capacity.files = n;
        break;
    }
    case 'G':
    case 'N': {
        int n = capacityNum();
        s.capacity.notes = n;
        s.capacity.findDirs = n;
        break;
    }
    case 'H':
        // The DOS version picks the setting, so it must be known before switches are applied.
        s[v.dosVersion >= 1000 ? kHighSpeedOs2 : kHighSpeedDos] = num() != 0 ? 1 : 0;
        break;
    case 'K': s[kMacroKeysCapacity] = int16_t(num()); break;
    case 'L':
        // Checked once every setting is in (a letter at or below the last
        // floppy, or none, becomes Z).
        s[kLastDrive] = value.empty() ? 0 : int16_t(uint8_t(value[0]));
        break;
    case 'M': v.monoScheme = true; break;
    case 'R': s[kRetagChar] = int16_t(num() % 255); break;
    // The remainder keeps the code within 0 to 254 for non-negative input: 255 becomes 0 and 300
    // becomes 45.
    case 'T': s[kTagChar] = int16_t(num() % 255); break;
    case 'U': {
        int n = num();
        if (n >= 500) s[kMenuLineCapacity] = int16_t(n);
        break;
    }
    case 'Y': s[kEnhancedKeyboard] = num() != 0 ? 16 : 0; break;
    default: break;  // any other letter is ignored
    }
}

void applyArgument(const std::string& arg, Settings& s, StartupValues& v) {
    if (arg.empty()) return;
    if (arg[0] == '/') {
        if (arg.size() < 2) return;
        // "/F:200" gives letter F and value "200"; the third character is skipped unchecked, and
        // "/M" gets an empty value.
        applySwitch(arg[1], arg.size() > 3 ? arg.substr(3) : std::string(), s, v);
    } else if (arg.find_first_of("*?") != std::string::npos) {
        v.fileSpecArg = arg;
        s.fileSpec = arg;
    } else {
        v.startupTarget = arg;
    }
}

namespace {
int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

void clampCapacities(Settings& s) {
    s[kMacroKeysCapacity] = int16_t(clampTo(s[kMacroKeysCapacity], 10, 5000));
    s.capacity.dirs = clampTo(s.capacity.dirs, kDirsMin, kDirsMax);
    // Notes and Find Dirs have defaults of their own now, so each is clamped
    // by itself (the switches still set both).
    s.capacity.findDirs = clampTo(s.capacity.findDirs, kNotesMin, kNotesMax);
    s.capacity.notes = clampTo(s.capacity.notes, kNotesMin, kNotesMax);
    s[kMenuLineCapacity] = int16_t(clampTo(s[kMenuLineCapacity], 500, 10000));
    s.capacity.files = clampTo(s.capacity.files, kFilesMin, kFilesMax);
}

uint16_t blockWord(const uint8_t* p, int offset) { return kvp::get16(p + offset); }

void setBlockWord(uint8_t* p, int offset, uint16_t value) { kvp::put16(p + offset, value); }

std::string blockString(const uint8_t* p, int offset, int size) {
    std::string s;
    // Stops at the field's end too, so a field filled without a NUL does not run into the next
    // one.
    for (int i = 0; i < size && p[offset + i] != 0; ++i) s += char(p[offset + i]);
    return s;
}

void setBlockString(uint8_t* p, int offset, int size, const std::string& text) {
    // One byte is kept for the NUL: "ABCDE" in a field of 4 is stored as "ABC" and 0. The rest is
    // zeroed so no older, longer text remains.
    int n = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
    for (int i = 0; i < size; ++i) p[offset + i] = i < n ? uint8_t(text[size_t(i)]) : 0;
}

}  // namespace kv
