/*
 * Asks for file attributes in a popup of Yes/No rows and works out the attribute byte that
 * results. attribQuestions fills the state from the settings and the list, runs attributeDialog on
 * it and stores the mask if Enter was pressed. The state then carries the mask and the changed
 * bits, the two values attributesToSet needs to leave unchosen attributes alone.
 */
#include "fileops/attrdialog.h"

#include <string>

#include "platform/keys.h"

namespace kv {

// Runs parallel to kLabels and kLetters, so the three must keep one order. The four-row form uses
// just the first four entries.
const uint8_t kAttrDialogBits[7] = {0x20, 0x01, 0x02, 0x04, 0x08, 0x10, 0x40};

namespace {

// The first three blanks are overwritten by the state text, and the attribute's name starts at
// index 5, where draw() puts the coloured letter.
const char* const kLabels[7] = {"     Archive", "     Read Only", "     Hidden", "     System",
                                "     Label",   "     Directory", "     Normal"};
const char kLetters[] = "ARHSLDN";
const char* const kStates[3] = {" No", "Yes", "N/C"};

}  // namespace

uint16_t attributeDialog(Screen& scr, Keyboard& kb, AttrDialogState& st,
                         const std::function<void(int)>& help) {
    const int n = st.count == 4 ? 4 : 7;
    const uint16_t original = st.mask;
    // 0 is No, 1 is Yes and 2 is N/C, as in kStates. With files tagged each row starts at N/C,
    // since one entry's attributes cannot speak for all of them.
    int state[7];
    for (int i = 0; i < n; ++i)
        state[i] = n == 4 ? (st.tagged ? 2 : (st.entryAttr & kAttrDialogBits[i]) ? 1 : 0)
                          : (original & kAttrDialogBits[i]) ? 1 : 0;
    if (scr.openPopup("Attributes", 33, 9, 50, n + 16) != 0) return kKeyEsc;
    std::string helpText(16, char(0xC4));
    helpText += "\r[Space]:Toggle\r  [Esc]:Quit\r[Enter]:Keep\r  [";
    helpText += char(0x18);
    helpText += ',';
    helpText += char(0x19);
    helpText += "]:Up, Down\r  [+,-]:Yes, No";
    scr.writeLines(helpText, 34, n + 10);
    int cur = 0;
    auto draw = [&] {
        for (int i = 0; i < n; ++i) {
            std::string line = kLabels[i];
            line.replace(0, 3, kStates[state[i]]);
            uint8_t attr = i == cur ? scr.hilightedColor() : scr.totalsTextColor();
            scr.writeField(34, 10 + i, line, 16, attr);
            scr.putChar(39, 10 + i, uint8_t(kLetters[i]), scr.menuLetterColor());
        }
    };
    // Starts from the original mask every time, so a row moved back to N/C gets its original bit
    // again. The state is updated even on Esc; callers must go by the returned key.
    auto recompute = [&] {
        st.mask = original;
        st.changed = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t bit = kAttrDialogBits[i];
            if (state[i] == 1) st.mask |= bit;
            if (state[i] == 0) st.mask &= uint16_t(~bit);
            if (state[i] != 2) st.changed |= bit;
        }
    };
    const int states = n == 4 ? 3 : 2;
    uint16_t result = kKeyEsc;
    for (;;) {
        draw();
        uint16_t k = kb.getKey(1);
        char c = char(k & 0xFF);
        if ((k >> 8) == 0 && c >= 'a' && c <= 'z') c = char(c - 32);
        if (k == kKeyEnter || k == kKeyEsc) {
            recompute();
            bool any = false;
            for (int i = 0; i < n; ++i) any = any || state[i] != 2;
            // Enter with every row at N/C asks for no change and counts as a cancel.
            result = (k == kKeyEnter && any) ? kKeyEnter : kKeyEsc;
            break;
        }
        if (k == kKeySpace) {
            state[cur] = (state[cur] + 1) % states;
            cur = (cur + 1) % n;
        } else if (k == kKeyUp) {
            cur = (cur + n - 1) % n;
        } else if (k == kKeyDown) {
            cur = (cur + 1) % n;
        } else if (k == kKeyHome || k == kKeyPgUp) {
            cur = 0;
        } else if (k == kKeyEnd || k == kKeyPgDn) {
            cur = n - 1;
        } else if (k == kKeyF1) {
            if (help) help(13);
        } else if ((k >> 8) == 0 && (c == '+' || c == '=')) {
            state[cur] = 1;
        } else if ((k >> 8) == 0 && c == '-') {
            state[cur] = 0;
        } else if ((k >> 8) == 0 || (k & 0xFF)) {
            // Only the first n letters are searched, so L, D and N do nothing in the four-row
            // form.
            for (int i = 0; i < n; ++i)
                if (kLetters[i] == c) {
                    state[i] = (state[i] + 1) % states;
                    cur = i;
                    break;
                }
        }
        recompute();
    }
    scr.closePopup();
    st.redraw = true;
    return result;
}

uint16_t attribQuestions(Screen& scr, Keyboard& kb, Settings& s, const FileList& list, AttrDialogState& st,
                         const std::function<void(int)>& help) {
    st.count = 4;
    st.mask = uint16_t(s[kAttributeSetting]);
    st.tagged = list.taggedCount() > 0;
    st.entryAttr = list.count() > 0 ? list.at(list.highlight).attr : 0;
    const uint16_t key = attributeDialog(scr, kb, st, help);
    if (key != kKeyEnter) return kKeyEsc;
    // Bit 0x40 belongs to the Normal row and is not stored.
    s[kAttributeSetting] = int16_t(st.mask & ~0x40);
    return key;
}

// Takes the bits in changed from setting and the others from the entry: entry 0x21, setting 0x02
// and changed 0x03 give 0x20 | 0x02 = 0x22. The entry's own 0x10 and 0x40 bits are dropped first.
uint8_t attributesToSet(uint8_t entryAttr, uint16_t setting, uint16_t changed) {
    uint8_t a = uint8_t(entryAttr & ~0x50);
    return uint8_t((a & ~changed) | (setting & changed & 0xFF));
}

}  // namespace kv
