// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageLayout.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CueSheet.h"
#include "Iso9660.h"

namespace {

using iso9660::IsVolumeDescriptor;
constexpr std::int64_t kVolumeDescriptorSector = iso9660::kFirstVolumeDescriptor;
constexpr int kRawSectorSize = iso9660::kRawSectorSize;
constexpr int kDataSize = iso9660::kBlockSize;
// Raw sectors move in runs of this many; a copy block of ten sectors takes one read.
constexpr std::size_t kRawRunSectors = 32;

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<SectorLayout> DetectFraming(const ImageFile& file, std::int64_t startSector)
{
    char sector[kRawSectorSize];
    const std::int64_t plain = (startSector + kVolumeDescriptorSector) * kDataSize;
    if (file.ReadAt(plain, sector, kDataSize) == kDataSize && IsVolumeDescriptor(sector)) {
        return SectorLayout{startSector * kDataSize, kDataSize, 0};
    }
    const std::int64_t raw = (startSector + kVolumeDescriptorSector) * kRawSectorSize;
    if (file.ReadAt(raw, sector, kRawSectorSize) != kRawSectorSize ||
        std::memcmp(sector, iso9660::kSync, iso9660::kSyncSize) != 0) {
        return std::nullopt;
    }
    const int mode = iso9660::Byte(sector, iso9660::kModeOffset);
    const int submode = iso9660::Byte(sector, iso9660::kSubmodeOffset);
    int dataOffset = 0;
    if (mode == 1) dataOffset = static_cast<int>(iso9660::kMode1DataOffset);
    if (mode == 2 && (submode & iso9660::kForm2Flag) == 0) dataOffset = static_cast<int>(iso9660::kMode2DataOffset);
    if (dataOffset == 0 || !IsVolumeDescriptor(sector + dataOffset)) return std::nullopt;
    return SectorLayout{startSector * kRawSectorSize, kRawSectorSize, dataOffset};
}

}  // namespace

std::optional<SectorFile> OpenSectorFile(const std::string& path, ImageFile::Accept accept)
{
    ImageFile file;
    std::int64_t startSector = 0;
    if (EndsWithIgnoringCase(path, ".cue")) {
        const auto track = ReadCueSheet(path);
        if (!track) return std::nullopt;
        file = OpenCueTrackFile(path, track->file);
        startSector = track->startSector;
    } else {
        file = ImageFile::Open(AT_FDCWD, path, accept);
    }
    if (!file.IsOpen()) return std::nullopt;
    const auto layout = DetectFraming(file, startSector);
    if (!layout) return std::nullopt;
    return SectorFile(std::move(file), *layout);
}

SectorFile::SectorFile(ImageFile file, SectorLayout layout) : file_(std::move(file)), layout_(layout)
{
    if (layout_.stride != kDataSize) raw_ = std::make_unique<char[]>(kRawRunSectors * static_cast<std::size_t>(layout_.stride));
}

std::size_t SectorFile::Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait)
{
    const auto stride = static_cast<std::size_t>(layout_.stride);
    const std::int64_t first = layout_.start + static_cast<std::int64_t>(sector) * layout_.stride;
    const auto readAt = [&](std::int64_t offset, char* into, std::size_t size) {
        return wouldWait != nullptr ? file_.ReadAtHand(offset, into, size, *wouldWait) : file_.ReadAt(offset, into, size);
    };
    if (stride == kDataSize) return readAt(first, out, count * kDataSize) / kDataSize;

    const auto dataOffset = static_cast<std::size_t>(layout_.dataOffset);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t run = std::min(count - done, kRawRunSectors);
        const std::size_t got = readAt(first + static_cast<std::int64_t>(done * stride), raw_.get(), run * stride);
        // A sector counts once its data is there, even if its error-correction tail is cut off.
        const std::size_t whole = got < dataOffset + kDataSize
                                      ? 0
                                      : std::min(run, (got - dataOffset - kDataSize) / stride + 1);
        for (std::size_t i = 0; i < whole; ++i) {
            std::memcpy(out + (done + i) * kDataSize, raw_.get() + i * stride + dataOffset, kDataSize);
        }
        done += whole;
        if (whole < run) break;
    }
    return done;
}

bool SectorFile::Holds(std::uint32_t sector, std::int64_t length) const
{
    if (length <= 0) return true;
    const std::int64_t last = sector + (length - 1) / kDataSize;
    const std::int64_t end =
        layout_.start + last * layout_.stride + layout_.dataOffset + (length - 1) % kDataSize + 1;
    return end <= file_.Size();
}
