// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How one child process ran.
struct Finished {
    int status = -1;       // the exit code, or -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    double seconds = 0;    // wall time from just before the fork to its end
    std::string output;    // its standard output, when captured

    // How it ended, in words: "exit 1", "signal 9".
    std::string How() const;
};

struct SpawnOptions {
    // The cgroup.procs file of a cgroup that the child enters before it runs its program.
    std::string cgroupProcs;
    // Otherwise its standard output goes to /dev/null.
    bool captureOutput = false;
    // Variables set in the child's environment, on top of the benchmark's.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The CLOCK_MONOTONIC time in nanoseconds, the clock that every timing here uses.
long long MonotonicNs();

// Runs `args` (a program looked up in PATH, then its arguments) and waits for it. The
// child dies with the benchmark, so an interrupted run leaves no timed process behind.
Finished Run(const std::vector<std::string>& args, const SpawnOptions& options = {});

// Starts `args` without waiting; the child gets SIGTERM when the benchmark ends, so that a
// server can remove its own files. Its standard output and error go to /dev/null. With
// `cgroupProcs`, it enters that cgroup first.
pid_t Start(const std::vector<std::string>& args, const std::string& cgroupProcs = {});

// True when `program` is found in PATH.
bool HaveProgram(const std::string& program);
