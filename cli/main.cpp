// SPDX-License-Identifier: GPL-3.0-or-later
// cpksplit-cli: lists and splits the movies of a game disc without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "ConsoleHost.h"
#include "DiscImage.h"

int main(int argc, char* argv[])
{
    CommandLine line;
    const std::string error = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), line);
    if (!error.empty()) {
        Complain(error);
        std::fputs(kUsage, stderr);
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
