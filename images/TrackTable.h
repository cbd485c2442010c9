// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ImageFile.h"

// Images that are raw sectors plus a small table of tracks: CloneCD (.ccd beside an .img),
// Alcohol (.mds beside an .mdf) and Nero (.nrg, the table at the file's end). Each table is
// parsed with bounds, as a cue sheet is; the data is then read like a raw .bin.

// The first data track of such an image: the file it is in, the byte where its first
// sector starts and the bytes from one sector to the next.
struct DataTrack {
    ImageFile file;
    std::int64_t start = 0;
    int stride = 0;
};

// Tables are small: a CloneCD sheet of 99 tracks stays far below this, and so does an
// Alcohol descriptor of one disc.
constexpr std::size_t kMaxTrackTableBytes = 256 * 1024;

// What a CloneCD sheet says of its first data track: its first sector in the .img and its
// mode (1 or 2). Nothing for a sheet with no data track, scrambled data tracks, or a
// line or a number out of bounds.
struct CloneCdTrack {
    std::int64_t startSector = 0;
    int mode = 0;
};
std::optional<CloneCdTrack> ParseCloneCd(std::string_view text);

// What an Alcohol descriptor (version 1) says of its first data track: where it starts in
// the data file, its sector size (2048, 2352 or 2448) and the data file's name as
// recorded ("*.mdf" for the descriptor's own name with .mdf).
struct AlcoholTrack {
    std::int64_t startOffset = 0;
    int sectorSize = 0;
    std::string dataFile;
};
std::optional<AlcoholTrack> ParseAlcohol(std::string_view descriptor);

std::optional<DataTrack> OpenCloneCd(const std::string& ccdPath);
std::optional<DataTrack> OpenAlcohol(const std::string& mdsPath);
// A Nero image: its footer points to the chunks that describe the tracks.
std::optional<DataTrack> OpenNero(ImageFile file);

// The text or bytes of a table file of at most kMaxTrackTableBytes (a regular file only).
std::optional<std::string> ReadTrackTable(const std::string& path);
// The name of the file at `path` without its folder and its extension.
std::string StemOf(const std::string& path);
