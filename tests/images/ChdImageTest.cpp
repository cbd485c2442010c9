// SPDX-License-Identifier: GPL-3.0-or-later
// CHD images: the ones chdman makes of the test images, one for each codec it writes, and
// ones crafted byte by byte whose header or map lies, or whose hunks are damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "CraftedChd.h"
#include "CraftedImage.h"
#include "DiscImage.h"
#include "DiscImageFixtures.h"
#include "Ecc.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::uint64_t Big(const std::string& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutBig(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value);
}

class ChdByChdman : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { InstallDiscImageReader(); }
};

// The fixture is what the test means it to be: that codec alone, and enough hunks for the
// map's runs and the cache's turnover to matter.
TEST_P(ChdByChdman, HoldsManyHunksOfItsCodec)
{
    const std::string chd = ReadFile(images::CrowdedChd(GetParam()));
    ASSERT_GE(chd.size(), 124u);
    const std::string codec = GetParam();
    EXPECT_EQ(chd.substr(16, 4), codec == "none" ? std::string(4, '\0') : codec);
    const std::uint64_t hunks = (Big(chd, 32, 8) + Big(chd, 56, 4) - 1) / Big(chd, 56, 4);
    EXPECT_GE(hunks, 16u);
}

// chdman keeps the sectors of a raw MODE1 image without their sync and ECC when the ECC is
// right (cdlz and cdzl do; cdfl and an uncompressed file keep every byte), so the reader has
// to compute it again for the hunk's CRC to match. The archive's bytes hardly compress:
// with the ECC kept each sector would take well over 2,200 bytes.
TEST(ChdByChdmanOfARawImage, LeavesOutTheEcc)
{
    const auto sectors = fs::file_size(images::CrowdedMode1Bin()) / 2352;
    for (const char* codec : {"cdlz", "cdzl"}) EXPECT_LT(fs::file_size(images::CrowdedChd(codec)), sectors * 2200) << codec;
}

INSTANTIATE_TEST_SUITE_P(Images, ChdByChdman, testing::ValuesIn(images::kChdCodecs),
                         [](const auto& info) { return std::string(info.param); });

// A small volume of crafted.h whose archive lies in the third hunk, as raw MODE1 sectors
// with valid ECC.
constexpr std::size_t kArchiveLength = 5000;
const std::string kArchive = crafted::Pattern(kArchiveLength);

std::string RawWithEcc(const std::string& iso)
{
    std::string raw = crafted::Raw(iso, 1);
    for (std::size_t at = 0; at < raw.size(); at += 2352) ecc::Complete(reinterpret_cast<std::uint8_t*>(&raw[at]), 1);
    return raw;
}

std::string Volume(const std::string& archive)
{
    return crafted::Iso(crafted::OneSectorRoot(crafted::Record("MILDOR4.;1", crafted::ArchiveSector(1),
                                                               static_cast<std::uint32_t>(archive.size()))),
                        archive);
}

std::string SmallVolume() { return Volume(kArchive); }

// An archive whose hunks repeat: from sector 19 on, 5 sectors fill the third hunk, then
// two hunks' worth X and Y, then X and Y again. In a CHD of 2048-byte sectors the second
// X is a copy named in full, the second Y a copy of the hunk after it.
std::string RepeatingArchive()
{
    const std::string x = crafted::Pattern(16384), y(x.rbegin(), x.rend());
    return crafted::Pattern(5 * 2048) + x + y + x + y + crafted::Pattern(100);
}

// Every hunk kept some way: cdzs, cdzl, stored, and copies.
TEST(CraftedChd, ReadsEveryKindOfHunk)
{
    InstallDiscImageReader();
    fixture::TempDir scratch;
    const struct {
        const char* name;
        bool cooked;
        std::function<std::uint8_t(std::size_t)> keep;
    } cases[] = {
        {"zstd", false, [](std::size_t) { return crafted::kChdCodec0; }},
        {"deflate", false, [](std::size_t) { return crafted::kChdCodec1; }},
        {"stored", false, [](std::size_t) { return crafted::kChdStored; }},
        // 2048-byte sectors: the zero sectors of the system area make hunks that are copies.
        {"cookedWithCopies", true, [](std::size_t) { return crafted::kChdCodec0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crafted::ChdOptions options;
        options.keep = c.keep;
        options.cooked = c.cooked;
        std::size_t copies = 0;
        options.edit = [&](std::vector<crafted::ChdMapEntry>& map) {
            for (const auto& e : map) copies += e.type == crafted::kChdSelf;
        };
        const std::string want = c.cooked ? RepeatingArchive() : kArchive;
        const fs::path image = scratch / (std::string(c.name) + ".chd");
        WriteFile(image, crafted::Chd(c.cooked ? Volume(want) : RawWithEcc(Volume(want)), options));
        if (c.cooked) {
            EXPECT_EQ(copies, 3u);
        }

        Archive archive;
        ASSERT_TRUE(archive.Open(BuildArchivePath(image.string())));
        ASSERT_EQ(archive.Reader().Length(), static_cast<std::int64_t>(want.size()));
        std::string got(want.size(), '?');
        ASSERT_EQ(archive.Reader().Read(got.data(), got.size()), want.size());
        EXPECT_EQ(got, want);
    }
}

// Files that are not a CHD the reader can take: the drive's file error, nothing written.
struct BadChd {
    const char* name;
    std::function<std::string()> make;
};

std::ostream& operator<<(std::ostream& out, const BadChd& c) { return out << c.name; }

std::string Edited(std::function<void(std::vector<crafted::ChdMapEntry>&)> edit)
{
    crafted::ChdOptions options;
    options.edit = std::move(edit);
    return crafted::Chd(RawWithEcc(SmallVolume()), options);
}

std::string Patched(std::size_t at, std::uint64_t value, int size)
{
    std::string chd = crafted::Chd(RawWithEcc(SmallVolume()));
    PutBig(chd, at, value, size);
    return chd;
}

std::string ChdmanPatched(std::function<void(std::string&)> patch)
{
    std::string chd = ReadFile(images::CrowdedChd("cdzl"));
    patch(chd);
    return chd;
}

const BadChd kBadChds[] = {
    {"cutInHalf", [] { return ChdmanPatched([](std::string& chd) { chd.resize(chd.size() / 2); }); }},
    {"mapCrcWrong", [] { return ChdmanPatched([](std::string& chd) { chd[Big(chd, 40, 8) + 10] ^= 1; }); }},
    {"mapLengthPastItsFile",
     [] { return ChdmanPatched([](std::string& chd) { PutBig(chd, Big(chd, 40, 8), 0x00FFFFFF, 4); }); }},
    {"hunkLengthPastTheFile", [] { return Edited([](auto& map) { map.back().length = (1 << 20) - 1; }); }},
    {"hunkLongerThanAHunk", [] { return Edited([](auto& map) { map[0].length = crafted::kChdHunkBytes + 1; }); }},
    {"copyOfALaterHunk", [] { return Edited([](auto& map) { map[0] = {crafted::kChdSelf, 0, 2, 0}; }); }},
    {"copyOfItself", [] { return Edited([](auto& map) { map[1] = {crafted::kChdSelf, 0, 1, 0}; }); }},
    {"parentHunk", [] { return Edited([](auto& map) { map[1] = {crafted::kChdParent, 0, 5, 0}; }); }},
    {"unknownHunkType", [] { return Edited([](auto& map) { map[1].type = 14; }); }},
    {"hunkOfAnAbsentCodec", [] { return Edited([](auto& map) { map[1].type = 2; }); }},
    {"unknownCodec", [] { return Patched(16, 0x63647878, 4); }},  // "cdxx"
    {"version4", [] { return Patched(12, 4, 4); }},
    {"parentChecksum", [] { return Patched(110, 1, 1); }},
    {"hunkNotWholeFrames", [] { return Patched(56, crafted::kChdHunkBytes - 1, 4); }},
    {"hugeHunks", [] { return Patched(56, 2448 * 1000, 4); }},
    {"unitNotAFrame", [] { return Patched(60, 2352, 4); }},
    {"hugeDisc", [] { return Patched(32, std::uint64_t{1} << 40, 8); }},
    {"mapPastTheFile", [] { return Patched(40, std::uint64_t{1} << 40, 8); }},
    {"metadataLoop", [] { return Patched(124 + 8, 124, 8); }},
    {"metadataPastTheFile", [] { return Patched(48, std::uint64_t{1} << 40, 8); }},
    {"noTrackMetadata", [] { return Patched(124, 0x43484758, 4); }},  // "CHGX"
    {"audioOnly",
     [] {
         std::string chd = crafted::Chd(RawWithEcc(SmallVolume()));
         const auto at = chd.find("MODE1_RAW");
         chd.replace(at, 9, "AUDIO    ");
         return chd;
     }},
    {"metadataLengthPastTheFile", [] { return Patched(124 + 5, 0xFFFFFF, 3); }},
};

class BadChdTest : public testing::TestWithParam<BadChd> {
protected:
    static void SetUpTestSuite() { InstallDiscImageReader(); }
};

TEST_P(BadChdTest, IsNoDiscAndSplitsNothing)
{
    fixture::TempDir scratch, out;
    const fs::path image = scratch / "bad.chd";
    WriteFile(image, GetParam().make());
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = out.path().string() + "/";
    const std::string archivePath = BuildArchivePath(image.string());
    EXPECT_EQ(IdentifyDisc(host, archivePath), kNoDisc);
    EXPECT_EQ(ExtractMovie(host, kDisc2, 0, archivePath), kMovieOpenFailed);
    ASSERT_EQ(host.messages.size(), 2u);
    for (const auto& message : host.messages) EXPECT_EQ(message.text, "file error:" + image.string() + "/mildor4\n");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

INSTANTIATE_TEST_SUITE_P(Images, BadChdTest, testing::ValuesIn(kBadChds),
                         [](const auto& info) { return std::string(info.param.name); });

// A hunk that does not decode, or decodes to bytes its CRC does not match, is a damaged
// disc: the movie whose bytes it holds stops with the read error, and the other is written.
TEST(DamagedChd, TheMovieOfADamagedHunkIsAReadError)
{
    InstallDiscImageReader();
    fixture::TempDir scratch, out;
    const fs::path image = scratch / "damaged.chd";
    std::string chd = ReadFile(images::CrowdedChd("cdzl"));
    chd[chd.size() / 2] ^= 0x10;
    WriteFile(image, chd);
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = out.path().string() + "/";
    host.recordPositions = false;
    int failed = 0;
    for (int movie = 0; movie < images::kCrowdedMovies; ++movie) {
        failed += ExtractMovie(host, kDisc2, movie, BuildArchivePath(image.string())) == kMovieCopyFailed;
    }
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "read error. abort.");
}

// The same for crafted hunks: the read stops where the damaged hunk begins.
TEST(DamagedChd, AHunkAgainstItsCrcStopsTheRead)
{
    InstallDiscImageReader();
    const struct {
        const char* name;
        std::uint8_t type;
    } cases[] = {{"stored", crafted::kChdStored}, {"zstd", crafted::kChdCodec0}, {"deflate", crafted::kChdCodec1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir scratch;
        crafted::ChdOptions options;
        options.keep = [&](std::size_t) { return c.type; };
        // The archive's sectors from 19 to 23 lie in the third hunk, the next 8 in the fourth.
        options.edit = [](auto& map) { map[3].crc ^= 0x0101; };
        const fs::path image = scratch / "damaged.chd";
        WriteFile(image, crafted::Chd(RawWithEcc(Volume(crafted::Pattern(40000))), options));
        Archive archive;
        ASSERT_TRUE(archive.Open(BuildArchivePath(image.string())));
        std::string got(40000, '?');
        EXPECT_EQ(archive.Reader().Read(got.data(), got.size()), 5u * 2048);
    }
}

}  // namespace
