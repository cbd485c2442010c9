// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DiscCatalogue.h"

// What the user asked for on the command line, checked for form but not against a disc.
struct CommandLine {
    enum class Command { List, Split, Help, Version };
    Command command = Command::Help;
    std::string source;
    std::string folder;  // -o; empty for the current folder
    DiscId disc = kNoDisc;  // --disc; kNoDisc takes whichever disc is found
    bool json = false;
    bool quiet = false;
    std::vector<std::pair<int, int>> movies;  // 1-based ranges as typed, both ends included; empty: all
};

// The usage lines shown with --help and after every usage error.
extern const char* const kUsage;

// Reads the arguments (without the program's name). Returns the first usage error, naming
// the option or argument at fault, or an empty string.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& line);

// The movies of `disc` that `line` asks for, 0-based, each once, in the disc's order; or an
// error naming a number the disc does not have.
std::vector<int> ChosenMovies(const CommandLine& line, DiscId disc, std::string& error);
