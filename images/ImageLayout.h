// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ImageFile.h"

// Where the 2048-byte data sectors of a CD image lie in its file. A plain .iso holds them
// back to back; a raw image holds whole 2352-byte sectors, the data after a sync pattern
// and a header (16 bytes in MODE1, 24 in MODE2 form 1).
struct SectorLayout {
    std::int64_t start = 0;  // byte offset of sector 0 in the file
    int stride = 2048;       // bytes from one sector to the next
    int dataOffset = 0;      // bytes from a sector's start to its data
};

// An open image read as data sectors.
class SectorFile {
public:
    SectorFile(ImageFile file, SectorLayout layout);

    const SectorLayout& Layout() const { return layout_; }

    // Reads `count` data sectors from `sector` on into `out`; returns how many were
    // read whole (fewer at the end of the file or on a read error). With `wouldWait`, only
    // the sectors the system has at hand, setting it where the next would have to wait.
    std::size_t Read(std::uint32_t sector, std::size_t count, char* out, bool* wouldWait = nullptr);

    // True when the file holds every byte of the `length` bytes from `sector` on.
    bool Holds(std::uint32_t sector, std::int64_t length) const;

private:
    ImageFile file_;
    SectorLayout layout_;
    std::unique_ptr<char[]> raw_;  // whole raw sectors on their way to the caller's buffer
};

// The image at `path` as data sectors: a .cue is followed to the file its first track is
// in; any other file is taken as an .iso or a raw image, told apart by its volume
// descriptor at sector 16. `accept` says whether `path` itself may be a block device (a
// file named by a sheet never may). Nothing when no ISO 9660 volume is found in a framing
// read here.
std::optional<SectorFile> OpenSectorFile(const std::string& path, ImageFile::Accept accept);
