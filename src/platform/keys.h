// Key codes: 16-bit values in the BIOS form, scan code in the high byte and
// the character in the low byte (0 for keys without a character). The
// program's own result codes travel the same way.
#pragma once

#include <cstdint>

namespace kv {

// ---- Control keys (keep their scan code) ----
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyCtrlEnter = 0x1C0A;
constexpr uint16_t kKeyAltEnter = 0x1C00;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyCtrlBackspace = 0x007F;
constexpr uint16_t kKeyAltBackspace = 0x0E00;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyShiftTab = 0x0F00;
constexpr uint16_t kKeyCtrlTab = 0x9400;
constexpr uint16_t kKeyAltTab = 0xA500;
constexpr uint16_t kKeySpace = 0x0020;

// ---- Function keys ----
constexpr uint16_t kKeyF1 = 0x3B00;
constexpr uint16_t kKeyF2 = 0x3C00;
constexpr uint16_t kKeyF3 = 0x3D00;
constexpr uint16_t kKeyF4 = 0x3E00;
constexpr uint16_t kKeyF5 = 0x3F00;
constexpr uint16_t kKeyF6 = 0x4000;
constexpr uint16_t kKeyF7 = 0x4100;
constexpr uint16_t kKeyF8 = 0x4200;
constexpr uint16_t kKeyF9 = 0x4300;
constexpr uint16_t kKeyF10 = 0x4400;
constexpr uint16_t kKeyF11 = 0x8500;
constexpr uint16_t kKeyF12 = 0x8600;
constexpr uint16_t kKeyShiftF1 = 0x5400;   // .. Shift+F10 0x5D00
constexpr uint16_t kKeyCtrlF1 = 0x5E00;    // .. Ctrl+F10 0x6700
constexpr uint16_t kKeyAltF1 = 0x6800;     // .. Alt+F10 0x7100
constexpr uint16_t kKeyAltF10 = 0x7100;
constexpr uint16_t kKeyShiftF11 = 0x8700;
constexpr uint16_t kKeyShiftF12 = 0x8800;
constexpr uint16_t kKeyCtrlF11 = 0x8900;
constexpr uint16_t kKeyCtrlF12 = 0x8A00;
constexpr uint16_t kKeyAltF11 = 0x8B00;
constexpr uint16_t kKeyAltF12 = 0x8C00;
constexpr uint16_t kKeyCtrlF2 = 0x5F00;
constexpr uint16_t kKeyCtrlF4 = 0x6100;
constexpr uint16_t kKeyCtrlF6 = 0x6300;    // the ASCII table
constexpr uint16_t kKeyCtrlF8 = 0x6500;
constexpr uint16_t kKeyCtrlF10 = 0x6700;
// F1..F10 as n = 1..10.
constexpr uint16_t keyF(int n) { return uint16_t(kKeyF1 + (n - 1) * 0x100); }
constexpr uint16_t keyShiftF(int n) { return uint16_t(kKeyShiftF1 + (n - 1) * 0x100); }
constexpr uint16_t keyCtrlF(int n) { return uint16_t(kKeyCtrlF1 + (n - 1) * 0x100); }
constexpr uint16_t keyAltF(int n) { return uint16_t(kKeyAltF1 + (n - 1) * 0x100); }

// ---- Cursor and editing keys ----
constexpr uint16_t kKeyHome = 0x4700;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyPgUp = 0x4900;
constexpr uint16_t kKeyLeft = 0x4B00;
constexpr uint16_t kKeyPad5 = 0x4C00;
constexpr uint16_t kKeyRight = 0x4D00;
constexpr uint16_t kKeyEnd = 0x4F00;
constexpr uint16_t kKeyDown = 0x5000;
constexpr uint16_t kKeyPgDn = 0x5100;
constexpr uint16_t kKeyIns = 0x5200;
constexpr uint16_t kKeyDel = 0x5300;
constexpr uint16_t kKeyCtrlHome = 0x7700;
constexpr uint16_t kKeyCtrlEnd = 0x7500;
constexpr uint16_t kKeyCtrlPgUp = 0x8400;
constexpr uint16_t kKeyCtrlPgDn = 0x7600;
constexpr uint16_t kKeyCtrlLeft = 0x7300;
constexpr uint16_t kKeyCtrlRight = 0x7400;
constexpr uint16_t kKeyCtrlUp = 0x8D00;
constexpr uint16_t kKeyCtrlDown = 0x9100;
constexpr uint16_t kKeyCtrlIns = 0x9200;
constexpr uint16_t kKeyCtrlDel = 0x9300;
constexpr uint16_t kKeyCtrlPad5 = 0x8F00;

// ---- Ctrl+letter (control character with the letter's scan code) ----
constexpr uint16_t kKeyCtrlA = 0x1E01;
constexpr uint16_t kKeyCtrlC = 0x2E03;
constexpr uint16_t kKeyCtrlD = 0x2004;
constexpr uint16_t kKeyCtrlE = 0x1205;
constexpr uint16_t kKeyCtrlF = 0x2106;
constexpr uint16_t kKeyCtrlJ = 0x240A;
constexpr uint16_t kKeyCtrlK = 0x250B;
constexpr uint16_t kKeyCtrlL = 0x260C;
constexpr uint16_t kKeyCtrlM = 0x320D;
constexpr uint16_t kKeyCtrlP = 0x1910;
constexpr uint16_t kKeyCtrlR = 0x1312;
constexpr uint16_t kKeyCtrlS = 0x1F13;
constexpr uint16_t kKeyCtrlT = 0x1414;
constexpr uint16_t kKeyCtrlV = 0x2F16;
constexpr uint16_t kKeyCtrlX = 0x2D18;
constexpr uint16_t kKeyCtrlZ = 0x2C1A;

// ---- Alt+letter (scan code only) ----
constexpr uint16_t kKeyAltA = 0x1E00;
constexpr uint16_t kKeyAltC = 0x2E00;
constexpr uint16_t kKeyAltD = 0x2000;
constexpr uint16_t kKeyAltK = 0x2500;
constexpr uint16_t kKeyAltP = 0x1900;
constexpr uint16_t kKeyAltQ = 0x1000;
constexpr uint16_t kKeyAltR = 0x1300;
constexpr uint16_t kKeyAltU = 0x1600;
constexpr uint16_t kKeyAltX = 0x2D00;
constexpr uint16_t kKeyAltZ = 0x2C00;
constexpr uint16_t kKeyAlt1 = 0x7800;
constexpr uint16_t kKeyAltEquals = 0x8300;
constexpr uint16_t kKeyAltSlash = 0x3500;
constexpr uint16_t kKeyAltApostrophe = 0x2800;
constexpr uint16_t kKeyAltBackslash = 0x2B00;

// ---- The program's own codes ----
constexpr uint16_t kKeyCancelled = kKeyEsc;   // Esc also means "cancelled"
constexpr uint16_t kKeyNotTaken = 0x0202;     // not taken, or a key macro paused
constexpr uint16_t kKeyRowsChanged = 0x0060;  // the screen's row count changed
constexpr uint16_t kKeyExit = 0xFF02;         // the exit command
constexpr uint16_t kKeyMouseSelect = 0xFF03;  // mouse selection
constexpr uint16_t kKeyMouseDrive = 0xFF06;   // mouse drive choice

// Scan code and character of a key code.
constexpr uint8_t keyScan(uint16_t key) { return uint8_t(key >> 8); }
constexpr uint8_t keyChar(uint16_t key) { return uint8_t(key & 0xFF); }

}  // namespace kv
