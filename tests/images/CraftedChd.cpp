// SPDX-License-Identifier: GPL-3.0-or-later
#include "CraftedChd.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <map>

#include "Ecc.h"

namespace crafted {

namespace {

// A frame is a 2352-byte sector plus 96 bytes of subcode. A hunk holds kFrames = 8 frames, 19584
// bytes, the same as kChdHunkBytes.
constexpr std::size_t kFrame = 2448, kSector = 2352, kSubcode = 96, kFrames = 8;
// Bit widths of a hunk's length and of a copied hunk's number in the map. They are also written
// into the map's header.
constexpr int kLengthBits = 20, kSelfBits = 16;

// Appends the low `bytes` bytes of value, most significant first: 0x0102 with 2 gives 01 02.
void PutBig(std::string& to, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) to += static_cast<char>(value >> (8 * i));
}

// Packs values most significant bit first, opening a new zero byte every 8 bits, so a last partial
// byte is padded with zero bits.
class BitWriter {
public:
    void Put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_ += '\0';
            // 0x80 >> (used_ % 8) picks the bit within the current byte; for example, the third
            // bit written into a byte sets 0x20.
            if ((value >> i & 1) != 0) bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> (used_ % 8));
            ++used_;
        }
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::size_t used_ = 0;
};

std::string Deflate(std::string_view data)
{
    z_stream z{};
    // Negative window bits give a raw deflate stream with no zlib header or checksum. deflateBound
    // sizes the output so the single Z_FINISH call can complete, and total_out then trims it.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Zstd(std::string_view data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    // ZSTD_compress returns the compressed size, which shrinks the buffer to what was written.
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

// A CD hunk: the map of frames whose sync and ECC are left out, the sector stream's length,
// the sector stream, the subcode stream.
std::string CompressCd(const std::string& hunk, std::uint8_t type)
{
    std::string sectors, subcode;
    std::uint8_t eccMap = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::string sector = hunk.substr(f * kFrame, kSector);
        std::string check = sector;
        ecc::WriteParityForMode(reinterpret_cast<std::uint8_t*>(check.data()));
        // A sector's sync and parity are left out only if it starts with the 12-byte sync and
        // recomputing its parity changes nothing. Bit f of eccMap then records it, and the sync
        // and the P and Q bytes are zeroed for the reader to restore.
        const bool synced = sector.compare(0, 12, std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12)) == 0;
        if (synced && check == sector) {
            eccMap = static_cast<std::uint8_t>(eccMap | 1 << f);
            std::memset(sector.data(), 0, 12);
            std::memset(sector.data() + ecc::kPOffset, 0, ecc::kPBytes + ecc::kQBytes);
        }
        sectors += sector;
        subcode += hunk.substr(f * kFrame + kSector, kSubcode);
    }
    // The sector and subcode streams use the same codec: zstd for kChdCodec0, deflate for any
    // other type.
    const std::string base = type == kChdCodec0 ? Zstd(sectors) : Deflate(sectors);
    const std::string rest = type == kChdCodec0 ? Zstd(subcode) : Deflate(subcode);
    std::string out(1, static_cast<char>(eccMap));
    PutBig(out, base.size(), 2);
    return out + base + rest;
}

}  // namespace

std::uint16_t ChdCrc16(std::string_view bytes)
{
    // MSB-first CRC-16 with polynomial 0x1021, starting at 0xFFFF, with no final xor.
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string Chd(std::string_view raw, const ChdOptions& options)
{
    const std::size_t sectorBytes = options.cooked ? 2048 : kSector;
    const std::size_t sectors = raw.size() / sectorBytes;
    // Frames are rounded up to a multiple of 4 and hunks to whole hunks. For example, 23 sectors
    // give 24 frames and 3 hunks, and the last frame of the third hunk stays zero.
    const std::size_t frames = (sectors + 3) / 4 * 4;
    const std::size_t hunks = (frames + kFrames - 1) / kFrames;
    const std::string metadataText = std::string("TRACK:1 TYPE:") + (options.cooked ? "MODE1" : "MODE1_RAW") +
                                     " SUBTYPE:NONE FRAMES:" + std::to_string(sectors) +
                                     " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";

    std::string metadata = "CHT2";
    // The metadata entry holds its tag, a 0x01 byte above the 24-bit length (which counts the
    // terminating zero), and an 8-byte next-entry offset of 0.
    PutBig(metadata, 0x01000000u | (metadataText.size() + 1), 4);
    PutBig(metadata, 0, 8);
    metadata += metadataText + '\0';

    // Hunk data starts right after the 124-byte header and this single metadata entry.
    const std::uint64_t firstOffset = 124 + metadata.size();
    std::string data;
    std::vector<ChdMapEntry> map(hunks);
    std::map<std::string, std::size_t> seen;
    for (std::size_t h = 0; h < hunks; ++h) {
        std::string hunk(kChdHunkBytes, '\0');
        for (std::size_t f = 0; f < kFrames; ++f) {
            const std::size_t sector = h * kFrames + f;
            // Each sector goes at the start of its frame. The subcode, the rest of a cooked frame,
            // and frames past the last sector stay zero.
            if (sector < sectors) hunk.replace(f * kFrame, sectorBytes, raw.substr(sector * sectorBytes, sectorBytes));
        }
        ChdMapEntry& entry = map[h];
        const auto earlier = seen.find(hunk);
        // A hunk equal byte for byte to an earlier one becomes a copy naming the first hunk with
        // those bytes. It gets no data, length or CRC.
        if (options.copies && earlier != seen.end()) {
            entry.type = kChdSelf;
            entry.offset = earlier->second;
            continue;
        }
        seen.emplace(hunk, h);
        entry.type = options.keep(h);
        entry.crc = ChdCrc16(hunk);
        entry.offset = firstOffset + data.size();
        const std::string kept = entry.type == kChdStored ? hunk : CompressCd(hunk, entry.type);
        entry.length = kept.size();
        data += kept;
    }
    // edit runs after the hunk data is laid out. Its changes reach the map and the map's CRC, but
    // never the hunk bytes.
    if (options.edit) options.edit(map);

    // The map: a code of 4 bits for each of the 16 types (so a type's code is its value),
    // then each hunk's type, then each hunk's length, CRC or copied hunk.
    BitWriter bits;
    for (int i = 0; i < 16; ++i) bits.Put(4, 4);
    std::uint64_t lastSelf = 0;
    std::string entries;
    std::vector<std::uint8_t> types;
    for (const ChdMapEntry& e : map) {
        std::uint8_t type = e.type;
        // A copy of the same hunk as the previous copy is coded as kChdSelfSame, and a copy of the
        // hunk after it as kChdSelfNext. For example, copies of hunk 7 then hunk 8 are written as
        // kChdSelf with 7, then kChdSelfNext with no number.
        if (type == kChdSelf && e.offset == lastSelf) type = kChdSelfSame;
        else if (type == kChdSelf && e.offset == lastSelf + 1) type = kChdSelfNext;
        if (type == kChdSelf || type == kChdSelfSame || type == kChdSelfNext) lastSelf = e.offset;
        types.push_back(type);
        bits.Put(type, 4);
    }
    for (std::size_t h = 0; h < map.size(); ++h) {
        const ChdMapEntry& e = map[h];
        if (types[h] == kChdSelf) bits.Put(e.offset, kSelfBits);
        if (types[h] == kChdParent) bits.Put(e.offset, 32);
        // Codec types 0 to 3 carry a length. They and stored hunks (4) carry a CRC, while copies
        // carry at most a hunk number.
        if (types[h] <= 3) bits.Put(e.length, kLengthBits);
        if (types[h] <= 4) bits.Put(e.crc, 16);
        // The map's CRC covers a 12-byte form of each entry: type, 3-byte length, 6-byte offset
        // and 2-byte CRC. It uses the entry's own type, not its short form, and zero length and
        // CRC for copies.
        const bool copy = e.type == kChdSelf || e.type == kChdParent;
        entries += static_cast<char>(e.type);
        PutBig(entries, copy ? 0 : e.length, 3);
        PutBig(entries, e.offset, 6);
        PutBig(entries, copy ? 0 : e.crc, 2);
    }

    // The header holds the tag, length 124 and version 5, then the codecs cdzs and cdzl followed
    // by two empty slots. Next come the logical size, the map's offset, the metadata's offset 124,
    // the hunk size and a one-frame unit.
    std::string file = "MComprHD";
    PutBig(file, 124, 4);
    PutBig(file, 5, 4);
    file += "cdzscdzl";
    PutBig(file, 0, 8);
    const std::uint64_t mapOffset = firstOffset + data.size();
    PutBig(file, frames * kFrame, 8);
    PutBig(file, mapOffset, 8);
    PutBig(file, 124, 8);
    PutBig(file, kChdHunkBytes, 4);
    PutBig(file, kFrame, 4);
    file += std::string(60, '\0');  // the SHA-1s, not read, and no parent
    file += metadata + data;
    // The map header holds the packed map's length, the first hunk's offset, the map CRC, the bit
    // widths for length, copy and parent fields, and a zero byte. The bit stream follows it.
    PutBig(file, bits.Bytes().size(), 4);
    PutBig(file, firstOffset, 6);
    PutBig(file, ChdCrc16(entries), 2);
    file += static_cast<char>(kLengthBits);
    file += static_cast<char>(kSelfBits);
    file += static_cast<char>(32);
    file += '\0';
    return file + bits.Bytes();
}

}  // namespace crafted
