// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef O_TMPFILE
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

#ifdef O_PATH
// Enough for the *at calls, and needs no read access to the folder, just as creating a file does.
constexpr int kFolderAccess = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderAccess = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A name the final file may take: nothing in its way that a rename could not replace.
bool FinalNameUsable(const std::string& finalPath)
{
    std::error_code ec;
    const fs::file_status status = fs::status(finalPath, ec);
    if (status.type() == fs::file_type::not_found) return true;  // the folder is checked on creation
    if (ec || fs::is_directory(status)) return false;              // too long, no access, a folder
    // An existing file that may not be written must stay, as it would with a plain open.
    std::FILE* existing = std::fopen(finalPath.c_str(), "r+b");
    if (existing == nullptr) return false;
    std::fclose(existing);
    return true;
}

// A hidden name, never longer than the final one, so that it fits wherever the final name fits.
std::string HiddenName(std::size_t finalNameLength, unsigned long long seed)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::size_t length = std::max<std::size_t>(1, std::min<std::size_t>(finalNameLength - 1, 12));
    std::string name = ".";
    for (std::size_t i = 0; i < length; ++i) {
        name += kDigits[seed % 36];
        seed = seed / 36 ^ (seed * 6364136223846793005ULL + 1442695040888963407ULL);
    }
    return name;
}

// Calls `make` with fresh hidden names until one is free; `make` answers 0 or an errno.
// Returns the name taken, or an empty string when the folder refused it.
template <typename Make>
std::string TakeHiddenName(std::size_t finalNameLength, Make make)
{
    static std::atomic<unsigned long long> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string name = HiddenName(finalNameLength, now + counter++);
        const int error = make(name);
        if (error == 0) return name;
        if (error != EEXIST) break;  // the folder refused it, not a clash
    }
    return {};
}

// The hidden files of every movie being written, for a process that must end at once.
std::mutex unfinishedMutex;
std::map<const void*, std::pair<int, std::string>> unfinished;  // by owner: folder and name

#ifdef O_TMPFILE
std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}
#endif

}  // namespace

void OutputFile::RemoveUnfinished()
{
    std::lock_guard<std::mutex> lock(unfinishedMutex);
    for (const auto& [owner, file] : unfinished) ::unlinkat(file.first, file.second.c_str(), 0);
    unfinished.clear();
}

void OutputFile::SetHiddenName(std::string name)
{
    std::lock_guard<std::mutex> lock(unfinishedMutex);
    hiddenName_ = std::move(name);
    if (hiddenName_.empty()) {
        unfinished.erase(this);
    } else {
        unfinished[this] = {folder_, hiddenName_};
    }
}

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const std::string& finalPath)
{
    Discard();
    if (!FinalNameUsable(finalPath)) return false;

    const fs::path target(finalPath);
    finalName_ = target.filename().string();
    if (finalName_.empty()) return false;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    folder_ = ::open(folder.c_str(), kFolderAccess);
    if (folder_ >= 0) {
        const Unnamed unnamed = OpenUnnamed();
        // Only a file system without unnamed files falls back to the hidden file: any
        // other refusal (no access, a full or read-only disk) would meet that file too.
        if (unnamed == Unnamed::Opened || (unnamed == Unnamed::Unsupported && OpenHidden())) return true;
    }
    Discard();
    return false;
}

OutputFile::Unnamed OutputFile::OpenUnnamed()
{
#ifdef O_TMPFILE
    // Read and write, so the bytes can still be copied out should the link fail; no O_EXCL,
    // so that the link is allowed at all.
    file_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file_ < 0) {
        // Kernels without unnamed files answer EISDIR or EINVAL; FAT, NFS and FUSE, EOPNOTSUPP.
        const int error = errno;
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? Unnamed::Unsupported : Unnamed::Refused;
    }
    // The name is given through /proc (the link by descriptor alone needs a privilege before
    // Linux 6.10). Without /proc, in a bare chroot or container, the hidden file is used.
    if (::access(ProcPath(file_).c_str(), F_OK) != 0) {
        CloseFile();
        return Unnamed::Unsupported;
    }
    unnamed_ = true;
    return Unnamed::Opened;
#else
    return Unnamed::Unsupported;
#endif
}

bool OutputFile::OpenHidden()
{
    SetHiddenName(TakeHiddenName(finalName_.size(), [this](const std::string& name) {
        // Created afresh or not at all, so another file of that name is never touched.
        file_ = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return file_ >= 0 ? 0 : errno;
    }));
    return file_ >= 0;
}

bool OutputFile::Write(const char* data, std::size_t size)
{
    if (file_ < 0) return false;
    while (size > 0) {
        const ssize_t written = ::write(file_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // a full disk: short first, then an error
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::Close()
{
    if (file_ < 0) return false;
    if (unnamed_ && !LinkUnnamed() && !CopyUnnamedToHidden()) {
        CloseFile();
        return false;
    }
    unnamed_ = false;
    const int file = file_;
    file_ = -1;
    // A network file system may report a failed write only here.
    return ::close(file) == 0;
}

bool OutputFile::LinkUnnamed()
{
#ifdef O_TMPFILE
    const std::string source = ProcPath(file_);
    SetHiddenName(TakeHiddenName(finalName_.size(), [&](const std::string& name) {
        return ::linkat(AT_FDCWD, source.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }));
    return !hiddenName_.empty();
#else
    return false;
#endif
}

// The link failed after all: the complete bytes go to a hidden file the ordinary way.
bool OutputFile::CopyUnnamedToHidden()
{
#ifdef O_TMPFILE
    const int unnamed = file_;
    file_ = -1;
    struct stat status {};
    bool copied = ::fstat(unnamed, &status) == 0 && OpenHidden();
    for (off_t offset = 0; copied && offset < status.st_size;) {
        const ssize_t sent = ::sendfile(file_, unnamed, &offset, static_cast<std::size_t>(status.st_size - offset));
        copied = sent > 0 || (sent < 0 && errno == EINTR);
    }
    ::close(unnamed);
    return copied;
#else
    return false;
#endif
}

bool OutputFile::Commit()
{
    if (file_ >= 0 || hiddenName_.empty()) return false;
    if (::renameat(folder_, hiddenName_.c_str(), folder_, finalName_.c_str()) != 0) return false;
    SetHiddenName({});
    return true;
}

void OutputFile::CloseFile()
{
    if (file_ >= 0) ::close(file_);
    file_ = -1;
}

void OutputFile::Discard()
{
    // An unnamed file vanishes with its descriptor.
    CloseFile();
    unnamed_ = false;
    if (!hiddenName_.empty()) {
        ::unlinkat(folder_, hiddenName_.c_str(), 0);
        SetHiddenName({});
    }
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}
