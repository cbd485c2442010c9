// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageLayout.h"

#include <cdio/iso9660.h>
#include <cdio/sector.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CueSheet.h"

namespace {

constexpr std::int64_t kVolumeDescriptorSector = 16;
constexpr int kRawSectorSize = CDIO_CD_FRAMESIZE_RAW;
constexpr int kMode1DataOffset = CDIO_CD_SYNC_SIZE + CDIO_CD_HEADER_SIZE;
constexpr int kMode2DataOffset = CDIO_CD_SYNC_SIZE + CDIO_CD_HEADER_SIZE + CDIO_CD_SUBHEADER_SIZE;
constexpr int kForm2Flag = 0x20;  // in the submode byte of a MODE2 subheader
// Raw sectors move in runs of this many; a copy block of ten sectors takes one read.
constexpr std::size_t kRawRunSectors = 32;

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool IsVolumeDescriptor(const char* data)
{
    return std::memcmp(data + 1, ISO_STANDARD_ID, sizeof ISO_STANDARD_ID - 1) == 0;
}

std::optional<SectorLayout> DetectFraming(const ImageFile& file, std::int64_t startSector)
{
    char sector[kRawSectorSize];
    const std::int64_t plain = (startSector + kVolumeDescriptorSector) * ISO_BLOCKSIZE;
    if (file.ReadAt(plain, sector, ISO_BLOCKSIZE) == ISO_BLOCKSIZE && IsVolumeDescriptor(sector)) {
        return SectorLayout{startSector * ISO_BLOCKSIZE, ISO_BLOCKSIZE, 0};
    }
    const std::int64_t raw = (startSector + kVolumeDescriptorSector) * kRawSectorSize;
    if (file.ReadAt(raw, sector, kRawSectorSize) != kRawSectorSize ||
        std::memcmp(sector, CDIO_SECTOR_SYNC_HEADER, CDIO_CD_SYNC_SIZE) != 0) {
        return std::nullopt;
    }
    const int mode = static_cast<unsigned char>(sector[CDIO_CD_SYNC_SIZE + 3]);
    const int submode = static_cast<unsigned char>(sector[CDIO_CD_SYNC_SIZE + CDIO_CD_HEADER_SIZE + 2]);
    int dataOffset = 0;
    if (mode == 1) dataOffset = kMode1DataOffset;
    if (mode == 2 && (submode & kForm2Flag) == 0) dataOffset = kMode2DataOffset;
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
    if (layout_.stride != ISO_BLOCKSIZE) raw_ = std::make_unique<char[]>(kRawRunSectors * static_cast<std::size_t>(layout_.stride));
}

std::size_t SectorFile::Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait)
{
    const auto stride = static_cast<std::size_t>(layout_.stride);
    const std::int64_t first = layout_.start + static_cast<std::int64_t>(sector) * layout_.stride;
    const auto readAt = [&](std::int64_t offset, char* into, std::size_t size) {
        return wouldWait != nullptr ? file_.ReadAtHand(offset, into, size, *wouldWait) : file_.ReadAt(offset, into, size);
    };
    if (stride == ISO_BLOCKSIZE) return readAt(first, out, count * ISO_BLOCKSIZE) / ISO_BLOCKSIZE;

    const auto dataOffset = static_cast<std::size_t>(layout_.dataOffset);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t run = std::min(count - done, kRawRunSectors);
        const std::size_t got = readAt(first + static_cast<std::int64_t>(done * stride), raw_.get(), run * stride);
        // A sector counts once its data is there, even if its error-correction tail is cut off.
        const std::size_t whole = got < dataOffset + ISO_BLOCKSIZE
                                      ? 0
                                      : std::min(run, (got - dataOffset - ISO_BLOCKSIZE) / stride + 1);
        for (std::size_t i = 0; i < whole; ++i) {
            std::memcpy(out + (done + i) * ISO_BLOCKSIZE, raw_.get() + i * stride + dataOffset, ISO_BLOCKSIZE);
        }
        done += whole;
        if (whole < run) break;
    }
    return done;
}

bool SectorFile::Holds(std::uint32_t sector, std::int64_t length) const
{
    if (length <= 0) return true;
    const std::int64_t last = sector + (length - 1) / ISO_BLOCKSIZE;
    const std::int64_t end =
        layout_.start + last * layout_.stride + layout_.dataOffset + (length - 1) % ISO_BLOCKSIZE + 1;
    return end <= file_.Size();
}
