// SPDX-License-Identifier: GPL-3.0-or-later
#include "Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void Exec(const std::vector<char*>& argv, char* const* envp, pid_t parent, int deathSignal,
                       int stdoutFd, const char* cgroupProcs, bool quiet = false)
{
    prctl(PR_SET_PDEATHSIG, deathSignal);
    // Exit code 125 marks this case.
    if (getppid() != parent) _exit(125);  // the benchmark died before the line above
    if (cgroupProcs != nullptr) {
        char pid[24];
        // Joining the cgroup before exec means the program is throttled from its first read.
        const int n = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
        const int fd = open(cgroupProcs, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, pid, static_cast<std::size_t>(n)) != n) {
            char why[160];
            const int m = std::snprintf(why, sizeof why, "cannot enter the cgroup %s: errno %d\n", cgroupProcs, errno);
            if (write(STDERR_FILENO, why, static_cast<std::size_t>(m)) < 0) {}
            // Exit code 126 marks a failure to enter the cgroup.
            _exit(126);
        }
        close(fd);
    }
    if (stdoutFd < 0) stdoutFd = open("/dev/null", O_WRONLY);
    // The dup2 copy has no close-on-exec flag, so stdout survives exec while the original pipe
    // descriptor closes.
    dup2(stdoutFd, STDOUT_FILENO);
    if (quiet) dup2(STDOUT_FILENO, STDERR_FILENO);
    if (envp != nullptr) {
        execvpe(argv[0], argv.data(), envp);
    } else {
        execvp(argv[0], argv.data());
    }
    // Reached only if exec failed; 127 reports it.
    _exit(127);
}

std::vector<char*> Argv(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers point into args' strings and stay valid only while args lives; the trailing
    // nullptr ends the list as exec requires.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 2 s and 5 ns give 2000000005.
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

Finished Run(const std::vector<std::string>& args, const SpawnOptions& options)
{
    Finished result;
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Matching "name=" as a prefix drops only that exact variable, so each override appears
        // once in the child's environment.
        for (const auto& [name, value] : options.environment) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
    const std::vector<char*> argv = Argv(args), envp = Argv(environment);
    const char* procs = options.cgroupProcs.empty() ? nullptr : options.cgroupProcs.c_str();
    int pipeFds[2] = {-1, -1};
    // If the pipe cannot be made, the default Finished is returned, with status -1.
    if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    std::fflush(nullptr);

    const pid_t parent = getpid();
    const long long start = MonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) Exec(argv, envp.data(), parent, SIGKILL, pipeFds[1], procs);
    if (options.captureOutput) {
        // The parent must close its write end, or read would never return 0.
        close(pipeFds[1]);
        char buffer[4096];
        // All output is read before waitpid, so a child that fills the pipe cannot block forever.
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        close(pipeFds[0]);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    result.seconds = (MonotonicNs() - start) / 1e9;
    // With a failed fork, pid is negative, so status stays -1 and signal stays 0.
    result.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::string Finished::How() const
{
    return signal != 0 ? "signal " + std::to_string(signal) : "exit " + std::to_string(status);
}

pid_t Start(const std::vector<std::string>& args, const std::string& cgroupProcs)
{
    const std::vector<char*> argv = Argv(args);
    const char* procs = cgroupProcs.empty() ? nullptr : cgroupProcs.c_str();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The child runs without an environment override, has no output descriptor and is quiet, so
    // both stdout and stderr go to /dev/null.
    if (pid == 0) Exec(argv, nullptr, parent, SIGTERM, -1, procs, true);
    return pid;
}

bool HaveProgram(const std::string& program)
{
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Example: for "/usr/bin::/bin" (size 14), the loop tries "/usr/bin", skips "", tries "/bin",
    // and stops at from = 15. Using <= also covers an entry after the last colon.
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t to = std::min(path.find(':', from), path.size());
        const std::string dir = path.substr(from, to - from);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}
