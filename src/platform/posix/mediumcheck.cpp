// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/mediumcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/drivelist.h"

namespace platform {

namespace {

// A block device the kernel knows has its directory in sysfs; one taken away has none.
bool block_device_gone(dev_t device) {
  const std::string entry = "/sys/dev/block/" + std::to_string(major(device)) + ':' + std::to_string(minor(device));
  struct stat st;
  return stat(entry.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::string read_mountinfo() {
  std::string text;
  int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::size_t last_line = text.rfind('\n');
      text.resize(last_line == std::string::npos ? 0 : last_line + 1);
    }
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool medium_gone_at(const std::string& path, dev_t device) {
  if (device != 0) {
    const std::string mounts = read_mountinfo();
    // A table that cannot be read tells nothing.
    if (!mounts.empty() && !mountinfo_holds_device(mounts, major(device), minor(device))) return true;
    // Devices of major 0 belong to no block device (FUSE, NFS, tmpfs).
    if (major(device) != 0 && block_device_gone(device)) return true;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOTCONN || errno == ECONNABORTED || errno == ENODEV;
  return S_ISBLK(st.st_mode) && block_device_gone(st.st_rdev);
}

}  // namespace platform
