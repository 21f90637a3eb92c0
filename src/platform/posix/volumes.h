// SPDX-License-Identifier: GPL-3.0-or-later
// The identity of the file system holding a path, as the machine tells it: the mount table names
// the mount and its device; the device's UUID comes from udev's records, its /dev/disk/by-uuid
// links, the device's own first sectors where it can be read, or the statfs fsid of a file system
// that derives it from its UUID (ext2/3/4, btrfs). A FUSE mount of a block device (NTFS, exFAT) is
// named by that device.
#pragma once

#include <string>

#include "platform/files/filesystem.h"

namespace platform {

result<volume_identity> posix_volume_of(filesystem& files, const std::string& path);

}  // namespace platform
