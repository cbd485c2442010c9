// SPDX-License-Identifier: GPL-3.0-or-later
#include "Chd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ChdFormat.h"
#include "Iso9660.h"

namespace {

using namespace chd;

constexpr std::size_t kDataBytes = iso9660::kBlockSize;
// Hunks kept decoded: the one being copied from, the root's, and a little to spare. A
// block of the copy never spans more than two hunks.
constexpr std::size_t kCachedHunks = 4;

class ChdSectors : public SectorSource {
public:
    ChdSectors(ImageFile file, const Header& header, std::vector<Hunk> map, const chd::DataTrack& track)
        : file_(std::move(file)), header_(header), map_(std::move(map)), track_(track), decoder_(header.hunkBytes),
          packed_(header.hunkBytes)
    {
        for (auto& slot : cache_) slot.data.resize(header.hunkBytes);
    }

    std::size_t Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait) override
    {
        std::size_t done = 0;
        for (; done < count; ++done) {
            const std::uint64_t index = std::uint64_t{sector} + done;
            if (index >= track_.frames) break;
            const std::uint64_t at = (track_.firstFrame + index) * kFrameBytes;
            const std::uint8_t* hunk = Load(static_cast<std::uint32_t>(at / header_.hunkBytes), wouldWait);
            if (hunk == nullptr) break;
            std::memcpy(out + done * kDataBytes, hunk + at % header_.hunkBytes + track_.dataOffset, kDataBytes);
        }
        return done;
    }

    bool Holds(std::uint32_t sector, std::int64_t length) const override
    {
        if (length <= 0) return true;
        // Every hunk of the map was found inside the file when it was opened.
        return std::uint64_t{sector} + static_cast<std::uint64_t>(length - 1) / kDataBytes < track_.frames;
    }

private:
    struct Slot {
        std::uint64_t key = 0;  // the place of the hunk's bytes in the file, so a copy shares it
        std::uint64_t lastUse = 0;
        bool filled = false;
        std::vector<std::uint8_t> data;
    };

    // The decoded hunk `index`, from the cache or the file. Nothing when its bytes cannot be
    // read (or, with `wouldWait`, are not at hand) or do not decode to its CRC.
    const std::uint8_t* Load(std::uint32_t index, bool* wouldWait)
    {
        if (index >= map_.size()) return nullptr;
        const Hunk& hunk = map_[index];
        const std::uint64_t key = hunk.kind == Kind::Zero ? 0 : hunk.offset;
        ++clock_;
        for (Slot& slot : cache_) {
            if (slot.filled && slot.key == key) {
                slot.lastUse = clock_;
                return slot.data.data();
            }
        }
        // An empty slot if there is one, else the one used longest ago.
        Slot* slot = &cache_[0];
        for (Slot& other : cache_) {
            if (slot->filled && (!other.filled || other.lastUse < slot->lastUse)) slot = &other;
        }
        slot->filled = false;
        if (!Decode(hunk, slot->data.data(), wouldWait)) return nullptr;
        slot->key = key;
        slot->lastUse = clock_;
        slot->filled = true;
        return slot->data.data();
    }

    bool Decode(const Hunk& hunk, std::uint8_t* out, bool* wouldWait)
    {
        if (hunk.kind == Kind::Zero) {
            std::memset(out, 0, header_.hunkBytes);
            return true;
        }
        std::uint8_t* into = hunk.kind == Kind::Stored ? out : packed_.data();
        const auto at = static_cast<std::int64_t>(hunk.offset);
        char* bytes = reinterpret_cast<char*>(into);
        const std::size_t got = wouldWait != nullptr ? file_.ReadAtHand(at, bytes, hunk.length, *wouldWait)
                                                     : file_.ReadAt(at, bytes, hunk.length);
        if (got != hunk.length) return false;
        if (hunk.kind != Kind::Stored) {
            const std::uint32_t codec = header_.codecs[static_cast<std::size_t>(hunk.kind)];
            if (!decoder_.Decode(codec, packed_.data(), hunk.length, out)) return false;
        }
        return !hunk.checked || Crc16(out, header_.hunkBytes) == hunk.crc;
    }

    ImageFile file_;
    Header header_;
    std::vector<Hunk> map_;
    chd::DataTrack track_;
    Decoder decoder_;
    std::vector<std::uint8_t> packed_;
    Slot cache_[kCachedHunks];
    std::uint64_t clock_ = 0;
};

}  // namespace

std::unique_ptr<SectorSource> OpenChd(ImageFile file)
{
    const auto header = ReadHeader(file);
    if (!header) return nullptr;
    const auto track = ReadDataTrack(file, *header);
    if (!track) return nullptr;
    auto map = ReadMap(file, *header);
    if (!map) return nullptr;
    return std::make_unique<ChdSectors>(std::move(file), *header, std::move(*map), *track);
}
