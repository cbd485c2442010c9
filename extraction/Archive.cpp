// SPDX-License-Identifier: GPL-3.0-or-later
#include "Archive.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "DiscCatalogue.h"
#include "PseudoFiles.h"

namespace fs = std::filesystem;

namespace {

ContainerArchiveOpener containerOpener = nullptr;

// 64-bit positions: an archive may be longer than a long on some platforms.
#ifdef _WIN32
long long Tell(std::FILE* stream) { return _ftelli64(stream); }
int SeekTo(std::FILE* stream, long long offset, int origin) { return _fseeki64(stream, offset, origin); }
#else
long long Tell(std::FILE* stream) { return ftello(stream); }
int SeekTo(std::FILE* stream, long long offset, int origin) { return fseeko(stream, offset, origin); }
#endif

std::string_view WithoutVersion(std::string_view name)
{
    // ISO 9660 names carry a ";N" version; "MILDOR4.;1" also has the empty extension's dot.
    if (const auto semicolon = name.rfind(';'); semicolon != std::string_view::npos) {
        name = name.substr(0, semicolon);
    }
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

// Opens a regular file for reading, and nothing else. A FIFO, a device or a folder where
// the archive should be must not be read, and opening a FIFO the ordinary way waits for a
// writer that never comes; so the open does not block, and the descriptor itself is checked.
std::FILE* OpenRegularFile(const std::string& path)
{
#ifdef _WIN32
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    return std::fopen(path.c_str(), "rb");
#else
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsOnPseudoFileSystem(fd) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) close(fd);
    return stream;
#endif
}

// True when `path` is an image file or a device that the image reader reads from.
bool IsContainer(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return fs::is_regular_file(status) || fs::is_block_file(status);
}

std::string JoinRoot(const std::string& root, std::string_view name)
{
    std::string path = root;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace

void SetContainerArchiveOpener(ContainerArchiveOpener opener)
{
    containerOpener = opener;
}

bool IsArchiveName(std::string_view entryName)
{
    return EqualIgnoringCase(WithoutVersion(entryName), DiscCatalogue::ArchiveFileName);
}

std::string BuildArchivePath(const std::string& driveRoot)
{
    if (driveRoot.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(driveRoot, ec)) {
        // An exact match wins over a look-alike, so the choice never depends on listing order.
        if (fs::exists(JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName), ec)) {
            return JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName);
        }
        for (fs::directory_iterator it(driveRoot, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (IsArchiveName(name)) return JoinRoot(driveRoot, name);
        }
    }
    return JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName);
}

std::int64_t FileLength(std::FILE* stream)
{
    const long long here = Tell(stream);
    if (here < 0 || SeekTo(stream, 0, SEEK_END) != 0) return -1;
    const long long end = Tell(stream);
    SeekTo(stream, here, SEEK_SET);
    return end;
}

std::int64_t Archive::PlainFile::Length()
{
    return FileLength(stream);
}

bool Archive::PlainFile::Seek(std::int64_t offset)
{
    if (offset < 0) return false;
    position = offset;
    return true;
}

#ifdef _WIN32
std::size_t Archive::PlainFile::Read(char* buffer, std::size_t size)
{
    if (SeekTo(stream, position, SEEK_SET) != 0) return 0;
    const std::size_t got = std::fread(buffer, 1, size, stream);
    position += static_cast<std::int64_t>(got);
    return got;
}

std::optional<std::size_t> Archive::PlainFile::ReadAtHand(char*, std::size_t)
{
    return std::nullopt;  // cannot tell: every read may wait
}
#else
std::size_t Archive::PlainFile::Read(char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fileno(stream), buffer + done, size - done, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
        position += got;
    }
    return done;
}

std::optional<std::size_t> Archive::PlainFile::ReadAtHand(char* buffer, std::size_t size)
{
#ifdef RWF_NOWAIT
    iovec part{buffer, size};
    while (!atHandRefused) {
        const ssize_t got = preadv2(fileno(stream), &part, 1, static_cast<off_t>(position), RWF_NOWAIT);
        if (got >= 0) {
            position += got;
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return std::nullopt;
        // iso9660, UDF, FUSE, NFS and tmpfs refuse to tell (EOPNOTSUPP), and will go on
        // refusing: from now on every read of this file may wait.
        atHandRefused = true;
    }
#else
    (void)buffer;
    (void)size;
#endif
    return std::nullopt;
}
#endif

Archive::~Archive()
{
    Close();
}

bool Archive::Open(const std::string& path)
{
    Close();
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && IsContainer(parent)) {
        if (containerOpener == nullptr) return false;
        member_ = containerOpener(parent.string(), fs::path(path).filename().string());
        reader_ = member_.get();
        return reader_ != nullptr;
    }
    file_.stream = OpenRegularFile(path);
    if (file_.stream == nullptr) return false;
    file_.position = 0;
    file_.atHandRefused = false;
    // Every block is read straight into the caller's buffer; a stream buffer would only copy it twice.
    std::setvbuf(file_.stream, nullptr, _IONBF, 0);
    reader_ = &file_;
    return true;
}

void Archive::Close()
{
    if (file_.stream != nullptr) {
        std::fclose(file_.stream);
        file_.stream = nullptr;
    }
    member_.reset();
    reader_ = nullptr;
}
