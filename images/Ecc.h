// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The error detection and correction codes of a raw 2352-byte CD data sector: the EDC (a
// 32-bit CRC) and the two Reed-Solomon parity blocks, P (172 bytes at 2076) and Q (104
// bytes at 2248), computed over the header and what follows it.
namespace ecc {

constexpr std::size_t kSectorSize = 2352;
constexpr std::size_t kPOffset = 2076;
constexpr std::size_t kQOffset = 2248;
constexpr std::size_t kPBytes = 172;
constexpr std::size_t kQBytes = 104;

// The CD's EDC of `size` bytes.
std::uint32_t Edc(const std::uint8_t* data, std::size_t size);

// Fills in P and Q of `sector` (2352 bytes) from bytes 12 to 2075 as they stand.
void WriteParity(std::uint8_t* sector);

// Fills in P and Q as the sector's mode byte asks: in MODE2 the header counts as zeros.
void WriteParityForMode(std::uint8_t* sector);

// Fills in the EDC and the parity of a sector whose sync, header (and in MODE2 form 1 the
// subheader) and data are in place, as a drive would read it: MODE1, or MODE2 form 1,
// whose parity leaves the header out.
void Complete(std::uint8_t* sector, int mode);

}  // namespace ecc
