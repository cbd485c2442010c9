// SPDX-License-Identifier: GPL-3.0-or-later
// An interrupted split: the movie being written is dropped, no other is started, and the
// program dies by the signal it was sent, so that a shell loop stops too. The source is a
// FUSE volume whose gate holds the copy in the middle of a movie until the signal has been
// sent: no sleeps, no race with the copy's speed. The volume lives in a mount namespace of
// a child process and vanishes with it. The same volume, failing past its gate instead,
// stands for a damaged disc.
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "ArchiveFixture.h"
#include "Process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMovie = 8;  // DISC2's 9th movie, 116 blocks; the 10th is asked for too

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

// In the child: work/backing mounted at work/mnt through gatefs (`mode` "wait" or "fail"),
// in a mount namespace of the child's own, with the gate in the middle of the movie. The
// daemon reads `toGate` and writes `fromGate`. Returns what went wrong, or nothing.
std::string MountGate(const fs::path& work, const char* mode, int toGate[2], int fromGate[2], pid_t& daemon)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "no mount namespace";
    }
    if (::pipe(toGate) != 0 || ::pipe(fromGate) != 0) return "no pipe";
    const std::int64_t gate = MovieOffset(kDisc2, kMovie) + MovieSize(kDisc2, kMovie) / 2;
    daemon = ::fork();
    if (daemon == 0) {
        ::dup2(toGate[0], STDIN_FILENO);
        ::dup2(fromGate[1], STDOUT_FILENO);
        ::execl(GATEFS, GATEFS, (work / "backing").c_str(), (work / "mnt").c_str(), std::to_string(gate).c_str(),
                mode, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toGate[0]);
    ::close(fromGate[1]);
    struct stat below {};
    ::stat(work.c_str(), &below);
    for (int i = 0; i < 400; ++i) {
        struct stat mnt {};
        if (::stat((work / "mnt").c_str(), &mnt) == 0 && mnt.st_dev != below.st_dev) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "the gate volume was not mounted";
}

// What the child saw: a line of what went wrong, or "status N" with the program's wait status.
std::string SplitThroughTheGate(const fs::path& work, int signal, bool ignored)
{
    int toGate[2], fromGate[2];
    pid_t daemon = -1;
    if (const std::string error = MountGate(work, "wait", toGate, fromGate, daemon); !error.empty()) return error;

    const pid_t cli = Start({CPKSPLIT_CLI, "split", (work / "mnt").string(), "-o", (work / "out").string(),
                             std::to_string(kMovie + 1), std::to_string(kMovie + 2)},
                            "", (work / "stderr").string(), ignored ? std::vector<int>{signal} : std::vector<int>{});
    std::string reached;
    pollfd ready{fromGate[0], POLLIN, 0};
    char c;
    while (reached.find('\n') == std::string::npos && ::poll(&ready, 1, 60000) > 0 && ::read(fromGate[0], &c, 1) == 1) {
        reached += c;
    }
    if (reached != "reached\n") {
        ::kill(cli, SIGKILL);
        return "the copy never reached the gate";
    }
    ::kill(cli, signal);
    if (::write(toGate[1], "go", 2) != 2) return "the gate could not be opened";
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return "status " + std::to_string(status);
}

// What a split of movies 1 and kMovie + 1 does when the source fails past the gate.
std::string SplitPastAFailingGate(const fs::path& work)
{
    int toGate[2], fromGate[2];
    pid_t daemon = -1;
    if (const std::string error = MountGate(work, "fail", toGate, fromGate, daemon); !error.empty()) return error;
    const pid_t cli = Start({CPKSPLIT_CLI, "split", (work / "mnt").string(), "-o", (work / "out").string(), "1",
                             std::to_string(kMovie + 1)},
                            "", (work / "stderr").string());
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    return "status " + std::to_string(status);
}

// The outcome of `split` (one of the two above), run in a child that may mount.
std::string InChild(const std::function<std::string()>& split)
{
    int report[2];
    if (::pipe(report) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const std::string outcome = split();
        const ssize_t written = ::write(report[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string outcome;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, n);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return outcome;
}

std::string Text(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#define SKIP_WITHOUT_FUSE()                                                               \
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the gate volume needs root";          \
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse"

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, DropsTheMovieStartsNoOtherAndDiesByTheSignal)
{
    SKIP_WITHOUT_FUSE();
    fixture::TempDir work;
    ASSERT_TRUE(fixture::WriteArchive(work / "backing", kDisc2));
    fs::create_directory(work / "mnt");
    fs::create_directory(work / "out");
    std::ofstream(work / "out" / (fixture::Title(kDisc2, kMovie) + ".cpk")) << "an older cut";
    std::ofstream(work / "out" / "notes.txt") << "the user's own";
    const auto before = Snapshot(work / "out");

    const std::string outcome = InChild([&] { return SplitThroughTheGate(work.path(), GetParam(), false); });
    if (outcome == "no mount namespace") GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome.rfind("status ", 0), 0u) << outcome;
    const int status = std::stoi(outcome.substr(7));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam())
        << "ended with status " << status << " instead of dying by signal " << GetParam();
    EXPECT_EQ(Text(work / "stderr"), "");
    EXPECT_EQ(Snapshot(work / "out"), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
    return std::string(info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
});

// A shell starts a background job with SIGINT ignored, so that Ctrl-C reaches only the
// foreground: such a job must not stop on it.
TEST(InterruptedInTheBackground, AnIgnoredSigintStaysIgnored)
{
    SKIP_WITHOUT_FUSE();
    fixture::TempDir work;
    ASSERT_TRUE(fixture::WriteArchive(work / "backing", kDisc2));
    fs::create_directory(work / "mnt");
    fs::create_directory(work / "out");

    const std::string outcome = InChild([&] { return SplitThroughTheGate(work.path(), SIGINT, true); });
    if (outcome == "no mount namespace") GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "status 0");
    EXPECT_EQ(Text(work / "stderr"), "");
    for (const int movie : {kMovie, kMovie + 1}) {
        EXPECT_EQ(fixture::CompareMovie(work / "backing", kDisc2, movie,
                                        work / "out" / (fixture::Title(kDisc2, movie) + ".cpk")),
                  "");
    }
}

// Not a signal, but the same volume: a source that fails part-way through a movie.
TEST(SourceFailing, AReadErrorNamesTheMovieKeepsNothingOfItAndTheOthersAreWritten)
{
    SKIP_WITHOUT_FUSE();
    fixture::TempDir work;
    ASSERT_TRUE(fixture::WriteArchive(work / "backing", kDisc2));
    fs::create_directory(work / "mnt");
    fs::create_directory(work / "out");

    const std::string outcome = InChild([&] { return SplitPastAFailingGate(work.path()); });
    if (outcome == "no mount namespace") GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome.rfind("status ", 0), 0u) << outcome;
    const int status = std::stoi(outcome.substr(7));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const fs::path failed = work / "out" / (fixture::Title(kDisc2, kMovie) + ".cpk");
    EXPECT_EQ(Text(work / "stderr"), "cpksplit-cli: " + failed.string() + ": read error. abort.\n");
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_EQ(fixture::CompareMovie(work / "backing", kDisc2, 0, work / "out" / (fixture::Title(kDisc2, 0) + ".cpk")),
              "");
}

}  // namespace
