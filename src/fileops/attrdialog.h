// The attribute dialog: the four file attributes for the Attrib command, or
// seven (with Label, Directory and Normal) for the visible attribute mask.
#pragma once

#include <cstdint>
#include <functional>

#include "filelist/filelist.h"
#include "settings/settings.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

struct AttrDialogState {
    int count = 7;              // 4 or 7 lines
    uint16_t mask = 0;          // in: the mask as it was; out: the working mask
    uint16_t changed = 0;       // out: the bits whose state is Yes or No
    // Count 4 only: with tagged files every line starts at "N/C"; otherwise
    // each line starts as the highlighted entry's attribute has it.
    bool tagged = false;
    uint8_t entryAttr = 0;
    bool redraw = false;        // out: the window is to be redrawn in full
};

// The bit of each line: Archive, Read Only, Hidden, System, Label,
// Directory, Normal.
extern const uint8_t kAttrDialogBits[7];

// Runs the dialog; returns Enter (1C0Dh) when Enter ended it and at least
// one attribute is Yes or No, else Esc (011Bh). F1 calls help when set.
uint16_t attributeDialog(Screen& screen, Keyboard& keyboard, AttrDialogState& state,
                         const std::function<void(int topic)>& help = {});

// The questions of the Attrib command: the four-line dialog on the
// attribute setting, for the tagged files or the highlighted entry. On
// Enter the chosen attributes (without the Normal bit) become the setting
// and state.changed says which of them to apply; returns Enter or Esc.
uint16_t attribQuestions(Screen& screen, Keyboard& keyboard, Settings& settings, const FileList& list,
                         AttrDialogState& state, const std::function<void(int topic)>& help = {});

// The attributes an entry gets: its own without the Directory and Normal
// bits, each bit of changed taken from setting.
uint8_t attributesToSet(uint8_t entryAttr, uint16_t setting, uint16_t changed);

}  // namespace kv
