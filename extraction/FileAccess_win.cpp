// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileAccess.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace files {

std::wstring Wide(std::string_view utf8)
{
    // The system's lengths are ints: a longer text is no name of anything.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view wide)
{
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }
std::string TextOf(const std::filesystem::path& path) { return Utf8(path.native()); }

void PrepareProcess()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace files

namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// The device namespace names drives, volumes and pipes, never a file of a disc or a folder.
bool NamesADevice(const std::wstring& path)
{
    return path.rfind(L"\\\\.\\", 0) == 0 || path.rfind(L"//./", 0) == 0 || path.rfind(L"\\\\?\\GLOBALROOT", 0) == 0;
}

}  // namespace

RegularFile RegularFile::Open(const std::string& path)
{
    RegularFile file;
    const std::wstring wide = files::Wide(path);
    if (wide.empty() || NamesADevice(wide)) return file;
    // Others may go on reading, writing or renaming the file, as they may on Linux.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return file;
    file.handle_ = handle;
    // Console and serial names ("CON", "COM1") open as character devices, pipes as pipes.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RegularFile();
    }
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

RegularFile::~RegularFile() { Close(); }

void RegularFile::Close()
{
    if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
}

bool RegularFile::IsOpen() const { return handle_ != nullptr; }

std::int64_t RegularFile::Size() const
{
    LARGE_INTEGER size{};
    if (handle_ == nullptr || !GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::size_t RegularFile::ReadAt(std::int64_t offset, char* out, std::size_t size) const
{
    if (handle_ == nullptr || offset < 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        // The offset goes with every read, so reads from two threads never share a file position.
        const auto at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(AsHandle(handle_), out + done, chunk, &got, &where) || got == 0) break;  // the end, or an error
        done += got;
    }
    return done;
}

std::optional<std::size_t> RegularFile::ReadAtHand(std::int64_t, char*, std::size_t) const
{
    return std::nullopt;
}
