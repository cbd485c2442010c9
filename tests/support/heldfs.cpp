// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE volume holding one file, "mildor4", whose reads are held at a gate that the test
// opens, as a slow or failing drive holds them:
//   heldfs BACKING MOUNTPOINT GATE REPORT MODE [FROM TO]   (as root, in the foreground)
// Every read that is held first appends one byte to the file REPORT, then waits on the
// FIFO GATE. MODE says which reads are held and how they end:
//   slow   every read takes one byte from GATE, then returns the backing file's bytes;
//   fail   a read touching bytes FROM..TO waits until GATE holds a byte (and leaves it
//          there, so the gate stays open), then fails with EIO; other reads answer at once;
//   stuck  a read touching FROM..TO never returns while its process lives.
// A held read that the gate leaves closed for 30 s fails, and so does every held read after
// it: a test whose window stopped handling its events fails rather than hangs. The daemon dies with its parent.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <fcntl.h>
#include <poll.h>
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
constexpr int kGateTimeoutMs = 30000;
bool broken = false;  // a gate stayed closed: every later held read fails at once

int backing = -1;
int gate = -1;
int report = -1;
std::string mode;
off_t badFrom = 0;
off_t badTo = 0;

void Report()
{
    const char mark = '.';
    if (write(report, &mark, 1) != 1) std::perror("heldfs: report");
}

// Waits for a byte at the gate; takes it when `take`. False when none came in time.
bool WaitAtGate(bool take)
{
    pollfd ready{gate, POLLIN, 0};
    if (broken || poll(&ready, 1, kGateTimeoutMs) != 1) {
        broken = true;
        return false;
    }
    char byte = 0;
    return !take || read(gate, &byte, 1) == 1;
}

void* Init(fuse_conn_info*, fuse_config* config)
{
    config->intr = 1;  // a handler learns of the kernel's interrupt (fuse_interrupted)
    return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*)
{
    std::memset(info, 0, sizeof *info);
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kName) != 0) return -ENOENT;
    struct stat below {};
    if (fstat(backing, &below) != 0) return -EIO;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = below.st_size;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, kName + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int Open(const char* path, fuse_file_info* file)
{
    if (std::strcmp(path, kName) != 0) return -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    // Every read of the program comes here as it is, with no read-ahead of the kernel's
    // that could meet the gate before the program does.
    file->direct_io = 1;
    return 0;
}

int Read(const char*, char* out, size_t size, off_t offset, fuse_file_info*)
{
    const bool bad = offset < badTo && offset + static_cast<off_t>(size) > badFrom;
    if (mode == "slow") {
        Report();
        if (!WaitAtGate(true)) return -EIO;
    } else if (mode == "fail" && bad) {
        Report();
        WaitAtGate(false);
        return -EIO;
    } else if (mode == "stuck" && bad) {
        Report();
        // Only the end of the reading process ends the read. The kernel waits for an answer
        // to a read it has handed over even from a process being killed: it asks the daemon
        // to interrupt it, as a network file system's server would be asked.
        while (!fuse_interrupted()) usleep(10000);
        return -EINTR;
    }
    const ssize_t got = pread(backing, out, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: heldfs BACKING MOUNTPOINT GATE REPORT slow|fail|stuck [FROM TO]\n");
        return 2;
    }
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return 1;
    backing = open(argv[1], O_RDONLY | O_CLOEXEC);
    // Read and write, so that opening the FIFO does not wait for the test's end of it.
    gate = open(argv[3], O_RDWR | O_CLOEXEC);
    report = open(argv[4], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    mode = argv[5];
    if (argc == 8) {
        badFrom = std::strtoll(argv[6], nullptr, 10);
        badTo = std::strtoll(argv[7], nullptr, 10);
    }
    if (backing < 0 || gate < 0 || report < 0 || (mode != "slow" && mode != "fail" && mode != "stuck")) return 2;

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;

    // Several threads, so that one can take the kernel's interrupt while another waits.
    std::vector<std::string> args = {"heldfs", argv[2], "-f", "-o", "ro"};
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    return fuse_main(int(pointers.size()), pointers.data(), &operations, nullptr);
}
