// SPDX-License-Identifier: GPL-3.0-or-later
// The opens of a file by path below a directory.
#include "platform/posix/fileopens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posixcalls.h"

namespace platform {
namespace {

// Updating opens an existing regular file as it stands: never created, never cut, never through a
// final link. As for writing, another kind is refused before any open, and fstat refuses one that
// was swapped in meanwhile.
opened_file open_for_updating(int dirfd, const char* path) {
  struct stat existing;
  if (fstatat(dirfd, path, &existing, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISREG(existing.st_mode)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : S_ISLNK(existing.st_mode) ? ELOOP : EINVAL;
    return {};
  }
  // Read access too, as "r+b" has it.
  int fd = openat(dirfd, path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_quietly(fd);
    errno = EINVAL;
    return {};
  }
  return {fd, st};
}

}  // namespace

opened_file open_for_reading(int dirfd, const char* path) {
  struct stat before;
  if (fstatat(dirfd, path, &before, 0) != 0) return {};
  if (!S_ISREG(before.st_mode) && !S_ISBLK(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return {};
  }
  int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat after;
  if (fstat(fd, &after) != 0 || identity_of(after) != identity_of(before) ||
      (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
    close_quietly(fd);
    errno = EAGAIN;
    return {};
  }
  // O_NONBLOCK changes nothing for a regular file's reads, so only a device has it taken off
  // (two system calls fewer for every slice the safe copy opens).
  if (!S_ISREG(after.st_mode)) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {fd, after};
}

opened_file open_regular_at(int dirfd, const char* path) {
  int fd = openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close_quietly(fd);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    if (!S_ISBLK(st.st_mode)) {
      close_quietly(fd);
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return {};
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {fd, st};
}

opened_file open_for_writing(int dirfd, const char* path, openmode mode) {
  if (mode == openmode::update) return open_for_updating(dirfd, path);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == openmode::append) flags |= O_APPEND;
  // Appending goes on a file made earlier, so the exclusive try would nearly always fail there.
  if (mode == openmode::write) {
    int fd = openat(dirfd, path, flags | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return {fd, std::nullopt};
  }
  struct stat existing;
  if (fstatat(dirfd, path, &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : S_ISLNK(existing.st_mode) ? ELOOP : EINVAL;
    return {};
  }
  int fd = openat(dirfd, path, flags, 0666);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_quietly(fd);
    errno = EINVAL;
    return {};
  }
  if (mode == openmode::write && st.st_size != 0) {
    if (ftruncate(fd, 0) != 0) {
      close_quietly(fd);
      return {};
    }
    // The size and times the fstat saw are gone with the cut.
    return {fd, std::nullopt};
  }
  // The descriptor is a regular file here, for which O_NONBLOCK changes nothing, so it stays.
  return {fd, st};
}

}  // namespace platform
