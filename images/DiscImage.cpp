// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiscImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "Archive.h"
#include "ImageLayout.h"
#include "Iso9660.h"
#include "RootDirectory.h"

namespace {

constexpr int kSectorData = iso9660::kBlockSize;

// The archive inside an image, read through whole data sectors.
class ImageMember : public ArchiveReader {
public:
    ImageMember(SectorFile file, MemberExtent extent) : file_(std::move(file)), extent_(extent) {}

    std::int64_t Length() override { return extent_.length; }

    bool Seek(std::int64_t offset) override
    {
        if (offset < 0) return false;
        position_ = offset;
        return true;
    }

    std::size_t Read(char* buffer, std::size_t size) override { return ReadSectors(buffer, size, nullptr); }

    std::optional<std::size_t> ReadAtHand(char* buffer, std::size_t size) override
    {
        bool wouldWait = false;
        const std::size_t got = ReadSectors(buffer, size, &wouldWait);
        if (got == 0 && wouldWait) return std::nullopt;
        return got;
    }

private:
    // Never reads past the archive's end, even where the image goes on. With `wouldWait`,
    // stops at the first sector the system does not have at hand.
    std::size_t ReadSectors(char* buffer, std::size_t size, bool* wouldWait)
    {
        const std::int64_t left = std::max<std::int64_t>(0, extent_.length - position_);
        size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), left));
        std::size_t done = 0;
        while (done < size) {
            const auto sector = static_cast<std::uint32_t>(extent_.sector + position_ / kSectorData);
            const auto within = static_cast<std::size_t>(position_ % kSectorData);
            std::size_t got = 0;
            if (within == 0 && size - done >= kSectorData) {
                // Whole sectors go straight into the caller's buffer.
                const std::size_t count = (size - done) / kSectorData;
                got = file_.Read(sector, count, buffer + done, wouldWait) * kSectorData;
                if (got < count * kSectorData) size = done + got;
            } else if (file_.Read(sector, 1, partial_, wouldWait) == 1) {
                got = std::min(kSectorData - within, size - done);
                std::memcpy(buffer + done, partial_ + within, got);
            } else {
                break;
            }
            done += got;
            position_ += static_cast<std::int64_t>(got);
        }
        return done;
    }

    SectorFile file_;
    MemberExtent extent_;
    std::int64_t position_ = 0;
    char partial_[kSectorData];
};

std::unique_ptr<ArchiveReader> OpenImageMember(const std::string& imagePath, std::string_view memberName)
{
    if (!IsArchiveName(memberName)) return nullptr;
    // The drive the user chose may be an optical drive's device; nothing an image names may.
    auto file = OpenSectorFile(imagePath, ImageFile::Accept::RegularFileOrDevice);
    if (!file) return nullptr;
    const auto extent = FindArchiveInRoot(*file);
    // A cut image (an interrupted download) must not pass for a disc.
    if (!extent || !file->Holds(extent->sector, extent->length)) return nullptr;
    return std::make_unique<ImageMember>(std::move(*file), *extent);
}

}  // namespace

void InstallDiscImageReader()
{
    SetContainerArchiveOpener(&OpenImageMember);
}
