// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/runlocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/posix/posixcalls.h"

namespace platform {
namespace {

std::string hex(std::uintmax_t value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// A directory of this user's own that no other user can enter or change: its owner is the user
// and neither its group nor others have any bit.
bool private_directory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The subdirectory name of parent, made 0700 if missing, never reached through a link; -1 unless
// it is private.
int private_subdirectory(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!private_directory(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The runtime directory the XDG base-directory rules give the user (absolute, the user's own,
// mode 0700), with norvessa inside it; else one of the user's own in /tmp. -1 when neither is.
int open_lock_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    int base = open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base >= 0) {
      int fd = private_directory(base) ? private_subdirectory(base, "norvessa") : -1;
      ::close(base);
      if (fd >= 0) return fd;
    }
  }
  int tmp = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tmp < 0) return -1;
  const std::string name = "norvessa-" + std::to_string(geteuid());
  int fd = private_subdirectory(tmp, name.c_str());
  ::close(tmp);
  return fd;
}

// 0 when the lock on fd was taken, else the errno of flock.
int lock_file(int fd, bool exclusive) {
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// True when name in directory is the file open on fd.
bool still_named(int directory, const std::string& name, int fd) {
  struct stat named, opened;
  return fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         identity_of(opened) == identity_of(named);
}

}  // namespace

// A file that no run holds goes when the last run lets it go, so the folder keeps only the files
// of runs under way: the one that can take it exclusively removes it. A run that opened it just
// before finds, once it holds its lock, that the name leads elsewhere, and opens it anew (take).
run_locks::~run_locks() {
  for (auto& [fd, name] : held_) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(directory_, name.c_str(), 0);
    ::close(fd);
  }
  if (directory_ >= 0) ::close(directory_);
}

bool run_locks::take(dev_t device, ino_t inode, bool exclusive) {
  if (directory_ == -2) directory_ = open_lock_directory();
  if (directory_ < 0) return true;
  const std::string name = hex(device) + "-" + hex(inode) + ".lock";
  // A handful of rounds: each one lost means another run removed the file in between.
  for (int round = 0; round < 100; ++round) {
    int fd = openat(directory_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return true;
    int result = lock_file(fd, exclusive);
    if (result == EWOULDBLOCK) {
      // A run that lets go of the file takes it exclusively for a moment to remove it: once that
      // is over, the name leads to no file or to a new one, or the lock is free.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!still_named(directory_, name, fd)) {
        ::close(fd);
        continue;
      }
      result = lock_file(fd, exclusive);
    }
    if (result != 0) {
      ::close(fd);
      return result != EWOULDBLOCK;
    }
    if (!still_named(directory_, name, fd)) {
      ::close(fd);
      continue;
    }
    held_.emplace_back(fd, name);
    return true;
  }
  return true;
}

}  // namespace platform
