/*
 * Builds the program's start-up configuration in layers and formats the settings summary text.
 * Country data from DOS goes into the settings first, then the paths are derived, the printer
 * block is loaded and the configuration file is parsed last, over what is already there. The
 * settings table and the Config record are filled in place, so the order of the steps decides
 * which value stands. Critical-error state is cleared after the file reads, so a missing file does
 * not leave an error pending.
 */
#include "frame/config.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos_handle.h"
#include "system/dos_file.h"
#include "system/services.h"

namespace kv {

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

}  // namespace

// homeDir must be set before the call, since the other paths derive from it. On the -1 return,
// noConfig keeps the caller's value and the box check at the end is not reached.
int readConfiguration(kvp::Machine& m, Services& services, Settings& s, CriticalState& crit,
                      Config& cfg, int dosVersion) {
    cfg.processor = services.processor();
    cfg.emsPresent = false;  // no expanded-memory driver on this machine

    if (dosVersion >= 300) {
        kvp::CountryInfo c = m.country();
        // Country orders 1 and 2 swap places in the setting: 1 is stored as 2, and 2 as 1. Another
        // order leaves the setting as it was.
        if (c.dateOrder == 0) s[kDateFormat] = 0;
        else if (c.dateOrder == 1) s[kDateFormat] = 2;
        else if (c.dateOrder == 2) s[kDateFormat] = 1;
        s[kTimeFormat] = c.time24 ? 1 : 0;
        char th = c.thousands == ' ' ? char(0xFF) : c.thousands;
        if (th == ',') s[kThousandsIndex] = 0;
        else if (th == '.') s[kThousandsIndex] = 1;
        else {
            // Index 2 is the slot for a separator other than comma or full stop, so its character
            // is overwritten here.
            s[kThousandsIndex] = 2;
            s.thousandsSeparators[2] = th;
        }
        s.timeSeparator = c.timeSep;
        s.dateSeparator = c.dateSep;
        cfg.clockFormat = std::string("%2d") + c.timeSep + "%02d %cm";
        cfg.dateFormat = std::string("%2d") + c.dateSep + "%02d" + c.dateSep + "%02d";
    }

    // Sets bits 7 to 15 and keeps the low seven: 0x0010 becomes 0xFF90.
    s[kVisibleAttrMask] = int16_t(uint16_t(s[kVisibleAttrMask]) | 0xFF80);
    s[kSearchAttrMask] = int16_t(uint16_t(s[kSearchAttrMask]) | 0xFF80);

    s.formatProgram.clear();
    s.formatParams.clear();
    s.editorParams.clear();
    cfg.printerBlock.fill(0);

    cfg.configDir = cfg.homeDir;
    // Built from homeDir, so KVFIND does not move the editor.
    s.editor = joinPath(cfg.homeDir, "KAREDIT.EXE");
    std::string find = m.getEnv("KVFIND");
    if (!find.empty()) cfg.configDir = upper(find);

    cfg.printerFile = joinPath(cfg.configDir, "KARNOVA.PFG");
    cfg.cdromMapFile = joinPath(cfg.configDir, "KVCDRMAP.KEY");
    {
        std::string pfg;
        // A file shorter than the block leaves the remaining bytes zero.
        if (readDosFile(m, cfg.printerFile, pfg, cfg.printerBlock.size()) == 0)
            for (size_t i = 0; i < pfg.size() && i < cfg.printerBlock.size(); ++i) cfg.printerBlock[i] = uint8_t(pfg[i]);
        crit.clear();  // a missing or unreadable set-up leaves the block zero, silently
    }
    cfg.lastFindName = "LASTFIND.KVG";

    std::string name = m.getEnv("KVCONFIG");
    if (name.empty()) name = "KARNOVA.CFG";
    cfg.configFile = joinPath(cfg.configDir, name);

    kvp::DosHandle file(m);
    int rc = file.open(cfg.configFile, kvp::Machine::kRead);
    if (crit.pending() || rc != 0) {
        // No message for a missing or unreadable configuration.
        crit.clear();
        s[kDirsFirst] = 1;
        return -1;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        uint32_t done = 0;
        // A read error ends the loop like end of file, and the text gathered so far is still
        // parsed.
        if (file.read(buf, done) != 0 || done == 0) break;
        text.append(buf, done);
        if (text.size() > 1 << 20) break;  // no configuration is this long
    }
    (void)file.close();
    crit.clear();
    cfg.noConfig = false;
    parseConfiguration(text, s);
    // A box reaching beyond the screen's right edge would be cut off.
    if (s[kBoxRight] > std::max(80, m.columns())) {
        s[kBoxLeft] = 20;
        s[kBoxRight] = 63;
    }
    return 0;
}

std::string settingsSummary(const Settings& s, const std::string& startupMenu) {
    auto state = [](int v) -> const char* {
        static const char* const kStates[3] = {" No", "Yes", "N/C"};
        if (v < 0 || v > 2) v = 1;  // any other non-zero value is "on"
        return kStates[v];
    };
    // Folds any non-zero value to 1, so that a 2 shows as "Yes" and not "N/C".
    auto on = [](int v) { return v != 0 ? 1 : 0; };
    // A zero byte becomes a space, because a NUL in the buffer would end the returned string
    // there.
    auto ch = [](int v) { return char(v & 0xFF) == 0 ? ' ' : char(v & 0xFF); };
    char buf[1024];
    // The size limit cuts an overlong menu name instead of overrunning the buffer. View Shrink is
    // halved first: 0 and 1 show " No", 2 and 3 show "Yes".
    std::snprintf(buf, sizeof buf,
                  "\r   Current KARNOVA settings are as follows:\r\r      Files:%5d    Store Tree:%3s     "
                  "Tamber Touch:%3s\r\rDirectories:%5d    Prof. mode:%3s    Alt/Ctrl lock:%3s\r\r      "
                  "Notes:%5d    High Speed:%3s      Enhanced KB:%3s\r\r  Find Dirs:%5d  Erase Prompt:%3s       "
                  "Last Drive:%c\r\r Macro keys:%5d     Save Tags:%3s     Macro Symbol:%c\r\r  Menu Line:%5d    "
                  "Alt+X exit:%3s     Startup Menu:%s\r\r  Overwrite:%5s   View Shrink:%3s   Toss Filespace:%s",
                  int(s.capacity.files), state(s[kStoreTree]), state(s[kTamberTouch]), int(s.capacity.dirs),
                  state(s[kProfessionalMode]), state(s[kAltCtrlLock]), int(s.capacity.notes),
                  state(s[kHighSpeed]), state(on(s[kEnhancedKeyboard])), int(s.capacity.findDirs),
                  state(s[kPromptForErase]), ch(s[kLastDrive]), int(s[kMacroKeysCapacity]),
                  state(s[kSaveFileTags]), ch(s[kMacroSymbol]), int(s[kMenuLineCapacity]),
                  state(s[kUseUniqueExitKey]), startupMenu.c_str(), state(s[kCopyOverwrite]),
                  state(s[kViewShrink] / 2), state(s[kAlwaysFreeFilespace]));
    return buf;
}

}  // namespace kv
