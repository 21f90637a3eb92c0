// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/directread.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {

namespace {

// Memory for O_DIRECT is aligned to a page, more than any device asks for.
constexpr std::size_t alignment = 4096;

}  // namespace

direct_reader::direct_reader(std::int32_t sector_size, std::int64_t read_on)
    : sector_size_(std::max<std::int32_t>(1, sector_size)), read_on_(read_on) {}

std::int64_t direct_reader::read_at(int fd, void* buffer, std::int64_t n, std::int64_t at) {
  if (n < 0 || at < 0) {
    errno = EINVAL;
    return -1;
  }
  if (n == 0) return 0;
  const std::int64_t s = sector_size_;
  const std::int64_t from = at / s * s;
  const std::int64_t to = (std::min<std::int64_t>(at + n, INT64_MAX - s) + s - 1) / s * s;
  const auto size = static_cast<std::size_t>(std::min<std::int64_t>(to - from, SSIZE_MAX / 2));
  if (capacity_ < size) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    bounce_.reset(static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded)));
    capacity_ = bounce_ ? rounded : 0;
    if (!bounce_) {
      errno = ENOMEM;
      return -1;
    }
  }
  // A sector that the latest failed read found bad is not asked again by a read that begins at it.
  if (std::find(bad_sectors_.begin(), bad_sectors_.end(), from) != bad_sectors_.end()) {
    errno = EIO;
    return -1;
  }
  ssize_t got = read_sectors(fd, bounce_.get(), size, from);
  if (got < 0 && errno == EIO && static_cast<std::int64_t>(size) > s) {
    // A direct read fails whole: it is read again sector by sector, and the bytes before the first
    // sector that fails are given as a short count, as a buffered read gives the bytes before a
    // bad spot. Past a bad sector it reads on from the next piece of read_on_ bytes (the rest of
    // the piece is left as the failed read leaves it, to the retries), so that every bad sector of
    // what the read asked for costs one failed read and no later read asks for it again. A bad
    // sector where the reading began or went on (the read or the piece lies in a bad area) ends it.
    bad_sectors_.clear();
    const std::int64_t total = static_cast<std::int64_t>(size);
    std::int64_t done = total, resumed = 0;
    for (std::int64_t sector = 0; sector < total;) {
      const ssize_t part = read_sectors(fd, bounce_.get() + sector, static_cast<std::size_t>(s), from + sector);
      if (part < 0 && errno != EIO) return -1;
      if (part < 0) {
        bad_sectors_.push_back(from + sector);
        if (done == total) done = sector;
        if (sector == resumed || read_on_ <= 0) break;
        sector = resumed = ((from + sector) / read_on_ + 1) * read_on_ - from;
        continue;
      }
      if (part < s) {  // the end of the device or the file
        done = std::min(done, sector + part);
        break;
      }
      sector += s;
    }
    if (done == 0) {
      errno = EIO;
      return -1;
    }
    got = static_cast<ssize_t>(done);
  } else if (got < 0) {
    if (errno == EIO) bad_sectors_.assign(1, from);
    return -1;
  }
  const std::int64_t skip = at - from;
  const std::int64_t count = std::clamp<std::int64_t>(got - skip, 0, n);
  if (count > 0) std::memcpy(buffer, bounce_.get() + skip, static_cast<std::size_t>(count));
  return count;
}

ssize_t direct_reader::read_sectors(int fd, unsigned char* into, std::size_t size, std::int64_t from) {
  ssize_t got;
  do {
    got = pread(fd, into, size, static_cast<off_t>(from));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int32_t logical_sector_size_of(int fd) {
  int size = 0;
  if (ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return 0;
  return size;
}

std::int32_t direct_alignment_of(int fd) {
  struct statx x {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &x) != 0 || (x.stx_mask & STATX_DIOALIGN) == 0) return 0;
  if (x.stx_dio_offset_align == 0 || x.stx_dio_mem_align > alignment) return 0;
  return static_cast<std::int32_t>(x.stx_dio_offset_align);
}

std::int32_t set_read_around_cache(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  const std::int32_t size = S_ISBLK(st.st_mode) ? logical_sector_size_of(fd) : direct_alignment_of(fd);
  if (size == 0) return 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  if ((flags & O_DIRECT) == 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return 0;
  return size;
}

}  // namespace platform
