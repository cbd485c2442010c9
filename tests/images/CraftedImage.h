// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small ISO 9660 volumes made byte by byte, so a test can give the reader exactly the
// records, sizes and names a hostile image would: the empty system area, the primary
// volume descriptor at sector 16, the terminator at 17, the root from sector 18 on, and
// the archive's data right after the root.
namespace crafted {

constexpr std::size_t kSector = 2048;
constexpr std::uint32_t kRootSector = 18;
// Where the primary descriptor keeps the root's directory record.
constexpr std::size_t kDescriptorAt = 16 * kSector;
constexpr std::size_t kRootRecordAt = kDescriptorAt + 156;

// Fields recorded in both byte orders, little-endian first.
std::string Both32(std::uint32_t value);
std::string Both16(std::uint16_t value);

// One directory record: its length, the extent, the size, the flags, the name and the
// padding byte that follows a name of even length.
std::string Record(std::string_view name, std::uint32_t extent, std::uint32_t size, std::uint8_t flags = 0);
// A file's record of exactly `length` bytes (even, 34 to 254): fills a sector up to a place.
std::string Filler(std::size_t length);
// The "." and ".." records that open every directory.
std::string DotRecords();

// A volume whose root holds `rootSectors` (each the records of one sector, at most 2048
// bytes) followed by `archive`'s bytes from sector ArchiveSector(rootSectors.size()) on.
// The descriptor claims `rootBytes` for the root, or the sectors given when 0.
std::string Iso(const std::vector<std::string>& rootSectors, std::string_view archive, std::uint32_t rootBytes = 0);
constexpr std::uint32_t ArchiveSector(std::size_t rootSectorCount)
{
    return kRootSector + static_cast<std::uint32_t>(rootSectorCount);
}

// A root of one sector listing "." and "..", then `records`, as `Iso` takes it.
std::vector<std::string> OneSectorRoot(const std::string& records);

// Bytes that tell their own offset, so a read from the wrong place shows.
std::string Pattern(std::size_t length);

// `iso`'s sectors as a raw CD read delivers them (2352 bytes each): MODE1, or MODE2 form 1.
std::string Raw(std::string_view iso, int mode);

}  // namespace crafted
