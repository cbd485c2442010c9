// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A process of its own, in a session of its own, that undoes what the benchmark set up on
// the machine once the benchmark ends, however it ends: a normal end, Ctrl-C, a kill, even
// SIGKILL to the benchmark's whole process group. The benchmark
// tells it each thing as it creates it; when the benchmark's end closes the pipe between
// them, it undoes them in reverse order. Mounts need no entry: they live in the benchmark's
// own mount namespace, which the kernel takes down with its last process, and the loop device
// is attached to clear itself when that mount goes.
namespace Janitor {

// Forks the janitor. Call once, before anything is created and before any thread exists.
bool Start();

// A file or folder to remove with all its content.
void RemoveTree(const std::string& path);
// A cgroup folder to remove once the processes in it have ended (any left are killed).
void RemoveCgroup(const std::string& path);
// A controller that the benchmark enabled in a cgroup v2 subtree_control, to disable again.
void DisableController(const std::string& subtreeControl, const std::string& controller);
// A loop device attached to the backing file with this device and inode number, to detach
// if it is still attached to that file at the end.
void DetachLoop(const std::string& device, unsigned long long fileDevice, unsigned long long fileInode);

// Waits until everything told so far has been undone (for the end of a normal run).
void Finish();

}  // namespace Janitor
