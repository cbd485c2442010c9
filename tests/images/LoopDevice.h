// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

// A read-only loop device holding a file, standing for an optical drive with that disc in.
// It detaches by itself once the last descriptor on it closes, so a test that is killed
// leaves no device behind.
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& backing);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool IsAttached() const { return fd_ >= 0; }
    // The device node, such as "/dev/loop3".
    const std::string& Path() const { return path_; }
    // Why no device could be attached (not root, no loop devices in this system).
    const std::string& WhyNot() const { return whyNot_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string whyNot_;
};
