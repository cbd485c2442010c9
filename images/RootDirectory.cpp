// SPDX-License-Identifier: GPL-3.0-or-later
#include "RootDirectory.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "Archive.h"

namespace {

constexpr std::uint32_t kFirstDescriptor = 16;
// A directory record up to its name, with the name's length as its last byte.
constexpr std::size_t kRecordHeader = sizeof(iso9660_dir_t);
static_assert(kRecordHeader == offsetof(iso9660_dir_t, filename) + 1, "the name follows the fixed part");
static_assert(sizeof(iso9660_pvd_t) == ISO_BLOCKSIZE, "a volume descriptor fills one sector");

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

std::optional<iso9660_pvd_t> FindPrimaryDescriptor(SectorFile& file)
{
    iso9660_pvd_t pvd;
    char data[ISO_BLOCKSIZE];
    for (std::uint32_t i = 0; i < kMaxVolumeDescriptors; ++i) {
        if (file.Read(kFirstDescriptor + i, 1, data) != 1) return std::nullopt;
        std::memcpy(&pvd, data, sizeof pvd);
        if (std::memcmp(pvd.id, ISO_STANDARD_ID, sizeof pvd.id) != 0) return std::nullopt;
        if (pvd.type == ISO_VD_PRIMARY) return pvd;
        if (pvd.type == ISO_VD_END) return std::nullopt;
    }
    return std::nullopt;
}

// Adds the archive's entries among the records of one root sector. False when a record
// does not fit the sector or its name does not fit the record.
bool ScanRecords(const char (&data)[ISO_BLOCKSIZE], ArchiveEntries& found)
{
    // Records never cross a sector; a zero length pads out the rest of one.
    for (std::size_t at = 0; at < ISO_BLOCKSIZE;) {
        const std::size_t length = static_cast<unsigned char>(data[at]);
        if (length == 0) break;
        if (length < kRecordHeader || at + length > ISO_BLOCKSIZE) return false;
        iso9660_dir_t record;
        std::memcpy(&record, data + at, kRecordHeader);
        const std::size_t nameLength = from_711(record.filename.len);
        if (kRecordHeader + nameLength > length) return false;

        const std::string_view name(data + at + kRecordHeader, nameLength);
        if ((record.file_flags & ISO_DIRECTORY) == 0 && IsArchiveName(name)) {
            // The data follows the extended attribute record, if there is one. An interleaved
            // file lies in pieces with gaps between them.
            const bool interleaved = record.file_unit_size != 0 || record.interleave_gap != 0;
            const bool continued = (record.file_flags & ISO_MULTIEXTENT) != 0;
            found.Add(std::uint64_t{from_733(record.extent)} + from_711(record.xa_length), from_733(record.size),
                      !interleaved && !continued);
        }
        at += length;
    }
    return true;
}

}  // namespace

std::optional<MemberExtent> FindArchiveInRoot(SectorFile& file)
{
    const auto pvd = FindPrimaryDescriptor(file);
    if (!pvd || from_723(pvd->logical_block_size) != ISO_BLOCKSIZE) return std::nullopt;

    const iso9660_dir_t& rootRecord = pvd->root_directory_record;
    const std::uint64_t root = std::uint64_t{from_733(rootRecord.extent)} + from_711(rootRecord.xa_length);
    const std::uint64_t rootSectors = (std::uint64_t{from_733(rootRecord.size)} + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
    if (rootSectors == 0 || rootSectors > kMaxRootSectors || root + rootSectors > UINT32_MAX) return std::nullopt;

    ArchiveEntries found;
    char data[ISO_BLOCKSIZE];
    for (std::uint64_t i = 0; i < rootSectors; ++i) {
        if (file.Read(static_cast<std::uint32_t>(root + i), 1, data) != 1 || !ScanRecords(data, found)) {
            return std::nullopt;
        }
    }
    return found.Single();
}
