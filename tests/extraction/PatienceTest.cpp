// SPDX-License-Identifier: GPL-3.0-or-later
// The worker that waits for file systems in the window's place: what it hands back, and the
// window's events while it waits.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Patience.h"
#include "RecordingHost.h"

namespace {

// Work that ends only once the host has handled `pumps` rounds of events: it cannot finish
// unless the waiting thread keeps pumping.
struct Gate {
    std::atomic<int> pumped{0};
    void WaitFor(int pumps) const
    {
        while (pumped < pumps) std::this_thread::yield();
    }
};

TEST(Patience, TheWorkRunsElsewhereWhileTheHostKeepsHandlingItsEvents)
{
    RecordingHost host;
    Gate gate;
    std::optional<std::chrono::steady_clock::duration> waitSeen;
    host.onWait = [&] {
        waitSeen = CurrentWait();
        ++gate.pumped;
    };
    const std::thread::id caller = std::this_thread::get_id();
    const std::thread::id worker = Patiently(host, [&] {
        gate.WaitFor(3);
        return std::this_thread::get_id();
    });
    EXPECT_NE(worker, caller);
    EXPECT_GE(host.waits, 3);
    ASSERT_TRUE(waitSeen.has_value()) << "the host can tell how long the wait has lasted";
    EXPECT_FALSE(CurrentWait().has_value()) << "no wait once it is over";
}

TEST(Patience, AnExceptionOfTheWorkComesOutWhereItWasAskedFor)
{
    RecordingHost host;
    EXPECT_THROW(Patiently(host, []() -> int { throw std::runtime_error("no such disc"); }), std::runtime_error);
    EXPECT_EQ(Patiently(host, [] { return 7; }), 7) << "the worker serves on";
}

#ifndef _WIN32
// A forked child has none of its parent's threads, so none of its idle workers: it must get
// one of its own rather than hand its work to a thread that is not there. (Linux only:
// Windows has no fork.)
TEST(Patience, AForkedChildGetsAWorkerOfItsOwn)
{
    RecordingHost host;
    ASSERT_EQ(Patiently(host, [] { return 1; }), 1);  // the parent now holds an idle worker
    const pid_t child = ::fork();
    if (child == 0) {
        RecordingHost inChild;
        ::alarm(20);  // a child waiting for a worker that is not there ends by this
        ::_exit(Patiently(inChild, [] { return 42; }) == 42 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// A worker that never comes back holds only itself: the next wait gets another.
TEST(Patience, AWorkerStuckInItsWorkDoesNotHoldTheNextWait)
{
    RecordingHost host;
    auto release = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(RunWithin(std::chrono::milliseconds(20), [release] {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_EQ(Patiently(host, [] { return 5; }), 5);
    *release = true;
}

}  // namespace
