// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdentifyDisc.h"

#include "Archive.h"
#include "Messages.h"
#include "Patience.h"

namespace {

// Beside the -1 of a length that cannot be measured.
constexpr std::int64_t kNotOpened = -2;

}  // namespace

DiscId IdentifyDisc(ExtractionHost& host, const std::string& archivePath)
{
    if (archivePath.empty()) return kNoDisc;

    // The open (an image's descriptors and root directory, a drive spinning up) and the
    // length may wait for the source: a worker does both, and the close.
    const std::int64_t length = Patiently(host, [&]() -> std::int64_t {
        Archive archive;
        return archive.Open(archivePath) ? archive.Reader().Length() : kNotOpened;
    });
    if (length == kNotOpened) {
        host.ShowMessage(Messages::FileError(archivePath), Messages::ErrorCaption,
                         ExtractionHost::MessageIcon::Warning);
        return kNoDisc;
    }
    // Only the exact length tells the discs apart; the content is never looked at.
    if (length == DiscCatalogue::Disc1ArchiveSize) return kDisc1;
    if (length == DiscCatalogue::Disc2ArchiveSize) return kDisc2;

    host.ShowMessage(Messages::CannotSplit, Messages::ErrorCaption, ExtractionHost::MessageIcon::Warning);
    return kNoDisc;
}

std::string FindArchivePath(ExtractionHost& host, const std::string& driveRoot)
{
    return Patiently(host, [&] { return BuildArchivePath(driveRoot); });
}
