// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

volatile sig_atomic_t caught = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Remember(int signal)
{
    if (caught == 0) caught = signal;
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool FlushText(std::FILE* stream)
{
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

bool IsTerminal(std::FILE* stream)
{
    return ::isatty(fileno(stream)) == 1;
}

int TerminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void CatchInterruptions()
{
    for (const int signal : kStopSignals) {
        struct sigaction old {};
        // A shell starts background jobs with SIGINT ignored; they must stay deaf to it.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = Remember;
        sigemptyset(&action.sa_mask);
        // Reads and writes carry on (the copy checks between blocks); a second signal of
        // the kind finds the default action back and ends a copy stuck on a dead source.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

int Interruption()
{
    return caught;
}

void EndBySignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // only if the signal did not end us after all
}
