// SPDX-License-Identifier: GPL-3.0-or-later
// What names a file system across mounts, replugs and reboots, where device numbers do not: its
// UUID, and a path's place within it. A map or a record made for one file system is never taken
// for another that happens to give the same device and inode numbers.
//
//   platform::volume_identity v = files.volume_of("/media/stick/backup/");
//   v.id      // "0a1b2c3d-...", or empty on a file system without a lasting identity (tmpfs)
//   v.within  // "/backup/": the path below the file system's own root
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct volume_identity {
  std::string id;      // the file system's UUID as blkid spells it; empty: none that lasts
  std::string within;  // the path within the file system, from its root (a bind mount's or subvolume's included)
  bool lasting_inodes = false;  // its inode numbers stay a file's across mounts (not so on FAT-like ones)
  bool lasting() const { return !id.empty(); }
  bool operator==(const volume_identity&) const = default;
};

// One line of /proc/self/mountinfo.
struct mount_entry {
  std::uint32_t major = 0, minor = 0;
  std::string root;         // the mount's root within its file system, "/" mostly
  std::string mount_point;  // as mounted, without a final separator but for "/"
  std::string type;         // "ext4", "fuseblk", "fuse.sshfs", ...
  std::string source;       // "/dev/sdb1", "tmpfs", "server:/export", ...
};

// The mount that holds path (absolute, no link in it), from a mountinfo text: among the mounts of
// the device major:minor the one whose mount point is the longest that path lies below, else the
// longest of all (a btrfs subvolume inside another tells its own numbers); the last mounted wins
// where several share a mount point. Nothing when no line fits.
std::optional<mount_entry> mount_entry_of(std::string_view mountinfo, std::uint32_t major, std::uint32_t minor,
                                          std::string_view path);

// The file system types that keep a file's inode number across mounts (FAT-like ones and most
// FUSE and network file systems make them up at each mount).
bool keeps_inode_numbers(std::string_view type);

// The place of path within the file system of entry: its root joined with the part of path below
// the mount point, ending in the separator when path does.
std::string path_within(const mount_entry& entry, std::string_view path);

}  // namespace platform
