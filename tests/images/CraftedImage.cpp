// SPDX-License-Identifier: GPL-3.0-or-later
#include "CraftedImage.h"

#include <cstring>

namespace crafted {

namespace {

// Writes `bytes` at `at`, first growing the image with zeros if they would run past its end.
void Put(std::string& image, std::size_t at, std::string_view bytes)
{
    if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), '\0');
    image.replace(at, bytes.size(), bytes);
}

// Packs two decimal digits into one byte: 42 gives 0x42.
unsigned char Bcd(int n) { return static_cast<unsigned char>((n / 10) << 4 | n % 10); }

}  // namespace

// Both-byte order, little-endian then big-endian: 0x01020304 gives 04 03 02 01 01 02 03 04.
std::string Both32(std::uint32_t value)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        bytes[static_cast<std::size_t>(7 - i)] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

std::string Both16(std::uint16_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The record holds the extent at 2, the size at 10, a fixed date at 18, flags at 25, volume
// sequence 1 at 28, and the name length at 32 with the name from 33. A padding byte keeps the
// total even, and byte 0 gets the final length.
std::string Record(std::string_view name, std::uint32_t extent, std::uint32_t size, std::uint8_t flags)
{
    std::string record(33, '\0');
    Put(record, 2, Both32(extent));
    Put(record, 10, Both32(size));
    const char date[7] = {99, 1, 1, 0, 0, 0, 0};
    Put(record, 18, std::string_view(date, sizeof date));
    record[25] = static_cast<char>(flags);
    Put(record, 28, Both16(1));
    record[32] = static_cast<char>(name.size());
    record += name;
    if (record.size() % 2 != 0) record += '\0';
    record[0] = static_cast<char>(record.size());
    return record;
}

std::string Filler(std::size_t length)
{
    // An odd name needs no padding byte, so 33 + name fills the length exactly.
    return Record(std::string(length - 33, 'F'), kRootSector, 1);
}

std::string DotRecords()
{
    // These are the . and .. entries, named by bytes 0x00 and 0x01. Both point at the root sector
    // with flag 2 and one sector's size.
    return Record(std::string_view("\0", 1), kRootSector, kSector, 2) +
           Record(std::string_view("\1", 1), kRootSector, kSector, 2);
}

std::vector<std::string> OneSectorRoot(const std::string& records)
{
    return {DotRecords() + records};
}

std::string Iso(const std::vector<std::string>& rootSectors, std::string_view archive, std::uint32_t rootBytes)
{
    // The archive starts right after the root's sectors and is rounded up to whole sectors, so an
    // archive of two and a half sectors takes three.
    const std::uint32_t archiveSector = ArchiveSector(rootSectors.size());
    const std::size_t sectors = archiveSector + (archive.size() + kSector - 1) / kSector;
    std::string image(sectors * kSector, '\0');
    // A rootBytes of 0 means the root's size is its whole sectors.
    if (rootBytes == 0) rootBytes = static_cast<std::uint32_t>(rootSectors.size() * kSector);

    std::string pvd(kSector, '\0');
    // The primary descriptor has type 1, CD001 and version 1. It carries the volume size in
    // sectors, set size and sequence 1, the sector size, the root's record at 156, and 1 at 881.
    pvd[0] = 1;
    Put(pvd, 1, "CD001");
    pvd[6] = 1;
    Put(pvd, 40, "CRAFTED");
    Put(pvd, 80, Both32(static_cast<std::uint32_t>(sectors)));
    Put(pvd, 120, Both16(1));
    Put(pvd, 124, Both16(1));
    Put(pvd, 128, Both16(kSector));
    std::string root = Record(std::string_view("\0", 1), kRootSector, rootBytes, 2);
    Put(pvd, 156, root);
    pvd[881] = 1;
    Put(image, kDescriptorAt, pvd);

    std::string end(kSector, '\0');
    // The terminator descriptor (type 255) goes in sector 17.
    end[0] = static_cast<char>(255);
    Put(end, 1, "CD001");
    end[6] = 1;
    Put(image, 17 * kSector, end);

    for (std::size_t i = 0; i < rootSectors.size(); ++i) Put(image, (kRootSector + i) * kSector, rootSectors[i]);
    Put(image, archiveSector * kSector, archive);
    return image;
}

std::string Pattern(std::size_t length)
{
    std::string bytes(length, '\0');
    // Takes the low byte of i*131 + (i>>8)*7 + 1. The second term shifts the run every 256 bytes,
    // so i=0 gives 1 but i=256 gives 8.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + 1) & 0xFF);
    return bytes;
}

std::string Raw(std::string_view iso, int mode)
{
    std::string raw;
    for (std::size_t sector = 0; sector * kSector < iso.size(); ++sector) {
        std::string frame(2352, '\0');
        std::memset(frame.data() + 1, 0xFF, 10);
        // Addresses are counted from 150, so sector 0 gets minute 00, second 02, frame 00 in BCD.
        // The bytes after the data are left zero.
        const auto address = static_cast<int>(sector) + 150;
        frame[12] = static_cast<char>(Bcd(address / 4500));
        frame[13] = static_cast<char>(Bcd(address / 75 % 60));
        frame[14] = static_cast<char>(Bcd(address % 75));
        frame[15] = static_cast<char>(mode);
        std::size_t at = 16;
        if (mode == 2) {
            frame[18] = frame[22] = 0x08;  // submode: data, form 1
            at = 24;
        }
        // A short last piece of `iso` shrinks the frame, and the resize pads it back to 2352 bytes
        // with zeros.
        frame.replace(at, kSector, iso.substr(sector * kSector, kSector));
        frame.resize(2352, '\0');
        raw += frame;
    }
    return raw;
}

}  // namespace crafted
