// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <string>
#include <vector>

// Runs a program as a process of its own and collects what it wrote and how it ended.
struct Finished {
    int status = 0;  // as waitpid gives it; on Windows the exit code
    std::string out, err;
    bool Exited(int code) const;
    std::string How() const;  // "exit 1", "signal 15": for failure messages
#ifndef _WIN32
    bool KilledBy(int signal) const;
#endif
};

struct RunOptions {
    std::string folder;  // the working folder (UTF-8); empty: this process's
#ifdef _WIN32
    // Standard output and error are pipes, read while the program runs; with this, standard
    // output is a pipe whose reading end is already closed.
    bool outputClosed = false;
    std::string outputFile;  // non-empty: standard output goes to this new file instead
#else
    std::vector<std::string> environment;  // the whole environment; empty: this process's own
    uid_t user = 0;                        // non-zero: run as this user and group, without others
    bool terminal = false;                 // standard error is a terminal (a pseudo-terminal)
#endif
};

// `command` is UTF-8; on Windows its first word is the program's path.
Finished Run(const std::vector<std::string>& command, const RunOptions& options = {});

#ifdef _WIN32
// A process started without waiting for it (HANDLEs, without <windows.h> here).
struct Started {
    void* process = nullptr;
    void* thread = nullptr;  // its first thread
    bool ok() const { return process != nullptr; }
};
// Starts `command` on this process's console, in its process group, with standard output
// and error going to the files named (UTF-8).
Started Start(const std::vector<std::string>& command, const std::string& outFile, const std::string& errFile);
#endif

#ifndef _WIN32
// This process's environment without the variables named.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names);

// Starts a process without waiting for it; its standard output and error go to the files
// named (nothing when empty). The signals it might be sent have their default actions, but
// for those `ignored`, which it inherits ignored (as a shell starts a background job).
pid_t Start(const std::vector<std::string>& command, const std::string& outFile, const std::string& errFile,
            const std::vector<int>& ignored = {});
#endif
