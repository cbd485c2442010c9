// SPDX-License-Identifier: GPL-3.0-or-later
// Where a movie's bytes live while it is being written on Windows: a file beside the final
// one whose name starts with "~", marked to be deleted when its handle closes. A run killed
// in the middle must leave the output folder as it was. Under wine these tests prove wine's
// behaviour, not Windows'.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "FileAccess.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMovie = 8;           // DISC2's "光の扉": 116 blocks
constexpr int kObservedBlock = 50;  // where the copy is looked at, or killed
constexpr const wchar_t* kChildArchive = L"CPKSPLIT_CHILD_ARCHIVE";
constexpr const wchar_t* kChildFolder = L"CPKSPLIT_CHILD_FOLDER";
constexpr const wchar_t* kChildEvent = L"CPKSPLIT_CHILD_EVENT";

// Every file of a folder, listed with the wide API, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& name : fixture::ListNames(folder)) {
        std::ifstream in(folder / files::PathOf(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[name] = bytes.str();
    }
    return files;
}

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

// A DISC2 archive, and an output folder that already holds an older file of the movie's
// name and a file of the user's.
class UnfinishedMovie : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        discs = new fixture::TempDir;
        ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc2));
    }
    static void TearDownTestSuite() { delete discs; }
    static fs::path Archive() { return *discs / "mildor4"; }

    void SetUp() override
    {
        std::ofstream(MovieFile(), std::ios::binary) << "the user's own older cut";
        std::ofstream(out / "notes.txt", std::ios::binary) << "kept as it is";
    }
    fs::path MovieFile() const { return out / (fixture::Title(kDisc2, kMovie) + ".cpk"); }

    static fixture::TempDir* discs;
    fixture::TempDir out;
};

fixture::TempDir* UnfinishedMovie::discs = nullptr;

TEST_F(UnfinishedMovie, WhileCopyingOnlyATildeFileIsAddedAndTheMovieReplacesTheOlderOne)
{
    const auto before = fixture::ListNames(out.path());
    std::vector<std::string> whileCopying;
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = fixture::FolderText(out.path());
    host.recordPositions = false;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == kObservedBlock) whileCopying = fixture::ListNames(out.path());
    };
    ASSERT_EQ(ExtractMovie(host, kDisc2, kMovie, fixture::Text(Archive())), kMovieWritten);

    ASSERT_EQ(whileCopying.size(), before.size() + 1);
    std::vector<std::string> added;
    std::set_difference(whileCopying.begin(), whileCopying.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].front(), '~') << added[0];
    EXPECT_LE(added[0].size(), MovieFile().filename().native().size()) << "never longer than the final name";
    const DWORD attributes = GetFileAttributesW((out.path() / files::PathOf(added[0])).c_str());
    EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0);

    EXPECT_EQ(fixture::ListNames(out.path()), before) << "no file more, no file less";
    EXPECT_EQ(fixture::CompareMovie(Archive(), kDisc2, kMovie, MovieFile()), "");
    EXPECT_TRUE(host.messages.empty());
}

// A virus scanner or the search indexer opens the older file of the movie's name during the
// copy, without letting it be deleted: for a moment, then the rename waits and succeeds; for
// good, then the movie fails with the file error, and the older file and nothing else stays.
struct HolderCase {
    const char* name;
    int holdMilliseconds;  // < 0: for good
};

class HeldByAScanner : public UnfinishedMovie, public testing::WithParamInterface<HolderCase> {};

TEST_P(HeldByAScanner, TheRenameWaitsBrieflyAndFailsCleanly)
{
    const HolderCase& c = GetParam();
    const auto before = Snapshot(out.path());
    HANDLE holder = INVALID_HANDLE_VALUE;
    std::thread release;
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = fixture::FolderText(out.path());
    host.recordPositions = false;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps != 110) return;  // a few blocks before the end of 116
        holder = CreateFileW(MovieFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (c.holdMilliseconds < 0) return;
        release = std::thread([&holder, wait = c.holdMilliseconds] {
            Sleep(static_cast<DWORD>(wait));
            CloseHandle(std::exchange(holder, INVALID_HANDLE_VALUE));
        });
    };
    const int result = ExtractMovie(host, kDisc2, kMovie, fixture::Text(Archive()));
    if (release.joinable()) release.join();
    ASSERT_GE(pumps, 110);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);

    if (c.holdMilliseconds >= 0) {
        EXPECT_EQ(result, kMovieWritten);
        EXPECT_EQ(fixture::CompareMovie(Archive(), kDisc2, kMovie, MovieFile()), "");
        EXPECT_TRUE(host.messages.empty());
    } else {
        EXPECT_EQ(result, kMovieOpenFailed);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "file error:" + fixture::Text(MovieFile()) + "\n");
        EXPECT_EQ(Snapshot(out.path()), before);
    }
    EXPECT_EQ(fixture::ListNames(out.path()).size(), before.size()) << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldByAScanner,
                         testing::Values(HolderCase{"ForAMoment", 300}, HolderCase{"ForGood", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy of this program runs the child's test below and is terminated in the middle of the
// movie: the parent kills that child only, never wine's server.
TEST_F(UnfinishedMovie, KilledInTheMiddleLeavesTheOutputFolderExactlyAsItWas)
{
    const auto before = Snapshot(out.path());
    const std::wstring eventName = L"cpksplit-killed-child-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(reached, nullptr);
    SetEnvironmentVariableW(kChildArchive, Archive().c_str());
    SetEnvironmentVariableW(kChildFolder, out.path().c_str());
    SetEnvironmentVariableW(kChildEvent, eventName.c_str());

    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=KilledChild.CopiesUntilItIsKilled";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(kChildArchive, nullptr);
    SetEnvironmentVariableW(kChildFolder, nullptr);
    SetEnvironmentVariableW(kChildEvent, nullptr);
    ASSERT_TRUE(started);

    const HANDLE either[] = {reached, child.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, either, FALSE, 60000);
    EXPECT_EQ(woke, WAIT_OBJECT_0) << "the child ended or hung before the observed block";
    const auto whileCopying = fixture::ListNames(out.path());
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(reached);

    EXPECT_EQ(code, 9u);
    EXPECT_EQ(whileCopying.size(), before.size() + 1) << "the child was writing its temporary file";
    EXPECT_EQ(Snapshot(out.path()), before);
}

// Runs only as the child of the test above, which names the archive, the folder and the
// event in its environment.
TEST(KilledChild, CopiesUntilItIsKilled)
{
    const std::wstring archive = Environment(kChildArchive);
    const std::wstring folder = Environment(kChildFolder);
    const std::wstring eventName = Environment(kChildEvent);
    if (archive.empty() || folder.empty() || eventName.empty()) {
        GTEST_SKIP() << "runs only as the child of UnfinishedMovie.KilledInTheMiddleLeavesTheOutputFolderExactlyAsItWas";
    }
    const HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
    ASSERT_NE(reached, nullptr);
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = files::Utf8(folder) + "\\";
    host.recordPositions = false;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps != kObservedBlock) return;
        SetEvent(reached);
        Sleep(INFINITE);  // until the parent terminates this process
    };
    ExtractMovie(host, kDisc2, kMovie, files::Utf8(archive));
    ADD_FAILURE() << "the copy ended before it was killed";
}

}  // namespace
