// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

// Both discs' archives, made once: sparse, so they cost next to nothing on disk.
class Extraction : public testing::Test {
protected:
    // Runs once for each test suite built on this fixture, before that suite's first test.
    // TearDownTestSuite frees the folder after the suite's last test, so discs is valid only while
    // a suite runs.
    static void SetUpTestSuite()
    {
        // The folder is created with new so that it is made and removed with each suite's setup
        // and teardown, not with static initialization.
        discs = new fixture::TempDir;
        ASSERT_TRUE(fixture::WriteArchive(ArchiveOf(kDisc1), kDisc1));
        ASSERT_TRUE(fixture::WriteArchive(ArchiveOf(kDisc2), kDisc2));
    }
    static void TearDownTestSuite() { delete discs; }
    static fs::path ArchiveOf(DiscId disc) { return *discs / ("disc" + std::to_string(disc) + "/mildor4"); }

    // Each call gives a fresh host that lists disc's titles and writes into this test's own out
    // folder. Used through FolderText, that folder can have a title appended straight after it.
    RecordingHost HostFor(DiscId disc)
    {
        RecordingHost host;
        host.titlesOf = disc;
        host.folder = fixture::FolderText(out.path());
        return host;
    }
    fs::path MovieFile(DiscId disc, int index) { return out / (fixture::Title(disc, index) + ".cpk"); }

    static fixture::TempDir* discs;
    // Each test gets a new output folder, so the file counts and listings checked below see only
    // what that test made.
    fixture::TempDir out;
};

fixture::TempDir* Extraction::discs = nullptr;

struct MovieCase {
    DiscId disc;
    int index;
};

class ExtractOneMovie : public Extraction, public testing::WithParamInterface<MovieCase> {};

TEST_P(ExtractOneMovie, WritesExactlyTheMovieBytesFromItsOffset)
{
    const auto [disc, index] = GetParam();
    RecordingHost host = HostFor(disc);
    EXPECT_EQ(ExtractMovie(host, disc, index, fixture::Text(ArchiveOf(disc))), kMovieWritten);
    EXPECT_EQ(fixture::CompareMovie(ArchiveOf(disc), disc, index, MovieFile(disc, index)), "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.progressPosition, host.progressMax) << "a finished movie leaves the bar full";
    // The count of 1 also rules out a leftover temporary file or a second copy under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1)
        << "only the movie file is left behind";
}

// Each disc is tried at index 0, at a middle index and at the highest index listed here, so both
// ends of its movie table get read. Cases are named by disc and index because gtest accepts only
// letters, digits and underscores in names.
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, ExtractOneMovie,
                         testing::Values(MovieCase{kDisc1, 0}, MovieCase{kDisc1, 14}, MovieCase{kDisc1, 29},
                                         MovieCase{kDisc2, 0}, MovieCase{kDisc2, 9}, MovieCase{kDisc2, 18}),
                         [](const auto& info) {
                             return "Disc" + std::to_string(info.param.disc) + "Movie" + std::to_string(info.param.index);
                         });

// The calls a movie makes before its first block, then the pump/step pattern of its blocks.
void ExpectProgressSequence(const std::vector<std::string>& calls, int fullBlocks, bool partial)
{
    // The first range covers only the whole blocks, and a partial last block raises it by one in a
    // second max call. For example, fullBlocks 2 with partial gives max:2, max:3, pos:0, pump,
    // pos:1, pump, pos:2, pos:3.
    std::vector<std::string> expected = {"max:" + std::to_string(fullBlocks)};
    if (partial) expected.push_back("max:" + std::to_string(fullBlocks + 1));
    expected.push_back("pos:0");
    for (int i = 1; i <= fullBlocks; ++i) {
        expected.push_back("pump");
        expected.push_back("pos:" + std::to_string(i));
    }
    if (partial) expected.push_back("pos:" + std::to_string(fullBlocks + 1));  // no pump before the last block
    ASSERT_GE(calls.size(), 1u);
    // rfind from position 0 checks only for the prefix, so the status text itself is left to its
    // own test.
    EXPECT_EQ(calls[0].rfind("status:", 0), 0u) << "status comes before the progress range";
    // Everything after the status must match exactly, so an extra pump, a missing step or a
    // repeated position fails the test.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()), expected);
}

TEST_F(Extraction, WholeBlocksMovieStepsOncePerBlockWithAPumpBeforeEach)
{
    RecordingHost host = HostFor(kDisc1);
    ASSERT_EQ(ExtractMovie(host, kDisc1, 0, fixture::Text(ArchiveOf(kDisc1))), kMovieWritten);
    // The status test reports 23,695,360 bytes for this movie, and 1157 whole blocks of that total
    // work out to 20,480 bytes a block with nothing left over.
    ExpectProgressSequence(host.calls, 1157, false);
}

TEST_F(Extraction, PartialLastBlockGetsAStepButNoPump)
{
    RecordingHost host = HostFor(kDisc2);
    ASSERT_EQ(ExtractMovie(host, kDisc2, 0, fixture::Text(ArchiveOf(kDisc2))), kMovieWritten);
    ExpectProgressSequence(host.calls, 1155, true);
}

TEST_F(Extraction, StatusNamesTheOutputFileAndTheGroupedByteCount)
{
    RecordingHost host = HostFor(kDisc1);
    ASSERT_EQ(ExtractMovie(host, kDisc1, 5, fixture::Text(ArchiveOf(kDisc1))), kMovieWritten);
    // The byte count is grouped in threes with commas, runs straight into "bytes" and ends with a
    // newline. 2,252,800 is 110 blocks of 20,480 bytes, the same count the drive test uses for
    // movie 5.
    EXPECT_EQ(host.status, "making " + fixture::Text(MovieFile(kDisc1, 5)) + " 2,252,800bytes\n");
    // The same host is reused: status holds only the latest movie's line, with nothing added to
    // the earlier one.
    ASSERT_EQ(ExtractMovie(host, kDisc1, 0, fixture::Text(ArchiveOf(kDisc1))), kMovieWritten);
    EXPECT_EQ(host.status, "making " + fixture::Text(MovieFile(kDisc1, 0)) + " 23,695,360bytes\n");
}

TEST_F(Extraction, FolderTextIsUsedVerbatimWithoutAddingASeparator)
{
    RecordingHost host = HostFor(kDisc2);
    fs::create_directory(out / "movies");
    host.folder = fixture::Text(out / "movies");  // no final "/": the title is glued to "movies"
    ASSERT_EQ(ExtractMovie(host, kDisc2, 1, fixture::Text(ArchiveOf(kDisc2))), kMovieWritten);
    // The file lands in out, beside the movies folder, with "movies" as the start of its name.
    const fs::path glued = out / ("movies" + fixture::Title(kDisc2, 1) + ".cpk");
    EXPECT_EQ(fixture::CompareMovie(ArchiveOf(kDisc2), kDisc2, 1, glued), "");
    // The folder stays empty, which shows the folder text was never treated as a folder.
    EXPECT_TRUE(fs::is_empty(out / "movies"));
    EXPECT_EQ(host.status, "making " + fixture::Text(glued) + " 3,160,064bytes\n");
}

TEST_F(Extraction, AnExistingFileOfTheSameNameIsReplacedWithoutAsking)
{
    // A movie written over this without truncating would leave old bytes past its end, and
    // CompareMovie would see them.
    std::ofstream(MovieFile(kDisc2, 18)) << std::string(5'000'000, 'x');
    RecordingHost host = HostFor(kDisc2);
    ASSERT_EQ(ExtractMovie(host, kDisc2, 18, fixture::Text(ArchiveOf(kDisc2))), kMovieWritten);
    EXPECT_EQ(fixture::CompareMovie(ArchiveOf(kDisc2), kDisc2, 18, MovieFile(kDisc2, 18)), "");
    // The replacement is silent: no question or warning reaches the host.
    EXPECT_TRUE(host.messages.empty());
}

// The titles are Japanese, and so may be the folder: every name the program makes is the
// title's own characters (on Windows, through the ANSI code page, they would become "?").
TEST_F(Extraction, AFolderWithAJapaneseNameGetsEveryTitleAsItIs)
{
    const fs::path folder = out / "ムービー置き場";
    fs::create_directory(folder);
    RecordingHost host = HostFor(kDisc2);
    host.recordPositions = false;
    host.folder = fixture::FolderText(folder);
    std::vector<std::string> expected;
    // Three indices from the start, middle and end of disc 2's table are written into the same
    // folder.
    for (int index : {0, 8, 18}) {
        ASSERT_EQ(ExtractMovie(host, kDisc2, index, fixture::Text(ArchiveOf(kDisc2))), kMovieWritten) << index;
        expected.push_back(fixture::Title(kDisc2, index) + ".cpk");
        // The expected path is built from the literal folder name plus the title, not from a
        // listing, so a mangled name fails here.
        EXPECT_EQ(fixture::CompareMovie(ArchiveOf(kDisc2), kDisc2, index, out / ("ムービー置き場/" + expected.back())), "");
    }
    // Sorted before comparing, so the check does not depend on the order the titles were extracted
    // in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fixture::ListNames(folder), expected);
    // out holds only the Japanese folder, so no file ended up beside it under a mangled folder
    // name.
    EXPECT_EQ(fixture::ListNames(out.path()), std::vector<std::string>{"ムービー置き場"});
    EXPECT_TRUE(host.messages.empty());
}

// A source in front of the archive file that decides what it has at hand, as a drive does
// with its cache: every `slowEvery`-th read has nothing at hand and takes `delay` to come.
class DrivelikeSource : public ArchiveReader {
public:
    struct Options {
        int slowEvery = 0;  // 0: everything is at hand
        std::chrono::milliseconds delay{0};
    };
    // The options and counters are static because the extraction creates the source itself through
    // OpenDrivelike. ExtractFromADrive::SetUp resets them before each test.
    static Options options;
    static std::set<std::thread::id> readers;  // the threads that read from it
    static int slowReads;

    explicit DrivelikeSource(const std::string& path) : path_(path), file_(path, std::ios::binary) {}
    bool IsOpen() const { return file_.is_open(); }

    // The length comes from the file system, not from the stream, so asking for it does not move
    // the read position.
    std::int64_t Length() override { return static_cast<std::int64_t>(fs::file_size(path_)); }
    bool Seek(std::int64_t offset) override { return static_cast<bool>(file_.seekg(offset)); }
    // Read always sleeps for delay and records its thread, so a read that had to wait shows which
    // thread carried it.
    std::size_t Read(char* buffer, std::size_t size) override
    {
        readers.insert(std::this_thread::get_id());
        std::this_thread::sleep_for(options.delay);
        file_.read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(file_.gcount());
    }
    std::optional<std::size_t> ReadAtHand(char* buffer, std::size_t size) override
    {
        // calls_ counts this source's ReadAtHand calls; with slowEvery 10, the 10th, 20th and
        // later multiples return nothing. Returning before reading leaves the stream position
        // unchanged, so whatever read follows gets those same bytes.
        if (options.slowEvery != 0 && ++calls_ % options.slowEvery == 0) {
            ++slowReads;
            return std::nullopt;
        }
        // Only reads that happened record a thread, so a refused read leaves no trace in readers.
        readers.insert(std::this_thread::get_id());
        file_.read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(file_.gcount());
    }

private:
    fs::path path_;
    std::ifstream file_;
    int calls_ = 0;
};
DrivelikeSource::Options DrivelikeSource::options;
std::set<std::thread::id> DrivelikeSource::readers;
int DrivelikeSource::slowReads = 0;

// The inner name is ignored, because the container file here is the archive itself. Returning
// nullptr when the file cannot be opened hands the caller an open failure.
std::unique_ptr<ArchiveReader> OpenDrivelike(const std::string& containerPath, std::string_view)
{
    auto source = std::make_unique<DrivelikeSource>(containerPath);
    return source->IsOpen() ? std::move(source) : nullptr;
}

struct SourceCase {
    const char* name;
    DrivelikeSource::Options options;
};

class ExtractFromADrive : public Extraction, public testing::WithParamInterface<SourceCase> {
protected:
    // The static state of DrivelikeSource outlives each test, and both parameter cases run in one
    // process, so it is reset here.
    void SetUp() override
    {
        DrivelikeSource::options = GetParam().options;
        DrivelikeSource::readers.clear();
        DrivelikeSource::slowReads = 0;
        SetContainerArchiveOpener(&OpenDrivelike);
    }
    // Clearing the opener keeps DrivelikeSource out of the tests that run after this suite.
    void TearDown() override { SetContainerArchiveOpener(nullptr); }
};

// What the source has at hand is read at once, on the window's thread; a read that must wait
// for the source goes to a worker while the window keeps handling its events. Either
// way the movie, its progress steps and its one pump before every block are the same.
TEST_P(ExtractFromADrive, WaitsForASlowSourceWithoutFreezingTheWindow)
{
    RecordingHost host = HostFor(kDisc1);
    // The path goes through the archive file as if that file were a disc image, the form that
    // reaches the opener installed in SetUp.
    const std::string archive = fixture::Text(ArchiveOf(kDisc1) / "mildor4");
    ASSERT_EQ(ExtractMovie(host, kDisc1, 5, archive), kMovieWritten);  // 110 whole blocks
    EXPECT_EQ(fixture::CompareMovie(ArchiveOf(kDisc1), kDisc1, 5, MovieFile(kDisc1, 5)), "");
    ExpectProgressSequence(host.calls, 110, false);

    const bool slow = GetParam().options.slowEvery != 0;
    // readers is a set, so the count is 1 as soon as the calling thread has read at least once.
    EXPECT_EQ(DrivelikeSource::readers.count(std::this_thread::get_id()), 1u);
    EXPECT_EQ(DrivelikeSource::readers.size() > 1, slow) << "only a slow read leaves the window's thread";
    if (slow) {
        // The test expects one ReadAtHand per block, so 110 blocks with every 10th refused give 11
        // slow reads.
        EXPECT_EQ(DrivelikeSource::slowReads, 110 / GetParam().options.slowEvery);
        // Each slow read outlasts several waiting slices.
        EXPECT_GE(host.waits, DrivelikeSource::slowReads);
    }
}

// EverythingAtHand keeps the default options, so slowEvery is 0 and no read is ever refused.
INSTANTIATE_TEST_SUITE_P(Sources, ExtractFromADrive,
                         testing::Values(SourceCase{"EverythingAtHand", {}},
                                         SourceCase{"EveryTenthReadWaitsForTheDrive", {10, std::chrono::milliseconds(60)}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
