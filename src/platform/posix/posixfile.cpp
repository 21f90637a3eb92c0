// SPDX-License-Identifier: GPL-3.0-or-later
// An open file of the machine.
#include "platform/posix/posixfile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>

#include "platform/posix/posixcalls.h"

namespace platform {
namespace {

// File systems on which the kernel's copy between two files of one file system reads the source
// through the page cache, as pread does, so that a damaged spot fails it with the read's error.
// Others clone shared blocks (btrfs, xfs) or have a server or a daemon copy (nfs, smb, fuse, and
// overlay passes the copy on to whatever lies below), where nothing of ours sees the bytes read:
// a damaged file would be copied with its damage instead of found and filled.
bool copies_by_reading(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  constexpr long exfat = 0x2011BAB0;
  switch (static_cast<long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case TMPFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case exfat:
      return true;
    default:
      return false;
  }
}

// Errors of the kernel's copy that say it did not get to the bytes, or that the write failed
// after they were read: the caller reads them itself, which repeats no failed read. Every other
// error is taken for the read error it nearly always is (EIO above all), so that a damaged spot is
// not read a second time.
bool copied_nothing(int error) {
  switch (error) {
    case EXDEV:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS:
    case EBADF:
    case ETXTBSY:
    case EPERM:
    case EISDIR:
    case EOVERFLOW:
    case ESPIPE:
    case EACCES:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case ENOMEM:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

posix_file::posix_file(int fd, const std::optional<struct stat>& opened, int flags)
    : fd_(fd), opened_(opened), flags_(flags) {
  if (opened) {
    device_ = opened->st_dev;
    type_ = opened->st_mode & S_IFMT;
    holes_ = may_hold_holes(*opened);
  }
}

posix_file::~posix_file() {
  if (fd_ >= 0) ::close(fd_);
}

byte_count posix_file::read_at(void* buffer, std::int64_t n, offset at) {
  if (fd_ < 0 || n < 0 || at < 0) {
    errno = EINVAL;
    return last_failure();
  }
  if (direct_) {
    const std::int64_t got = direct_->read_at(fd_, buffer, n, at);
    if (got < 0) return last_failure();
    return got;
  }
  std::size_t count = static_cast<std::size_t>(n > SSIZE_MAX ? SSIZE_MAX : n);
  for (;;) {
    ssize_t got = pread(fd_, buffer, count, static_cast<off_t>(at));
    if (got >= 0) return got;
    if (errno != EINTR) return last_failure();
  }
}

byte_count posix_file::write(const void* buffer, std::int64_t n) {
  if (fd_ < 0 || n < 0) {
    errno = EINVAL;
    return last_failure();
  }
  opened_.reset();
  const char* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < n) {
    std::int64_t left = n - done;
    ssize_t put = ::write(fd_, bytes + done, static_cast<std::size_t>(left > SSIZE_MAX ? SSIZE_MAX : left));
    if (put < 0) {
      if (errno == EINTR) continue;
      writefailed();
      if (done > 0) return done;
      return last_failure();
    }
    if (put == 0) {  // nothing taken and no error: treat as full rather than loop forever
      errno = ENOSPC;
      writefailed();
      if (done > 0) return done;
      return last_failure();
    }
    done += put;
  }
  return done;
}

fileinfo posix_file::info() {
  if (fd_ < 0) return fileinfo{};
  struct stat st;
  if (opened_) {
    st = *opened_;
    opened_.reset();
  } else if (fstat(fd_, &st) != 0) {
    return fileinfo{};
  }
  fileinfo result = info_of_stat(st);
  if (result.kind == file_kind::block_device) result.size = block_device_size(fd_);
  return result;
}

byte_count posix_file::write_at(const void* buffer, std::int64_t n, offset at) {
  if (fd_ < 0 || n < 0 || at < 0) {
    errno = EINVAL;
    return last_failure();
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
      writefailed();
      if (done > 0) return done;
      return last_failure();
    }
    if (put == 0) {
      errno = ENOSPC;
      writefailed();
      if (done > 0) return done;
      return last_failure();
    }
    done += put;
  }
  return done;
}

offset posix_file::next_data(offset at) {
  dev_t device = 0;
  mode_t type = 0;
  if (fd_ < 0 || at < 0 || !shape(device, type) || type != S_IFREG) return at;
  // A file with a block for every byte has no hole: no question to ask, slice after slice.
  if (holes_ < 0) {
    struct stat st;
    holes_ = fstat(fd_, &st) == 0 ? may_hold_holes(st) : 0;
  }
  if (holes_ == 0) return at;
  const off_t data = lseek(fd_, static_cast<off_t>(at), SEEK_DATA);
  if (data >= 0) return static_cast<offset>(data);
  return errno == ENXIO ? std::numeric_limits<offset>::max() : at;
}

bool posix_file::read_around_cache(offset read_on) {
  dev_t device = 0;
  mode_t type = 0;
  if (direct_) return true;
  if (fd_ < 0 || !shape(device, type) || (type != S_IFBLK && type != S_IFREG)) return false;
  const std::int32_t size = set_read_around_cache(fd_);
  if (size == 0) return false;
  direct_ = std::make_unique<direct_reader>(size, read_on);
  return true;
}

std::int32_t posix_file::logical_sector_size() {
  dev_t device = 0;
  mode_t type = 0;
  if (fd_ < 0 || !shape(device, type)) return 0;
  // A file's sectors are those its direct reads go by, where it has them.
  if (type == S_IFREG) return direct_ ? direct_->sector_size() : 0;
  if (type != S_IFBLK) return 0;
  return logical_sector_size_of(fd_);
}

std::int32_t posix_file::failed_sector(offset at) {
  // Around the cache a failed read is narrowed to its first bad sector.
  if (direct_) return direct_->sector_size();
  dev_t device = 0;
  mode_t type = 0;
  if (fd_ < 0 || at < 0 || !shape(device, type) || (type != S_IFBLK && type != S_IFREG)) return 0;
  // Through the cache a read fails in whole pages, their good sectors before the bad one with
  // them; a position inside a page is the file system's own answer, past the cache.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || at % page == 0) return 0;
  // A retry reads in the sectors a read around the cache would go by.
  const std::int32_t sector = type == S_IFBLK ? logical_sector_size_of(fd_) : direct_alignment_of(fd_);
  return sector > 0 ? sector : 512;
}

std::vector<offset> posix_file::bad_sectors_found() {
  // Only a read around the cache is narrowed to its sectors.
  if (!direct_) return {};
  return direct_->bad_sectors();
}

result<> posix_file::resize(offset size) {
  if (fd_ < 0 || size < 0) {
    errno = EINVAL;
    return last_failure();
  }
  opened_.reset();
  for (;;) {
    if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return {};
    if (errno != EINTR) return last_failure();
  }
}

result<> posix_file::sync() {
  if (fd_ < 0) {
    errno = EINVAL;
    return last_failure();
  }
  if (fsync(fd_) == 0) return {};
  // A write that never reached the medium is a failed write, whatever close says later.
  if (errno == EIO || errno == ENOSPC || errno == EDQUOT) writefailed();
  return last_failure();
}

byte_count posix_file::copy_to(raw_file& out, std::int64_t n, offset at) {
  auto* target = dynamic_cast<posix_file*>(&out);
  if (target == nullptr || target == this || fd_ < 0 || target->fd_ < 0 || n <= 0 || at < 0) return not_copied;
  dev_t source_device = 0, destination_device = 0;
  mode_t sourcetype = 0, destination_type = 0;
  if (!shape(source_device, sourcetype) || !target->shape(destination_device, destination_type) ||
      sourcetype != S_IFREG || destination_type != S_IFREG || source_device != destination_device ||
      !copies_by_reading(fd_)) {
    return not_copied;
  }
  int& flags = target->flags_;
  if (flags < 0) flags = fcntl(target->fd_, F_GETFL);
  if (flags < 0) return not_copied;
  const bool appending = flags & O_APPEND;
  if (appending) {
    if (fcntl(target->fd_, F_SETFL, flags & ~O_APPEND) != 0) return not_copied;
    flags &= ~O_APPEND;
  }
  if (lseek(target->fd_, 0, SEEK_END) < 0) {
    // Not known to stand at the end: an appending descriptor gets its flag back.
    if (appending && fcntl(target->fd_, F_SETFL, flags | O_APPEND) == 0) flags |= O_APPEND;
    return not_copied;
  }
  byte_count result = not_copied;
  {
    loff_t from = static_cast<loff_t>(at);
    std::size_t count = static_cast<std::size_t>(n > SSIZE_MAX ? SSIZE_MAX : n);
    for (;;) {
      ssize_t copied = copy_file_range(fd_, &from, target->fd_, nullptr, count, 0);
      if (copied >= 0) {
        result = copied;
        break;
      }
      if (errno == EINTR) continue;
      if (copied_nothing(errno)) {
        result = not_copied;
      } else {
        result = last_failure();
      }
      break;
    }
  }
  target->opened_.reset();  // its size has changed
  return result;
}

result<> posix_file::set_modification_time(file_time time) {
  if (fd_ < 0) {
    errno = EBADF;
    return last_failure();
  }
  opened_.reset();
  return done(set_time(fd_, nullptr, time, 0));
}

result<> posix_file::truncate(offset size) {
  if (fd_ < 0 || size < 0) {
    errno = EINVAL;
    return last_failure();
  }
  opened_.reset();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return last_failure();
  // Writes go on at the new end, appending or not.
  return done(lseek(fd_, 0, SEEK_END) >= 0);
}

result<> posix_file::close() {
  if (fd_ < 0) return written();
  int result = ::close(fd_);
  fd_ = -1;
  opened_.reset();
  if (result != 0 && errno != EINTR) writefailed();
  return written();
}

bool posix_file::shape(dev_t& device, mode_t& type) {
  if (type_ == 0) {
    struct stat st;
    if (!status_without_times(fd_, st)) return false;
    device_ = st.st_dev;
    type_ = st.st_mode & S_IFMT;
  }
  device = device_;
  type = type_;
  return true;
}

void posix_file::writefailed() {
  if (!write_failure_) write_failure_ = last_failure();
}

result<> posix_file::written() const {
  if (!write_failure_) return {};
  return *write_failure_;
}

int posix_file::may_hold_holes(const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_blocks) * 512 < st.st_size ? 1 : 0;
}

}  // namespace platform
