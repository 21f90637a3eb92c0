// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/directread.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {

namespace {

// Memory for O_DIRECT is aligned to a page, more than any device asks for.
constexpr std::size_t alignment = 4096;

}  // namespace

// The minimum of 1 keeps the divisions in read_at from dividing by zero.
direct_reader::direct_reader(std::int32_t sector_size) : sector_size_(std::max<std::int32_t>(1, sector_size)) {}

// Reads whole sectors into bounce_, then copies out the wanted part. With 512-byte sectors, 100
// bytes at 1000 read 512 to 1536 and skip 488. The buffer is reused between calls, so one reader
// must not serve two threads at once.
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
    // Rounded up because aligned_alloc wants a multiple of the alignment: 512 becomes 4096.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    bounce_.reset(static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded)));
    capacity_ = bounce_ ? rounded : 0;
    if (!bounce_) {
      errno = ENOMEM;
      return -1;
    }
  }
  ssize_t got;
  do {
    got = pread(fd, bounce_.get(), size, static_cast<off_t>(from));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  const std::int64_t skip = at - from;
  // Near the end of the device got may stop short of the wanted bytes; the clamp then gives a
  // short count, or 0 instead of a negative one.
  const std::int64_t count = std::clamp<std::int64_t>(got - skip, 0, n);
  if (count > 0) std::memcpy(buffer, bounce_.get() + skip, static_cast<std::size_t>(count));
  return count;
}

std::int32_t logical_sector_size_of(int fd) {
  int size = 0;
  if (ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return 0;
  return size;
}

std::int32_t set_read_around_cache(int fd) {
  const std::int32_t size = logical_sector_size_of(fd);
  if (size == 0) return 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  // F_SETFL replaces the status flags, so the current ones are passed along. They belong to the
  // open file description, so duplicates of fd change too.
  if ((flags & O_DIRECT) == 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return 0;
  return size;
}

}  // namespace platform
