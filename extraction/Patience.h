// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "ExtractionHost.h"

// Whatever may wait for a file system or a device (an open, a listing, a read, a close)
// runs on a worker thread, while the thread that asked hands the host's window its events
// every few milliseconds until the work is done. Workers are kept for the next call; one
// that never comes back (a hard network mount whose server is gone) holds only itself:
// nothing joins it, so it cannot keep the process from ending.

// Runs `work` on a worker and returns once it has finished, pumping the host's events
// meanwhile. An exception thrown by `work` comes out here.
void RunPatiently(ExtractionHost& host, const std::function<void()>& work);

template <typename Work>
auto Patiently(ExtractionHost& host, Work&& work) -> decltype(work())
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        RunPatiently(host, std::forward<Work>(work));
    } else {
        std::optional<Result> result;
        RunPatiently(host, [&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// Runs `work` on a worker and waits for it at most `limit`, without pumping anything.
// True when it finished in time; otherwise it goes on alone.
bool RunWithin(std::chrono::milliseconds limit, const std::function<void()>& work);

// How long the calling thread has been waiting in RunPatiently (the outermost call, when
// its pump led to another); nothing when it is not waiting. The window asks this from
// within the events that the wait hands it.
std::optional<std::chrono::steady_clock::duration> CurrentWait();

// Ends the process at once, from whatever wait it is in: removes the hidden files of the
// movies still being written (a run killed at this point would leave none either), gives
// that at most a second, and exits with `status` without running any destructor, which
// could wait for a worker that never comes back.
[[noreturn]] void EndAtOnce(int status);
