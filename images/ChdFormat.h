// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ImageFile.h"

// The parts of a CHD file that the reader takes apart: its header, its map of hunks, the
// CD track metadata, and the hunk codecs of CD images.
namespace chd {

// A CD frame in a CHD: the 2352 bytes of a sector, then its 96 bytes of subcode.
constexpr std::uint32_t kFrameBytes = 2448;
constexpr std::uint32_t kSectorBytes = 2352;
constexpr std::uint32_t kSubcodeBytes = 96;

// Bounds on what a header may claim: hunks of up to 1 MiB (chdman makes 8 frames, 19,584
// bytes), and a disc of at most 100 minutes (450,000 frames, some 1.1 GB).
constexpr std::uint32_t kMaxHunkBytes = 1 << 20;
constexpr std::uint64_t kMaxLogicalBytes = std::uint64_t{450000} * kFrameBytes;
constexpr std::uint32_t kMaxMetadataEntries = 1024;
constexpr std::uint32_t kMaxTrackMetadataBytes = 1024;

constexpr std::uint32_t Tag(const char (&text)[5])
{
    return std::uint32_t{static_cast<unsigned char>(text[0])} << 24 |
           std::uint32_t{static_cast<unsigned char>(text[1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(text[2])} << 8 | static_cast<unsigned char>(text[3]);
}
constexpr std::uint32_t kCdLzma = Tag("cdlz");
constexpr std::uint32_t kCdZlib = Tag("cdzl");
constexpr std::uint32_t kCdFlac = Tag("cdfl");
constexpr std::uint32_t kCdZstd = Tag("cdzs");

struct Header {
    std::array<std::uint32_t, 4> codecs{};  // all 0 in an uncompressed file
    std::uint64_t logicalBytes = 0;
    std::uint64_t mapOffset = 0;
    std::uint64_t metadataOffset = 0;
    std::uint32_t hunkBytes = 0;
    std::uint32_t hunkCount = 0;
    bool compressed = false;
};
constexpr std::size_t kHeaderBytes = 124;

// The header of `file`, checked against the file and the bounds above. Nothing for any
// version but 5, a parent, a codec not read here, or a unit other than a CD frame.
std::optional<Header> ReadHeader(const ImageFile& file);

// Where one hunk's bytes are and how they are kept.
enum class Kind : std::uint8_t { Codec0, Codec1, Codec2, Codec3, Stored, Zero };
struct Hunk {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t length = 0;  // bytes there
    std::uint16_t crc = 0;     // of the decoded hunk
    Kind kind = Kind::Zero;
    bool checked = false;      // the map gives a CRC to check
};

// The map of every hunk, with copies of earlier hunks resolved to the hunk they copy and
// every place checked to lie inside the file. Nothing when the map is malformed, fails its
// CRC, or refers to a parent.
std::optional<std::vector<Hunk>> ReadMap(const ImageFile& file, const Header& header);

// The first data track of the disc: its first frame in the CHD, its number of frames and
// where the 2048 bytes of data lie in each frame.
struct DataTrack {
    std::uint64_t firstFrame = 0;
    std::uint64_t frames = 0;
    std::uint32_t dataOffset = 0;
};
std::optional<DataTrack> ReadDataTrack(const ImageFile& file, const Header& header);

// CRC-16 as CHD files keep it (CCITT polynomial, starting from all ones).
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size);

// Decodes CD hunks of one size. Keeps its decoders' state between hunks.
class Decoder {
public:
    explicit Decoder(std::uint32_t hunkBytes);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes `size` bytes compressed with `codec` into `out` (a whole hunk). False on any
    // fault: a stream that ends early or runs long, a length that does not fit.
    bool Decode(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out);

private:
    struct State;
    std::uint32_t hunkBytes_;
    std::uint32_t frames_;
    std::vector<std::uint8_t> split_;  // the sector stream, then the subcode stream
    std::unique_ptr<State> state_;
};

}  // namespace chd
