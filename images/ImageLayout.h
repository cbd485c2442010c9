// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ImageFile.h"

// Where the 2048-byte data sectors of a CD image lie in its file. A plain .iso holds them
// back to back; a raw image holds whole 2352-byte sectors (2448 with the subcode after
// each), the data after a sync pattern and a header (16 bytes in MODE1, 24 in MODE2 form
// 1); a MODE2 image of 2336-byte sectors keeps only the subheader before the data.
struct SectorLayout {
    std::int64_t start = 0;  // byte offset of sector 0 in the file
    int stride = 2048;       // bytes from one sector to the next
    int dataOffset = 0;      // bytes from a sector's start to its data
};

// Whatever holds an image's data sectors: a file with a stride, or a compressed container.
class SectorSource {
public:
    virtual ~SectorSource() = default;
    // As SectorFile::Read below.
    virtual std::size_t Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait) = 0;
    virtual bool Holds(std::uint32_t sector, std::int64_t length) const = 0;
};

// An open image read as data sectors, whatever its format.
class SectorFile {
public:
    explicit SectorFile(std::unique_ptr<SectorSource> source) : source_(std::move(source)) {}
    // Sectors lying in `file` as `layout` says.
    SectorFile(ImageFile file, SectorLayout layout);

    // Reads `count` data sectors from `sector` on into `out`; returns how many were
    // read whole (fewer at the end of the file or on a read error). With `wouldWait`, only
    // the sectors the system has at hand, setting it where the next would have to wait.
    std::size_t Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait = nullptr)
    {
        return source_->Read(sector, count, out, wouldWait);
    }

    // True when the file holds every byte of the `length` bytes from `sector` on.
    bool Holds(std::uint32_t sector, std::int64_t length) const { return source_->Holds(sector, length); }

private:
    std::unique_ptr<SectorSource> source_;
};

// The framing of the data sectors of `file` from byte `start` on, `stride` bytes apart
// (2048, 2336, 2352 or 2448), told by the volume descriptor at sector 16. Nothing when no
// ISO 9660 volume is found there.
std::optional<SectorLayout> FramingAt(const ImageFile& file, std::int64_t start, int stride);

// The image at `path` as data sectors: a .cue is followed to the file its first track is
// in, and so are the tables of CloneCD (.ccd), Alcohol (.mds) and Nero (.nrg) images, also
// when the user picks the data file beside the table (.img, .mdf); a CHD is read through
// its hunks; any other file is taken as an .iso or a raw image, told apart by its volume
// descriptor at sector 16. `accept` says whether `path` itself may be a block device (a
// file named by a table never may). Nothing when no ISO 9660 volume is found in a framing
// read here.
std::optional<SectorFile> OpenSectorFile(const std::string& path, ImageFile::Accept accept);
