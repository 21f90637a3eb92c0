// SPDX-License-Identifier: GPL-3.0-or-later
// The run's destination directory, held open.
#include "platform/posix/rundirectory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/posix/posixcalls.h"
#include "platform/posix/posixfile.h"
#include "platform/posix/posixplatform.h"

namespace platform {
namespace {

// Set once the kernel answered that it has no openat2 (before 5.6), or by a test of the other way.
std::atomic<bool> component_walk{false};

bool is_expected(const struct stat& st, const file_identity& expected) {
  return S_ISREG(st.st_mode) && identity_of(st) == expected;
}

// A path below a directory: components that are neither empty, ".", "..", nor hold a NUL byte.
bool usable_relative(const std::string& relative) {
  if (relative.empty() || relative.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = relative.find(separator, start);
    std::string_view part(relative.data() + start, (end == std::string::npos ? relative.size() : end) - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// openat2 of path below dirfd with flags, refusing in the kernel a link at any component and any
// way out of dirfd.
int openat2_beneath(int dirfd, const char* path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, dirfd, path, &how, sizeof how));
}

// The directory that holds relative's last component, reached from root one directory at a time,
// none of them through a link; name is that component. Root itself for a name directly below it
// (not to be closed by the caller); -1 when a directory on the way is missing or a link.
int walk_to_parent(int root, const std::string& relative, std::string& name) {
  int directory = root;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = relative.find(separator, start);
    if (end == std::string::npos) {
      name = relative.substr(start);
      return directory;
    }
    std::string part = relative.substr(start, end - start);
    int next = openat(directory, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory != root) close_quietly(directory);
    if (next < 0) return -1;
    directory = next;
    start = end + 1;
  }
}

// Opens relative (checked usable) below root with flags, no component a link. openat2 takes a path
// shorter than PATH_MAX in one call; a longer one (a copy deep in a tree) goes chunk by chunk, each
// leading chunk opened as a directory below the one before, so it stays below root all the same.
// Without openat2 the path is walked one directory at a time.
int open_beneath(int root, const std::string& relative, int flags) {
  if (!component_walk.load(std::memory_order_relaxed)) {
    int base = root;
    std::size_t start = 0;
    for (;;) {
      const bool last = relative.size() - start < PATH_MAX;
      std::size_t cut = relative.size();
      if (!last) {
        cut = relative.rfind(separator, start + PATH_MAX - 1);
        if (cut == std::string::npos || cut <= start) {
          if (base != root) close_quietly(base);
          errno = ENAMETOOLONG;
          return -1;
        }
      }
      const int fd = start == 0 && last ? openat2_beneath(base, relative.c_str(), flags)
                                        : openat2_beneath(base, relative.substr(start, cut - start).c_str(),
                                                          last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (base != root) close_quietly(base);
      if (fd >= 0) {
        if (last) return fd;
        base = fd;
        start = cut + 1;
        continue;
      }
      if (errno == ENOSYS) component_walk.store(true, std::memory_order_relaxed);
      // A sandbox that forbids the call answers EPERM; the walk then gives the real answer.
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
  }
  std::string name;
  int parent = walk_to_parent(root, relative, name);
  if (parent < 0) return -1;
  int fd = openat(parent, name.c_str(), flags | O_NOFOLLOW);
  if (parent != root) close_quietly(parent);
  return fd;
}

}  // namespace

fileinfo posix_run_directory::info() {
  struct stat st;
  return fstat(fd_, &st) == 0 ? info_of_stat(st) : fileinfo{};
}

result<std::unique_ptr<raw_file>> posix_run_directory::open_existing(const std::string& relative,
                                                                     const file_identity& expected, offset size) {
  return open_expected(relative, expected, size, O_WRONLY | O_APPEND);
}

result<std::unique_ptr<raw_file>> posix_run_directory::open_existing_for_update(const std::string& relative,
                                                                                const file_identity& expected,
                                                                                offset size) {
  return open_expected(relative, expected, size, O_RDWR);
}

result<std::unique_ptr<raw_file>> posix_run_directory::open_existing_for_reading(const std::string& relative,
                                                                                 const file_identity& expected,
                                                                                 offset size) {
  return open_expected(relative, expected, size, O_RDONLY);
}

result<fileinfo> posix_run_directory::status(const std::string& relative) {
  std::optional<fileinfo> status;
  if (!at_parent(relative, [&](int dirfd, const char* name) {
        status = status_at(dirfd, name, false);
        return status.has_value();
      })) {
    return last_failure();
  }
  return *status;
}

result<> posix_run_directory::set_modification_time(const std::string& relative, file_time time) {
  return done(at_parent(relative,
                        [&](int dirfd, const char* name) { return set_time(dirfd, name, time, AT_SYMLINK_NOFOLLOW); }));
}

result<> posix_run_directory::set_permissions(const std::string& relative, std::uint32_t permissions) {
  return done(at_parent(relative, [&](int dirfd, const char* name) {
    return fchmodat(dirfd, name, static_cast<mode_t>(permissions & 0777), AT_SYMLINK_NOFOLLOW) == 0;
  }));
}

result<std::unique_ptr<raw_file>> posix_run_directory::open_expected(const std::string& relative,
                                                                     const file_identity& expected, offset size,
                                                                     int access) {
  if (!usable_relative(relative)) {
    errno = EINVAL;
    return last_failure();
  }
  const int flags = access | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open_beneath(fd_, relative, flags);
  if (fd < 0) return last_failure();
  struct stat st;
  if (!status_without_times(fd, st) || !is_expected(st, expected) || static_cast<offset>(st.st_size) != size) {
    close_quietly(fd);
    errno = ESTALE;
    return last_failure();
  }
  return std::make_unique<posix_file>(fd, st, flags);
}

template <class action>
bool posix_run_directory::at_parent(const std::string& relative, const action& act) {
  if (!usable_relative(relative)) {
    errno = EINVAL;
    return false;
  }
  const std::size_t slash = relative.rfind(separator);
  if (slash == std::string::npos) return act(fd_, relative.c_str());
  int parent = open_beneath(fd_, relative.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool done = act(parent, relative.c_str() + slash + 1);
  close_quietly(parent);
  return done;
}

void walk_components_below_held_directories(bool on) { component_walk.store(on, std::memory_order_relaxed); }

}  // namespace platform
