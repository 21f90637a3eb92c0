// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a medium is still there: its file system in the mount table, its block device in the
// system. Asked only after a failure, so a read that works costs nothing of it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// The whole of /proc/self/mountinfo; after a read that fails part-way, the whole lines that came.
std::string read_mountinfo();

// True when the file system of device is no longer mounted, or the block device it lies on, or
// path itself (when it is a block device) is gone from the system.
bool medium_gone_at(const std::string& path, dev_t device);

}  // namespace platform
