// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

namespace {

bool IsAcceptable(const struct stat& info, ImageFile::Accept accept)
{
    return S_ISREG(info.st_mode) || (accept == ImageFile::Accept::RegularFileOrDevice && S_ISBLK(info.st_mode));
}

// A CD drive answers at once whether a disc is in and readable; reading an empty drive or
// one whose tray is open would only fail later, and a drive still spinning up would make
// the first read wait. Any other block device (a loop device, a USB stick) has no such
// status and is read as it is.
bool DiscIsReady(int fd)
{
#ifdef __linux__
    const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (status >= 0) return status == CDS_DISC_OK || status == CDS_NO_INFO;
#endif
    (void)fd;
    return true;
}

// The length of a device, where fstat reports 0.
std::optional<std::int64_t> DeviceSize(int fd)
{
#ifdef __linux__
    std::uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
#else
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::int64_t>(end);
#endif
}

}  // namespace

ImageFile ImageFile::Open(int folderFd, const std::string& path, Accept accept)
{
    ImageFile file;
    // A look before the open keeps us from opening a device at all: for some (a watchdog,
    // a tape) the open itself does something. The check that counts is the one below.
    struct stat info {};
    if (path.empty() || fstatat(folderFd, path.c_str(), &info, 0) != 0 || !IsAcceptable(info, accept)) return file;

    // Without O_NONBLOCK, opening a FIFO waits for a writer, and opening a CD drive closes
    // an open tray and waits for the disc.
    const int fd = openat(folderFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file;
    file.fd_ = fd;
    if (fstat(fd, &info) != 0 || !IsAcceptable(info, accept)) return ImageFile();

    if (S_ISREG(info.st_mode)) {
        file.size_ = info.st_size;
    } else {
        const auto size = DiscIsReady(fd) ? DeviceSize(fd) : std::nullopt;
        if (!size) return ImageFile();
        file.size_ = *size;
    }
    // O_NONBLOCK stays: files and block devices read as they would without it, and a
    // pseudo-file that passes for a regular one (under /proc or /sys) cannot make a read wait.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0))
{
}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ImageFile::~ImageFile()
{
    if (fd_ >= 0) close(fd_);
}

std::size_t ImageFile::ReadAt(std::int64_t offset, char* out, std::size_t size) const
{
    bool wouldWait = false;
    return Read(offset, out, size, false, wouldWait);
}

std::size_t ImageFile::ReadAtHand(std::int64_t offset, char* out, std::size_t size, bool& wouldWait) const
{
    wouldWait = false;
    return Read(offset, out, size, true, wouldWait);
}

std::size_t ImageFile::Read(std::int64_t offset, char* out, std::size_t size, bool atHand, bool& wouldWait) const
{
    // Nothing past the length measured at the open: a pseudo-file of length 0 is never read.
    if (offset < 0 || offset >= size_) return 0;
    size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), size_ - offset));
    std::size_t done = 0;
    while (done < size) {
        const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
        ssize_t got = 0;
#ifdef RWF_NOWAIT
        if (atHand) {
            iovec part{out + done, size - done};
            got = preadv2(fd_, &part, 1, at, RWF_NOWAIT);
            if (got < 0 && errno == EAGAIN) {
                wouldWait = true;
                break;
            }
            // A kernel or device that cannot tell reads the ordinary way.
            if (got < 0 && errno != EINTR) atHand = false;
            if (got < 0) continue;
        } else
#endif
        {
            got = pread(fd_, out + done, size - done, at);
        }
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}
