// SPDX-License-Identifier: GPL-3.0-or-later
// A long path resolved in chunks.
#include "platform/posix/anchoredpath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/files/filesystem.h"
#include "platform/posix/posixcalls.h"

namespace platform {
namespace {

// Opens the directory path names below dirfd (several components), for resolving further from it.
// With no_links no component may be a link: openat2 refuses them all in one call; a kernel without
// it is walked one component at a time, each opened without following a link.
int open_directory_chunk(int dirfd, const std::string& path, bool no_links) {
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  if (!no_links) return openat(dirfd, path.c_str(), flags);
  struct open_how how {};
  how.flags = flags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd = syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  int current = dirfd;
  std::size_t start = 0;
  if (!path.empty() && path.front() == separator) {
    current = ::open("/", flags);
    if (current < 0) return -1;
  }
  while (start < path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      int next = openat(current, path.substr(start, end - start).c_str(), flags | O_NOFOLLOW);
      if (current != dirfd) close_quietly(current);
      if (next < 0) return -1;
      current = next;
    }
    start = end + 1;
  }
  return current != dirfd ? current : fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

anchored_path::~anchored_path() {
  if (fd_ >= 0) close_quietly(fd_);
}

bool anchored_path::resolve(const std::string& path, bool no_links) {
  if (path.size() < PATH_MAX) {
    name_ = path.c_str();
    return true;
  }
  std::size_t start = 0;
  while (path.size() - start >= PATH_MAX) {
    std::size_t cut = path.rfind(separator, start + PATH_MAX - 1);
    if (cut == std::string::npos || cut <= start) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (!descend(path.substr(start, cut - start), no_links && start > 0)) return false;
    start = cut + 1;
  }
  if (no_links) {
    std::size_t last = path.rfind(separator);
    if (last != std::string::npos && last >= start) {
      if (last > start && !descend(path.substr(start, last - start), true)) return false;
      start = last + 1;
    }
  }
  rest_ = path.substr(start);
  if (rest_.empty()) rest_.push_back('.');
  name_ = rest_.c_str();
  return true;
}

bool anchored_path::descend(const std::string& chunk, bool no_links) {
  int next = open_directory_chunk(dirfd(), chunk, no_links);
  if (next < 0) return false;
  if (fd_ >= 0) close_quietly(fd_);
  fd_ = next;
  return true;
}

}  // namespace platform
