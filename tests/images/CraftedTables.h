// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The track tables of CloneCD, Alcohol and Nero images, made byte by byte, each with an
// audio track in front of the data track where asked, so the reader has to find the data.
namespace crafted {

// Raw sectors (2352 bytes) with `extra` bytes after each: 96 zero bytes of subcode, or 0.
std::string WithSubcode(std::string_view raw, std::size_t extra);
// Raw MODE2 sectors less their sync and header: 2336 bytes each.
std::string Mode2Without16(std::string_view raw);

// A CloneCD sheet: an audio track of `audioSectors` first when that is not 0, then a data
// track of `mode` starting right after it in the .img.
std::string CloneCdSheet(int mode, std::int64_t audioSectors);

// An Alcohol descriptor, version 1: lead-in blocks, an audio track at offset 0 when
// `audioBytes` is not 0, then the data track at `audioBytes` with `sectorSize`-byte
// sectors, in the file named `dataFile` (UTF-16 when `wide`).
std::string AlcoholDescriptor(int sectorSize, std::uint64_t audioBytes, std::u16string_view dataFile, bool wide);

// A Nero image of `data`: chunks after it and the footer. Disc-at-once (DAOX and NER5, or
// DAOI and NERO when not `newFormat`) or track-at-once (ETN2 or ETNF); an audio track of
// `audioBytes` at the start of `data` when not 0, then the data track of `mode` and
// `sectorSize`.
std::string NeroImage(std::string data, bool newFormat, bool discAtOnce, int mode, int sectorSize,
                      std::uint64_t audioBytes);

}  // namespace crafted
