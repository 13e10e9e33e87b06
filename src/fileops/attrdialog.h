// The attribute dialog: the four file attributes for the Attrib command, or
// seven (with Label, Directory and Normal) for the visible attribute mask.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace kv {

struct AttrDialogState {
    int count = 7;              // 4 or 7 lines
    uint16_t mask = 0;          // the working mask (in: the mask as it was)
    uint16_t changed = 0;       // out: the bits whose state is Yes or No
    bool allNoChange = false;   // count 4 with tagged files: start at N/C
};

// The bit of each line: Archive, Read Only, Hidden, System, Label,
// Directory, Normal.
extern const uint8_t kAttrDialogBits[7];

// Runs the dialog; returns Enter (1C0Dh) when Enter ended it and at least
// one attribute is Yes or No, else Esc (011Bh). F1 calls help when set.
uint16_t attributeDialog(Screen& screen, Keyboard& keyboard, AttrDialogState& state,
                         const std::function<void(int topic)>& help = {});

}  // namespace kv
