// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C in a Windows console: the first asks the split to stop, so that the movie being
// copied is dropped and no other is started, and the program ends as Ctrl+C ends a console
// program (STATUS_CONTROL_C_EXIT); a second ends it at once, even while the copy is stuck.
// The test takes a console of its own, which the program shares, so that the event reaches
// only the two of them. Once the movie's temporary file ("~...") is there, the program's
// main thread, which copies, is suspended: the copy stands still while the event is sent, so
// nothing depends on the copy's speed.
// Under wine a Ctrl+C event reaches the processes of the console as SIGINT, and wine has no
// Ctrl+Break event (GenerateConsoleCtrlEvent refuses it): Ctrl+Break is not tried here.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ArchiveFixture.h"
#include "FileAccess.h"
#include "Process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMovie = 0;  // DISC2's first movie, its largest; the second is asked for too

HANDLE heard = nullptr;  // set each time this process hears a Ctrl+C

BOOL WINAPI Hear(DWORD event)
{
    if (event == CTRL_C_EVENT) SetEvent(heard);
    return TRUE;
}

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

std::string Text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasTemporaryFile(const fs::path& folder)
{
    for (const std::string& name : fixture::ListNames(folder)) {
        if (name.front() == '~') return true;
    }
    return false;
}

class ControlC : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FreeConsole();
        consoled = AllocConsole() != FALSE;
        heard = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        SetConsoleCtrlHandler(Hear, TRUE);
    }

    void SetUp() override
    {
        if (!consoled) GTEST_SKIP() << "no console of its own";
        ASSERT_TRUE(fixture::WriteArchive(temp / "disc" / "mildor4", kDisc2));
        fs::create_directory(out);
        std::ofstream(out / files::PathOf(fixture::Title(kDisc2, kMovie) + ".cpk"), std::ios::binary) << "an older cut";
        std::ofstream(out / "notes.txt", std::ios::binary) << "the user's own";
        before = Snapshot(out);
    }

    void TearDown() override
    {
        if (child.ok()) {
            TerminateProcess(child.process, 1);
            WaitForSingleObject(child.process, 60000);
            CloseHandle(child.thread);
            CloseHandle(child.process);
        }
    }

    // Starts the split of the first two movies and returns once the first one's copy has
    // begun, with the copy standing still.
    void SplitAndHoldTheFirstMovie()
    {
        child = Start({CPKSPLIT_CLI, "split", fixture::Text(temp / "disc"), "-o", fixture::Text(out), "1", "2"},
                      fixture::Text(temp / "stdout"), fixture::Text(temp / "stderr"));
        ASSERT_TRUE(child.ok());
        for (int i = 0; i < 60000 && !HasTemporaryFile(out); ++i) {
            ASSERT_NE(WaitForSingleObject(child.process, 1), WAIT_OBJECT_0) << "ended before its first movie's copy";
        }
        ASSERT_NE(SuspendThread(child.thread), static_cast<DWORD>(-1));
        ASSERT_TRUE(HasTemporaryFile(out)) << "the first movie was complete before the copy could be held";
    }

    // Sends Ctrl+C to the console and waits until this process has heard it too.
    static void PressCtrlC()
    {
        ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
        ASSERT_EQ(WaitForSingleObject(heard, 60000), WAIT_OBJECT_0);
    }

    DWORD ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(child.process, &code);
        return code;
    }

    static bool consoled;
    fixture::TempDir temp;
    const fs::path out = temp / "出力";
    std::map<std::string, std::string> before;
    Started child;
};

bool ControlC::consoled = false;

TEST_F(ControlC, TheFirstDropsTheMovieStartsNoOtherAndEndsAsCtrlCDoes)
{
    ASSERT_NO_FATAL_FAILURE(SplitAndHoldTheFirstMovie());
    ASSERT_NO_FATAL_FAILURE(PressCtrlC());
    ResumeThread(child.thread);
    ASSERT_EQ(WaitForSingleObject(child.process, 120000), WAIT_OBJECT_0);

    EXPECT_EQ(ExitCode(), STATUS_CONTROL_C_EXIT);
    EXPECT_EQ(Text(temp / "stderr"), "");
    EXPECT_EQ(Text(temp / "stdout"), "");
    EXPECT_EQ(Snapshot(out), before) << "the older file intact, nothing of either movie";
}

// The copy never goes on (a source that no longer answers): the first Ctrl+C can only ask,
// and the program ends on a later one. Ctrl+C is pressed again until it does, since two
// that reach a process under wine at the same moment may count as one.
TEST_F(ControlC, ASecondEndsItAtOnceWhileTheCopyIsStuck)
{
    ASSERT_NO_FATAL_FAILURE(SplitAndHoldTheFirstMovie());
    // Wine hands a Ctrl+C to a process through its first thread: that one goes on, and
    // the reader threads it waits for stand still instead.
    const DWORD first = GetThreadId(child.thread);
    const HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int others = 0;
    for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
        if (entry.th32OwnerProcessID != GetProcessId(child.process) || entry.th32ThreadID == first) continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread != nullptr && SuspendThread(thread) != static_cast<DWORD>(-1)) ++others;
        if (thread != nullptr) CloseHandle(thread);
    }
    CloseHandle(threads);
    ASSERT_GT(others, 0) << "no reader thread";
    ResumeThread(child.thread);
    int presses = 0;
    while (presses < 20) {
        ASSERT_NO_FATAL_FAILURE(PressCtrlC());
        ++presses;
        if (WaitForSingleObject(child.process, 2000) == WAIT_OBJECT_0) break;
    }

    ASSERT_EQ(WaitForSingleObject(child.process, 0), WAIT_OBJECT_0) << "still running after " << presses;
    EXPECT_GE(presses, 2) << "the first Ctrl+C only asks";
    EXPECT_EQ(ExitCode(), STATUS_CONTROL_C_EXIT);
    EXPECT_EQ(Text(temp / "stderr"), "");
    EXPECT_EQ(Snapshot(out), before) << "the temporary file went with the program";
}

}  // namespace
