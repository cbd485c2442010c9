// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// True when the open file `fd` lies on one of the kernel's pseudo file systems (proc,
// sysfs, debugfs, tracefs, securityfs, cgroup, configfs, efivarfs, bpf, pstore). Their
// files pass for regular ones but are views of the kernel: a sheet or a folder naming one
// must not have it read as a disc. tmpfs, FUSE and overlayfs hold real files and pass.
// Always false where the system cannot tell.
bool IsOnPseudoFileSystem(int fd);
