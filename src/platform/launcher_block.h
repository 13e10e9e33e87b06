// The launcher block kvt hands to kv: its fields as offsets from P. The six
// bytes before P hold three words; every other field follows P.
#pragma once

#include <cstddef>

namespace kvp {

namespace block {
constexpr int kMousePosition = -6;      // word: row x 256 + column
constexpr int kPendingAction = -4;      // word
constexpr int kScreenWord = -2;         // word: (rows - 1) x 256 + 39
constexpr int kHistory = 0x000;         // 15 x 79 bytes
constexpr int kHistoryEntries = 15;
constexpr int kHistoryEntrySize = 79;
constexpr int kSearchRecord = 0x4A1;    // 126 bytes
constexpr int kHandOff = 0x51F;         // length byte, text, 0x0D; 128 bytes
constexpr int kHandOffSize = 128;
constexpr int kProgramPath = 0x59F;     // NUL-terminated, 70 bytes
constexpr int kRunMode = 0x5E5;         // byte: 0 no wait, 1 wait after a failure, 2 always wait
constexpr int kVideoMode = 0x5E6;       // byte: DOS video mode index + 1, 0 on a first start
constexpr int kFilePath = 0x5E7;        // NUL-terminated, 70 bytes
constexpr int kOriginalDir = 0x62D;     // NUL-terminated, 70 bytes
constexpr int kPathSize = 70;
constexpr int kCommandFileSize = kHandOff;  // offsets 0x000..0x51E: the content of KARNOVA.CMD
}  // namespace block

// The bytes addressable before P, and the size of the block from P on.
constexpr size_t kLauncherBlockLead = 6;
constexpr size_t kLauncherBlockSize = size_t(block::kOriginalDir + block::kPathSize);

}  // namespace kvp
