// SPDX-License-Identifier: GPL-3.0-or-later
// Images made byte by byte the way a hostile or broken one could be: the reader takes what a
// sound volume holds and turns away anything else with the drive's file error, whatever
// kind of image carries the volume.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <tuple>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "CraftedImage.h"
#include "CraftedTables.h"
#include "Ecc.h"
#ifdef CPKSPLIT_CHD
#include "CraftedChd.h"
#endif
#include "DiscImage.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;
using namespace crafted;

namespace {

constexpr std::size_t kArchiveLength = 5000;
const std::string kArchive = Pattern(kArchiveLength);
constexpr std::uint32_t kArchiveAt = ArchiveSector(1);  // after a root of one sector

void Patch(std::string& image, std::size_t at, std::string_view bytes) { image.replace(at, bytes.size(), bytes); }

// A root of one sector whose records are "." and "..", then `records`.
std::string OneSector(const std::string& records) { return Iso(OneSectorRoot(records), kArchive); }

// A name of odd length fills its record to the last byte, with no padding after it; the
// record is placed so that it ends exactly where the sector does.
std::string OddNameEndingTheSector()
{
    const std::string archive = Record("MILDOR4", kArchiveAt, kArchiveLength);
    const std::size_t free = kSector - DotRecords().size() - archive.size();
    std::string fill;
    for (std::size_t left = free; left > 0;) {
        const std::size_t length = left <= 254 ? left : std::min<std::size_t>(254, left - 34);
        fill += Filler(length);
        left -= length;
    }
    return OneSector(fill + archive);
}

struct Crafted {
    const char* name;
    std::function<std::string()> make;
    bool holdsArchive;  // the archive of kArchiveLength bytes is found and read as it is
};

std::ostream& operator<<(std::ostream& out, const Crafted& c) { return out << c.name; }

const Crafted kCrafted[] = {
    {"versionedName", [] { return OneSector(Record("MILDOR4.;1", kArchiveAt, kArchiveLength)); }, true},
    // The name's last byte is followed by the next record (whose length, 44, is a ","), not
    // by a zero.
    {"oddLengthNameMidSector",
     [] { return OneSector(Record("MILDOR4", kArchiveAt, kArchiveLength) + Record("NEXT.DAT;1", kArchiveAt, 1)); },
     true},
    {"oddLengthNameEndingTheSector", OddNameEndingTheSector, true},
    // The kernel reads the little-endian half of these fields and so do we.
    {"byteOrderHalvesDisagree",
     [] {
         std::string record = Record("MILDOR4", kArchiveAt, kArchiveLength);
         Patch(record, 6, "\xDE\xAD\xBE\xEF");
         Patch(record, 14, "\x01\x02\x03\x04");
         return OneSector(record);
     },
     true},
    // Its data follows an extended attribute record of one sector.
    {"extendedAttributeRecord",
     [] {
         std::string record = Record("MILDOR4", kArchiveAt - 1, kArchiveLength);
         record[1] = 1;
         return OneSector(record);
     },
     true},
    {"nameLengthPastTheRecord",
     [] {
         std::string record = Record("MILDOR4", kArchiveAt, kArchiveLength);
         record[32] = static_cast<char>(200);
         return OneSector(record + Filler(254));
     },
     false},
    // The last record's name runs to the sector's end, and its length claims 10 bytes more.
    {"nameLengthPastTheSector",
     [] {
         std::string records = DotRecords();
         while (records.size() + 254 <= kSector - 40) records += Filler(254);
         const std::size_t nameLength = kSector - records.size() - 33;
         std::string last = Record(std::string(nameLength, 'A'), kArchiveAt, kArchiveLength);
         last[32] = static_cast<char>(nameLength + 10);
         return Iso({records + last}, kArchive);
     },
     false},
    {"recordPastTheSector",
     [] {
         std::string records = DotRecords();
         while (records.size() + 254 <= kSector - 40) records += Filler(254);
         std::string last = Record("MILDOR4", kArchiveAt, kArchiveLength);
         last[0] = static_cast<char>(kSector - records.size() + 20);
         return Iso({records + last}, kArchive);
     },
     false},
    {"recordShorterThanItsHeader",
     [] {
         std::string record = Record("MILDOR4", kArchiveAt, kArchiveLength);
         record[0] = 20;
         return OneSector(record);
     },
     false},
    {"hugeRootSize", [] { return Iso(OneSectorRoot(Record("MILDOR4", kArchiveAt, kArchiveLength)), kArchive, 0xFFFFF000u); },
     false},
    {"rootOneSectorOverTheBound",
     [] { return Iso(OneSectorRoot(Record("MILDOR4", kArchiveAt, kArchiveLength)), kArchive, 4097 * kSector); }, false},
    {"rootBeyondTheImage",
     [] {
         std::string image = OneSector(Record("MILDOR4", kArchiveAt, kArchiveLength));
         Patch(image, kRootRecordAt + 2, Both32(0xFFFFFFF0u));
         return image;
     },
     false},
    {"archiveBeyondTheImage", [] { return OneSector(Record("MILDOR4", 0xFFFFFFFFu, kArchiveLength)); }, false},
    {"blockSizeOtherThan2048",
     [] {
         std::string image = OneSector(Record("MILDOR4", kArchiveAt, kArchiveLength));
         Patch(image, kDescriptorAt + 128, Both16(512));
         return image;
     },
     false},
    {"noPrimaryDescriptor",
     [] {
         std::string image = OneSector(Record("MILDOR4", kArchiveAt, kArchiveLength));
         image[kDescriptorAt] = 2;
         image[kDescriptorAt + kSector] = 2;
         return image;
     },
     false},
    {"interleavedArchive",
     [] {
         std::string record = Record("MILDOR4", kArchiveAt, kArchiveLength);
         record[26] = 1;
         record[27] = 1;
         return OneSector(record);
     },
     false},
    {"archiveMarkedAsADirectory", [] { return OneSector(Record("MILDOR4", kArchiveAt, kArchiveLength, 2)); }, false},
};

// Each volume as the three kinds of image the reader takes.
struct Kind {
    const char* name;
    const char* file;  // the image the user picks
    void (*write)(const fs::path& image, const std::string& iso);
};

std::ostream& operator<<(std::ostream& out, const Kind& k) { return out << k.name; }

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteTo(const fs::path& image, const char* name, const std::string& bytes)
{
    WriteBytes(image.parent_path() / name, bytes);
}

// Sectors of an audio track: anything but a data sector.
std::string Audio(std::size_t sectors) { return std::string(sectors * 2352, '\x55'); }

#ifdef CPKSPLIT_CHD
// Raw sectors as a drive reads them, with their EDC and ECC.
std::string RawWithEcc(const std::string& iso, int mode)
{
    std::string raw = Raw(iso, mode);
    for (std::size_t at = 0; at < raw.size(); at += 2352) ecc::Complete(reinterpret_cast<std::uint8_t*>(&raw[at]), mode);
    return raw;
}
#endif

const Kind kKinds[] = {
    {"iso", "crafted.iso", [](const fs::path& image, const std::string& iso) { WriteBytes(image, iso); }},
    {"mode1Bin", "crafted.bin", [](const fs::path& image, const std::string& iso) { WriteBytes(image, Raw(iso, 1)); }},
    {"cueOfAMode2Bin", "crafted.cue",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image.parent_path() / "Crafted Track 1.bin", Raw(iso, 2));
         WriteBytes(image, "FILE \"Crafted Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
     }},
    {"cloneCd", "crafted.ccd",
     [](const fs::path& image, const std::string& iso) {
         WriteTo(image, "crafted.img", Raw(iso, 1));
         WriteBytes(image, CloneCdSheet(1, 0));
     }},
    // The data file picked: the sheet beside it says where its data track starts.
    {"cloneCdImgOfASecondTrack", "crafted.img",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image, Audio(10) + Raw(iso, 2));
         WriteTo(image, "crafted.ccd", CloneCdSheet(2, 10));
     }},
    {"alcoholWithSubcode", "crafted.mds",
     [](const fs::path& image, const std::string& iso) {
         WriteTo(image, "crafted.mdf", WithSubcode(Raw(iso, 1), 96));
         WriteBytes(image, AlcoholDescriptor(2448, 0, u"*.mdf", false));
     }},
    {"alcoholMdfOfASecondTrack", "Crafted.MDF",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image, Audio(5) + Raw(iso, 2));
         WriteTo(image, "Crafted.mds", AlcoholDescriptor(2352, 5 * 2352, u"Crafted.MDF", true));
     }},
    {"neroDiscAtOnceWithSubcode", "crafted.nrg",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image, NeroImage(Audio(7) + WithSubcode(Raw(iso, 1), 96), true, true, 0x11, 2448, 7 * 2352));
     }},
    {"neroOldDiscAtOnce", "crafted.nrg",
     [](const fs::path& image, const std::string& iso) { WriteBytes(image, NeroImage(iso, false, true, 0x00, 2048, 0)); }},
    {"neroTrackAtOnceMode2", "crafted.nrg",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image, NeroImage(Mode2Without16(Raw(iso, 2)), false, false, 0x03, 2336, 0));
     }},
    {"neroNewTrackAtOnce", "crafted.nrg",
     [](const fs::path& image, const std::string& iso) {
         WriteBytes(image, NeroImage(Audio(3) + Raw(iso, 1), true, false, 0x05, 2352, 3 * 2352));
     }},
#ifdef CPKSPLIT_CHD
    // Zstandard hunks, which Debian's chdman cannot write, with deflate and stored ones.
    {"chd", "crafted.chd",
     [](const fs::path& image, const std::string& iso) { WriteBytes(image, Chd(RawWithEcc(iso, 1))); }},
#endif
};

class CraftedImageTest : public testing::TestWithParam<std::tuple<Crafted, Kind>> {
protected:
    static void SetUpTestSuite() { InstallDiscImageReader(); }
    void SetUp() override
    {
        std::get<Kind>(GetParam()).write(image(), std::get<Crafted>(GetParam()).make());
        host.titlesOf = kDisc2;
        host.folder = fixture::FolderText(out.path());
    }
    fs::path image() const { return scratch / std::get<Kind>(GetParam()).file; }

    fixture::TempDir scratch;
    fixture::TempDir out;
    RecordingHost host;
};

TEST_P(CraftedImageTest, ReadsTheArchiveOfASoundVolumeAndTurnsAwayAnyOther)
{
    const std::string archivePath = BuildArchivePath(fixture::Text(image()));
    if (std::get<Crafted>(GetParam()).holdsArchive) {
        Archive archive;
        ASSERT_TRUE(archive.Open(archivePath));
        ASSERT_EQ(archive.Reader().Length(), static_cast<std::int64_t>(kArchiveLength));
        std::string got(kArchiveLength + 100, '?');
        ASSERT_TRUE(archive.Reader().Seek(0));
        ASSERT_EQ(archive.Reader().Read(got.data(), got.size()), kArchiveLength);
        got.resize(kArchiveLength);
        EXPECT_EQ(got, kArchive);
        return;
    }
    EXPECT_EQ(IdentifyDisc(host, archivePath), kNoDisc);
    EXPECT_EQ(ExtractMovie(host, kDisc2, 0, archivePath), kMovieOpenFailed);
    ASSERT_EQ(host.messages.size(), 2u);
    for (const auto& message : host.messages) {
        EXPECT_EQ(message.text, "file error:" + fixture::Text(image() / "mildor4") + "\n");
        EXPECT_EQ(message.caption, "エラー！");
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}

INSTANTIATE_TEST_SUITE_P(Images, CraftedImageTest, testing::Combine(testing::ValuesIn(kCrafted), testing::ValuesIn(kKinds)),
                         [](const auto& info) {
                             return std::string(std::get<Crafted>(info.param).name) + "_" +
                                    std::get<Kind>(info.param).name;
                         });

}  // namespace
