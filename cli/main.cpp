// SPDX-License-Identifier: GPL-3.0-or-later
// cpksplit-cli: lists and splits the movies of a game disc without a window.
#include <string>
#include <vector>

#include "Commands.h"
#include "ConsoleHost.h"
#include "DiscImage.h"
#include "FileAccess.h"
#include "Platform.h"

namespace {

// The arguments (without the program's name) as UTF-8.
int Run(const std::vector<std::string>& args)
{
    files::PrepareProcess();
    CommandLine line;
    const std::string error = ParseCommandLine(args, line);
    if (!error.empty()) {
        Complain(error);
        WriteText(stderr, kUsage);
        return kNotStarted;
    }
    InstallDiscImageReader();
    switch (line.command) {
    case CommandLine::Command::List: return ListMovies(line);
    case CommandLine::Command::Split: return SplitMovies(line);
    case CommandLine::Command::Version: return ShowVersion();
    case CommandLine::Command::Help: break;
    }
    return ShowHelp();
}

}  // namespace

// On Windows the arguments come from the wide command line (-municode), converted once,
// never through the ANSI code page, where a Japanese folder name becomes "?".
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(files::Utf8(argv[i]));
    return Run(args);
}
#else
int main(int argc, char* argv[])
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
