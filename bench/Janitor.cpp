// SPDX-License-Identifier: GPL-3.0-or-later
#include "Janitor.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps the benchmark's setup undone after it ends, even if it is killed, by handing each undo
// step to a forked child over a pipe. Start forks the child, which runs Serve on the read end; the
// parent keeps the write end in channel. Each public function sends one tab-separated line of
// verb, path and argument through Tell. Serve collects these lines until end of file, then undoes
// them in reverse order and exits. Finish closes the write end, which produces that end of file,
// and waits for the child.
int channel = -1;
pid_t janitor = -1;

struct Task {
    std::string verb, path, argument;
};

void Tell(const std::string& verb, const std::string& path, const std::string& argument = {})
{
    if (channel < 0) return;
    const std::string line = verb + '\t' + path + '\t' + argument + '\n';
    // A short or failed write is only reported; the janitor then never learns of that entry.
    if (write(channel, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "bench: cannot tell the janitor about %s\n", path.c_str());
    }
}

// Tries `step` every 50 ms for `seconds`; true once it succeeds.
template <typename Step>
bool Retry(double seconds, Step step)
{
    // Example: seconds 10 gives n = 200, so up to 201 attempts with about 10 s of sleeps between
    // them.
    for (int i = 0, n = static_cast<int>(seconds * 20); i <= n; ++i) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Undo(const Task& task)
{
    std::error_code ec;
    if (task.verb == "tree") {
        fs::remove_all(task.path, ec);
        if (ec) std::fprintf(stderr, "bench: cannot remove %s: %s\n", task.path.c_str(), ec.message().c_str());
    } else if (task.verb == "cgroup") {
        if (!fs::exists(task.path)) return;
        const bool removed = Retry(10, [&] {
            std::ifstream procs(task.path + "/cgroup.procs");
            // rmdir fails while the cgroup still has processes, so each attempt reads cgroup.procs
            // again and kills whatever is listed now, including processes that entered since the
            // last attempt.
            for (pid_t pid; procs >> pid;) kill(pid, SIGKILL);
            // ENOENT counts as success: the cgroup is already gone.
            return rmdir(task.path.c_str()) == 0 || errno == ENOENT;
        });
        if (!removed) std::fprintf(stderr, "bench: cannot remove the cgroup %s\n", task.path.c_str());
    } else if (task.verb == "controller") {
        // Writing "-" plus the name disables that controller; endl flushes before the temporary
        // stream closes.
        std::ofstream(task.path) << "-" << task.argument << std::endl;
    } else if (task.verb == "loop") {
        // Still attached to our image? Another program may have the device by now.
        const auto attached = [&] {
            const int fd = open(task.path.c_str(), O_RDONLY | O_CLOEXEC);
            loop_info64 info{};
            // The argument is "device:inode" as DetachLoop formatted it, so the device is detached
            // only while it still serves the same backing file.
            const bool ours = fd >= 0 && ioctl(fd, LOOP_GET_STATUS64, &info) == 0 &&
                              std::to_string(info.lo_device) + ":" + std::to_string(info.lo_inode) == task.argument;
            if (fd >= 0) close(fd);
            return ours;
        };
        // The loop device clears itself once the mount namespace that holds it is gone.
        if (!Retry(5, [&] { return !attached(); })) {
            const int fd = open(task.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ioctl(fd, LOOP_CLR_FD, 0);
                close(fd);
            }
            if (!Retry(5, [&] { return !attached(); })) {
                std::fprintf(stderr, "bench: the loop device %s is still attached\n", task.path.c_str());
            }
        }
    }
}

[[noreturn]] void Serve(int input)
{
    // A session of its own takes it out of the benchmark's process group, so signals sent to that
    // group do not reach it.
    setsid();
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(number, SIG_IGN);
    std::vector<Task> tasks;
    std::string pending;
    char buffer[4096];
    // End of file comes only once every write end is closed, either through Finish or because the
    // benchmark died. Any read error other than EINTR also ends reading and goes straight to
    // undoing.
    for (ssize_t n; (n = read(input, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // An incomplete line stays in pending until its newline arrives in a later read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            // Example: "loop\t/dev/loop3\t2049:12" gives verb loop, path /dev/loop3 and argument
            // 2049:12.
            const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
            tasks.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
    }
    // Reverse order undoes dependents first: SetUpCgroup reports the controller before the cgroup,
    // so the cgroup is removed before io is disabled in its parent.
    for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) Undo(*task);
    // _exit skips exit handlers and stdio flushing in this forked copy of the benchmark.
    _exit(0);
}

}  // namespace

namespace Janitor {

bool Start()
{
    int fds[2];
    // O_CLOEXEC keeps programs the benchmark runs from inheriting the write end, which would delay
    // the janitor's end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Flushing first stops buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    janitor = fork();
    if (janitor < 0) return false;
    if (janitor == 0) {
        // The child must drop its copy of the write end, or it would never see end of file.
        close(fds[1]);
        Serve(fds[0]);
    }
    close(fds[0]);
    channel = fds[1];
    return true;
}

void RemoveTree(const std::string& path)
{
    Tell("tree", path);
}

void RemoveCgroup(const std::string& path)
{
    Tell("cgroup", path);
}

void DisableController(const std::string& subtreeControl, const std::string& controller)
{
    Tell("controller", subtreeControl, controller);
}

void DetachLoop(const std::string& device, unsigned long long fileDevice, unsigned long long fileInode)
{
    Tell("loop", device, std::to_string(fileDevice) + ":" + std::to_string(fileInode));
}

void Finish()
{
    if (channel < 0) return;
    close(channel);
    channel = -1;
    int status = 0;
    // Returns once the janitor has undone everything and exited.
    waitpid(janitor, &status, 0);
}

}  // namespace Janitor
