// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the reader uses of ISO 9660 and of the CD sector formats, read field by field out of
// raw bytes: a record is never copied into a struct whose layout the compiler decides, and
// every offset below lies inside the fixed part the caller has checked to be there.
namespace iso9660 {

constexpr int kBlockSize = 2048;
constexpr std::uint32_t kFirstVolumeDescriptor = 16;

// Volume descriptors: a type byte, then "CD001".
constexpr char kStandardId[] = "CD001";
constexpr std::size_t kStandardIdOffset = 1;
constexpr std::size_t kStandardIdLength = 5;
constexpr std::uint8_t kPrimaryVolume = 1;
constexpr std::uint8_t kTerminator = 255;
constexpr std::size_t kLogicalBlockSizeOffset = 128;  // both-endian 16 bits
constexpr std::size_t kRootRecordOffset = 156;        // a directory record of 34 bytes

// A directory record: its fixed part, then the name.
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kExtendedAttributeLengthOffset = 1;
constexpr std::size_t kExtentOffset = 2;    // both-endian 32 bits
constexpr std::size_t kDataLengthOffset = 10;  // both-endian 32 bits
constexpr std::size_t kFlagsOffset = 25;
constexpr std::size_t kFileUnitSizeOffset = 26;
constexpr std::size_t kInterleaveGapOffset = 27;
constexpr std::size_t kNameLengthOffset = 32;
constexpr std::size_t kRecordFixedPart = 33;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kMultiExtentFlag = 0x80;

// Raw 2352-byte sectors: 12 bytes of sync, a 4-byte header (minutes, seconds, frame, mode),
// and in MODE2 an 8-byte subheader before the data.
constexpr int kRawSectorSize = 2352;
constexpr std::size_t kSyncSize = 12;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kSubheaderSize = 8;
constexpr unsigned char kSync[kSyncSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kModeOffset = kSyncSize + 3;
constexpr std::size_t kMode1DataOffset = kSyncSize + kHeaderSize;
constexpr std::size_t kMode2DataOffset = kSyncSize + kHeaderSize + kSubheaderSize;
constexpr std::size_t kSubmodeOffset = kSyncSize + kHeaderSize + 2;
constexpr std::uint8_t kForm2Flag = 0x20;  // in the submode byte

inline std::uint8_t Byte(const char* data, std::size_t at)
{
    return static_cast<std::uint8_t>(data[at]);
}

// Both-endian fields hold the little-endian value first; that half is the one read.
inline std::uint16_t BothEndian16(const char* data, std::size_t at)
{
    return static_cast<std::uint16_t>(Byte(data, at) | Byte(data, at + 1) << 8);
}

inline std::uint32_t BothEndian32(const char* data, std::size_t at)
{
    return std::uint32_t{Byte(data, at)} | std::uint32_t{Byte(data, at + 1)} << 8 |
           std::uint32_t{Byte(data, at + 2)} << 16 | std::uint32_t{Byte(data, at + 3)} << 24;
}

inline bool IsVolumeDescriptor(const char* sector)
{
    return std::memcmp(sector + kStandardIdOffset, kStandardId, kStandardIdLength) == 0;
}

}  // namespace iso9660
