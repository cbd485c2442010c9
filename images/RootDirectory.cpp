// SPDX-License-Identifier: GPL-3.0-or-later
#include "RootDirectory.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "Archive.h"
#include "Iso9660.h"

namespace {

using namespace iso9660;

// Tallies the root's entries that name the archive. A file of 4 GiB or more is recorded as
// several entries of one name (its extents), which this reader does not join: more than
// one entry, or one marked as continued, and the image has no archive it can read.
class ArchiveEntries {
public:
    void Add(std::uint64_t sector, std::int64_t length, bool readable)
    {
        ++count_;
        readable_ = readable && sector <= UINT32_MAX;
        extent_ = {static_cast<std::uint32_t>(sector), length};
    }
    std::optional<MemberExtent> Single() const
    {
        if (count_ != 1 || !readable_) return std::nullopt;
        return extent_;
    }

private:
    MemberExtent extent_;
    int count_ = 0;
    bool readable_ = false;
};

// The primary volume descriptor, copied whole: one sector.
struct VolumeDescriptor {
    char data[kBlockSize];
};

std::optional<VolumeDescriptor> FindPrimaryDescriptor(SectorFile& file)
{
    VolumeDescriptor pvd;
    for (std::uint32_t i = 0; i < kMaxVolumeDescriptors; ++i) {
        if (file.Read(kFirstVolumeDescriptor + i, 1, pvd.data) != 1) return std::nullopt;
        if (!IsVolumeDescriptor(pvd.data)) return std::nullopt;
        if (Byte(pvd.data, 0) == kPrimaryVolume) return pvd;
        if (Byte(pvd.data, 0) == kTerminator) return std::nullopt;
    }
    return std::nullopt;
}

// Adds the archive's entries among the records of one root sector. False when a record
// does not fit the sector or its name does not fit the record.
bool ScanRecords(const char (&data)[kBlockSize], ArchiveEntries& found)
{
    // Records never cross a sector; a zero length pads out the rest of one.
    for (std::size_t at = 0; at < kBlockSize;) {
        const std::size_t length = Byte(data, at + kRecordLengthOffset);
        if (length == 0) break;
        if (length < kRecordFixedPart || at + length > kBlockSize) return false;
        const char* record = data + at;
        const std::size_t nameLength = Byte(record, kNameLengthOffset);
        if (kRecordFixedPart + nameLength > length) return false;

        const std::string_view name(record + kRecordFixedPart, nameLength);
        const std::uint8_t flags = Byte(record, kFlagsOffset);
        if ((flags & kDirectoryFlag) == 0 && IsArchiveName(name)) {
            // The data follows the extended attribute record, if there is one. An interleaved
            // file lies in pieces with gaps between them.
            const bool interleaved = Byte(record, kFileUnitSizeOffset) != 0 || Byte(record, kInterleaveGapOffset) != 0;
            const bool continued = (flags & kMultiExtentFlag) != 0;
            found.Add(std::uint64_t{BothEndian32(record, kExtentOffset)} + Byte(record, kExtendedAttributeLengthOffset),
                      BothEndian32(record, kDataLengthOffset), !interleaved && !continued);
        }
        at += length;
    }
    return true;
}

}  // namespace

std::optional<MemberExtent> FindArchiveInRoot(SectorFile& file)
{
    const auto pvd = FindPrimaryDescriptor(file);
    if (!pvd || BothEndian16(pvd->data, kLogicalBlockSizeOffset) != kBlockSize) return std::nullopt;

    const char* rootRecord = pvd->data + kRootRecordOffset;
    const std::uint64_t root =
        std::uint64_t{BothEndian32(rootRecord, kExtentOffset)} + Byte(rootRecord, kExtendedAttributeLengthOffset);
    const std::uint64_t rootSectors = (std::uint64_t{BothEndian32(rootRecord, kDataLengthOffset)} + kBlockSize - 1) / kBlockSize;
    if (rootSectors == 0 || rootSectors > kMaxRootSectors || root + rootSectors > UINT32_MAX) return std::nullopt;

    ArchiveEntries found;
    char data[kBlockSize];
    for (std::uint64_t i = 0; i < rootSectors; ++i) {
        if (file.Read(static_cast<std::uint32_t>(root + i), 1, data) != 1 || !ScanRecords(data, found)) {
            return std::nullopt;
        }
    }
    return found.Single();
}
