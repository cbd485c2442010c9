// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// CHD files (version 5) made byte by byte, for what chdman cannot write (cdzs hunks) and
// for maps that lie. The layout is chdman's for a CD of one MODE1_RAW track: frames of 2448
// bytes (the sector, then 96 bytes of zero subcode), hunks of 8 frames, the header, the
// track's metadata, the hunks, then the map.
namespace crafted {

constexpr std::uint32_t kChdHunkBytes = 8 * 2448;

// The map's hunk types, as the reader's map stores them.
enum ChdType : std::uint8_t {
    kChdCodec0 = 0,  // the first codec of the header (cdzs), then cdzl
    kChdCodec1 = 1,
    kChdStored = 4,
    kChdSelf = 5,
    kChdParent = 6,
    kChdSelfSame = 9,  // a copy of the hunk the last copy named
    kChdSelfNext = 10, // a copy of the hunk after that one
};

struct ChdMapEntry {
    std::uint8_t type = kChdCodec0;
    std::uint64_t length = 0;  // of the hunk's bytes in the file
    std::uint64_t offset = 0;  // in the file, or the hunk copied
    std::uint16_t crc = 0;
};

struct ChdOptions {
    // Hunks identical to an earlier one become copies of it (in their short forms where
    // they apply); otherwise every hunk is kept as `keep` says.
    bool copies = true;
    // The type each hunk that is not a copy gets: cdzs, cdzl, or stored.
    std::function<std::uint8_t(std::size_t hunk)> keep = [](std::size_t hunk) {
        return static_cast<std::uint8_t>(hunk % 5 == 4 ? kChdStored : hunk % 3 == 2 ? kChdCodec1 : kChdCodec0);
    };
    // Changes the map after it is made; the map's CRC is then computed over the change.
    std::function<void(std::vector<ChdMapEntry>&)> edit;
    // The sectors given are MODE1 data of 2048 bytes, kept at the start of each frame.
    bool cooked = false;
};

// A CHD of the raw 2352-byte MODE1 sectors `raw` (whose sync and ECC, where valid, are
// left out of the compressed hunks as chdman does), or of 2048-byte ones when cooked.
std::string Chd(std::string_view sectors, const ChdOptions& options = {});

// CRC-16 as CHD files keep it.
std::uint16_t ChdCrc16(std::string_view bytes);

}  // namespace crafted
