/*
 * Fills the settings table with built-in values, routes four large capacities to full-width
 * storage and resolves colours left at 0. The configuration reader asks wide() about each entry,
 * uses the 16-bit slot when it gets null, and applies the colour fallbacks once the numbers are
 * in.
 */
#include "settings/settings.h"

namespace kv {

void Settings::setDefaults() {
    static const int16_t kBuiltIn[kSettingCount] = {
        15, 15, 112, 15, 15, 15, 0, 0, 1, 8,          // 0-9 (6, 7: see Capacities)
        1, 1, -7, 1, 0, 0, 25, 0, 1, 0,               // 10-19
        5, 0, 0, 0, 1, 0, 15, 2, 0, 0,                // 20-29
        0, -7, 0, 0, 0, 4, 9, 1, 0, 1,                // 30-39 (34: see Capacities)
        1, 0, 90, 0, 20, 63, 10, 500, 0, 0,           // 40-49 (43: see Capacities)
        0, 0, 100, 0, 0, 0, 1, 0, 0, 0,               // 50-59
        79, 0, 1, 1, 85, 1, 0, 0, 0, 0,               // 60-69
        0, 35, 1, 0, 1, 1, 0, 1, 0, 1,                // 70-79
        0, 1, 0, 0, 11520, 1, 0, 0, 1, 0,             // 80-89
        0, 0, 0, 0, 0, 1, 0, 1, 0, 0,                 // 90-99
        0, 0, 0, 1, 80, 0,                            // 100-105
    };
    for (int i = 0; i < kSettingCount; ++i) v[size_t(i)] = kBuiltIn[i];
    capacity = Capacities{};
}

// A 16-bit slot would turn 100000 into -31072. The const overload casts const away to call this,
// so it must not modify anything.
int32_t* Settings::wide(int entry) {
    switch (entry) {
    case kFilesCapacity: return &capacity.files;
    case kDirsCapacity: return &capacity.dirs;
    case kNotesCapacity: return &capacity.notes;
    case kFindDirsCapacity: return &capacity.findDirs;
    default: return nullptr;
    }
}

void Settings::applyColorFallbacks() {
    if (v[kMenuHilightColor] == 0) v[kMenuHilightColor] = v[kHilightedColor];
    // Must follow the Menu Hilight step: with the built-in values both start at 0 and both end at
    // 112.
    if (v[kMenuLetterColor] == 0) v[kMenuLetterColor] = v[kMenuHilightColor];
    if (v[kDirHilightColor] == 0) v[kDirHilightColor] = v[kHilightedColor];
    if (v[kMouseBarColor] == 0) v[kMouseBarColor] = v[kHilightedColor];
}

}  // namespace kv
