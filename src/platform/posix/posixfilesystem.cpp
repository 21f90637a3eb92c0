// SPDX-License-Identifier: GPL-3.0-or-later
// The file system of the machine, over POSIX calls. Every errno of the file layer stops here.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/anchoredpath.h"
#include "platform/posix/fileopens.h"
#include "platform/posix/mediumcheck.h"
#include "platform/posix/posixcalls.h"
#include "platform/posix/posixdirectory.h"
#include "platform/posix/posixfile.h"
#include "platform/posix/posixplatform.h"
#include "platform/posix/rundirectory.h"
#include "platform/posix/runlocks.h"
#include "platform/posix/volumes.h"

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

  result<volume_identity> volume_of(const std::string& path) override { return posix_volume_of(*this, path); }
  storage_kind storage_of(const std::string& path) override {
    struct statfs fs;
    if (!usable_path(path) || statfs(path.c_str(), &fs) != 0) return storage_kind::stored;
    return storage_of_type(static_cast<long>(fs.f_type));
  }

  bool medium_gone(const std::string& path, std::uint64_t device) override {
    return usable_path(path) && medium_gone_at(path, static_cast<dev_t>(device));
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
  result<std::unique_ptr<run_directory>> hold_directory(const std::string& path) override {
    // Busy says another run holds a lock; a path that cannot be opened fails by another reason.
    auto cannot_open = [] {
      failure why = last_failure();
      return why.why() == reason::busy ? failure(reason::other, why.native()) : why;
    };
    anchored_path at;
    if (!usable_path(path) || !at.resolve(path, false)) return cannot_open();
    int fd = openat(at.dirfd(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = openat(at.dirfd(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return cannot_open();
    auto held = std::make_unique<posix_run_directory>(fd);
    struct stat below;
    if (fstat(fd, &below) != 0) return held;
    if (!held->locks().take(below.st_dev, below.st_ino, true)) return failure(reason::busy);
    int current = fd;
    // Deeper than any real tree: the loop ends at "/" long before.
    for (int depth = 0; depth < 4096; ++depth) {
      int up = openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (current != fd) ::close(current);
      if (up < 0) break;
      struct stat above;
      if (fstat(up, &above) != 0 || identity_of(above) == identity_of(below)) {
        ::close(up);
        break;
      }
      if (!held->locks().take(above.st_dev, above.st_ino, false)) {
        ::close(up);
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

}  // namespace platform
