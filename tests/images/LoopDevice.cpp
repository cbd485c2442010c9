// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopDevice.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LoopDevice::LoopDevice(const std::filesystem::path& backing)
{
    // Configuring a loop device needs root, so other users get a reason instead of a failed
    // attempt.
    if (geteuid() != 0) {
        whyNot_ = "attaching a loop device needs root";
        return;
    }
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        whyNot_ = std::string("no loop devices here: /dev/loop-control: ") + std::strerror(errno);
        return;
    }
    // If the backing file cannot be opened, its error is kept and the attach loop never starts.
    const int file = open(backing.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) whyNot_ = backing.string() + ": " + std::strerror(errno);
    // Another process may take the free device first; then ask again.
    for (int attempt = 0; file >= 0 && attempt < 20 && fd_ < 0; ++attempt) {
        // Returns the number of a free loop device and creates one if none is free.
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            whyNot_ = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        path_ = "/dev/loop" + std::to_string(number);
        const int device = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (device < 0) {
            whyNot_ = path_ + ": " + std::strerror(errno);
            // Another process may have taken this device first, so another free number is asked
            // for.
            continue;
        }
        loop_config config {};
        config.fd = static_cast<unsigned>(file);
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        // LOOP_CONFIGURE binds the file and sets the flags in one call; if it fails, the device is
        // closed and a new free device is tried.
        if (ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            fd_ = device;
            whyNot_.clear();
        } else {
            whyNot_ = path_ + ": LOOP_CONFIGURE: " + std::strerror(errno);
            close(device);
        }
    }
    // The attached device keeps its own reference to the backing file, so this descriptor can be
    // closed.
    if (file >= 0) close(file);
    close(control);
    // An empty Path() means no device is attached.
    if (fd_ < 0) path_.clear();
}

LoopDevice::~LoopDevice()
{
    // Closing the last descriptor lets the autoclear flag detach the device.
    if (fd_ >= 0) close(fd_);
}
