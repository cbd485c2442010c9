// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ImageFile.h"

// What a cue sheet says about its first track: the file it is in and where it starts.
struct CueTrack {
    std::string file;              // as the sheet names it
    std::int64_t startSector = 0;  // in that file, from its INDEX 01
};

// A real sheet of 99 tracks with a file each and CD-TEXT stays far below these; a longer
// line cannot name a file the system could open.
constexpr std::size_t kMaxCueSheetBytes = 256 * 1024;
constexpr std::size_t kMaxCueLineBytes = 4096 + 64;
// How many entries of a folder are looked at to find a file named in another case.
constexpr std::size_t kMaxListedEntries = 10000;

// The first track of the sheet `text`. Nothing when the sheet is too long, has a line too
// long, starts with an audio track or has no track.
std::optional<CueTrack> ParseCueSheet(std::string_view text);

// Reads the sheet at `cuePath` (a regular file of at most kMaxCueSheetBytes) and opens the
// file of its first track. That must be a regular file: a device or FIFO named in a sheet
// is never read.
std::optional<CueTrack> ReadCueSheet(const std::string& cuePath);
ImageFile OpenCueTrackFile(const std::string& cuePath, const std::string& name);
