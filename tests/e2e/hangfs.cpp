// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE file system that never answers, as a network volume whose server is gone: every
// call on it blocks until the daemon is killed, and then fails.
//   hangfs MOUNTPOINT        (as root; stays in the foreground, one thread)
// It dies with its parent, so a test that is killed leaves no daemon behind.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

[[noreturn]] void Hang()
{
    for (;;) pause();
}

int GetAttr(const char*, struct stat*, fuse_file_info*) { Hang(); }
int Access(const char*, int) { Hang(); }
int StatFs(const char*, struct statvfs*) { Hang(); }
int OpenDir(const char*, fuse_file_info*) { Hang(); }
int Open(const char*, fuse_file_info*) { Hang(); }

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hangfs MOUNTPOINT\n");
        return 2;
    }
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return 1;

    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.access = Access;
    operations.statfs = StatFs;
    operations.opendir = OpenDir;
    operations.open = Open;

    // -f: stay in the foreground, so the test holds our pid; -s: one thread, so the first
    // call that blocks holds up every later one.
    std::vector<std::string> args = {"hangfs", argv[1], "-f", "-s"};
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    return fuse_main(int(pointers.size()), pointers.data(), &operations, nullptr);
}
