// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

using Icon = ExtractionHost::MessageIcon;

// Reads the whole file as raw bytes; the tests use it to show that a user's file kept exactly its
// old contents.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names are sorted so that listings taken before and after a call compare equal whatever order the
// directory gives.
std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(fixture::Text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// An archive, a finished first movie, and a host that still shows what that movie left.
class Faults : public testing::Test {
protected:
    // Each test starts after one good extraction of movie 18, so the host already holds a status
    // line and a call log. Each failure is then checked to leave both alone.
    void SetUp() override
    {
        ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc2));
        host.titlesOf = kDisc2;
        host.folder = fixture::FolderText(out.path());
        ASSERT_EQ(ExtractMovie(host, kDisc2, 18, fixture::Text(Archive())), kMovieWritten);
        statusBefore = host.status;
        // This call count is the baseline that ExpectProgressUntouched measures against.
        calls = host.calls.size();
    }
    fs::path Archive() const { return disc / "mildor4"; }
    fs::path MovieFile(int index) const { return out / (fixture::Title(kDisc2, index) + ".cpk"); }

    // Every failure checked with this helper gives one message with a warning icon. Open, read and
    // write errors differ only in text and caption.
    void ExpectOnlyMessage(const std::string& text, const std::string& caption)
    {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, text);
        EXPECT_EQ(host.messages[0].caption, caption);
        EXPECT_EQ(host.messages[0].icon, Icon::Warning);
    }
    void ExpectProgressUntouched()
    {
        EXPECT_EQ(host.status, statusBefore);
        EXPECT_EQ(host.calls.size(), calls + 1) << "nothing but the message since the last movie";
    }

    fixture::TempDir disc, out;
    RecordingHost host;
    std::string statusBefore;
    std::size_t calls = 0;
};

TEST_F(Faults, MissingArchiveShowsItsPathAndCreatesNoOutput)
{
    // The archive was written in SetUp, and removing it makes the open fail before any output
    // exists.
    fs::remove(Archive());
    EXPECT_EQ(ExtractMovie(host, kDisc2, 3, fixture::Text(Archive())), kMovieOpenFailed);
    ExpectOnlyMessage("file error:" + fixture::Text(Archive()) + "\n", "エラー！");
    ExpectProgressUntouched();
    EXPECT_FALSE(fs::exists(MovieFile(3)));
}

struct FolderCase {
    const char* name;
    std::string (*folder)(const fs::path& out);
};

class UnusableOutput : public Faults, public testing::WithParamInterface<FolderCase> {};

TEST_P(UnusableOutput, FailsAtOpeningWithTheOutputPathAndLeavesNothing)
{
    std::ofstream(out / "plain-file") << "x";
    host.folder = GetParam().folder(out.path());
    // The folder text and the file name are joined with nothing between them, matching the path
    // the message prints.
    const std::string outputPath = host.folder + fixture::Title(kDisc2, 3) + ".cpk";
    // The listing is taken after plain-file exists, so that file must also survive unchanged.
    const auto before = Listing(out.path());

    EXPECT_EQ(ExtractMovie(host, kDisc2, 3, fixture::Text(Archive())), kMovieOpenFailed);
    ExpectOnlyMessage("file error:" + outputPath + "\n", "エラー！");
    ExpectProgressUntouched();
    EXPECT_EQ(Listing(out.path()), before);
}

// NameTooLong has no final separator, so the 250 n's, the title and .cpk form a single name. The
// other two cases end in a separator and point into a folder that is missing or is a plain file.
INSTANTIATE_TEST_SUITE_P(
    Folders, UnusableOutput,
    testing::Values(
        FolderCase{"MissingFolder", [](const fs::path& o) { return fixture::Text(o / "no-such-folder/"); }},
        FolderCase{"PathThroughAFile", [](const fs::path& o) { return fixture::Text(o / "plain-file/"); }},
        FolderCase{"NameTooLong", [](const fs::path& o) { return fixture::Text(o / std::string(250, 'n')); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, AFolderUnderTheMovieNameIsKeptAndReported)
{
    // A folder takes the movie's file name, so the output cannot be opened as a file.
    fs::create_directory(MovieFile(3));
    EXPECT_EQ(ExtractMovie(host, kDisc2, 3, fixture::Text(Archive())), kMovieOpenFailed);
    ExpectOnlyMessage("file error:" + fixture::Text(MovieFile(3)) + "\n", "エラー！");
    EXPECT_TRUE(fs::is_directory(MovieFile(3)));
    // The two entries are movie 18 from SetUp and the folder, so nothing else was created.
    EXPECT_EQ(Listing(out.path()).size(), 2u);
}

TEST_F(Faults, ArchiveCutShortAfterIdentificationIsAReadErrorNotData)
{
    // Identification goes by the archive's length, so it runs while the archive still has its full
    // size.
    ASSERT_EQ(IdentifyDisc(host, fixture::Text(Archive())), kDisc2);
    std::ofstream(MovieFile(3)) << "the user's own file";
    // Cut through the middle of movie 3.
    fs::resize_file(Archive(), static_cast<std::uintmax_t>(MovieOffset(kDisc2, 3) + MovieSize(kDisc2, 3) / 2));

    // Opening succeeds on the cut archive and the shortfall shows up during the copy, so the
    // result is kMovieCopyFailed rather than an open failure.
    EXPECT_EQ(ExtractMovie(host, kDisc2, 3, fixture::Text(Archive())), kMovieCopyFailed);
    ExpectOnlyMessage("read error. abort.", "ERROR");
    // The earlier file of the same name is left as it was: a failed copy does not replace it.
    EXPECT_EQ(Contents(MovieFile(3)), "the user's own file");
    EXPECT_EQ(Listing(out.path()).size(), 2u) << "no temporary file left";
    // Some blocks were counted before the read came up short, but the bar stops before its end.
    EXPECT_LT(host.progressPosition, host.progressMax);

    host.messages.clear();
    EXPECT_EQ(ExtractMovie(host, kDisc2, 10, fixture::Text(Archive())), kMovieCopyFailed) << "a movie past the end";
    ExpectOnlyMessage("read error. abort.", "ERROR");
    EXPECT_FALSE(fs::exists(MovieFile(10)));
}

#ifndef _WIN32
// Linux only: a file-size limit stands for a full disk, which Windows has no way to fake.
// A full disk, as root too: a file-size limit makes the write come up short, then fail.
// Runs in a child process, which reports what it saw on stderr and in its exit code.
void ExtractIntoAFullDisk(RecordingHost& host, const fs::path& archive, const fs::path& out, const fs::path& movie)
{
    // With SIGXFSZ ignored, going over the limit makes the write fail instead of the signal ending
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits of 1,000,000 bytes lie far below disc 2's first movie of 1155 whole
    // blocks, so some blocks are written before writes start to fail.
    const rlimit limit{1'000'000, 1'000'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    host.messages.clear();
    const int result = ExtractMovie(host, kDisc2, 0, fixture::Text(archive));
    const bool ok = result == kMovieCopyFailed && host.messages.size() == 1 &&
                    host.messages[0].text == "write error. abort." && host.messages[0].caption == "ERROR" &&
                    Contents(movie) == "the user's own file" && host.progressPosition > 0 &&
                    host.progressPosition < host.progressMax;
    // EXPECT_EXIT matches this line on stderr. files=2 means movie 18 and the user's file, with no
    // temporary file.
    std::fprintf(stderr, "result=%d messages=%zu files=%zu\n", result, host.messages.size(), Listing(out).size());
    std::exit(ok ? 0 : 1);
}

TEST_F(Faults, FullDiskIsAWriteErrorAndKeepsTheExistingFile)
{
    std::ofstream(MovieFile(0)) << "the user's own file";
    // EXPECT_EXIT runs the function in a child process, so the file-size limit and the ignored
    // signal never reach this process's later tests.
    EXPECT_EXIT(ExtractIntoAFullDisk(host, Archive(), out.path(), MovieFile(0)), testing::ExitedWithCode(0),
                "result=0 messages=1 files=2");
}
#endif

}  // namespace
