// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "FileAccess.h"

namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

std::wstring FullPath(const std::wstring& path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return {};
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return {};
    full.resize(written);
    return full;
}

// A name the final file may take: nothing in its way that the rename could not replace.
bool FinalNameUsable(const std::wstring& finalPath)
{
    const DWORD attributes = GetFileAttributesW(finalPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // the folder is checked on creation
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // An existing file that may not be written (read-only, or held by another program) must
    // stay, as it would with a plain open.
    const HANDLE existing = CreateFileW(finalPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Held by another program at the moment (a virus scanner): the rename waits for it.
    if (existing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(existing);
    return true;
}

// A temporary name beside the final one, never longer than it, starting with "~" as the
// temporary files of office programs do. Not the hidden attribute: the rename would keep it.
std::wstring TemporaryName(std::size_t finalNameLength, unsigned long long seed)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    const std::size_t length = std::max<std::size_t>(1, std::min<std::size_t>(finalNameLength - 1, 12));
    std::wstring name = L"~";
    for (std::size_t i = 0; i < length; ++i) {
        name += kDigits[seed % 36];
        seed = seed / 36 ^ (seed * 6364136223846793005ULL + 1442695040888963407ULL);
    }
    return name;
}

// Virus scanners and the search indexer open a new file for a moment; the rename waits
// that long for them.
bool HeldByAnother(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

constexpr int kRenameAttempts = 20;
constexpr std::chrono::milliseconds kRenamePause(50);

}  // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const std::string& finalPath)
{
    Discard();
    finalPath_ = FullPath(files::Wide(finalPath));
    const std::size_t slash = finalPath_.find_last_of(L"\\/");
    if (finalPath_.empty() || slash == std::wstring::npos || slash + 1 == finalPath_.size()) return false;
    // NTFS and FAT take names of up to 255 UTF-16 units; the short temporary name would fit
    // where the final one cannot, and the copy would fail only at its end.
    const std::size_t nameLength = finalPath_.size() - slash - 1;
    if (nameLength > 255 || !FinalNameUsable(finalPath_)) return false;

    static std::atomic<unsigned long long> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64 && file_ == nullptr; ++attempt) {
        const std::wstring temporary = finalPath_.substr(0, slash + 1) + TemporaryName(nameLength, now + counter++);
        // Created afresh or not at all, so another file of that name is never touched. DELETE
        // access lets the handle mark the file and rename it.
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            file_ = file;
            // Unmarked, a killed run would leave it behind: no mark, no file.
            if (!Mark(true)) {
                CloseHandle(file);
                file_ = nullptr;
                DeleteFileW(temporary.c_str());
                return false;
            }
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;  // refused, not a clash
    }
    return false;
}

bool OutputFile::Mark(bool deleteOnClose)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return SetFileInformationByHandle(AsHandle(file_), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool OutputFile::Write(const char* data, std::size_t size)
{
    if (file_ == nullptr || complete_) return false;
    while (size > 0) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(AsHandle(file_), data, chunk, &written, nullptr) || written == 0) return false;  // a full disk
        data += written;
        size -= written;
    }
    return true;
}

bool OutputFile::Close()
{
    if (file_ == nullptr || complete_) return false;
    // The handle stays open: the rename goes through it, and until then the mark holds.
    complete_ = true;
    return true;
}

bool OutputFile::Commit()
{
    if (file_ == nullptr || !complete_) return false;
    const std::size_t nameBytes = finalPath_.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes + sizeof(wchar_t), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, finalPath_.c_str(), nameBytes);

    // A file marked for deletion cannot be renamed; from here to the rename a killed run
    // would leave the complete temporary file.
    if (!Mark(false)) return false;
    for (int attempt = 0;; ++attempt) {
        if (SetFileInformationByHandle(AsHandle(file_), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) break;
        if (attempt + 1 == kRenameAttempts || !HeldByAnother(GetLastError())) {
            Mark(true);
            return false;
        }
        std::this_thread::sleep_for(kRenamePause);
    }
    CloseFile();
    return true;
}

void OutputFile::CloseFile()
{
    if (file_ != nullptr) CloseHandle(AsHandle(file_));
    file_ = nullptr;
    complete_ = false;
}

void OutputFile::Discard()
{
    // Still marked: closing the handle removes the file.
    if (file_ != nullptr && complete_) Mark(true);
    CloseFile();
    finalPath_.clear();
}

void OutputFile::RemoveUnfinished()
{
    // Nothing to do: every unfinished file is marked for deletion until its rename, and the
    // system removes it when the ending process closes its handle.
}
