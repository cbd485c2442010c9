// SPDX-License-Identifier: GPL-3.0-or-later
// Process.h on Windows: CreateProcessW with pipes for standard output and error, read while
// the program runs, as a script's pipeline would.
#include "Process.h"

#include <windows.h>

#include <cstdio>
#include <thread>

#include "FileAccess.h"

namespace {

// One argument as the C runtime's wmain reads it back: quoted when it is empty or holds a
// space or a quote; backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLineOf(const std::vector<std::string>& command)
{
    std::wstring line;
    for (const std::string& arg : command) line += (line.empty() ? L"" : L" ") + Quoted(files::Wide(arg));
    return line;
}

HANDLE Inheritable(const wchar_t* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Close(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

std::string ReadAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    for (DWORD got = 0; ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0;) text.append(buffer, got);
    return text;
}

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    Pipe()
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (CreatePipe(&read, &write, &inherited, 0)) SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe()
    {
        Close(read);
        Close(write);
    }
};

// Starts `command` with the standard handles given, which it inherits (and only those
// that are inheritable: the tests run one child at a time).
bool Launch(const std::vector<std::string>& command, const std::string& folder, HANDLE out, HANDLE err,
            PROCESS_INFORMATION& child)
{
    HANDLE input = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring line = CommandLineOf(command);
    const std::wstring program = files::Wide(command.at(0));
    const std::wstring where = files::Wide(folder);
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        where.empty() ? nullptr : where.c_str(), &startup, &child);
    Close(input);
    return started != FALSE;
}

}  // namespace

bool Finished::Exited(int code) const
{
    return status == code;
}

std::string Finished::How() const
{
    char text[32];
    std::snprintf(text, sizeof text, status >= 0 && status < 256 ? "exit %u" : "exit 0x%08X",
                  static_cast<unsigned>(status));
    return text;
}

Finished Run(const std::vector<std::string>& command, const RunOptions& options)
{
    Pipe out, err;
    if (options.outputClosed) Close(out.read);
    if (!options.outputFile.empty()) {
        Close(out.read);
        Close(out.write);
        out.write = Inheritable(files::Wide(options.outputFile).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    }
    PROCESS_INFORMATION child{};
    const bool started = Launch(command, options.folder, out.write, err.write, child);
    // Only the child holds the writing ends now: the reads below end when it does.
    Close(out.write);
    Close(err.write);
    if (!started) return {-1, "", "cannot start " + command[0] + ": error " + std::to_string(GetLastError())};

    Finished finished;
    std::thread outReader;
    if (out.read != nullptr) outReader = std::thread([&] { finished.out = ReadAll(out.read); });
    finished.err = ReadAll(err.read);
    if (outReader.joinable()) outReader.join();
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    finished.status = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return finished;
}

Started Start(const std::vector<std::string>& command, const std::string& outFile, const std::string& errFile)
{
    HANDLE out = Inheritable(files::Wide(outFile).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = Inheritable(files::Wide(errFile).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION child{};
    const bool started = Launch(command, {}, out, err, child);
    Close(out);
    Close(err);
    if (!started) return {};
    return {child.hProcess, child.hThread};
}
