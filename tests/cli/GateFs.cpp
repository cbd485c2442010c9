// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE file system with one file, mildor4, read from a backing file, and a gate. With
// "wait", the first read that reaches past GATE_OFFSET says "reached" on standard output and
// waits until a byte arrives on standard input: the copy that hits the gate is held in the
// middle of a movie for exactly as long as the test needs, with no timing involved. With
// "fail", every read past GATE_OFFSET fails as a damaged disc's would.
//   gatefs BACKING MOUNTPOINT GATE_OFFSET wait|fail   (as root; in the foreground, one thread)
// It dies with its parent.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "/mildor4";
int backing = -1;
off_t backingSize = 0;
off_t gate = 0;
bool gateOpen = false;
bool failing = false;

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kName) != 0) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = backingSize;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, kName + 1, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* info)
{
    if (std::strcmp(path, kName) != 0) return -ENOENT;
    return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (failing && offset + static_cast<off_t>(size) > gate) return -EIO;
    if (!gateOpen && offset + static_cast<off_t>(size) > gate) {
        std::fputs("reached\n", stdout);
        std::fflush(stdout);
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {}
        gateOpen = true;
    }
    const ssize_t got = ::pread(backing, buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5 || (std::strcmp(argv[4], "wait") != 0 && std::strcmp(argv[4], "fail") != 0)) {
        std::fprintf(stderr, "usage: gatefs BACKING MOUNTPOINT GATE_OFFSET wait|fail\n");
        return 2;
    }
    failing = std::strcmp(argv[4], "fail") == 0;
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return 1;
    backing = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (backing < 0 || ::fstat(backing, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    backingSize = st.st_size;
    gate = std::strtoll(argv[3], nullptr, 10);

    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    std::vector<std::string> args = {"gatefs", argv[2], "-f", "-s", "-o", "ro"};
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    return fuse_main(int(pointers.size()), pointers.data(), &operations, nullptr);
}
