// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThrottledVolume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Janitor.h"
#include "Processes.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

bool HasWord(const std::string& text, const std::string& word)
{
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (w == word) return true;
    }
    return false;
}

// Where the kernel lets this process throttle a block device's reads: the cgroup v2
// hierarchy when its io controller is free for it, else the v1 blkio hierarchy.
struct CgroupPlace {
    int version = 0;       // 0 when there is none
    std::string parent;    // the folder to create the benchmark's cgroup in
    std::string why;       // why there is none
};

CgroupPlace FindCgroupPlace()
{
    std::string v2, v1;
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        // "id parent dev root mountpoint options [optional...] - fstype source superoptions"
        std::istringstream fields(line);
        std::string id, parentId, dev, root, mountPoint, field;
        fields >> id >> parentId >> dev >> root >> mountPoint;
        while (fields >> field && field != "-") {}
        std::string type, source, options;
        fields >> type >> source >> options;
        // The system's own mount comes first and lies under /sys/fs/cgroup; later ones may be
        // in another program's chroot, which can vanish while the benchmark runs.
        const auto better = [&](const std::string& current) {
            const auto system = [](const std::string& path) { return path.rfind("/sys/fs/cgroup", 0) == 0; };
            return current.empty() || (!system(current) && system(mountPoint));
        };
        if (type == "cgroup2" && better(v2)) v2 = mountPoint;
        if (type == "cgroup" && ("," + options + ",").find(",blkio,") != std::string::npos && better(v1)) {
            v1 = mountPoint;
        }
    }
    if (!v2.empty() && HasWord(ReadFile(v2 + "/cgroup.controllers"), "io")) return {2, v2, {}};
    if (!v1.empty() && fs::exists(v1 + "/blkio.throttle.read_bps_device")) {
        std::ifstream own("/proc/self/cgroup");
        for (std::string line; std::getline(own, line);) {
            // "hierarchy:controllers:path"
            const std::size_t a = line.find(':'), b = line.find(':', a + 1);
            if (("," + line.substr(a + 1, b - a - 1) + ",").find(",blkio,") != std::string::npos) {
                return {1, v1 + line.substr(b + 1), {}};
            }
        }
        return {1, v1, {}};
    }
    if (!v2.empty()) return {0, {}, "the cgroup v2 io controller is not available and there is no v1 blkio"};
    return {0, {}, "no cgroup hierarchy with an io or blkio controller is mounted"};
}

}  // namespace

ThrottledVolume::~ThrottledVolume()
{
    Remove();
}

std::string ThrottledVolume::Unavailable()
{
    if (geteuid() != 0) return "it needs root (a loop device, a mount and a cgroup)";
    if (!fs::exists("/dev/loop-control")) return "there is no /dev/loop-control (no loop devices)";
    if (!HaveProgram("mkfs.ext4")) return "mkfs.ext4 is missing (Debian package e2fsprogs)";
    return FindCgroupPlace().why;
}

std::string ThrottledVolume::Create(const std::string& name, bool (*writeFile)(const std::string& path),
                                    std::int64_t bytesPerSecond, int readAheadKb)
{
    // The mounts are this process's own: nobody else sees them, and they end with it.
    if (unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }

    // The image and the output live on a tmpfs; the volume is mounted beside it, never inside:
    // a loop device holds its image's file system, so a volume mounted in there would hold
    // itself once its mounts were cut loose, and never go away.
    std::string pattern = (fs::temp_directory_path() / "cpksplit-bench-volume.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "cannot make a temporary folder";
    base_ = pattern;
    Janitor::RemoveTree(base_);
    store_ = base_ + "/store";
    mountPoint_ = base_ + "/volume";
    fs::create_directory(store_);
    fs::create_directory(mountPoint_);
    if (mount("tmpfs", store_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=3g,mode=0700") != 0) {
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    storeMounted_ = true;

    const std::string source = store_ + "/source", image = store_ + "/volume.img";
    fs::create_directory(source);
    if (!writeFile(source + "/" + name)) return "cannot write the file for the volume";
    const auto fileSize = static_cast<std::int64_t>(fs::file_size(source + "/" + name));
    // Room for the file system's own blocks.
    const std::int64_t imageKb = (fileSize + fileSize / 20) / 1024 + 16 * 1024;
    if (Run({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-m", "0", "-d", source, image,
             std::to_string(imageKb) + "k"})
            .status != 0) {
        return "mkfs.ext4 failed";
    }
    fs::remove_all(source);

    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int imageFd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (control < 0 || imageFd < 0) return "cannot open /dev/loop-control or the image";
    // Another program may take the free device between the two calls: then take the next.
    for (int attempt = 0; attempt < 20 && loopFd_ < 0; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        const std::string device = "/dev/loop" + std::to_string(number);
        const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        loop_config config{};
        config.fd = static_cast<__u32>(imageFd);
        // Cleared by the kernel once nothing holds it, however the benchmark ends.
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image.c_str(), LO_NAME_SIZE - 1);
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            loopFd_ = fd;
            device_ = device;
        } else {
            close(fd);
        }
    }
    struct stat imageInfo {};
    fstat(imageFd, &imageInfo);
    close(imageFd);
    close(control);
    if (loopFd_ < 0) return "cannot attach a loop device";
    Janitor::DetachLoop(device_, imageInfo.st_dev, imageInfo.st_ino);

    const std::string queue = "/sys/block/" + fs::path(device_).filename().string() + "/queue/read_ahead_kb";
    if (!WriteFile(queue, std::to_string(readAheadKb))) return "cannot set " + queue;

    scratch_ = store_ + "/out";
    fs::create_directory(scratch_);
    if (mount(device_.c_str(), mountPoint_.c_str(), "ext4", MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
        return "cannot mount " + device_ + ": " + std::strerror(errno);
    }
    mounted_ = true;

    struct stat device {};
    fstat(loopFd_, &device);
    const std::string number = std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev));
    return SetUpCgroup(bytesPerSecond, number);
}

std::string ThrottledVolume::SetUpCgroup(std::int64_t bytesPerSecond, const std::string& deviceNumber)
{
    const CgroupPlace place = FindCgroupPlace();
    if (place.version == 0) return place.why;
    const std::string group = place.parent + "/cpksplit-bench-" + std::to_string(getpid());

    if (place.version == 2) {
        // io.max exists only in a cgroup whose parent hands the io controller down.
        const std::string subtree = place.parent + "/cgroup.subtree_control";
        if (!HasWord(ReadFile(subtree), "io")) {
            if (!WriteFile(subtree, "+io")) return "cannot enable the io controller in " + subtree;
            Janitor::DisableController(subtree, "io");
        }
    }
    if (mkdir(group.c_str(), 0755) != 0) return "cannot create the cgroup " + group + ": " + std::strerror(errno);
    Janitor::RemoveCgroup(group);
    cgroup_ = group;
    const std::string rate = std::to_string(bytesPerSecond);
    const bool throttled = place.version == 2
                               ? WriteFile(group + "/io.max", deviceNumber + " rbps=" + rate)
                               : WriteFile(group + "/blkio.throttle.read_bps_device", deviceNumber + " " + rate);
    if (!throttled) return "cannot throttle reads in " + group;
    throttle_ = place.version == 2 ? "cgroup v2 io.max" : "cgroup v1 blkio.throttle.read_bps_device";
    cgroupProcs_ = group + "/cgroup.procs";
    return {};
}

bool ThrottledVolume::DropCache(const std::string& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ioctl(loopFd_, BLKFLSBUF, 0);

    // Count what is still resident, without reading it in.
    struct stat info {};
    fstat(fd, &info);
    std::size_t resident = 0;
    const long page = sysconf(_SC_PAGESIZE);
    const auto length = static_cast<std::size_t>(info.st_size);
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (mincore(map, length, pages.data()) == 0) {
        for (unsigned char p : pages) resident += p & 1;
    } else {
        resident = pages.size();
    }
    munmap(map, length);
    return resident == 0;
}

void ThrottledVolume::Remove()
{
    if (mounted_) umount2(mountPoint_.c_str(), 0);
    mounted_ = false;
    if (loopFd_ >= 0) close(loopFd_);  // the last holder: the device clears itself
    loopFd_ = -1;
    // The detached loop device may still hold the image for a moment: unmount lazily.
    if (storeMounted_) umount2(store_.c_str(), MNT_DETACH);
    storeMounted_ = false;
    // Every timed process has been reaped by now; the kernel may take a moment to notice.
    for (int attempt = 0; !cgroup_.empty() && attempt < 100; ++attempt) {
        if (rmdir(cgroup_.c_str()) == 0 || errno == ENOENT) cgroup_.clear();
        if (!cgroup_.empty()) usleep(20000);
    }
}
