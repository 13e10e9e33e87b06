// The configuration reader: country data, the paths of the configuration
// directory's files, the printer set-up block, KARNOVA.CFG (or the file
// KVCONFIG names) over the built-in settings; the "Current Settings"
// summary text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "settings/config_file.h"
#include "settings/settings.h"
#include "system/critical.h"
#include "system/names.h"

namespace kv {

class Services;

struct Config {
    std::string homeDir;          // input: the program's directory ("C:\KARNOVA")
    std::string configDir;        // KVFIND upper-cased, else the home directory
    std::string configFile;       // full path of the configuration file
    std::string printerFile;      // KARNOVA.PFG
    std::string cdromMapFile;     // KVCDRMAP.KEY
    std::string lastFindName = "LASTFIND.KVG";
    std::array<uint8_t, 256> printerBlock{};
    bool noConfig = true;         // no configuration file was read
    int processor = 0;            // 0x86 .. 0x486
    bool emsPresent = false;
    // Formats with the country's separators put in.
    std::string clockFormat = "%2d:%02d %cm";
    std::string dateFormat = "%2d-%02d-%02d";
};

// The configuration reader. The settings table is expected to hold its
// built-in values (Settings::setDefaults) and whatever start-up put there.
// Returns 0 when a configuration file was read, -1 otherwise.
int readConfiguration(kvp::Machine& m, Services& services, Settings& s, CriticalState& crit,
                      Config& cfg, int dosVersion);

// The "Current Settings" summary text. startupMenu: the file name of the
// Startup Menu ("" when the key names no menu).
std::string settingsSummary(const Settings& s, const std::string& startupMenu);

}  // namespace kv
