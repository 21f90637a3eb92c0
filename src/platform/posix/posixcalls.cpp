// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX calls that the file classes of this backend share.
#include "platform/posix/posixcalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

// What statx told, as the stat of the rest of this file: the modification time only where it was
// asked for (0 otherwise).
struct stat stat_of_statx(const struct statx& x) {
  struct stat st = {};
  // statx gives the device number in two halves. Joined, they match the st_dev of fstat, so
  // identity_of tells the same file whichever call answered.
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = static_cast<ino_t>(x.stx_ino);
  st.st_mode = static_cast<mode_t>(x.stx_mode);
  st.st_size = static_cast<off_t>(x.stx_size);
  // A file system that reports no link count is taken to hold one name, since a count of 0 would
  // read as a file already deleted.
  st.st_nlink = (x.stx_mask & STATX_NLINK) != 0 ? static_cast<nlink_t>(x.stx_nlink) : 1;
  if ((x.stx_mask & STATX_MTIME) != 0) {
    st.st_mtim.tv_sec = static_cast<time_t>(x.stx_mtime.tv_sec);
    st.st_mtim.tv_nsec = static_cast<long>(x.stx_mtime.tv_nsec);
  }
  return st;
}

}  // namespace

bool usable_path(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    // An empty path gets the errno the kernel itself gives for one, so last_failure() makes it
    // not_found; a NUL byte ends up as reason::other.
    errno = path.empty() ? ENOENT : EINVAL;
    return false;
  }
  return true;
}

file_kind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return file_kind::regular;
  if (S_ISDIR(mode)) return file_kind::directory;
  if (S_ISLNK(mode)) return file_kind::symlink;
  if (S_ISBLK(mode)) return file_kind::block_device;
  if (S_ISCHR(mode)) return file_kind::char_device;
  if (S_ISFIFO(mode)) return file_kind::fifo;
  if (S_ISSOCK(mode)) return file_kind::socket;
  return file_kind::other;
}

file_kind kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return file_kind::regular;
    case DT_DIR:
      return file_kind::directory;
    case DT_LNK:
      return file_kind::symlink;
    case DT_BLK:
      return file_kind::block_device;
    case DT_CHR:
      return file_kind::char_device;
    case DT_FIFO:
      return file_kind::fifo;
    case DT_SOCK:
      return file_kind::socket;
    // DT_UNKNOWN would land here as well, so list_entries tests for it first and keeps such an
    // entry as unknown.
    default:
      return file_kind::other;
  }
}

offset block_device_size(int fd) {
  std::uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<offset>(bytes);
  }
  // This leaves the descriptor's position at the end, which matters to a caller that reads on
  // without an offset. A result of 0 can mean a failed seek as well as an empty device.
  off_t end = lseek(fd, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<offset>(end);
}

fileinfo info_of_stat(const struct stat& st) {
  fileinfo info;
  info.kind = kind_of_mode(st.st_mode);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<offset>(st.st_size);
  info.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.modified.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  // Only the nine permission bits are kept: a mode of 04755 gives 0755, without its set-user-ID
  // bit.
  info.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
  return info;
}

bool status_without_times(int fd, struct stat& st) {
  // The answer counts only when all four of these came back. The link count is asked for too but
  // may be absent, as stat_of_statx then fills in 1.
  constexpr unsigned needed = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;
  struct statx x;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, needed | STATX_NLINK, &x) != 0 ||
      (x.stx_mask & needed) != needed) {
    return fstat(fd, &st) == 0;
  }
  st = stat_of_statx(x);
  return true;
}

void close_quietly(int fd) {
  // close may overwrite errno, and callers close on their way out of a failure whose errno
  // last_failure() has yet to read.
  int saved = errno;
  ::close(fd);
  errno = saved;
}

failure last_failure() {
  // Must run before any other call that can change errno.
  const int error = errno;
  switch (error) {
    case ENOENT:
      return failure(reason::not_found, error);
    case EEXIST:
      return failure(reason::exists, error);
    case ENOTDIR:
      return failure(reason::not_directory, error);
    case ELOOP:
      return failure(reason::loop, error);
    case EACCES:
    case EPERM:
      return failure(reason::access, error);
    case ENOSPC:
    case EDQUOT:
      return failure(reason::no_space, error);
    case EBUSY:
      return failure(reason::busy, error);
    case EIO:
      return failure(reason::io, error);
    // The device was taken away or has no medium, or a FUSE file system's daemon died.
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ENOTCONN:
    case ECONNABORTED:
      return failure(reason::gone, error);
    default:
      return failure(reason::other, error);
  }
}

result<> done(bool succeeded) {
  if (succeeded) return {};
  return last_failure();
}

result<fileinfo> found(const std::optional<fileinfo>& info) {
  if (info) return *info;
  return last_failure();
}

std::optional<fileinfo> forced_status_at(int dirfd, const char* name) {
  struct statx x;
  // No AT_SYMLINK_NOFOLLOW, so a final link is followed. Nothing is opened, so a block device is
  // not measured as status_at does it.
  if (statx(dirfd, name, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &x) != 0) return std::nullopt;
  return info_of_stat(stat_of_statx(x));
}

std::optional<fileinfo> status_at(int dirfd, const char* path, bool follow_links) {
  struct stat st;
  if (fstatat(dirfd, path, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  fileinfo info = info_of_stat(st);
  if (info.kind == file_kind::block_device) {
    // The size stays 0 when the open or the check below fails; the rest of the status is still
    // returned.
    info.size = 0;
    int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
    if (fd >= 0) {
      struct stat opened;
      // The path may have come to name another device between the look and the open, so the size
      // is taken only when the device numbers agree.
      if (fstat(fd, &opened) == 0 && opened.st_rdev == st.st_rdev) info.size = block_device_size(fd);
      close_quietly(fd);
    }
  }
  return info;
}

bool list_entries(int fd, std::vector<dir_entry>& entries, bool& complete, bool lookup_untyped) {
  entries.clear();
  complete = false;
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  DIR* directory = fdopendir(own);
  // Until fdopendir succeeds the duplicate is still this function's to close; afterwards closedir
  // does it.
  if (directory == nullptr) {
    close_quietly(own);
    return false;
  }
  rewinddir(directory);
  complete = true;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on every round because the lookup below may have set it.
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (entry == nullptr) {
      // The entries read so far are kept and the function still returns true, so a caller has to
      // look at complete too.
      if (errno != 0) complete = false;
      break;
    }
    dir_entry item;
    item.name = entry->d_name;
    item.kind = entry->d_type == DT_UNKNOWN ? file_kind::unknown : kind_of_dirent(entry->d_type);
    if (item.kind == file_kind::unknown && lookup_untyped) {
      struct stat st;
      if (fstatat(own, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) item.kind = kind_of_mode(st.st_mode);
    }
    entries.push_back(std::move(item));
  }
  closedir(directory);
  return true;
}

bool set_time(int dirfd, const char* path, file_time time, int flags) {
  // UTIME_NOW (1073741823) and UTIME_OMIT (1073741822) lie above this range, so neither can slip
  // in as a nanosecond count and change what the call does.
  if (time.nanoseconds < 0 || time.nanoseconds > 999999999) {
    errno = EINVAL;
    return false;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  // The access time is left as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  // Without a path, dirfd is the file itself and flags goes unused.
  return path == nullptr ? futimens(dirfd, times) == 0 : utimensat(dirfd, path, times, flags) == 0;
}

bool usable_name(const std::string& name) {
  if (!usable_path(name)) return false;
  // Only these two exact names are refused: "..." is an ordinary name and passes.
  if (name.find(separator) != std::string::npos || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  return true;
}

}  // namespace platform
