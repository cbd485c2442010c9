// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

// What the command line needs from the system beyond standard C++: whether a stream is a
// terminal, how wide it is, and the signals that ask it to stop. Kept here, so that another
// system needs only another version of this file.

bool IsTerminal(std::FILE* stream);
// The columns of the terminal behind `stream`; 80 when it does not say.
int TerminalColumns(std::FILE* stream);

// From now on SIGINT, SIGTERM and SIGHUP only ask the program to stop (signals that the
// caller ignores stay ignored); a second one ends it at once.
void CatchInterruptions();
// The signal that asked to stop, or 0.
int Interruption();
// Ends the program by `signal` with its default action, so that the caller sees a death by
// that signal.
[[noreturn]] void EndBySignal(int signal);
