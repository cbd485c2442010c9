// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileAccess.h"

#include "PseudoFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace files {

// On this system a path is the byte string itself, so UTF-8 text passes through unchanged in both
// directions.
std::filesystem::path PathOf(const std::string& utf8) { return std::filesystem::path(utf8); }
std::string TextOf(const std::filesystem::path& path) { return path.string(); }
void PrepareProcess() {}

}  // namespace files

// A FIFO opened the ordinary way waits for a writer that never comes; so the open does not
// block, and the descriptor itself is checked.
RegularFile RegularFile::Open(const std::string& path)
{
    RegularFile file;
    // O_NONBLOCK makes the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return file;
    // Storing the descriptor first means that every early return below lets the destructor of
    // `file` close it.
    file.fd_ = fd;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The flags are fetched before the checks; clearing O_NONBLOCK afterwards makes the later
    // reads wait for data in the ordinary way.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsOnPseudoFileSystem(fd) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return RegularFile();
    }
    return file;
}

// The source is left with -1, so only one of the two objects ever closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), atHandRefused_(std::exchange(other.atHandRefused_, false))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        atHandRefused_ = std::exchange(other.atHandRefused_, false);
    }
    return *this;
}

RegularFile::~RegularFile() { Close(); }

void RegularFile::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RegularFile::IsOpen() const { return fd_ >= 0; }

std::int64_t RegularFile::Size() const
{
    struct stat info {};
    // Measured again on every call, so it reflects the file as it is now.
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::size_t RegularFile::ReadAt(std::int64_t offset, char* out, std::size_t size) const
{
    if (fd_ < 0 || offset < 0) return 0;
    std::size_t done = 0;
    while (done < size) {
        // Each read names its own offset and never moves a shared file position; the loop
        // continues after short reads.
        const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file; any other error stops the loop, and the bytes read so
        // far are still returned.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<std::size_t> RegularFile::ReadAtHand(std::int64_t offset, char* out, std::size_t size) const
{
    // A closed file or a negative offset answers 0 bytes rather than nothing, as though at the end
    // of the file.
    if (fd_ < 0 || offset < 0) return 0;
#ifdef RWF_NOWAIT
    iovec part{out, size};
    while (!atHandRefused_) {
        const ssize_t got = ::preadv2(fd_, &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        // The count may be short, covering only the part held in the cache, and 0 at the end of
        // the file.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        // EAGAIN: the first byte would have to wait for the device.
        if (errno == EAGAIN) return std::nullopt;
        // iso9660, UDF, FUSE, NFS and tmpfs refuse to tell (EOPNOTSUPP), and go on refusing:
        // from now on every read of this file may wait.
        atHandRefused_ = true;
    }
#else
    (void)out;
    (void)size;
#endif
    // Reached once the file system has refused, or where RWF_NOWAIT does not exist.
    return std::nullopt;
}
