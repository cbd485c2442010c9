// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "ImageLayout.h"

// Where the archive lies in an image: its first sector and its length in bytes.
struct MemberExtent {
    std::uint32_t sector = 0;
    std::int64_t length = 0;
};

// Bounds on what a volume may claim. A CD has a handful of volume descriptors; a root of
// 4096 sectors holds some 80,000 entries, far more than any disc's.
constexpr std::uint32_t kMaxVolumeDescriptors = 64;
constexpr std::uint32_t kMaxRootSectors = 4096;

// Finds the archive in the root of the ISO 9660 volume of `file`, reading one sector at a
// time and checking every record against the sector it lies in. Nothing when the volume
// is malformed, has no archive in its root, or holds it in a form read nowhere here (in
// several extents, or interleaved).
std::optional<MemberExtent> FindArchiveInRoot(SectorFile& file);
