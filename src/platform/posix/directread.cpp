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
// The sectors of a piece that a failed read is read again in, before the piece that fails is read
// sector by sector: 64 KiB of 512-byte sectors, the cluster GNU ddrescue reads in.
constexpr std::int64_t narrow_sectors = 128;

}  // namespace

direct_reader::direct_reader(std::int32_t sector_size) : sector_size_(std::max<std::int32_t>(1, sector_size)) {}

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
  // The sector that failed last is not asked again by a read that begins at it.
  if (failed_sector_ && from == *failed_sector_) {
    errno = EIO;
    return -1;
  }
  ssize_t got = read_sectors(fd, bounce_.get(), size, from);
  if (got < 0 && errno == EIO && static_cast<std::int64_t>(size) > s) {
    // A direct read fails whole: the bytes before the first sector that fails are read again and
    // given as a short count, as a buffered read gives the bytes before a bad spot. They are read
    // in pieces of narrow_sectors sectors, and the piece that fails sector by sector, so that a
    // large read costs few reads and one failed read more than a small one.
    const std::int64_t total = static_cast<std::int64_t>(size);
    std::int64_t done = 0, step = std::min(total, s * narrow_sectors);
    if (step == total) step = s;
    while (done < total) {
      const std::int64_t want = std::min(step, total - done);
      const ssize_t part = read_sectors(fd, bounce_.get() + done, static_cast<std::size_t>(want), from + done);
      if (part < 0 && errno != EIO) return -1;
      if (part < 0 && step > s) {
        step = s;  // the failing piece, sector by sector
        continue;
      }
      if (part < 0) {
        failed_sector_ = from + done;
        break;
      }
      done += part;
      if (part < want) break;  // the end of the device or the file
    }
    if (done == 0) {
      errno = EIO;
      return -1;
    }
    got = static_cast<ssize_t>(done);
  } else if (got < 0) {
    if (errno == EIO) failed_sector_ = from;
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
