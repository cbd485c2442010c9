// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ecc.h"

#include <array>
#include <cstring>

namespace ecc {

namespace {

struct Tables {
    std::array<std::uint8_t, 256> times2{};     // x * 2 in GF(2^8) with the CD's polynomial
    std::array<std::uint8_t, 256> divide3{};    // x / 3, so that a / 3 undoes (a * 2) ^ a
    std::array<std::uint32_t, 256> edc{};
};

const Tables& GetTables()
{
    // Built once on first use; C++ runs a function-local static's initialisation once, even across
    // threads.
    static const Tables tables = [] {
        Tables t;
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned doubled = (i << 1) ^ ((i & 0x80) != 0 ? 0x11D : 0);
            t.times2[i] = static_cast<std::uint8_t>(doubled);
            // i ^ doubled is i * 3, so indexing by it stores the inverse of multiplying by 3.
            t.divide3[i ^ doubled] = static_cast<std::uint8_t>(i);
            std::uint32_t crc = i;
            // Bitwise reflected CRC of the single byte i; Edc then consumes a byte per table
            // lookup.
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
            t.edc[i] = crc;
        }
        return t;
    }();
    return tables;
}

// One parity block: `vectors` code words of `length` bytes each, read from `data` (the
// sector from its header on) by the product code's diagonal walk, and their two check
// bytes written to `parity` and `parity + vectors`.
void Parity(const std::uint8_t* data, std::size_t vectors, std::size_t length, std::size_t majorStep,
            std::size_t minorStep, std::uint8_t* parity)
{
    const Tables& t = GetTables();
    const std::size_t span = vectors * length;
    for (std::size_t major = 0; major < vectors; ++major) {
        // Even vectors take the first byte of each 16-bit pair and odd vectors the second: vectors
        // 2 and 3 start at majorStep and majorStep + 1.
        std::size_t at = (major >> 1) * majorStep + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (std::size_t minor = 0; minor < length; ++minor) {
            const std::uint8_t byte = data[at];
            at += minorStep;
            // Wrapping makes Q's diagonals. With span 52*43 = 2236 and step 88, vector 0 reads 0,
            // 88, …, 2200, then 52.
            if (at >= span) at -= span;
            a ^= byte;
            b ^= byte;
            a = t.times2[a];
        }
        // Joins the weighted sum a with the plain XOR b into the two check bytes. P yields 86*2 =
        // 172 bytes and Q yields 52*2 = 104.
        a = t.divide3[t.times2[a] ^ b];
        parity[major] = a;
        parity[major + vectors] = a ^ b;
    }
}

void PutLittle32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t Edc(const std::uint8_t* data, std::size_t size)
{
    const Tables& t = GetTables();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ t.edc[(crc ^ data[i]) & 0xFF];
    return crc;
}

void WriteParity(std::uint8_t* sector)
{
    // P covers bytes 12 to 2075. Q's 2236 bytes reach 2247 and so include the P bytes, which must
    // be written first.
    Parity(sector + 12, 86, 24, 2, 86, sector + kPOffset);
    Parity(sector + 12, 52, 43, 86, 88, sector + kQOffset);
}

void WriteParityForMode(std::uint8_t* sector)
{
    // Byte 15 is the header's mode byte, after 12 sync bytes and three address bytes.
    if (sector[15] != 2) {
        WriteParity(sector);
        return;
    }
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    WriteParity(sector);
    std::memcpy(sector + 12, header, 4);
}

void Complete(std::uint8_t* sector, int mode)
{
    // Mode 1: EDC over bytes 0 to 2063 (sync, header and 2048 data bytes), then 8 zero bytes up to
    // P.
    if (mode == 1) {
        PutLittle32(sector + 2064, Edc(sector, 2064));
        std::memset(sector + 2068, 0, 8);
        WriteParity(sector);
        return;
    }
    // Any mode other than 1 is treated as MODE2 form 1: EDC over subheader and data (16 to 2071),
    // header zeroed for parity, then restored.
    PutLittle32(sector + 2072, Edc(sector + 16, 2056));
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    WriteParity(sector);
    std::memcpy(sector + 12, header, 4);
}

}  // namespace ecc
