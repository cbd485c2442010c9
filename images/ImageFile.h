// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include "FileAccess.h"
// Windows has no folder descriptors: every path is opened whole, and this stands for the
// current folder as it does on POSIX systems.
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
#endif

// One open file of image data. It is opened without blocking and checked on its own
// descriptor, so a FIFO, a terminal or a device named by a hostile cue sheet is never
// read, and a file swapped after a look at its name is never taken for the one looked at.
class ImageFile {
public:
    enum class Accept {
        RegularFile,
        // Also a block device: only for the drive the user chose, such as /dev/sr0.
        RegularFileOrDevice,
    };

    // Opens `path`, relative to the folder open as `folderFd` (AT_FDCWD for the current
    // one). A failed open leaves the result closed.
    static ImageFile Open(int folderFd, const std::string& path, Accept accept);

    ImageFile() = default;
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

#ifdef _WIN32
    bool IsOpen() const { return file_.IsOpen(); }
#else
    bool IsOpen() const { return fd_ >= 0; }
#endif
    // The length in bytes: the file's size, or the device's as the kernel reports it.
    std::int64_t Size() const { return size_; }

    // Reads up to `size` bytes from `offset` on, never past Size(); fewer at the end or on
    // a read error.
    std::size_t ReadAt(std::int64_t offset, char* out, std::size_t size) const;
    // The same, but only what the system has at hand (the page cache): stops early and sets
    // `wouldWait` where the rest would have to come from a slow device, or where the file
    // system cannot tell what it has.
    std::size_t ReadAtHand(std::int64_t offset, char* out, std::size_t size, bool& wouldWait) const;

private:
    std::size_t Read(std::int64_t offset, char* out, std::size_t size, bool atHand, bool& wouldWait) const;

#ifdef _WIN32
    // A drive's disc is a drive letter with files on it: Windows opens no device here.
    RegularFile file_;
#else
    int fd_ = -1;
#endif
    std::int64_t size_ = 0;
    mutable bool atHandRefused_ = false;  // the file system does not tell what it has at hand
};

// How long a CD drive still spinning up after an insert is waited for before its disc
// counts as missing.
constexpr std::chrono::milliseconds kSpinUpPatience(30000);

// Asks a drive's status as CDROM_DRIVE_STATUS does (a CDS_ value, or -1 for a device
// without one). Tests answer in the drive's place; null restores the real question.
using DriveStatusQuery = int (*)(int fd);
void SetDriveStatusQuery(DriveStatusQuery query, std::chrono::milliseconds patience = kSpinUpPatience);
