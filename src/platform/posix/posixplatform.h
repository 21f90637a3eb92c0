// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's own implementations of the platform interfaces. Only the programs' main
// functions and the tests name them; the logic takes the interfaces by reference.
#pragma once

#include "platform/files/configfiles.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"

namespace platform {

// The machine's file system.
filesystem& posix_filesystem();

// Reaches files below a held run directory one component at a time with openat, as on a kernel
// without openat2, when on; with openat2 again when off (if the kernel has it). For the tests of
// the way older kernels take.
void walk_components_below_held_directories(bool on);

// Reads /proc/self/mountinfo at every call.
drive_source& machine_drives();

// The user's configuration and data folders, by the XDG base-directory rules.
config_files& posix_config_files();

}  // namespace platform
