// SPDX-License-Identifier: GPL-3.0-or-later
// Alcohol images: a binary descriptor (.mds, version 1) beside the sectors (.mdf). Every
// field is read little-endian at its offset, each block checked to lie in the descriptor.
#include <cstring>

#include "CueSheet.h"
#include "TrackTable.h"

namespace {

constexpr std::size_t kHeaderBytes = 88;
constexpr std::size_t kSessionBytes = 24;
constexpr std::size_t kTrackBytes = 80;
constexpr std::size_t kFooterBytes = 16;
constexpr std::size_t kMaxNameLength = 1024;
constexpr std::uint8_t kAudioMode = 0xA9;

// Builds the value from `size` bytes at `at`, starting with the last one: the bytes 34 12 give
// 0x1234. Nothing is bounds-checked here, so every caller first proves the range with Fits.
std::uint64_t Little(std::string_view bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Subtracts instead of adding `at + size`, so an offset near 2^64 read from a corrupt descriptor
// cannot wrap around and pass.
bool Fits(std::string_view bytes, std::uint64_t at, std::uint64_t size)
{
    return at <= bytes.size() && size <= bytes.size() - at;
}

// The data file's name: bytes up to a zero, or UTF-16 code units up to a zero (as UTF-8).
std::optional<std::string> FileName(std::string_view bytes, std::uint64_t at, bool wide)
{
    std::string name;
    for (std::size_t i = 0;; ++i) {
        const std::uint64_t place = at + i * (wide ? 2 : 1);
        // Reads at most kMaxNameLength + 1 units. A name with no zero before that limit, or before
        // the end of the descriptor, is rejected.
        if (i > kMaxNameLength || !Fits(bytes, place, wide ? 2 : 1)) return std::nullopt;
        const auto unit = static_cast<std::uint32_t>(Little(bytes, static_cast<std::size_t>(place), wide ? 2 : 1));
        if (unit == 0) break;
        // Narrow bytes are all below 0x800, so 0x80 to 0xFF take the two-byte form: 0xE9 gives
        // 0xC0|3 = C3, then 0x80|0x29 = A9.
        if (unit < 0x80) {
            name += static_cast<char>(unit);
        } else if (unit < 0x800) {
            name += static_cast<char>(0xC0 | unit >> 6);
            name += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (wide && (unit < 0xD800 || unit > 0xDFFF)) {
            name += static_cast<char>(0xE0 | unit >> 12);
            name += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            name += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            return std::nullopt;  // surrogates, or bytes of an unknown code page
        }
    }
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<AlcoholTrack> ParseAlcohol(std::string_view mds)
{
    if (mds.size() > kMaxTrackTableBytes || mds.size() < kHeaderBytes || mds.substr(0, 16) != "MEDIA DESCRIPTOR" ||
        static_cast<std::uint8_t>(mds[16]) != 1) {
        return std::nullopt;
    }
    // The session count (2 bytes at 20) and the session table's offset (4 bytes at 80) both lie
    // inside the 88 header bytes checked above.
    const std::uint64_t sessions = Little(mds, 20, 2);
    const std::uint64_t sessionAt = Little(mds, 80, 4);
    if (sessions == 0 || !Fits(mds, sessionAt, kSessionBytes)) return std::nullopt;

    // The first session's tracks; its first blocks describe the lead-in (points above 99).
    const auto session = static_cast<std::size_t>(sessionAt);
    // Both reads fall within the 24 session bytes that Fits checked. The count is a single byte,
    // so blocks * 80 is at most 20400 and cannot overflow.
    const std::uint64_t blocks = static_cast<std::uint8_t>(mds[session + 10]);
    const std::uint64_t blocksAt = Little(mds, session + 20, 4);
    if (!Fits(mds, blocksAt, blocks * kTrackBytes)) return std::nullopt;
    std::size_t best = 0;
    // 100 marks "none found". The lowest track point from 1 to 99 whose mode is neither audio nor
    // zero wins: with point 1 audio and point 2 data, point 2 is chosen.
    int bestPoint = 100;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const auto block = static_cast<std::size_t>(blocksAt + i * kTrackBytes);
        const int point = static_cast<std::uint8_t>(mds[block + 4]);
        const auto mode = static_cast<std::uint8_t>(mds[block]);
        if (point < 1 || point > 99 || mode == kAudioMode || mode == 0) continue;
        if (point < bestPoint) {
            bestPoint = point;
            best = block;
        }
    }
    if (bestPoint == 100) return std::nullopt;

    AlcoholTrack track;
    // The sector size (offset 16), the start (offset 40, 8 bytes) and the footer's offset (offset
    // 52) all lie inside the block's 80 checked bytes.
    track.sectorSize = static_cast<int>(Little(mds, best + 16, 2));
    const std::uint64_t start = Little(mds, best + 40, 8);
    const std::uint64_t footerAt = Little(mds, best + 52, 4);
    if ((track.sectorSize != 2048 && track.sectorSize != 2352 && track.sectorSize != 2448) ||
        start > (std::uint64_t{1} << 40) || !Fits(mds, footerAt, kFooterBytes)) {
        return std::nullopt;
    }
    track.startOffset = static_cast<std::int64_t>(start);
    const auto footer = static_cast<std::size_t>(footerAt);
    // The footer holds the name's offset in its first 4 bytes. A nonzero value in the next 4 means
    // the name is stored as UTF-16.
    const auto name = FileName(mds, Little(mds, footer, 4), Little(mds, footer + 4, 4) != 0);
    if (!name) return std::nullopt;
    track.dataFile = *name;
    return track;
}

std::optional<DataTrack> OpenAlcohol(const std::string& mdsPath)
{
    const auto bytes = ReadTrackTable(mdsPath);
    if (!bytes) return std::nullopt;
    const auto track = ParseAlcohol(*bytes);
    if (!track) return std::nullopt;
    // "*.mdf" stands for the descriptor's own name with that extension.
    std::string name = track->dataFile;
    // For example, with a descriptor whose stem is "disc", "*.mdf" becomes "disc.mdf". Any other
    // name is used as stored.
    if (name.size() > 1 && name[0] == '*' && name[1] == '.') name = StemOf(mdsPath) + name.substr(1);
    ImageFile data = OpenCueTrackFile(mdsPath, name);
    // A data file that cannot be opened yields nothing, even though the descriptor itself parsed.
    if (!data.IsOpen()) return std::nullopt;
    return DataTrack{std::move(data), track->startOffset, track->sectorSize};
}
