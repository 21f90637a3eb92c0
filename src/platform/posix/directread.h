// SPDX-License-Identifier: GPL-3.0-or-later
// Reads of a block device or a regular file around the page cache (a descriptor with O_DIRECT):
// every request is widened to whole sectors of the device and read into a buffer aligned for the
// device, and the bytes asked for are taken out of it. A buffered read of a failing device asks the
// drive for a whole page and its read-ahead, so one bad sector costs the failed reads of all of
// them, and a file system keeps a page that failed as failed; a read around the cache asks for
// exactly the sectors it covers. A direct read fails whole: one that fails is read again sector by
// sector, and gives the bytes before the first bad sector as a short count; past a bad sector it
// reads on from the next piece of read_on bytes (none: it stops there) to the end of the read,
// unless the sector where it began or went on is bad (a bad area). bad_sectors() names those it
// found, and a read that then begins at one of them fails without asking the device again.
//
//   direct_reader direct(512, 16384);
//   std::int64_t got = direct.read_at(fd, buffer, 512, 4096);  // as pread: count, 0 at the end, -1
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

class direct_reader {
 public:
  direct_reader(std::int32_t sector_size, std::int64_t read_on);
  // Reads up to n bytes at offset at of fd: the count (short at the end of the device), or -1 with
  // errno set when the sectors could not be read.
  std::int64_t read_at(int fd, void* buffer, std::int64_t n, std::int64_t at);
  std::int32_t sector_size() const { return sector_size_; }
  // The sectors the latest failed read found bad, in order: the first is where it failed.
  const std::vector<std::int64_t>& bad_sectors() const { return bad_sectors_; }

 private:
  static ssize_t read_sectors(int fd, unsigned char* into, std::size_t size, std::int64_t from);

  struct freer {
    void operator()(void* p) const { std::free(p); }
  };
  std::int32_t sector_size_;
  std::int64_t read_on_;
  std::unique_ptr<unsigned char, freer> bounce_;
  std::size_t capacity_ = 0;
  std::vector<std::int64_t> bad_sectors_;
};

// Switches fd, a block device or a regular file open for reading, to reads around the page cache;
// the device's logical sector size (for a file, the alignment its file system asks of a direct
// read), or 0 (fd left as it was) when it cannot: a file system that takes no direct reads.
std::int32_t set_read_around_cache(int fd);
// The alignment of offsets a direct read of the regular file at fd needs; 0 when it takes none.
std::int32_t direct_alignment_of(int fd);
// The logical sector size of the block device open at fd; 0 when it cannot be asked.
std::int32_t logical_sector_size_of(int fd);

}  // namespace platform
