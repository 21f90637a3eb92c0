// The machine's own implementations of the platform interfaces. Only the programs' main
// functions and the tests name them; the logic takes the interfaces by reference.
#pragma once

#include "platform/files/configfiles.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"

namespace platform {

// The machine's file system.
filesystem& posixfilesystem();

// Reads /proc/self/mountinfo at every call.
drivesource& machinedrives();

// The user's configuration and data folders, by the XDG base-directory rules.
configfiles& posixconfigfiles();

}  // namespace platform
