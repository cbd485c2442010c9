// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "FileAccess.h"
#include "IdentifyDisc.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

using Icon = ExtractionHost::MessageIcon;

struct LengthCase {
    const char* name;
    std::int64_t length;
    DiscId expected;
};

class IdentifyByLength : public testing::TestWithParam<LengthCase> {};

TEST_P(IdentifyByLength, OnlyTheExactArchiveLengthIdentifiesADisc)
{
    const LengthCase& c = GetParam();
    fixture::TempDir dir;
    const fs::path archive = dir / "mildor4";
    // An empty file is resized to the wanted length: identification needs only the size, not the
    // contents.
    std::ofstream(archive).close();
    fs::resize_file(archive, static_cast<std::uintmax_t>(c.length));

    RecordingHost host;
    EXPECT_EQ(IdentifyDisc(host, fixture::Text(archive)), c.expected);
    // Every rejected length gives exactly one warning with this text and caption, and an accepted
    // length gives none.
    if (c.expected == kNoDisc) {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "error:分割できません\n");
        EXPECT_EQ(host.messages[0].caption, "エラー！");
        EXPECT_EQ(host.messages[0].icon, Icon::Warning);
    } else {
        EXPECT_TRUE(host.messages.empty());
    }
}

// The lengths come from the catalogue itself, so the cases follow its sizes exactly.
constexpr std::int64_t kD1 = DiscCatalogue::Disc1ArchiveSize;
constexpr std::int64_t kD2 = DiscCatalogue::Disc2ArchiveSize;

// Each disc's size is probed one byte either way. Disc1Plus4GiB adds 2^32, which leaves the low 32
// bits unchanged, so a length cut to 32 bits would wrongly match disc 1.
INSTANTIATE_TEST_SUITE_P(
    Lengths, IdentifyByLength,
    testing::Values(LengthCase{"Disc1", kD1, kDisc1}, LengthCase{"Disc2", kD2, kDisc2},
                    LengthCase{"Disc1Shorter", kD1 - 1, kNoDisc}, LengthCase{"Disc1Longer", kD1 + 1, kNoDisc},
                    LengthCase{"Disc2Shorter", kD2 - 1, kNoDisc}, LengthCase{"Disc2Longer", kD2 + 1, kNoDisc},
                    LengthCase{"Disc1Plus4GiB", kD1 + (std::int64_t{1} << 32), kNoDisc},
                    LengthCase{"Empty", 0, kNoDisc}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyDisc, MissingArchiveNamesThePathItLookedFor)
{
    fixture::TempDir dir;
    // The built path is the folder plus mildor4, a file that does not exist, and the message must
    // name exactly that path.
    const std::string path = BuildArchivePath(fixture::Text(dir.path()));
    RecordingHost host;
    EXPECT_EQ(IdentifyDisc(host, path), kNoDisc);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "file error:" + fixture::Text(dir.path() / "mildor4") + "\n");
    EXPECT_EQ(host.messages[0].caption, "エラー！");
    EXPECT_EQ(host.messages[0].icon, Icon::Warning);
}

TEST(IdentifyDisc, EmptyPathIsNoDiscWithoutAMessage)
{
    RecordingHost host;
    // An empty root builds an empty path, as the BuildArchivePath table shows, and that path gives
    // no disc and no warning.
    EXPECT_EQ(IdentifyDisc(host, ""), kNoDisc);
    EXPECT_TRUE(host.messages.empty());
}

TEST(IdentifyDisc, AFolderNamedLikeTheArchiveCannotBeOpened)
{
    fixture::TempDir dir;
    // Something does exist under the archive's name, so the failure comes from opening a folder as
    // a file.
    fs::create_directory(dir / "mildor4");
    RecordingHost host;
    EXPECT_EQ(IdentifyDisc(host, fixture::Text(dir / "mildor4")), kNoDisc);
    ASSERT_EQ(host.messages.size(), 1u);
    // Only the prefix is checked, because the rest of the message is the path.
    EXPECT_EQ(host.messages[0].text.rfind("file error:", 0), 0u);
}

struct NameCase {
    const char* entry;
    bool matches;
};

class ArchiveNames : public testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNames, MatchIgnoringCaseVersionAndEmptyExtension)
{
    EXPECT_EQ(IsArchiveName(GetParam().entry), GetParam().matches) << GetParam().entry;
}

// Matching ignores letter case and accepts a version suffix such as ;1 or ;12 and one empty
// extension dot. Two dots, a real extension, extra or missing characters and the empty name all
// fail.
INSTANTIATE_TEST_SUITE_P(Table, ArchiveNames,
                         testing::Values(NameCase{"mildor4", true}, NameCase{"MILDOR4", true},
                                         NameCase{"MILDOR4;1", true}, NameCase{"MILDOR4.;1", true},
                                         NameCase{"Mildor4.", true}, NameCase{"mildor4;12", true},
                                         NameCase{"mildor4.cpk", false}, NameCase{"mildor4..", false},
                                         NameCase{"mildor", false}, NameCase{"mildor44", false},
                                         NameCase{"xmildor4", false}, NameCase{"", false}));

TEST(BuildArchivePath, JoinsTheRootAndTheNameWithOneSeparator)
{
    fixture::TempDir dir;
    const std::string folder = fixture::Text(dir.path());
    // Each row is a root as a user might give it and the path expected from it. An empty root
    // stays empty, and a root that already ends in a separator gets no second one.
    const struct {
        std::string root, expected;
    } rows[] = {
        {"", ""},
        {"/", "/mildor4"},
        {folder, fixture::Text(dir / "mildor4")},
        {folder + "/", folder + "/mildor4"},
#ifdef _WIN32
        // Windows only: a drive's root as the user types it, and the system's separator.
        {"q:", "q:\\mildor4"},
        {"q:\\", "q:\\mildor4"},
        {folder + "\\", folder + "\\mildor4"},
#else
        // Linux only: a backslash is a character of a name like any other.
        {"q:\\", "q:\\/mildor4"},
#endif
    };
    // Each failure prints its root, so the failing row is named.
    for (const auto& row : rows) EXPECT_EQ(BuildArchivePath(row.root), row.expected) << row.root;
}

TEST(BuildArchivePath, AFileAsRootStandsForADiscImage)
{
    fixture::TempDir dir;
    std::ofstream(dir / "disc.iso").close();
    // A regular file is not refused as a root: mildor4 is appended after it as if it were a
    // folder, the form a disc image path takes.
    EXPECT_EQ(BuildArchivePath(fixture::Text(dir / "disc.iso")), fixture::Text(dir / "disc.iso" / "mildor4"));
}

class CdMountNames : public testing::TestWithParam<const char*> {};

TEST_P(CdMountNames, ArchiveIsFoundForIdentificationAndCopy)
{
    fixture::TempDir disc, out;
    // The archive is written under one of the CD-style spellings of its name.
    ASSERT_TRUE(fixture::WriteArchive(disc / GetParam(), kDisc2));
    const std::string path = BuildArchivePath(fixture::Text(disc.path()));
#ifdef _WIN32
    // Windows only: its file systems ignore case, so the plain name already finds the file.
    EXPECT_TRUE(fs::equivalent(files::PathOf(path), disc / GetParam())) << path;
#else
    // On Linux the built path carries the spelling found on disk, because the file system there
    // tells case and version suffixes apart.
    EXPECT_EQ(path, fixture::Text(disc / GetParam()));
#endif

    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = fixture::FolderText(out.path());
    EXPECT_EQ(IdentifyDisc(host, path), kDisc2);
    EXPECT_EQ(ExtractMovie(host, kDisc2, 18, path), 1);
    EXPECT_EQ(fixture::CompareMovie(disc / GetParam(), kDisc2, 18, out / (fixture::Title(kDisc2, 18) + ".cpk")), "");
    EXPECT_TRUE(host.messages.empty());
}

// Cases are named by index because ; and . cannot appear in gtest test names.
INSTANTIATE_TEST_SUITE_P(Spellings, CdMountNames, testing::Values("MILDOR4", "MILDOR4;1", "MILDOR4.;1"),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace

#ifdef _WIN32
#include <windows.h>

namespace {

bool UnderWine()
{
    // Wine's ntdll exports wine_get_version and Windows' does not, so finding that export tells
    // the two apart.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Windows only: the drive root as the drive selector gives it ("q:" or "q:\"), and an output
// folder text with a final "\" as a typed Documents folder has. On Windows the drive letter Q:
// is mapped to a folder for the test's length; wine takes its drives from the prefix, where
// the ctest fixture maps Q: to a folder of the build (cmake/wineserver.sh).
TEST(DriveLetter, TheArchivePathAndTheOutputTextAreTakenAsTheyStand)
{
    fixture::TempDir disc, out;
    fs::path drive = disc.path();
    if (UnderWine()) {
        drive = L"Q:\\";
        if (GetFileAttributesW(drive.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "run through ctest: Q: is not mapped";
    } else if (!DefineDosDeviceW(0, L"Q:", disc.path().c_str())) {
        GTEST_SKIP() << "the drive letter Q: cannot be mapped here";
    }
    // Unmap is declared before the archive is written, so its destructor runs however the test
    // ends. It removes the archive from Q: and, outside wine, the mapping this test made; under
    // wine the mapping belongs to the prefix and stays.
    struct Unmap {
        fs::path target;
        bool wine;
        ~Unmap()
        {
            std::error_code ec;
            // The error_code form keeps a missing file from throwing inside a destructor.
            fs::remove(L"Q:\\mildor4", ec);
            if (!wine) DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"Q:", target.c_str());
        }
    } unmap{disc.path(), UnderWine()};
    ASSERT_TRUE(fixture::WriteArchive(drive / "mildor4", kDisc2));

    // Lower- and upper-case letters, with and without a separator, as the drive selector may give
    // them.
    for (const char* root : {"q:", "q:\\", "Q:\\"}) {
        SCOPED_TRACE(root);
        const std::string path = BuildArchivePath(root);
        EXPECT_EQ(path, std::string(root, 2) + "\\mildor4");
        RecordingHost host;
        host.titlesOf = kDisc2;
        // The output folder text ends in a backslash, so the title follows it directly.
        host.folder = fixture::Text(out.path()) + "\\";
        EXPECT_EQ(IdentifyDisc(host, path), kDisc2);
        ASSERT_EQ(ExtractMovie(host, kDisc2, 18, path), kMovieWritten);
        EXPECT_EQ(fixture::CompareMovie(drive / "mildor4", kDisc2, 18, out / (fixture::Title(kDisc2, 18) + ".cpk")), "");
        EXPECT_TRUE(host.messages.empty());
    }
}

}  // namespace
#endif
