// The byte layouts of DOS disks, read and written field by field: the
// little-endian helpers, the 32-byte directory entry, the boot record and
// its parameter block, the partition table, the FAT32 information sector
// and the limits of the three FAT types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvp {

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A directory entry.
namespace direntry {
constexpr size_t kSize = 32;
constexpr size_t kName = 0;          // 8 bytes, blank-padded
constexpr size_t kExt = 8;           // 3 bytes
constexpr size_t kNameSize = 11;     // name and extension together
constexpr size_t kAttr = 11;
constexpr size_t kCreateTenth = 13;  // in a long-name piece: the checksum
constexpr size_t kCreateTime = 14;
constexpr size_t kCreateDate = 16;
constexpr size_t kAccessDate = 18;
constexpr size_t kClusterHi = 20;    // FAT32 only
constexpr size_t kTime = 22;
constexpr size_t kDate = 24;
constexpr size_t kCluster = 26;      // the low word on FAT32
constexpr size_t kFileSize = 28;
constexpr uint8_t kDeleted = 0xE5;   // first name byte of a free entry
constexpr uint8_t kStoredE5 = 0x05;  // first name byte standing for E5h
constexpr uint8_t kAttrLongName = 0x0F;
}  // namespace direntry

// The boot record. The parameter block runs from kBpbStart to kBpbEnd.
namespace boot {
constexpr size_t kJump = 0;               // EBh or E9h
constexpr size_t kBpbStart = 11;
constexpr size_t kBytesPerSector = 11;
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;
constexpr size_t kFatCount = 16;
constexpr size_t kRootEntries = 17;
constexpr size_t kTotalSectors16 = 19;
constexpr size_t kMedia = 21;
constexpr size_t kSectorsPerFat16 = 22;   // 0 on FAT32
constexpr size_t kTotalSectors32 = 32;
constexpr size_t kBpbEnd = 39;
constexpr size_t kSectorsPerFat32 = 36;
constexpr size_t kRootCluster = 44;
constexpr size_t kFsInfoSector = 48;
constexpr size_t kBackupBoot = 50;
// The extended boot record, at kExtended16 or kExtended32.
constexpr size_t kExtended16 = 38;
constexpr size_t kExtended32 = 66;
constexpr size_t kExtSignature = 0;       // kExtSignatureValue when present
constexpr size_t kExtSerial = 1;          // 4 bytes
constexpr size_t kExtLabel = 5;           // 11 bytes
constexpr size_t kExtFsType = 16;         // 8 bytes
constexpr uint8_t kExtSignatureValue = 0x29;
// The 55h AAh signature of a boot sector or partition table.
constexpr size_t kSignature = 510;
// The partition table of a partitioned disk's first sector.
constexpr size_t kPartitionTable = 446;
constexpr size_t kPartitionEntrySize = 16;
constexpr size_t kPartitionCount = 4;
constexpr size_t kPartitionType = 4;
constexpr size_t kPartitionStart = 8;     // first sector (LBA)
// The FAT32 information sector.
constexpr size_t kFsInfoLead = 0;
constexpr size_t kFsInfoMiddle = 484;
constexpr size_t kFsInfoFree = 488;
constexpr size_t kFsInfoNextFree = 492;
constexpr uint32_t kFsInfoLeadValue = 0x41615252;
constexpr uint32_t kFsInfoMiddleValue = 0x61417272;
}  // namespace boot

// The FAT types follow from the number of data clusters; above the highest
// cluster number lie the reserved, bad and end-of-chain values.
namespace fat {
constexpr uint32_t kMinClusters16 = 4085;     // fewer clusters: FAT12
constexpr uint32_t kHighestCluster12 = 0xFF5;
constexpr uint32_t kHighestCluster16 = 0xFFF5;
constexpr uint32_t kHighestCluster32 = 0x0FFFFFF6;
constexpr uint32_t kEndOfChain12 = 0xFF8;     // this value and above end a chain
constexpr uint32_t kEndOfChain16 = 0xFFF8;
constexpr uint32_t kEndOfChain32 = 0x0FFFFFF8;
}  // namespace fat

}  // namespace kvp
