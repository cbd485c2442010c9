// SPDX-License-Identifier: GPL-3.0-or-later
#include "PseudoFiles.h"

#ifdef __linux__
#include <sys/vfs.h>

#include <linux/magic.h>

#include <algorithm>
#include <iterator>

// Not in every kernel's headers.
#ifndef CONFIGFS_MAGIC
#define CONFIGFS_MAGIC 0x62656570
#endif

// Answers false on systems other than Linux, and also when fstatfs fails (for a closed or invalid
// descriptor), so a file is refused only when its volume is known to be one of the listed types.
bool IsOnPseudoFileSystem(int fd)
{
    static constexpr unsigned long kPseudo[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,      TRACEFS_MAGIC,   SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,
        CGROUP2_SUPER_MAGIC, CONFIGFS_MAGIC, EFIVARFS_MAGIC,      BPF_FS_MAGIC,    PSTOREFS_MAGIC,
    };
    struct statfs volume {};
    if (fstatfs(fd, &volume) != 0) return false;
    // Only the low 32 bits are compared, so a magic with its top bit set still matches the
    // unsigned table entries if it comes back sign-extended in a wider signed f_type.
    const auto type = static_cast<unsigned long>(volume.f_type) & 0xffffffffUL;
    return std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo);
}
#else
bool IsOnPseudoFileSystem(int)
{
    return false;
}
#endif
