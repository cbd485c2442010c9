// SPDX-License-Identifier: GPL-3.0-or-later
// The hunk codecs of CD images in a CHD, on Debian's zlib, liblzma, libFLAC and libzstd.
// Each CD hunk keeps its frames' sectors as one stream and their subcode as another.
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "ChdFormat.h"
#include "Ecc.h"
#include "Iso9660.h"

namespace chd {

namespace {

// Raw deflate, which must end exactly at `outSize` bytes.
bool Inflate(z_stream& z, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize)
{
    if (inflateReset(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(outSize);
    return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == outSize;
}

// The dictionary that the encoder's level 9 settles on for a stream of `size` bytes: the
// smallest of 2 << n or 3 << n that holds it.
std::uint32_t LzmaDictionary(std::uint32_t size)
{
    for (int n = 11; n <= 30; ++n) {
        if (size <= (2u << n)) return 2u << n;
        if (size <= (3u << n)) return 3u << n;
    }
    return 1u << 26;
}

// LZMA without a header or an end marker, whose size is known.
bool Unlzma(lzma_stream& stream, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize)
{
    lzma_options_lzma options{};
    options.dict_size = LzmaDictionary(static_cast<std::uint32_t>(outSize));
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = 0;
    options.ext_size_low = static_cast<std::uint32_t>(outSize);
    options.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
    stream.next_in = in;
    stream.avail_in = size;
    stream.next_out = out;
    stream.avail_out = outSize;
    lzma_ret result = LZMA_OK;
    // Each call makes progress or ends; the bound only guards against a decoder that would not.
    for (int round = 0; round < 64 && result == LZMA_OK; ++round) result = lzma_code(&stream, LZMA_FINISH);
    return result == LZMA_STREAM_END && stream.total_out == outSize;
}

bool Unzstd(ZSTD_DCtx* context, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize)
{
    if (context == nullptr) return false;
    const std::size_t got = ZSTD_decompressDCtx(context, out, outSize, in, size);
    return !ZSTD_isError(got) && got == outSize;
}

// FLAC frames without a stream header: libFLAC is given a made-up one for 44.1 kHz, two
// channels of 16 bits and the hunk's block size. The samples come out big-endian.
class FlacHunk {
public:
    FlacHunk(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize, std::uint32_t blockSize)
        : in_(in), size_(size), out_(out), outSize_(outSize)
    {
        std::memcpy(header_, "fLaC", 4);
        header_[4] = 0x80;  // the last metadata block, a STREAMINFO
        header_[5] = 0;
        header_[6] = 0;
        header_[7] = 34;
        std::uint8_t* info = header_ + 8;
        std::memset(info, 0, 34);
        info[0] = info[2] = static_cast<std::uint8_t>(blockSize >> 8);
        info[1] = info[3] = static_cast<std::uint8_t>(blockSize);
        // 44100 Hz in 20 bits, 2 channels less one in 3, 16 bits less one in 5, no length.
        info[10] = 0x0A;
        info[11] = 0xC4;
        info[12] = 0x40 | (1 << 1) | 0;
        info[13] = 0xF0;
    }

    // Decodes the samples; `consumed` is then where the FLAC frames end in the input.
    bool Decode(std::size_t& consumed)
    {
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr) return false;
        bool ok = FLAC__stream_decoder_init_stream(decoder, &ReadCallback, nullptr, &TellCallback, nullptr, nullptr,
                                                   &WriteCallback, nullptr, &ErrorCallback,
                                                   this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                  FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        // A frame holds at least 16 samples; a stream that stops giving them is cut off.
        for (std::size_t round = 0; ok && written_ < outSize_ && round <= outSize_ / 64 + 4; ++round) {
            ok = FLAC__stream_decoder_process_single(decoder) && !failed_ &&
                 FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM;
        }
        FLAC__uint64 position = 0;
        ok = ok && written_ == outSize_ && FLAC__stream_decoder_get_decode_position(decoder, &position) &&
             position >= sizeof header_ && position - sizeof header_ <= size_;
        FLAC__stream_decoder_delete(decoder);
        if (ok) consumed = static_cast<std::size_t>(position - sizeof header_);
        return ok;
    }

private:
    static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                      void* data)
    {
        auto& self = *static_cast<FlacHunk*>(data);
        const std::size_t total = sizeof self.header_ + self.size_;
        const std::size_t count = std::min(*bytes, total - self.delivered_);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = self.delivered_ + i;
            buffer[i] = at < sizeof self.header_ ? self.header_[at] : self.in_[at - sizeof self.header_];
        }
        self.delivered_ += count;
        *bytes = count;
        return count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<FlacHunk*>(data)->delivered_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const channels[], void* data)
    {
        auto& self = *static_cast<FlacHunk*>(data);
        const std::size_t samples = frame->header.blocksize;
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            samples * 4 > self.outSize_ - self.written_) {
            self.failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        std::uint8_t* out = self.out_ + self.written_;
        for (std::size_t i = 0; i < samples; ++i) {
            for (int c = 0; c < 2; ++c) {
                const auto sample = static_cast<std::uint16_t>(channels[c][i]);
                *out++ = static_cast<std::uint8_t>(sample >> 8);
                *out++ = static_cast<std::uint8_t>(sample);
            }
        }
        self.written_ += samples * 4;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<FlacHunk*>(data)->failed_ = true;
    }

    const std::uint8_t* in_;
    std::size_t size_;
    std::uint8_t* out_;
    std::size_t outSize_;
    std::uint8_t header_[8 + 34];
    std::size_t delivered_ = 0;
    std::size_t written_ = 0;
    bool failed_ = false;
};

// The FLAC block size the encoder picks for `bytes` of samples: a quarter, halved until it
// is at most one sector's worth.
std::uint32_t FlacBlockSize(std::uint32_t bytes)
{
    std::uint32_t size = bytes / 4;
    while (size > kSectorBytes) size /= 2;
    return size;
}

}  // namespace

struct Decoder::State {
    z_stream zlib{};
    bool zlibReady = false;
    lzma_stream lzma = LZMA_STREAM_INIT;
    ZSTD_DCtx* zstd = nullptr;
};

Decoder::Decoder(std::uint32_t hunkBytes)
    : hunkBytes_(hunkBytes), frames_(hunkBytes / kFrameBytes), split_(hunkBytes), state_(std::make_unique<State>())
{
    state_->zlibReady = inflateInit2(&state_->zlib, -MAX_WBITS) == Z_OK;
    state_->zstd = ZSTD_createDCtx();
    // One-shot decoding needs no window of its own; a frame may still not claim a larger one.
    if (state_->zstd != nullptr) ZSTD_DCtx_setParameter(state_->zstd, ZSTD_d_windowLogMax, 20);
}

Decoder::~Decoder()
{
    if (state_->zlibReady) inflateEnd(&state_->zlib);
    lzma_end(&state_->lzma);
    ZSTD_freeDCtx(state_->zstd);
}

bool Decoder::Decode(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    const std::size_t sectorStream = std::size_t{frames_} * kSectorBytes;
    const std::size_t subcodeStream = std::size_t{frames_} * kSubcodeBytes;
    std::uint8_t* sectors = split_.data();
    std::uint8_t* subcode = split_.data() + sectorStream;
    const std::uint8_t* eccMap = nullptr;

    if (codec == kCdFlac) {
        std::size_t consumed = 0;
        FlacHunk flac(in, size, sectors, sectorStream, FlacBlockSize(static_cast<std::uint32_t>(sectorStream)));
        if (!flac.Decode(consumed) || !state_->zlibReady ||
            !Inflate(state_->zlib, in + consumed, size - consumed, subcode, subcodeStream)) {
            return false;
        }
    } else {
        // The frames whose sync and ECC were left out, then the sector stream's length.
        const std::size_t eccBytes = (frames_ + 7) / 8;
        const std::size_t lengthBytes = hunkBytes_ < 65536 ? 2 : 3;
        if (size < eccBytes + lengthBytes) return false;
        std::size_t baseLength = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) baseLength = baseLength << 8 | in[eccBytes + i];
        const std::size_t header = eccBytes + lengthBytes;
        if (baseLength > size - header) return false;
        const std::uint8_t* base = in + header;
        const std::uint8_t* rest = base + baseLength;
        const std::size_t restLength = size - header - baseLength;
        eccMap = in;
        bool ok = false;
        if (codec == kCdLzma) {
            ok = Unlzma(state_->lzma, base, baseLength, sectors, sectorStream) && state_->zlibReady &&
                 Inflate(state_->zlib, rest, restLength, subcode, subcodeStream);
        } else if (codec == kCdZlib) {
            ok = state_->zlibReady && Inflate(state_->zlib, base, baseLength, sectors, sectorStream) &&
                 Inflate(state_->zlib, rest, restLength, subcode, subcodeStream);
        } else if (codec == kCdZstd) {
            ok = Unzstd(state_->zstd, base, baseLength, sectors, sectorStream) &&
                 Unzstd(state_->zstd, rest, restLength, subcode, subcodeStream);
        }
        if (!ok) return false;
    }

    for (std::uint32_t frame = 0; frame < frames_; ++frame) {
        std::uint8_t* to = out + std::size_t{frame} * kFrameBytes;
        std::memcpy(to, sectors + std::size_t{frame} * kSectorBytes, kSectorBytes);
        std::memcpy(to + kSectorBytes, subcode + std::size_t{frame} * kSubcodeBytes, kSubcodeBytes);
        if (eccMap != nullptr && (eccMap[frame / 8] >> (frame % 8) & 1) != 0) {
            std::memcpy(to, iso9660::kSync, iso9660::kSyncSize);
            ecc::WriteParityForMode(to);
        }
    }
    // Whatever the last frame leaves of the hunk is zero.
    std::memset(out + std::size_t{frames_} * kFrameBytes, 0, hunkBytes_ - std::size_t{frames_} * kFrameBytes);
    return true;
}

}  // namespace chd
