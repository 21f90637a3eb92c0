// SPDX-License-Identifier: GPL-3.0-or-later
// The file system of the machine, over POSIX calls. Every errno of the file layer stops here.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/anchoredpath.h"
#include "platform/posix/directread.h"
#include "platform/posix/fileopens.h"
#include "platform/posix/posixcalls.h"
#include "platform/posix/posixdirectory.h"
#include "platform/posix/posixfile.h"
#include "platform/posix/posixplatform.h"
#include "platform/posix/runlocks.h"

namespace platform {
namespace {

// The kind of storage of a file system by its type (statfs's f_type).
storage_kind storage_of_type(long type) {
  switch (type) {
    // Their content is made when it is read, and their sizes are 0 or a page whatever it holds.
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x67596969:  // rpc_pipefs
    case 0x6e667364:  // nfsd
      return storage_kind::generated;
    // A daemon or a server keeps the files; the kernel answers a status from what it kept of it.
    case 0x65735546:  // fuse
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
      return storage_kind::cached_status;
    default:
      return storage_kind::stored;
  }
}

// Set once the kernel answered that it has no openat2 (before 5.6), or by a test of the other way.
std::atomic<bool> component_walk{false};

bool is_expected(const struct stat& st, const file_identity& expected) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == expected.device &&
         static_cast<std::uint64_t>(st.st_ino) == expected.inode;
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

class posix_run_directory : public run_directory {
 public:
  explicit posix_run_directory(int fd) : fd_(fd) {}
  ~posix_run_directory() override { ::close(fd_); }
  posix_run_directory(const posix_run_directory&) = delete;
  posix_run_directory& operator=(const posix_run_directory&) = delete;

  // The run's locks, held as long as the directory is.
  run_locks& locks() { return locks_; }

  fileinfo info() override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? info_of_stat(st) : fileinfo{};
  }

  // Nothing is looked at before the open: a device can take the file's place only by a privileged
  // mknod, and O_NONBLOCK and O_NOCTTY keep whatever stands there (a FIFO) from blocking the open
  // or becoming the terminal; the status after it refuses all but the very file with its length
  // before a byte is written, and answers the file's first info().
  result<std::unique_ptr<raw_file>> open_existing(const std::string& relative, const file_identity& expected,
                                                  offset size) override {
    return open_expected(relative, expected, size, O_WRONLY | O_APPEND);
  }

  result<std::unique_ptr<raw_file>> open_existing_for_update(const std::string& relative, const file_identity& expected,
                                                             offset size) override {
    return open_expected(relative, expected, size, O_RDWR);
  }

  result<fileinfo> status(const std::string& relative) override {
    std::optional<fileinfo> status;
    if (!at_parent(relative, [&](int dirfd, const char* name) {
          status = status_at(dirfd, name, false);
          return status.has_value();
        })) {
      return last_failure();
    }
    return *status;
  }

  // The directory that holds the file is reached without a link; the file itself is not followed.
  result<> set_modification_time(const std::string& relative, file_time time) override {
    return done(at_parent(
        relative, [&](int dirfd, const char* name) { return set_time(dirfd, name, time, AT_SYMLINK_NOFOLLOW); }));
  }

  // The C library changes the mode of a file named by a link-refusing lookup (and refuses a link).
  result<> set_permissions(const std::string& relative, std::uint32_t permissions) override {
    return done(at_parent(relative, [&](int dirfd, const char* name) {
      return fchmodat(dirfd, name, static_cast<mode_t>(permissions & 0777), AT_SYMLINK_NOFOLLOW) == 0;
    }));
  }

 private:
  // The one opening of a copy below the held directory, in the access mode given.
  result<std::unique_ptr<raw_file>> open_expected(const std::string& relative, const file_identity& expected,
                                                  offset size, int access) {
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

  // act(directory, name) for the directory that holds relative's last component, reached below this
  // one by no link, and that component; false when relative is not usable or the directory is not
  // reached.
  template <class action>
  bool at_parent(const std::string& relative, const action& act) {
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

  int fd_;
  run_locks locks_;
};

class posix_files : public filesystem {
 public:
  result<std::unique_ptr<raw_file>> open(const std::string& path, openmode mode) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, mode != openmode::read)) return last_failure();
    opened_file opened = mode == openmode::read ? open_for_reading(at.dirfd(), at.name())
                                                : open_for_writing(at.dirfd(), at.name(), mode);
    if (opened.fd < 0) return last_failure();
    return std::make_unique<posix_file>(opened.fd, opened.status);
  }

  result<std::unique_ptr<raw_file>> open_regular(const std::string& path) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    opened_file opened = open_regular_at(at.dirfd(), at.name());
    if (opened.fd < 0) return last_failure();
    return std::make_unique<posix_file>(opened.fd, opened.status);
  }

  result<fileinfo> status(const std::string& path, bool follow_links) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    return found(status_at(at.dirfd(), at.name(), follow_links));
  }

  storage_kind storage_of(const std::string& path) override {
    struct statfs fs;
    if (!usable_path(path) || statfs(path.c_str(), &fs) != 0) return storage_kind::stored;
    return storage_of_type(static_cast<long>(fs.f_type));
  }

  bool missing(const std::string& path) override {
    if (!usable_path(path)) return true;
    anchored_path at;
    struct stat st;
    if (at.resolve(path, false) && fstatat(at.dirfd(), at.name(), &st, 0) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
  }

  result<fileinfo> fresh_status(const std::string& path) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    return found(forced_status_at(at.dirfd(), at.name()));
  }

  result<> change_directory(const std::string& path) override {
    if (!usable_path(path)) return last_failure();
    if (path.size() < PATH_MAX) return done(chdir(path.c_str()) == 0);
    anchored_path at;
    if (!at.resolve(path, false)) return last_failure();
    int fd = openat(at.dirfd(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    result<> entered = done(fchdir(fd) == 0);
    close_quietly(fd);
    return entered;
  }

  // Empty when the working directory has no name (removed, or outside this process's root).
  std::string current_directory() override {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
      if (getcwd(buffer.data(), buffer.size()) != nullptr) {
        std::string path(buffer.data());
        return !path.empty() && path.front() == '/' ? path : std::string();
      }
      if (errno != ERANGE || buffer.size() > (1u << 24)) return std::string();
      buffer.resize(buffer.size() * 2);
    }
  }

  result<> make_directory(const std::string& path) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, true)) return last_failure();
    // A directory mkdir made is a real one; only one that was there needs looking at.
    if (mkdirat(at.dirfd(), at.name(), 0777) == 0) return {};
    if (errno != EEXIST) return last_failure();
    struct stat st;
    if (fstatat(at.dirfd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_failure();
    if (S_ISDIR(st.st_mode)) return {};
    errno = EEXIST;
    return last_failure();
  }

  result<> list_directory(const std::string& path, std::vector<dir_entry>& entries, bool& complete) override {
    entries.clear();
    complete = false;
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    int fd = openat(at.dirfd(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    result<> started = done(list_entries(fd, entries, complete, true));
    close_quietly(fd);
    return started;
  }

  result<> scan_directory(const std::string& path, const std::function<bool(const dir_entry&)>& visit,
                          bool& complete) override {
    complete = false;
    if (!usable_path(path)) return last_failure();
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return last_failure();
    int fd = dirfd(directory);
    complete = true;
    dir_entry item;
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(directory);
      if (entry == nullptr) {
        if (errno != 0) complete = false;
        break;
      }
      item.name = entry->d_name;
      item.kind = kind_of_dirent(entry->d_type);
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) item.kind = kind_of_mode(st.st_mode);
      }
      if (!visit(item)) break;
    }
    closedir(directory);
    return {};
  }

  // The access time is kept; a final symbolic link is not followed, as destinations never are.
  result<> set_modification_time(const std::string& path, file_time time) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, true)) return last_failure();
    return done(set_time(at.dirfd(), at.name(), time, AT_SYMLINK_NOFOLLOW));
  }

  // The C library changes the mode of a file named by a link-refusing lookup (and refuses a link).
  result<> set_permissions(const std::string& path, std::uint32_t permissions) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, true)) return last_failure();
    return done(fchmodat(at.dirfd(), at.name(), static_cast<mode_t>(permissions & 0777), AT_SYMLINK_NOFOLLOW) == 0);
  }

  result<std::unique_ptr<directory>> open_directory(const std::string& path) override {
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    int fd = openat(at.dirfd(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    return std::make_unique<posix_directory>(fd);
  }

  // A directory that can be entered but not read still takes the run: O_PATH is all that reaching
  // its files needs. The walk up goes by "..", so the directories above are the real ones, whatever
  // links the path was named through; each is locked by its identity (run_locks), never itself.
  result<std::unique_ptr<run_directory>> hold_directory(const std::string& path, bool& in_use) override {
    in_use = false;
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return last_failure();
    int fd = openat(at.dirfd(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = openat(at.dirfd(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    auto held = std::make_unique<posix_run_directory>(fd);
    struct stat below;
    if (fstat(fd, &below) != 0) return held;
    if (!held->locks().take(below.st_dev, below.st_ino, true)) {
      in_use = true;
      return failure(reason::busy);
    }
    int current = fd;
    // Deeper than any real tree: the loop ends at "/" long before.
    for (int depth = 0; depth < 4096; ++depth) {
      int up = openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (current != fd) ::close(current);
      if (up < 0) break;
      struct stat above;
      if (fstat(up, &above) != 0 || (above.st_dev == below.st_dev && above.st_ino == below.st_ino)) {
        ::close(up);
        break;
      }
      if (!held->locks().take(above.st_dev, above.st_ino, false)) {
        ::close(up);
        in_use = true;
        return failure(reason::busy);
      }
      current = up;
      below = above;
    }
    return held;
  }

  result<> rename_file(const std::string& from, const std::string& to) override {
    return done(usable_path(from) && usable_path(to) && ::rename(from.c_str(), to.c_str()) == 0);
  }

  result<> remove_file(const std::string& path) override {
    return done(usable_path(path) && ::unlink(path.c_str()) == 0);
  }
};

}  // namespace

filesystem& posix_filesystem() {
  static posix_files files;
  return files;
}

void walk_components_below_held_directories(bool on) { component_walk.store(on, std::memory_order_relaxed); }

}  // namespace platform
