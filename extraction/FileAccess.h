// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one place where paths meet the system. Paths are UTF-8 std::string everywhere else.
// On Windows every call takes the wide (UTF-16) API: mingw's std::filesystem::path(std::string)
// and path::string() go through the ANSI code page, where a Japanese title becomes "?".
namespace files {

// UTF-8 text as a path and back, the same on both systems.
std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);

#ifdef _WIN32
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
#endif

// Called once at the start of every program: on Windows, an empty drive or an unreadable
// disc then fails the call that met it instead of raising the system's "no disk" box.
void PrepareProcess();

}  // namespace files

// A regular file open for reading by position, and nothing else: a FIFO, a device, a folder
// or a console name where the archive should be is refused at the open.
class RegularFile {
public:
    static RegularFile Open(const std::string& path);

    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool IsOpen() const;
    // The length now, measured on the open file; -1 when it cannot be measured.
    std::int64_t Size() const;
    // Reads up to `size` bytes from `offset` on; fewer at the end or on a read error.
    std::size_t ReadAt(std::int64_t offset, char* out, std::size_t size) const;
    // Only what the system has at hand (the page cache); nothing when the first byte would
    // have to wait for the device, or when the system cannot tell: then ReadAt, which may
    // wait, goes to the reader thread. Windows has no read that does not wait, nor do
    // iso9660, UDF, FUSE, NFS and tmpfs on Linux: there it is always nothing.
    std::optional<std::size_t> ReadAtHand(std::int64_t offset, char* out, std::size_t size) const;

private:
    void Close();
#ifdef _WIN32
    void* handle_ = nullptr;  // a HANDLE, without <windows.h> in every file that includes this
#else
    int fd_ = -1;
    mutable bool atHandRefused_ = false;  // the file system does not tell what it has at hand
#endif
};
