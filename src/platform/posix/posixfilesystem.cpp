// The file system of the machine, over POSIX calls. Every errno of the file layer stops here.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"

namespace platform {
namespace {

// A path holding a NUL byte would name a different file once handed to the system.
bool usablepath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    errno = path.empty() ? ENOENT : EINVAL;
    return false;
  }
  return true;
}

filekind kindofmode(mode_t mode) {
  if (S_ISREG(mode)) return filekind::regular;
  if (S_ISDIR(mode)) return filekind::directory;
  if (S_ISLNK(mode)) return filekind::symlink;
  if (S_ISBLK(mode)) return filekind::blockdevice;
  if (S_ISCHR(mode)) return filekind::chardevice;
  if (S_ISFIFO(mode)) return filekind::fifo;
  if (S_ISSOCK(mode)) return filekind::socket;
  return filekind::other;
}

filekind kindofdirent(unsigned char type) {
  switch (type) {
    case DT_REG: return filekind::regular;
    case DT_DIR: return filekind::directory;
    case DT_LNK: return filekind::symlink;
    case DT_BLK: return filekind::blockdevice;
    case DT_CHR: return filekind::chardevice;
    case DT_FIFO: return filekind::fifo;
    case DT_SOCK: return filekind::socket;
    default: return filekind::other;
  }
}

// The size of an open block device: the kernel's figure, else how far the end lies.
offset blockdevicesize(int fd) {
  std::uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<offset>(bytes);
  }
  off_t end = lseek(fd, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<offset>(end);
}

fileinfo infoofstat(const struct stat& st) {
  fileinfo info;
  info.kind = kindofmode(st.st_mode);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.size = static_cast<offset>(st.st_size);
  info.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.modified.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return info;
}

void closequietly(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

class posixfile : public rawfile {
 public:
  // opened: the status the open took of the descriptor, if it took one.
  posixfile(int fd, const std::optional<struct stat>& opened) : fd_(fd), opened_(opened) {}
  ~posixfile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t readat(void* buffer, std::int64_t n, offset at) override {
    if (fd_ < 0 || n < 0 || at < 0) {
      errno = EINVAL;
      return -1;
    }
    std::size_t count = static_cast<std::size_t>(n > SSIZE_MAX ? SSIZE_MAX : n);
    for (;;) {
      ssize_t got = pread(fd_, buffer, count, static_cast<off_t>(at));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }

  // Loops over partial writes; after some bytes went, an error (disk full, file too large)
  // shows as the short count, and the next call reports it as -1.
  std::int64_t write(const void* buffer, std::int64_t n) override {
    if (fd_ < 0 || n < 0) {
      errno = EINVAL;
      return -1;
    }
    opened_.reset();
    const char* bytes = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < n) {
      std::int64_t left = n - done;
      ssize_t put = ::write(fd_, bytes + done, static_cast<std::size_t>(left > SSIZE_MAX ? SSIZE_MAX : left));
      if (put < 0) {
        if (errno == EINTR) continue;
        writefailed_ = true;
        return done > 0 ? done : -1;
      }
      if (put == 0) {  // nothing taken and no error: treat as full rather than loop forever
        writefailed_ = true;
        errno = ENOSPC;
        return done > 0 ? done : -1;
      }
      done += put;
    }
    return done;
  }

  // The status the open took answers the first question after it, which nearly every opener asks
  // at once (one fstat per open instead of two); a write makes it stale, and any later question
  // asks the system, so a file that changed meanwhile is seen as it is.
  fileinfo info() override {
    if (fd_ < 0) return fileinfo{};
    struct stat st;
    if (opened_) {
      st = *opened_;
      opened_.reset();
    } else if (fstat(fd_, &st) != 0) {
      return fileinfo{};
    }
    fileinfo result = infoofstat(st);
    if (result.kind == filekind::blockdevice) result.size = blockdevicesize(fd_);
    return result;
  }

  // pwrite loops like write; an update-mode descriptor has no O_APPEND, so the offset holds.
  std::int64_t writeat(const void* buffer, std::int64_t n, offset at) override {
    if (fd_ < 0 || n < 0 || at < 0) {
      errno = EINVAL;
      return -1;
    }
    opened_.reset();
    const char* bytes = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < n) {
      std::int64_t left = n - done;
      ssize_t put = pwrite(fd_, bytes + done, static_cast<std::size_t>(left > SSIZE_MAX ? SSIZE_MAX : left),
                           static_cast<off_t>(at + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        writefailed_ = true;
        return done > 0 ? done : -1;
      }
      if (put == 0) {
        writefailed_ = true;
        errno = ENOSPC;
        return done > 0 ? done : -1;
      }
      done += put;
    }
    return done;
  }

  bool resize(offset size) override {
    if (fd_ < 0 || size < 0) {
      errno = EINVAL;
      return false;
    }
    opened_.reset();
    for (;;) {
      if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  bool sync() override {
    if (fd_ < 0) {
      errno = EINVAL;
      return false;
    }
    if (fsync(fd_) == 0) return true;
    // A write that never reached the medium is a failed write, whatever close says later.
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT) writefailed_ = true;
    return false;
  }

  // Some file systems (NFS, a full disk with delayed allocation) report a failed write only here.
  // The descriptor is gone after close() even when it reports EINTR, so it is never closed twice.
  bool close() override {
    if (fd_ < 0) return !writefailed_;
    int result = ::close(fd_);
    fd_ = -1;
    opened_.reset();
    if (result != 0 && errno != EINTR) writefailed_ = true;
    return !writefailed_;
  }

 private:
  int fd_;
  std::optional<struct stat> opened_;
  bool writefailed_ = false;
};

// A descriptor and the status its open took of it.
struct openedfile {
  int fd = -1;
  std::optional<struct stat> status;
};

// Reading opens regular files and block devices only. The kind is looked at before the open, so
// that no FIFO (an open can wait for a writer, or wake one) and no character device (whose open can
// act on the hardware: a watchdog, a rewinding tape, a serial line's reset) is ever opened: a file
// item of any kind reaches this open unchecked. The open itself does not wait, and fstat confirms
// it is the file looked at; that status is kept for the file's first info().
openedfile openforreading(const std::string& path) {
  struct stat before;
  if (stat(path.c_str(), &before) != 0) return {};
  if (!S_ISREG(before.st_mode) && !S_ISBLK(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat after;
  if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
    closequietly(fd);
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

// Writing never follows a final symbolic link and accepts only a regular file. A file that is not
// there yet is created exclusively: what that open gives is a new regular file, so nothing needs
// looking at before or after it. An existing file of another kind is refused before it is opened
// (a device's open can act on the hardware); O_NONBLOCK keeps one swapped in meanwhile (a FIFO)
// from blocking the open, and fstat refuses it. Only a confirmed regular file opened for writing
// is cut to length 0.
// Updating opens an existing regular file as it stands: never created, never cut, never through a
// final link. As for writing, another kind is refused before any open, and fstat refuses one that
// was swapped in meanwhile.
openedfile openforupdating(const std::string& path) {
  struct stat existing;
  if (lstat(path.c_str(), &existing) != 0) return {};
  if (!S_ISREG(existing.st_mode)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : S_ISLNK(existing.st_mode) ? ELOOP : EINVAL;
    return {};
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    closequietly(fd);
    errno = EINVAL;
    return {};
  }
  return {fd, st};
}

openedfile openforwriting(const std::string& path, openmode mode) {
  if (mode == openmode::update) return openforupdating(path);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == openmode::append) flags |= O_APPEND;
  // Appending goes on a file made earlier, so the exclusive try would nearly always fail there.
  if (mode == openmode::write) {
    int fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return {fd, std::nullopt};
  }
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    errno = S_ISDIR(existing.st_mode) ? EISDIR : S_ISLNK(existing.st_mode) ? ELOOP : EINVAL;
    return {};
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    closequietly(fd);
    errno = EINVAL;
    return {};
  }
  if (mode == openmode::write && st.st_size != 0) {
    if (ftruncate(fd, 0) != 0) {
      closequietly(fd);
      return {};
    }
    // The size and times the fstat saw are gone with the cut.
    return {fd, std::nullopt};
  }
  // The descriptor is a regular file here, for which O_NONBLOCK changes nothing, so it stays.
  return {fd, st};
}

class posixfiles : public filesystem {
 public:
  std::unique_ptr<rawfile> open(const std::string& path, openmode mode) override {
    if (!usablepath(path)) return nullptr;
    openedfile opened = mode == openmode::read ? openforreading(path) : openforwriting(path, mode);
    if (opened.fd < 0) return nullptr;
    return std::make_unique<posixfile>(opened.fd, opened.status);
  }

  std::optional<fileinfo> status(const std::string& path, bool followlinks) override {
    if (!usablepath(path)) return std::nullopt;
    struct stat st;
    if ((followlinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return std::nullopt;
    fileinfo info = infoofstat(st);
    if (info.kind == filekind::blockdevice) {
      // The size lives in the driver; one that cannot be opened (no permission) measures 0.
      info.size = 0;
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0) {
        struct stat opened;
        if (fstat(fd, &opened) == 0 && opened.st_rdev == st.st_rdev) info.size = blockdevicesize(fd);
        closequietly(fd);
      }
    }
    return info;
  }

  bool changedirectory(const std::string& path) override {
    return usablepath(path) && chdir(path.c_str()) == 0;
  }

  // Empty when the working directory has no name (removed, or outside this process's root).
  std::string currentdirectory() override {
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

  bool makedirectory(const std::string& path) override {
    if (!usablepath(path)) return false;
    // A directory mkdir made is a real one; only one that was there needs looking at.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool listdirectory(const std::string& path, std::vector<direntry>& entries, bool& complete) override {
    entries.clear();
    complete = false;
    if (!usablepath(path)) return false;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return false;
    int fd = dirfd(directory);
    complete = true;
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(directory);
      if (entry == nullptr) {
        if (errno != 0) complete = false;
        break;
      }
      direntry item;
      item.name = entry->d_name;
      item.kind = kindofdirent(entry->d_type);
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) item.kind = kindofmode(st.st_mode);
      }
      entries.push_back(std::move(item));
    }
    closedir(directory);
    return true;
  }

  // The access time is kept; a final symbolic link is not followed, as destinations never are.
  bool setmodificationtime(const std::string& path, filetime time) override {
    if (!usablepath(path) || time.nanoseconds < 0 || time.nanoseconds > 999999999) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  }

  bool renamefile(const std::string& from, const std::string& to) override {
    return usablepath(from) && usablepath(to) && ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool removefile(const std::string& path) override { return usablepath(path) && ::unlink(path.c_str()) == 0; }
};

}  // namespace

filesystem& posixfilesystem() {
  static posixfiles files;
  return files;
}

}  // namespace platform
