// SPDX-License-Identifier: GPL-3.0-or-later
// The container of a CHD: its header, its map of hunks and its metadata.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ChdFormat.h"

namespace chd {

namespace {

// Reads `bytes` bytes as one big-endian number, so {0x01, 0x02} with 2 gives 0x0102. More than 8
// bytes would shift the first ones out of the 64-bit result.
std::uint64_t Big(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

// The inverse of Big. It writes the low `bytes` bytes of `value`, last byte first, and silently
// drops any higher bits.
void PutBig(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

// Checks the range against the file's size before reading, comparing `size` with the space left
// after `offset` so that no sum can overflow. False when the range runs past the end or the read
// comes back short.
bool ReadExactly(const ImageFile& file, std::uint64_t offset, void* out, std::size_t size)
{
    if (offset > static_cast<std::uint64_t>(file.Size()) || size > static_cast<std::uint64_t>(file.Size()) - offset) {
        return false;
    }
    return file.ReadAt(static_cast<std::int64_t>(offset), static_cast<char*>(out), size) == size;
}

// Only the four CD codecs are accepted. ReadHeader refuses a file naming any other nonzero codec.
bool KnownCodec(std::uint32_t codec)
{
    return codec == kCdLzma || codec == kCdZlib || codec == kCdFlac || codec == kCdZstd;
}

// Bits from the most significant on. Reading past the end yields zeros and marks the
// reader as overrun, which the caller checks once it is done.
class BitReader {
public:
    // The reader does not own `data`, which must outlive it. Position and overrun start at zero
    // and false.
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Returns the next `bits` bits without moving, most significant first. Bits past the end read
    // as zeros. `bits` must be at most 32; Read passes at most 16 and TypeCode passes 8.
    std::uint32_t Peek(int bits) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i) value = value << 1 | Bit(position_ + static_cast<std::uint64_t>(i));
        return value;
    }
    // Overrun is set only when the position goes strictly past the last bit, so consuming exactly
    // every bit is not an overrun.
    void Skip(int bits)
    {
        position_ += static_cast<std::uint64_t>(bits);
        if (position_ > std::uint64_t{size_} * 8) overrun_ = true;
    }
    // Works in chunks of at most 16 bits, so a field of up to 64 bits can be read through Peek's
    // 32-bit value. Read(48), for example, takes three chunks; Read(0) returns 0 and does not
    // move.
    std::uint64_t Read(int bits)
    {
        std::uint64_t value = 0;
        while (bits > 0) {
            const int part = std::min(bits, 16);
            value = value << part | Peek(part);
            Skip(part);
            bits -= part;
        }
        return value;
    }
    bool Overrun() const { return overrun_; }

private:
    std::uint32_t Bit(std::uint64_t at) const
    {
        if (at >= std::uint64_t{size_} * 8) return 0;
        return data_[at / 8] >> (7 - at % 8) & 1;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t position_ = 0;
    bool overrun_ = false;
};

// The Huffman code of the map's hunk types: 16 symbols of at most 8 bits, the code lengths
// stored with a run-length escape, the codes assigned from the longest length down.
class TypeCode {
public:
    static constexpr int kSymbols = 16;
    static constexpr int kMaxBits = 8;

    // Each length is a 4-bit nibble, and 1 is an escape. The pair 1,1 means one literal length of
    // 1. The sequence 1,L,R means R+3 symbols of length L, so 1,5,2 gives five symbols of length
    // 5. Canonical codes are then built: codes of one length are counted, and half their number
    // carries up to the next shorter length. Lengths {1,2,2} give first[2]=0 and first[1]=1, so
    // the length-1 symbol fills table slots 128..255 and the two length-2 symbols fill 0..63 and
    // 64..127.
    bool Import(BitReader& bits)
    {
        int lengths[kSymbols] = {};
        for (int symbol = 0; symbol < kSymbols;) {
            int length = static_cast<int>(bits.Read(4));
            if (length != 1) {
                lengths[symbol++] = length;
                continue;
            }
            length = static_cast<int>(bits.Read(4));
            if (length == 1) {
                lengths[symbol++] = 1;
                continue;
            }
            const int repeat = static_cast<int>(bits.Read(4)) + 3;
            if (symbol + repeat > kSymbols) return false;
            for (int i = 0; i < repeat; ++i) lengths[symbol++] = length;
        }
        if (bits.Overrun()) return false;

        // How many codes of each length, then the first code of each length, longest first.
        std::uint32_t count[33] = {};
        // Nibbles allow lengths up to 15, but the table is indexed by 8 peeked bits, so longer
        // codes are refused.
        for (const int length : lengths) {
            if (length > kMaxBits) return false;
            ++count[length];
        }
        std::uint32_t next = 0;
        std::uint32_t first[33] = {};
        // Two codes of one length pair into one code a bit shorter. An odd total at any length but
        // 1 leaves a code without a partner, so those lengths are refused.
        for (int length = 32; length > 0; --length) {
            const std::uint32_t sum = next + count[length];
            if (length != 1 && sum % 2 != 0) return false;
            first[length] = next;
            next = sum / 2;
        }
        // Within one length, a lower symbol gets the lower code, because first[length] counts up
        // as symbols are met in order.
        for (int symbol = 0; symbol < kSymbols; ++symbol) {
            const int length = lengths[symbol];
            if (length == 0) continue;
            const std::uint32_t code = first[length]++;
            const int shift = kMaxBits - length;
            // A code beyond the table means lengths that do not form a prefix code.
            if ((code + 1) << shift > (1u << kMaxBits)) return false;
            for (std::uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
                table_[i] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(length)};
            }
        }
        return true;
    }

    // Peeks 8 bits, looks up which symbol they start, and consumes only that symbol's length.
    int Decode(BitReader& bits) const
    {
        const Entry entry = table_[bits.Peek(kMaxBits)];
        // A hole in the table: lengths that leave codes unused. Nothing stored decodes so.
        if (entry.length == 0) {
            // The jump goes far past any map, so the caller's next Overrun check fails and the 0
            // returned is never used.
            bits.Skip(kMaxBits * 1024);
            return 0;
        }
        bits.Skip(entry.length);
        return entry.symbol;
    }

private:
    struct Entry {
        std::uint8_t symbol = 0;
        std::uint8_t length = 0;
    };
    Entry table_[1 << kMaxBits];
};

// The hunk types of the compressed map.
enum : int {
    // Type numbers as they appear in the map. Codec types 1 and 2 lie between 0 and 3, and types 0
    // to 4 share their values with Kind.
    kTypeCodec0 = 0,
    kTypeCodec3 = 3,
    kTypeStored = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRunShort = 7,
    kTypeRunLong = 8,
    kTypeSelfSame = 9,
    kTypeSelfNext = 10,
    kTypeParentSelf = 11,
    kTypeParentSame = 12,
    kTypeParentNext = 13,
};

// Reads a 16-byte head giving the map's length, the first hunk's file offset, the map's CRC and
// three field widths; byte 15 is not read. The packed bits then hold the type code, a type for
// every hunk, and finally each hunk's fields, which are read in a second pass.
std::optional<std::vector<Hunk>> ReadCompressedMap(const ImageFile& file, const Header& header)
{
    const auto fileSize = static_cast<std::uint64_t>(file.Size());
    std::uint8_t head[16];
    if (!ReadExactly(file, header.mapOffset, head, sizeof head)) return std::nullopt;
    const std::uint64_t mapBytes = Big(head, 4);
    const std::uint64_t firstOffset = Big(head + 4, 6);
    const auto mapCrc = static_cast<std::uint16_t>(Big(head + 10, 2));
    const int lengthBits = head[12], selfBits = head[13], parentBits = head[14];
    // A hunk takes at most 8 bits of type and 48 of reference (or 24 of length and 16 of
    // CRC); the code's lengths take a few bytes more.
    const std::uint64_t mostBytes = std::uint64_t{header.hunkCount} * 7 + 64;
    // The width limits keep every Read within 64 bits and every length within the 3 bytes it is
    // given in the CRC entry.
    if (mapBytes > mostBytes || lengthBits > 24 || selfBits > 32 || parentBits > 48 || firstOffset > fileSize) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(mapBytes));
    if (!ReadExactly(file, header.mapOffset + sizeof head, packed.data(), packed.size())) return std::nullopt;

    BitReader bits(packed.data(), packed.size());
    TypeCode code;
    if (!code.Import(bits)) return std::nullopt;
    const std::uint32_t count = header.hunkCount;
    std::vector<std::uint8_t> types(count);
    int last = 0;
    std::uint32_t repeat = 0;
    // A run repeats the last type, which starts as codec 0. A short run with symbol n covers this
    // hunk and 2+n more, so 3+n in all. A long run covers 19+16·hi+lo hunks. A run longer than the
    // hunks left is cut off at `count`.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (repeat > 0) {
            types[i] = static_cast<std::uint8_t>(last);
            --repeat;
            continue;
        }
        const int type = code.Decode(bits);
        if (type == kTypeRunShort) {
            repeat = 2 + static_cast<std::uint32_t>(code.Decode(bits));
            types[i] = static_cast<std::uint8_t>(last);
        } else if (type == kTypeRunLong) {
            repeat = 2 + 16 + (static_cast<std::uint32_t>(code.Decode(bits)) << 4);
            repeat += static_cast<std::uint32_t>(code.Decode(bits));
            types[i] = static_cast<std::uint8_t>(last);
        } else {
            types[i] = static_cast<std::uint8_t>(last = type);
        }
        if (bits.Overrun()) return std::nullopt;
    }

    // The places, summed from the first hunk's offset; the map's CRC covers every hunk as
    // 12 bytes of type, length, offset and CRC.
    std::vector<Hunk> hunks(count);
    // The map's CRC is not over the packed bits. Each hunk is rebuilt as 12 bytes (type, 3-byte
    // length, 6-byte offset, 2-byte CRC), and the CRC is computed over those.
    std::vector<std::uint8_t> entries(std::size_t{count} * 12);
    // Compressed and stored hunks lie back to back from firstOffset, and each one moves `next` on
    // by its length. Copies of other hunks take no space and leave `next` alone.
    std::uint64_t next = firstOffset;
    std::uint64_t lastSelf = 0;
    bool parent = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        int type = types[i];
        std::uint64_t offset = next;
        std::uint64_t length = 0;
        std::uint16_t crc = 0;
        if (type >= kTypeCodec0 && type <= kTypeCodec3) {
            length = bits.Read(lengthBits);
            crc = static_cast<std::uint16_t>(bits.Read(16));
            next += length;
        } else if (type == kTypeStored) {
            length = header.hunkBytes;
            crc = static_cast<std::uint16_t>(bits.Read(16));
            next += length;
        } else if (type == kTypeSelf) {
            // Here `offset` is a hunk index, not a file place. The index is remembered so that
            // SelfSame can reuse it and SelfNext can take the one after it. Both are recorded as
            // plain kTypeSelf, with length and CRC 0, which the CRC entry depends on.
            offset = lastSelf = bits.Read(selfBits);
        } else if (type == kTypeSelfSame || type == kTypeSelfNext) {
            if (type == kTypeSelfNext) ++lastSelf;
            offset = lastSelf;
            type = kTypeSelf;
        } else if (type == kTypeParent || type == kTypeParentSelf || type == kTypeParentSame || type == kTypeParentNext) {
            // Read no further: a CHD that needs a parent is refused whole.
            parent = true;
            // Hunks after this point stay as default Zero hunks with zeroed entries, but the whole
            // map is refused below anyway.
            break;
        } else {
            // Types 14 and 15 have no meaning here and refuse the map.
            return std::nullopt;
        }
        if (bits.Overrun()) return std::nullopt;
        std::uint8_t* entry = &entries[std::size_t{i} * 12];
        entry[0] = static_cast<std::uint8_t>(type);
        PutBig(entry + 1, length, 3);
        PutBig(entry + 4, offset, 6);
        PutBig(entry + 10, crc, 2);

        Hunk& hunk = hunks[i];
        if (type == kTypeSelf) {
            // A copy of an earlier hunk, itself never a copy once resolved.
            if (offset >= i) return std::nullopt;
            hunk = hunks[static_cast<std::size_t>(offset)];
            continue;
        }
        if (length == 0 || length > header.hunkBytes || offset > fileSize || length > fileSize - offset) {
            return std::nullopt;
        }
        // A codec type must name a codec slot the header fills; type 2 with codecs[2] of 0 is
        // refused. The type then maps directly onto Kind::Codec0..Codec3 or Stored.
        if (type != kTypeStored && header.codecs[static_cast<std::size_t>(type)] == 0) return std::nullopt;
        hunk.offset = offset;
        hunk.length = static_cast<std::uint32_t>(length);
        hunk.crc = crc;
        hunk.kind = static_cast<Kind>(type);
        hunk.checked = true;
    }
    if (parent || Crc16(entries.data(), entries.size()) != mapCrc) return std::nullopt;
    return hunks;
}

// An uncompressed file maps each hunk to its place in units of the hunk size; 0 stands for
// a hunk of zeros.
std::optional<std::vector<Hunk>> ReadPlainMap(const ImageFile& file, const Header& header)
{
    // Each entry is 4 big-endian bytes counting hunk-sized units, so entry 3 with 19,584-byte
    // hunks means offset 58,752. The product fits in 64 bits. Entries of 0 stay Kind::Zero. Plain
    // maps carry no CRCs, so `checked` stays false.
    std::vector<std::uint8_t> raw(std::size_t{header.hunkCount} * 4);
    if (!ReadExactly(file, header.mapOffset, raw.data(), raw.size())) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(file.Size());
    std::vector<Hunk> hunks(header.hunkCount);
    for (std::uint32_t i = 0; i < header.hunkCount; ++i) {
        const std::uint64_t offset = Big(&raw[std::size_t{i} * 4], 4) * header.hunkBytes;
        if (offset == 0) continue;
        if (offset > fileSize || header.hunkBytes > fileSize - offset) return std::nullopt;
        hunks[i] = {offset, header.hunkBytes, 0, Kind::Stored, false};
    }
    return hunks;
}

// One CD track as its metadata describes it.
struct Track {
    std::string type;
    std::uint64_t frames = 0;
    std::uint64_t pregap = 0;
    bool pregapStored = false;  // the pregap's frames are in the file
};

// "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1234 PREGAP:0 PGTYPE:MODE1 ..." (CHT2), or
// the same up to FRAMES (CHTR).
std::optional<Track> ParseTrack(std::string_view text, int expectedNumber)
{
    // Words are split on single spaces. Words without a colon and unknown keys are ignored, and a
    // key given twice keeps its last value. TRACK must equal `expectedNumber`, and TRACK, FRAMES
    // and a nonempty TYPE are all required. Numbers are capped at 9 digits so they cannot
    // overflow.
    Track track;
    bool haveNumber = false, haveFrames = false;
    const auto number = [](std::string_view value) -> std::optional<std::uint64_t> {
        if (value.empty() || value.size() > 9) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return n;
    };
    while (!text.empty()) {
        // `find` gives npos when no space is left; taking the minimum makes the last word run to
        // the end.
        const auto end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        // Taking the minimum keeps remove_prefix within the text when the last word has no space
        // after it.
        text.remove_prefix(std::min(end + 1, text.size()));
        const auto colon = word.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = word.substr(0, colon), value = word.substr(colon + 1);
        if (key == "TRACK") {
            if (number(value) != static_cast<std::uint64_t>(expectedNumber)) return std::nullopt;
            haveNumber = true;
        } else if (key == "TYPE") {
            track.type = value;
        } else if (key == "FRAMES") {
            const auto frames = number(value);
            if (!frames) return std::nullopt;
            track.frames = *frames;
            haveFrames = true;
        } else if (key == "PREGAP") {
            const auto pregap = number(value);
            if (!pregap) return std::nullopt;
            track.pregap = *pregap;
        } else if (key == "PGTYPE") {
            // Only a pregap type starting with 'V' marks the pregap's frames as kept in the file.
            track.pregapStored = !value.empty() && value[0] == 'V';
        }
    }
    if (!haveNumber || !haveFrames || track.type.empty()) return std::nullopt;
    return track;
}

// Where a data track of `type` keeps its 2048 bytes of data in each frame.
std::optional<std::uint32_t> DataOffset(const std::string& type)
{
    // MODE1 and MODE2_FORM1 hold only the data. MODE2 and MODE2_FORM_MIX put the 8-byte subheader
    // first. MODE1_RAW follows the 12-byte sync and 4-byte header, and MODE2_RAW follows both of
    // those and the subheader. Any other type, such as MODE2_FORM2, gives nothing.
    if (type == "MODE1" || type == "MODE2_FORM1") return 0;
    if (type == "MODE2" || type == "MODE2_FORM_MIX") return 8;
    if (type == "MODE1_RAW") return 16;
    if (type == "MODE2_RAW") return 24;
    return std::nullopt;
}

}  // namespace

// A table-driven CRC taken most significant bit first, with no final inversion. The table is built
// once, on the first call.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size)
{
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i << 8;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
            t[i] = static_cast<std::uint16_t>(crc);
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) crc = static_cast<std::uint16_t>(crc << 8 ^ table[(crc >> 8 ^ data[i]) & 0xFF]);
    return crc;
}

// Requires the "MComprHD" magic, a stated header length of 124 and version 5. A file counts as
// compressed exactly when its first codec slot is set. Bytes 104 to 123 must be all zero, or the
// file is taken to need a parent.
std::optional<Header> ReadHeader(const ImageFile& file)
{
    std::uint8_t raw[kHeaderBytes];
    if (!ReadExactly(file, 0, raw, sizeof raw)) return std::nullopt;
    if (std::memcmp(raw, "MComprHD", 8) != 0 || Big(raw + 8, 4) != kHeaderBytes || Big(raw + 12, 4) != 5) {
        return std::nullopt;
    }
    Header header;
    for (std::size_t i = 0; i < 4; ++i) {
        header.codecs[i] = static_cast<std::uint32_t>(Big(raw + 16 + 4 * i, 4));
        if (header.codecs[i] != 0 && !KnownCodec(header.codecs[i])) return std::nullopt;
    }
    header.compressed = header.codecs[0] != 0;
    header.logicalBytes = Big(raw + 32, 8);
    header.mapOffset = Big(raw + 40, 8);
    header.metadataOffset = Big(raw + 48, 8);
    header.hunkBytes = static_cast<std::uint32_t>(Big(raw + 56, 4));
    const auto unitBytes = Big(raw + 60, 4);
    const bool parent = std::any_of(raw + 104, raw + 124, [](std::uint8_t b) { return b != 0; });
    if (parent || unitBytes != kFrameBytes || header.hunkBytes == 0 || header.hunkBytes % kFrameBytes != 0 ||
        header.hunkBytes > kMaxHunkBytes || header.logicalBytes == 0 || header.logicalBytes > kMaxLogicalBytes ||
        header.mapOffset < kHeaderBytes || header.mapOffset >= static_cast<std::uint64_t>(file.Size())) {
        return std::nullopt;
    }
    // The hunk count is rounded up. A logical size of 19,585 bytes in 19,584-byte hunks needs 2
    // hunks, and the size bound keeps this count far below 32 bits.
    header.hunkCount = static_cast<std::uint32_t>((header.logicalBytes + header.hunkBytes - 1) / header.hunkBytes);
    return header;
}

std::optional<std::vector<Hunk>> ReadMap(const ImageFile& file, const Header& header)
{
    // The header's `compressed` flag alone picks which map layout is read.
    return header.compressed ? ReadCompressedMap(file, header) : ReadPlainMap(file, header);
}

// Walks the metadata chain. Each entry's 16-byte head holds a tag, a 3-byte length at byte 5 and
// the next entry's offset, where 0 ends the chain; byte 4 is not read. The cap of 1024 entries
// stops a chain that loops. Only CHT2 and CHTR entries count, with at most 99 tracks, numbered in
// order from 1. Each text is cut at its first NUL.
std::optional<DataTrack> ReadDataTrack(const ImageFile& file, const Header& header)
{
    std::vector<Track> tracks;
    std::uint64_t at = header.metadataOffset;
    for (std::uint32_t seen = 0; at != 0; ++seen) {
        std::uint8_t head[16];
        if (seen == kMaxMetadataEntries || !ReadExactly(file, at, head, sizeof head)) return std::nullopt;
        const auto tag = static_cast<std::uint32_t>(Big(head, 4));
        const auto length = static_cast<std::size_t>(Big(head + 5, 3));
        if (tag == Tag("CHT2") || tag == Tag("CHTR")) {
            if (length > kMaxTrackMetadataBytes || tracks.size() == 99) return std::nullopt;
            std::string text(length, '\0');
            if (!ReadExactly(file, at + sizeof head, text.data(), length)) return std::nullopt;
            text.resize(std::min(text.find('\0'), text.size()));
            auto track = ParseTrack(text, static_cast<int>(tracks.size()) + 1);
            if (!track) return std::nullopt;
            tracks.push_back(std::move(*track));
        }
        at = Big(head + 8, 8);
    }

    // Each track takes its frames padded to a multiple of 4; a pregap is in the file only
    // where its type says so, before the track's first sector.
    const std::uint64_t totalFrames = header.logicalBytes / kFrameBytes;
    // `start` counts padded frames, so an audio track of 1234 frames takes 1236 and the next track
    // begins at frame 1236. The first track that is not audio is returned; with a stored pregap of
    // 150 in 1000 frames, its data begins at start+150 and runs for 850 frames. A disc of audio
    // alone gives nothing.
    std::uint64_t start = 0;
    for (const Track& track : tracks) {
        if (track.frames > totalFrames || start > totalFrames) return std::nullopt;
        if (track.type != "AUDIO") {
            const auto offset = DataOffset(track.type);
            const std::uint64_t skipped = track.pregapStored ? track.pregap : 0;
            if (!offset || skipped > track.frames || start + track.frames > totalFrames) return std::nullopt;
            return DataTrack{start + skipped, track.frames - skipped, *offset};
        }
        start += (track.frames + 3) / 4 * 4;
    }
    return std::nullopt;
}

}  // namespace chd
