// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageLayout.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CueSheet.h"
#include "Iso9660.h"
#include "TrackTable.h"
#ifdef CPKSPLIT_CHD
#include "Chd.h"
#endif

namespace {

using iso9660::IsVolumeDescriptor;
constexpr std::int64_t kVolumeDescriptorSector = iso9660::kFirstVolumeDescriptor;
constexpr int kRawSectorSize = iso9660::kRawSectorSize;
constexpr int kDataSize = iso9660::kBlockSize;
// Raw sectors move in runs of this many; a copy block of ten sectors takes one read.
constexpr std::size_t kRawRunSectors = 32;
constexpr int kRawWithSubcode = 2448;
constexpr int kMode2Sector = 2336;

// Compares the tail byte by byte with both sides lowered, so ".CUE" matches ".cue"; a text shorter
// than the suffix never matches.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

// Sectors lying in one file, `stride` bytes apart.
class StridedSectors : public SectorSource {
public:
    // The bounce buffer is made only for framed sectors: 2048-byte sectors are read straight into
    // the caller's buffer. At stride 2352 it holds 32 × 2352 = 75264 bytes.
    StridedSectors(ImageFile file, SectorLayout layout) : file_(std::move(file)), layout_(layout)
    {
        if (layout_.stride != kDataSize) {
            raw_ = std::make_unique<char[]>(kRawRunSectors * static_cast<std::size_t>(layout_.stride));
        }
    }

    std::size_t Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait) override
    {
        const auto stride = static_cast<std::size_t>(layout_.stride);
        const std::int64_t first = layout_.start + static_cast<std::int64_t>(sector) * layout_.stride;
        // A non-null `wouldWait` turns every read of this call into a read of what the system has
        // at hand.
        const auto readAt = [&](std::int64_t offset, char* into, std::size_t size) {
            return wouldWait != nullptr ? file_.ReadAtHand(offset, into, size, *wouldWait)
                                        : file_.ReadAt(offset, into, size);
        };
        // Integer division drops a trailing partial sector: 5000 bytes read count as two sectors.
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
            // A short run ends the loop, so the sectors returned are always contiguous from
            // `sector`.
            if (whole < run) break;
        }
        return done;
    }

    // Checks the file's end against the byte after the last data byte, not against a whole sector.
    // With start 0, stride 2352, offset 16 and 2049 bytes from sector 0: the last sector is 1, and
    // the end is 2352 + 16 + 0 + 1 = 2369.
    bool Holds(std::uint32_t sector, std::int64_t length) const override
    {
        // An empty or negative length asks for nothing and is always held.
        if (length <= 0) return true;
        const std::int64_t last = sector + (length - 1) / kDataSize;
        const std::int64_t end =
            layout_.start + last * layout_.stride + layout_.dataOffset + (length - 1) % kDataSize + 1;
        return end <= file_.Size();
    }

private:
    ImageFile file_;
    SectorLayout layout_;
    std::unique_ptr<char[]> raw_;  // whole raw sectors on their way to the caller's buffer
};

// An .iso, or a raw image of 2352-byte sectors (2448 with subcode), from `startSector` on.
std::optional<SectorLayout> DetectFraming(const ImageFile& file, std::int64_t startSector)
{
    // The strides are tried in this order, and the first one that shows a volume descriptor at
    // sector 16 wins. A 2336-byte framing is found only through a table. For a cue track,
    // `startSector` is counted in sectors of the stride under test.
    for (const int stride : {kDataSize, kRawSectorSize, kRawWithSubcode}) {
        if (auto layout = FramingAt(file, startSector * stride, stride)) return layout;
    }
    return std::nullopt;
}

// The file beside `path` with the same name but for its extension `extension` (in lower or
// upper case), when there is one.
std::optional<std::string> Sibling(const std::string& path, const std::string& extension)
{
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot in a folder name is not taken for an extension, so "a.d/img" has no sibling.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The extension is tried as given, then in upper case. The probe file is closed again when the
    // temporary goes.
    for (const std::string& ext : {extension, upper}) {
        const std::string candidate = path.substr(0, dot) + ext;
        if (ImageFile::Open(AT_FDCWD, candidate, ImageFile::Accept::RegularFile).IsOpen()) return candidate;
    }
    return std::nullopt;
}

std::optional<SectorFile> FromTrack(std::optional<DataTrack> track)
{
    // A missing track, or one whose file did not open, yields nothing. So does a track whose data
    // shows no volume at sector 16 in the stride its table gave.
    if (!track || !track->file.IsOpen()) return std::nullopt;
    const auto layout = FramingAt(track->file, track->start, track->stride);
    if (!layout) return std::nullopt;
    return SectorFile(std::move(track->file), *layout);
}

bool IsChd(const ImageFile& file)
{
    char magic[8];
    // A file shorter than the 8-byte magic is never taken for a CHD.
    return file.ReadAt(0, magic, sizeof magic) == sizeof magic && std::memcmp(magic, "MComprHD", sizeof magic) == 0;
}

}  // namespace

std::optional<SectorLayout> FramingAt(const ImageFile& file, std::int64_t start, int stride)
{
    if (start < 0) return std::nullopt;
    char sector[kRawWithSubcode];
    // Sector 16 of this framing: for stride 2352 and start 0, byte 37632.
    const std::int64_t at = start + kVolumeDescriptorSector * stride;
    if (stride == kDataSize) {
        if (file.ReadAt(at, sector, kDataSize) != kDataSize || !IsVolumeDescriptor(sector)) return std::nullopt;
        return SectorLayout{start, kDataSize, 0};
    }
    if (stride == kMode2Sector) {
        // The subheader's submode (its third byte) marks form 1, whose data follows it.
        constexpr int subheader = static_cast<int>(iso9660::kSubheaderSize);
        // The subheader and the 2048 data bytes after it are read, not the whole 2336.
        if (file.ReadAt(at, sector, subheader + kDataSize) != static_cast<std::size_t>(subheader + kDataSize) ||
            (iso9660::Byte(sector, 2) & iso9660::kForm2Flag) != 0 || !IsVolumeDescriptor(sector + subheader)) {
            return std::nullopt;
        }
        return SectorLayout{start, kMode2Sector, subheader};
    }
    // Any stride other than the four known ones is refused before anything is read.
    if (stride != kRawSectorSize && stride != kRawWithSubcode) return std::nullopt;
    if (file.ReadAt(at, sector, kRawSectorSize) != kRawSectorSize ||
        std::memcmp(sector, iso9660::kSync, iso9660::kSyncSize) != 0) {
        return std::nullopt;
    }
    const int mode = iso9660::Byte(sector, iso9660::kModeOffset);
    const int submode = iso9660::Byte(sector, iso9660::kSubmodeOffset);
    int dataOffset = 0;
    if (mode == 1) dataOffset = static_cast<int>(iso9660::kMode1DataOffset);
    if (mode == 2 && (submode & iso9660::kForm2Flag) == 0) dataOffset = static_cast<int>(iso9660::kMode2DataOffset);
    // A zero `dataOffset` means neither mode 1 nor mode 2 form 1, since both real offsets are
    // above zero. Mode 0, form 2 and any other mode byte are refused here.
    if (dataOffset == 0 || !IsVolumeDescriptor(sector + dataOffset)) return std::nullopt;
    return SectorLayout{start, stride, dataOffset};
}

SectorFile::SectorFile(ImageFile file, SectorLayout layout)
    : source_(std::make_unique<StridedSectors>(std::move(file), layout))
{
}

std::optional<SectorFile> OpenSectorFile(const std::string& path, ImageFile::Accept accept)
{
    // A table of tracks is followed to its data, also when the data file is the one picked.
    if (EndsWithIgnoringCase(path, ".ccd")) return FromTrack(OpenCloneCd(path));
    if (EndsWithIgnoringCase(path, ".mds")) return FromTrack(OpenAlcohol(path));
    if (EndsWithIgnoringCase(path, ".img")) {
        if (const auto sheet = Sibling(path, ".ccd")) return FromTrack(OpenCloneCd(*sheet));
    }
    if (EndsWithIgnoringCase(path, ".mdf")) {
        if (const auto descriptor = Sibling(path, ".mds")) return FromTrack(OpenAlcohol(*descriptor));
    }

    ImageFile file;
    std::int64_t startSector = 0;
    if (EndsWithIgnoringCase(path, ".cue")) {
        const auto track = ReadCueSheet(path);
        if (!track) return std::nullopt;
        // Only the first track's file and start sector are used; a cue sheet that cannot be read
        // gives nothing at all.
        file = OpenCueTrackFile(path, track->file);
        startSector = track->startSector;
    } else {
        file = ImageFile::Open(AT_FDCWD, path, accept);
    }
    if (!file.IsOpen()) return std::nullopt;
    // The CHD magic is checked before the .nrg name, so a CHD is recognised by its content
    // whatever it is called. Without CHD support it gives nothing rather than being read as raw
    // sectors.
    if (IsChd(file)) {
#ifdef CPKSPLIT_CHD
        if (auto source = OpenChd(std::move(file))) return SectorFile(std::move(source));
#endif
        return std::nullopt;
    }
    // The Nero table lies in the same file as the sectors, so the open file is handed on.
    if (EndsWithIgnoringCase(path, ".nrg")) return FromTrack(OpenNero(std::move(file)));
    const auto layout = DetectFraming(file, startSector);
    if (!layout) return std::nullopt;
    return SectorFile(std::move(file), *layout);
}
