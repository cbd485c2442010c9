// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string_view>

// What the command line needs from the system beyond standard C++: how its text reaches
// standard output and error, whether a stream is a terminal, how wide it is, and what asks
// it to stop. Platform.cpp speaks POSIX, Platform_win.cpp the Windows console.

// Writes `text` (UTF-8) to `stream` (standard output or error). The bytes as they stand on
// POSIX, and to a Windows pipe or file; a Windows console gets the characters (UTF-16), so
// that Japanese shows whatever its code page, and "\033[K" there clears to the line's end.
void WriteText(std::FILE* stream, std::string_view text);
// True when everything written to `stream` so far has reached it: a full disk or a closed
// pipe must not pass for success.
bool FlushText(std::FILE* stream);

bool IsTerminal(std::FILE* stream);
// The columns of the terminal behind `stream`; 80 when it does not say.
int TerminalColumns(std::FILE* stream);

// From now on an interruption only asks the program to stop; a second one ends it at once.
// POSIX: SIGINT, SIGTERM and SIGHUP (signals that the caller ignores stay ignored).
// Windows: Ctrl+C, Ctrl+Break, and the console closing, logging off or shutting down (a
// Ctrl+C that the caller disabled stays disabled).
void CatchInterruptions();
// What asked to stop (the signal, or the console's event + 1), or 0.
int Interruption();
// Ends the program as the interruption would have ended it, so that the caller sees it:
// POSIX dies by the signal; Windows exits with STATUS_CONTROL_C_EXIT (0xC000013A), as a
// console program that Ctrl+C ends does.
[[noreturn]] void EndBySignal(int interruption);
