// SPDX-License-Identifier: GPL-3.0-or-later
// Platform.h on Windows: the console's own wide output, its width, and its control events.
// Standard output and error are written with the system's calls, never through the C
// runtime, whose text mode would turn "\n" into "\r\n" and whose narrow output to a
// console goes through the console's code page, where a Japanese title becomes "?".
#include "Platform.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "FileAccess.h"

namespace {

std::atomic<int> caught{0};

// A write to standard output or error that failed; remembered until FlushText asks.
bool outFailed = false, errFailed = false;

bool& Failed(std::FILE* stream)
{
    return stream == stderr ? errFailed : outFailed;
}

HANDLE HandleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// A console, rather than a pipe, a file or the NUL device (a character device too).
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode);
}

bool WriteBytes(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool WriteWide(HANDLE handle, const std::wstring& text)
{
    // Older consoles take a limited buffer a call; a pair of surrogates stays in one call.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = std::min(kChunk, text.size() - at);
        if (at + length < text.size() && IS_HIGH_SURROGATE(text[at + length - 1])) --length;
        DWORD written = 0;
        if (!WriteConsoleW(handle, text.data() + at, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
            return false;
        }
        at += written;
    }
    return true;
}

// What "\033[K" asks of a terminal, without asking the console to read escapes (a mode
// that it would keep after the program has ended): blanks from the cursor to the line's end.
void ClearToLineEnd(HANDLE handle)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handle, &info) || info.dwCursorPosition.X >= info.dwSize.X) return;
    DWORD cleared = 0;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X),
                                info.dwCursorPosition, &cleared);
}

bool WriteToConsole(HANDLE handle, std::string_view text)
{
    constexpr std::string_view kClearToLineEnd = "\033[K";
    for (;;) {
        const std::size_t clear = text.find(kClearToLineEnd);
        if (!WriteWide(handle, files::Wide(text.substr(0, clear)))) return false;
        if (clear == std::string_view::npos) return true;
        ClearToLineEnd(handle);
        text.remove_prefix(clear + kClearToLineEnd.size());
    }
}

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI OnControl(DWORD event)
{
    int none = 0;
    if (!caught.compare_exchange_strong(none, static_cast<int>(event) + 1)) {
        // The second: a copy stuck on a dead source ends now. The output file is marked for
        // deletion on close, so it goes with the process.
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this returns: wait while the copy discards its
        // movie and the program exits (or until the system's own time is up).
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void WriteText(std::FILE* stream, std::string_view text)
{
    if (text.empty()) return;
    const HANDLE handle = HandleOf(stream);
    if (!(IsConsole(handle) ? WriteToConsole(handle, text) : WriteBytes(handle, text))) Failed(stream) = true;
}

bool FlushText(std::FILE* stream)
{
    return !Failed(stream);
}

bool IsTerminal(std::FILE* stream)
{
    return IsConsole(HandleOf(stream));
}

int TerminalColumns(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(HandleOf(stream), &info) && info.srWindow.Right > info.srWindow.Left) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

void CatchInterruptions()
{
    // A process started with Ctrl+C disabled (a new process group, "start /b") never has its
    // handlers called for Ctrl+C: it stays deaf to it, as a background job on POSIX.
    SetConsoleCtrlHandler(OnControl, TRUE);
}

int Interruption()
{
    return caught;
}

void EndBySignal(int)
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
