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
#include <thread>
#include <utility>

#include "PseudoFiles.h"

namespace {

bool IsAcceptable(const struct stat& info, ImageFile::Accept accept)
{
    return S_ISREG(info.st_mode) || (accept == ImageFile::Accept::RegularFileOrDevice && S_ISBLK(info.st_mode));
}

int AskDrive(int fd)
{
#ifdef __linux__
    return ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
#else
    (void)fd;
    return -1;
#endif
}

DriveStatusQuery driveStatus = &AskDrive;
std::chrono::milliseconds spinUpPatience = kSpinUpPatience;
constexpr std::chrono::milliseconds kSpinUpPoll(250);

// A CD drive answers at once whether a disc is in and readable: an empty drive or an open
// tray fails here rather than at the first read. A drive still spinning up after an insert
// says so, and is asked again until it is ready or the patience is spent; this runs on a
// worker, never on the window's thread. Any other block device (a loop device, a USB
// stick) has no such status and is read as it is.
bool DiscIsReady(int fd)
{
#ifdef __linux__
    const auto giveUp = std::chrono::steady_clock::now() + spinUpPatience;
    for (;;) {
        const int status = driveStatus(fd);
        if (status < 0 || status == CDS_DISC_OK || status == CDS_NO_INFO) return true;
        if (status != CDS_DRIVE_NOT_READY || std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kSpinUpPoll, std::max<std::chrono::steady_clock::duration>(giveUp - std::chrono::steady_clock::now(),
                                                                       std::chrono::milliseconds(1))));
    }
#else
    (void)fd;
    return true;
#endif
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

void SetDriveStatusQuery(DriveStatusQuery query, std::chrono::milliseconds patience)
{
    driveStatus = query != nullptr ? query : &AskDrive;
    spinUpPatience = patience;
}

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
    if (fstat(fd, &info) != 0 || !IsAcceptable(info, accept) || IsOnPseudoFileSystem(fd)) return ImageFile();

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
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      atHandRefused_(std::exchange(other.atHandRefused_, false))
{
}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        atHandRefused_ = std::exchange(other.atHandRefused_, false);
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
    if (atHand && atHandRefused_) {
        wouldWait = true;
        return 0;
    }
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
            // A file system that cannot tell (iso9660, UDF, FUSE, NFS, tmpfs) never will:
            // every read of this file may wait from now on.
            if (got < 0 && errno != EINTR) {
                atHandRefused_ = true;
                wouldWait = true;
                break;
            }
            if (got < 0) continue;
        } else
#else
        if (atHand) {
            wouldWait = true;
            break;
        }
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
