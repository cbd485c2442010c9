// SPDX-License-Identifier: GPL-3.0-or-later
// A host may ask the copy to stop between blocks (the command line does when interrupted):
// the movie is then dropped as if it had never been started, whatever block it had reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMovie = 3;  // DISC2's 4th movie: 267 full blocks and a shorter last one
constexpr int kAsks = 268;  // one before every block

// Answers "stop" from its `stopAt`-th question on.
class StoppingHost : public RecordingHost {
public:
    int stopAt = 0;
    int asked = 0;
    bool StopRequested() override { return ++asked >= stopAt; }
};

std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

class StopBetweenBlocks : public testing::TestWithParam<int> {
protected:
    fixture::TempDir disc, out;
};

TEST_P(StopBetweenBlocks, DropsTheMovieKeepsTheOlderFileAndSaysNothing)
{
    ASSERT_TRUE(fixture::WriteArchive(disc / "mildor4", kDisc2));
    std::ofstream(out / (fixture::Title(kDisc2, kMovie) + ".cpk")) << "an older cut";
    const auto before = Snapshot(out.path());

    StoppingHost host;
    host.titlesOf = kDisc2;
    host.folder = out.path().string() + "/";
    host.recordPositions = false;
    host.stopAt = GetParam();

    EXPECT_EQ(ExtractMovie(host, kDisc2, kMovie, (disc / "mildor4").string()), kMovieStopped);
    EXPECT_EQ(host.asked, GetParam()) << "asked again after the answer to stop";
    EXPECT_EQ(host.progressPosition, GetParam() - 1) << "blocks copied before the stop";
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Snapshot(out.path()), before);
}

// Before the first block, in the middle, and before the shorter last block.
INSTANTIATE_TEST_SUITE_P(Asks, StopBetweenBlocks, testing::Values(1, 120, kAsks));

TEST(StopBetweenBlocksDefault, AHostThatNeverAsksGetsEveryMovieWhole)
{
    fixture::TempDir disc, out;
    ASSERT_TRUE(fixture::WriteArchive(disc / "mildor4", kDisc2));
    RecordingHost host;  // the window's answer: never stop
    host.titlesOf = kDisc2;
    host.folder = out.path().string() + "/";
    host.recordPositions = false;
    ASSERT_EQ(ExtractMovie(host, kDisc2, kMovie, (disc / "mildor4").string()), kMovieWritten);
    EXPECT_EQ(fixture::CompareMovie(disc / "mildor4", kDisc2, kMovie, out / (fixture::Title(kDisc2, kMovie) + ".cpk")),
              "");
}

}  // namespace
