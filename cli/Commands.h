// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"

// The commands; each returns the program's exit status.
int ListMovies(const CommandLine& line);
int SplitMovies(const CommandLine& line);
int ShowHelp();
int ShowVersion();

// The exit statuses.
constexpr int kAllWritten = 0;
constexpr int kSomeFailed = 1;
constexpr int kNotStarted = 2;  // bad usage, no disc identified, another disc than asked for
