// SPDX-License-Identifier: GPL-3.0-or-later
#include "Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The process's own environment, which EnvironmentWithout copies when a caller gives Run no
// environment.
extern char** environ;

namespace {

// The child writes through a duplicate of this descriptor, which shares its file offset, so the
// offset sits at the end of what was written; the lseek rewinds it so the read starts from the
// first byte.
std::string ReadAll(int fd)
{
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    // Reads until end of file (0) or an error (-1); an error quietly ends the text at what was
    // read so far.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// In the child, before exec: what the test may have changed for itself must not reach the
// program (an ignored or blocked signal would be inherited).
void DefaultSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The pointers point into the strings' own buffers, so `strings` must outlive the array and must
// not be resized meanwhile; the trailing null marks the end for execve and execv.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

bool Finished::Exited(int code) const
{
    // A child killed by a signal never counts as exited, whatever `code` is, because WEXITSTATUS
    // has a meaning only after WIFEXITED.
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool Finished::KilledBy(int signal) const
{
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

std::string Finished::How() const
{
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    // Reached only for a status that is neither an exit nor a death by signal; the raw number is
    // shown.
    return "status " + std::to_string(status);
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool drop = false;
        // Matching on "NAME=" as a prefix drops only that exact variable: {"LANG"} drops "LANG=C"
        // but keeps "LANGUAGE=en". With no names, the whole environment is kept.
        for (const std::string& name : names) drop = drop || variable.rfind(name + "=", 0) == 0;
        if (!drop) kept.push_back(variable);
    }
    return kept;
}

Finished Run(const std::vector<std::string>& command, const RunOptions& options)
{
    Finished finished;
    // MFD_CLOEXEC closes these originals at exec, but the copies that dup2 makes in the child do
    // not carry the flag and stay open as its standard streams.
    const int out = ::memfd_create("stdout", MFD_CLOEXEC);
    const int err = ::memfd_create("stderr", MFD_CLOEXEC);
    int terminal = -1;
    std::string terminalName;
    if (options.terminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {-1, "", "no pty"};
        terminalName = ::ptsname(terminal);
    }
    std::vector<std::string> args = command;
    // An empty list always means "inherit", so there is no way to run the program with an empty
    // environment.
    std::vector<std::string> environment =
        options.environment.empty() ? EnvironmentWithout({}) : options.environment;

    const pid_t child = ::fork();
    if (child == 0) {
        DefaultSignals();
        ::dup2(out, STDOUT_FILENO);
        if (options.terminal) {
            // O_NOCTTY keeps the pseudo-terminal from becoming the child's controlling terminal.
            const int slave = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
            // Setup failures end the child with 126, set apart from 127, which means execve itself
            // failed.
            if (slave < 0) ::_exit(126);
            // Line feeds as written, not turned into carriage return and line feed.
            termios mode{};
            ::tcgetattr(slave, &mode);
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            ::tcsetattr(slave, TCSANOW, &mode);
            ::dup2(slave, STDERR_FILENO);
        } else {
            ::dup2(err, STDERR_FILENO);
        }
        // Standard input is /dev/null, so a program that reads input gets end of file at once
        // instead of waiting.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
        // setgroups and setgid come before setuid because once root is given up, the group calls
        // would be refused; the same number serves as user and group id.
        if (options.user != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 || ::setuid(options.user) != 0)) {
            ::_exit(126);
        }
        ::execve(args[0].c_str(), Pointers(args).data(), Pointers(environment).data());
        ::_exit(127);
    }
    // A terminal holds little: what the program writes to it is read while it runs.
    for (bool running = true; running;) {
        // Without a terminal, waitpid blocks and returns the pid, so `running` becomes false on
        // the first pass and `continue` ends the loop. With a terminal, WNOHANG returns 0 for as
        // long as the child runs.
        running = ::waitpid(child, &finished.status, options.terminal ? WNOHANG : 0) == 0;
        if (terminal < 0) continue;
        for (;;) {
            pollfd ready{terminal, POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            // While the child runs, poll waits up to 20 ms; once it has ended, the timeout is 0,
            // so the loop drains what is left and stops at the first empty read.
            if (::poll(&ready, 1, running ? 20 : 0) > 0 && (ready.revents & POLLIN)) {
                n = ::read(terminal, buffer, sizeof buffer);
            }
            if (n <= 0) {
                if (running) ::usleep(5000);  // before the child opens its side, poll answers at once
                break;
            }
            finished.err.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Read only after the child has ended, so the memfd holds everything it wrote.
    finished.out = ReadAll(out);
    if (terminal < 0) finished.err = ReadAll(err);
    // `terminal` is -1 when no pseudo-terminal was opened; the fd >= 0 test skips it.
    for (const int fd : {out, err, terminal}) {
        if (fd >= 0) ::close(fd);
    }
    return finished;
}

// Does not wait: the caller must reap the returned pid with waitpid. An empty file name leaves
// that stream the same as this process's.
pid_t Start(const std::vector<std::string>& command, const std::string& outFile, const std::string& errFile,
            const std::vector<int>& ignored)
{
    std::vector<std::string> args = command;
    const pid_t child = ::fork();
    if (child == 0) {
        DefaultSignals();
        // Applied after DefaultSignals so that these signals, and only these, end up ignored.
        for (const int signal : ignored) ::signal(signal, SIG_IGN);
        if (!outFile.empty()) {
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
        }
        if (!errFile.empty()) {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
        }
        ::execv(args[0].c_str(), Pointers(args).data());
        ::_exit(127);
    }
    return child;
}
