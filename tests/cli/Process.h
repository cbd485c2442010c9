// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs a program as a process of its own and collects what it wrote and how it ended.
struct Finished {
    int status = 0;  // as waitpid gives it
    std::string out, err;
    bool Exited(int code) const;
    bool KilledBy(int signal) const;
    std::string How() const;  // "exit 1", "signal 15": for failure messages
};

struct RunOptions {
    std::vector<std::string> environment;  // the whole environment; empty: this process's own
    std::string folder;                    // the working folder; empty: this process's
    uid_t user = 0;                        // non-zero: run as this user and group, without others
    bool terminal = false;                 // standard error is a terminal (a pseudo-terminal)
};

// This process's environment without the variables named.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names);

Finished Run(const std::vector<std::string>& command, const RunOptions& options = {});

// Starts a process without waiting for it; its standard output and error go to the files
// named (nothing when empty). The signals it might be sent have their default actions, but
// for those `ignored`, which it inherits ignored (as a shell starts a background job).
pid_t Start(const std::vector<std::string>& command, const std::string& outFile, const std::string& errFile,
            const std::vector<int>& ignored = {});
