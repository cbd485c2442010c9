// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// A read-only volume on a loop device whose reads are throttled for the processes placed in
// a cgroup of its own: a CD drive as fast as `bytesPerSecond`, with a CD drive's readahead.
// Everything lives in a private mount namespace and a tmpfs of its own, and the janitor
// removes what the kernel does not take down by itself.
class ThrottledVolume {
public:
    ThrottledVolume() = default;
    ThrottledVolume(const ThrottledVolume&) = delete;
    ThrottledVolume& operator=(const ThrottledVolume&) = delete;
    ~ThrottledVolume();

    // Why this machine cannot have such a volume, or empty when it can.
    static std::string Unavailable();

    // Builds the volume with one file, `name`, made by `writeFile` (which gets the path to
    // write it to), and throttles reads from it. Empty on success, else what went wrong.
    std::string Create(const std::string& name, bool (*writeFile)(const std::string& path),
                       std::int64_t bytesPerSecond, int readAheadKb);

    // The folder where the volume is mounted, and a folder on tmpfs for output.
    const std::string& Root() const { return mountPoint_; }
    const std::string& Scratch() const { return scratch_; }
    // The file that a timed process writes its pid into to enter the throttled cgroup.
    const std::string& CgroupProcs() const { return cgroupProcs_; }
    // "cgroup v1 blkio" or "cgroup v2 io", and the loop device.
    const std::string& Throttle() const { return throttle_; }
    const std::string& Device() const { return device_; }

    // Drops every cached page of the volume; false if a page of `file` is still cached after.
    bool DropCache(const std::string& file);

    // Unmounts and detaches everything and removes the cgroup now (a normal end).
    void Remove();

private:
    std::string SetUpCgroup(std::int64_t bytesPerSecond, const std::string& deviceNumber);

    std::string base_, store_, mountPoint_, scratch_, device_, cgroup_, cgroupProcs_, throttle_;
    int loopFd_ = -1;
    bool mounted_ = false, storeMounted_ = false;
};
