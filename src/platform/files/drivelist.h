// SPDX-License-Identifier: GPL-3.0-or-later
// The drives a user can pick: mount points of file systems that hold a user's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/filesystem.h"

namespace platform {

class drive_source {
 public:
  virtual ~drive_source() = default;
  // Mount points, each ending in '/': "/" first, then the others in mount order, once each.
  virtual std::vector<std::string> drives() = 0;
  // Every mount point drives() chooses from, without a look at any of them (a look at a network
  // or FUSE mount waits for its server): what is not among them is no drive.
  virtual std::vector<std::string> mount_points() { return drives(); }
};

// A fixed list, for tests and for callers that already know the drives.
class fixed_drives : public drive_source {
 public:
  explicit fixed_drives(std::vector<std::string> list) : list_(std::move(list)) {}
  std::vector<std::string> drives() override { return list_; }

 private:
  std::vector<std::string> list_;
};

// The drive list of one mountinfo text: mount points (octal escapes such as \040 decoded) of
// the file system types that hold files, "/" first, each ending in '/', once each. "/" is always
// the first drive, also when its file system is of another type (a container's overlay, an
// initramfs) or the text lacks it: every path lies under it. Where several file systems are
// mounted on one path, the last (the one that is seen there) decides; the path keeps the place of
// its first mount. Squashfs images under /snap/ (packaged programs) are left out.
std::vector<std::string> parse_mountinfo(std::string_view text);
// The same, leaving out the mount points that are not directories in files (a container's
// bind-mounted /etc/hosts).
std::vector<std::string> parse_mountinfo(std::string_view text, filesystem& files);
// Whether a mountinfo text holds a file system of the device major:minor (its third field).
bool mountinfo_holds_device(std::string_view text, std::uint32_t major, std::uint32_t minor);

// "drive (" + last component + ")" for a drive path such as /media/usb/; "drive (root)" for /.
std::string drive_name(std::string_view drive_path);

}  // namespace platform
