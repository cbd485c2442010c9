// SPDX-License-Identifier: GPL-3.0-or-later
// Nero images (.nrg): the sectors, then chunks describing them, found from a footer at the
// file's very end ("NERO" and a 32-bit offset, or "NER5" and a 64-bit one).
#include <cstring>
#include <string>

#include "TrackTable.h"

namespace {

constexpr std::uint32_t kMaxChunks = 1024;
constexpr std::uint32_t kMaxChunkBytes = 64 * 1024;  // 99 tracks of the largest block take 4 KiB
constexpr std::size_t kDaoHeaderBytes = 22;

std::uint64_t Big(const char* at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(at[i]);
    return value;
}

bool IsAudio(std::uint32_t mode) { return mode == 0x07 || mode == 0x10; }

bool KnownSectorSize(std::uint64_t size) { return size == 2048 || size == 2336 || size == 2352 || size == 2448; }

// The sector size of a track-at-once track's mode.
int SectorSizeOfMode(std::uint32_t mode)
{
    switch (mode) {
    case 0x00:
    case 0x02: return 2048;
    case 0x03: return 2336;
    case 0x05:
    case 0x06: return 2352;
    case 0x0F:
    case 0x11: return 2448;
    default: return 0;
    }
}

// Disc-at-once: a header, then one block per track, each with its sector size, its mode and
// its pregap, start and end in the file (32-bit in DAOI, 64-bit in DAOX).
std::optional<std::pair<std::int64_t, int>> FromDiscAtOnce(const std::string& chunk, bool wide)
{
    const std::size_t offsetBytes = wide ? 8 : 4;
    const std::size_t blockBytes = 18 + 3 * offsetBytes;
    if (chunk.size() < kDaoHeaderBytes) return std::nullopt;
    const std::size_t tracks = (chunk.size() - kDaoHeaderBytes) / blockBytes;
    for (std::size_t i = 0; i < tracks && i < 99; ++i) {
        const char* block = chunk.data() + kDaoHeaderBytes + i * blockBytes;
        const std::uint64_t sectorSize = Big(block + 12, 2);
        const auto mode = static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[14]));
        if (IsAudio(mode)) continue;
        const std::uint64_t start = Big(block + 18 + offsetBytes, static_cast<int>(offsetBytes));
        if (!KnownSectorSize(sectorSize) || start > (std::uint64_t{1} << 40)) return std::nullopt;
        return std::make_pair(static_cast<std::int64_t>(start), static_cast<int>(sectorSize));
    }
    return std::nullopt;
}

// Track-at-once: one entry per track with its start and length in the file and its mode.
std::optional<std::pair<std::int64_t, int>> FromTrackAtOnce(const std::string& chunk, bool wide)
{
    const std::size_t offsetBytes = wide ? 8 : 4;
    const std::size_t entryBytes = 2 * offsetBytes + 12;
    for (std::size_t i = 0; i < chunk.size() / entryBytes && i < 99; ++i) {
        const char* entry = chunk.data() + i * entryBytes;
        const auto mode = static_cast<std::uint32_t>(Big(entry + 2 * offsetBytes, 4));
        if (IsAudio(mode)) continue;
        const std::uint64_t start = Big(entry, static_cast<int>(offsetBytes));
        const int sectorSize = SectorSizeOfMode(mode);
        if (sectorSize == 0 || start > (std::uint64_t{1} << 40)) return std::nullopt;
        return std::make_pair(static_cast<std::int64_t>(start), sectorSize);
    }
    return std::nullopt;
}

}  // namespace

std::optional<DataTrack> OpenNero(ImageFile file)
{
    const std::int64_t size = file.Size();
    char footer[12];
    if (size < 12 || file.ReadAt(size - 12, footer, sizeof footer) != sizeof footer) return std::nullopt;
    std::uint64_t at = 0;
    std::int64_t chunksEnd = 0;
    if (std::memcmp(footer, "NER5", 4) == 0) {
        at = Big(footer + 4, 8);
        chunksEnd = size - 12;
    } else if (std::memcmp(footer + 4, "NERO", 4) == 0) {
        at = Big(footer + 8, 4);
        chunksEnd = size - 8;
    } else {
        return std::nullopt;
    }

    // The first session's description: the first DAO or TAO chunk.
    for (std::uint32_t i = 0; i < kMaxChunks; ++i) {
        char head[8];
        if (at > static_cast<std::uint64_t>(chunksEnd) || static_cast<std::uint64_t>(chunksEnd) - at < sizeof head ||
            file.ReadAt(static_cast<std::int64_t>(at), head, sizeof head) != sizeof head) {
            return std::nullopt;
        }
        const std::string id(head, 4);
        const std::uint64_t length = Big(head + 4, 4);
        if (id == "END!") return std::nullopt;
        at += sizeof head;
        if (length > static_cast<std::uint64_t>(chunksEnd) - at) return std::nullopt;
        const bool dao = id == "DAOI" || id == "DAOX";
        const bool tao = id == "ETNF" || id == "ETN2";
        if (dao || tao) {
            if (length > kMaxChunkBytes) return std::nullopt;
            std::string chunk(static_cast<std::size_t>(length), '\0');
            if (file.ReadAt(static_cast<std::int64_t>(at), chunk.data(), chunk.size()) != chunk.size()) {
                return std::nullopt;
            }
            const auto track = dao ? FromDiscAtOnce(chunk, id == "DAOX") : FromTrackAtOnce(chunk, id == "ETN2");
            if (!track) return std::nullopt;
            return DataTrack{std::move(file), track->first, track->second};
        }
        at += length;
    }
    return std::nullopt;
}
