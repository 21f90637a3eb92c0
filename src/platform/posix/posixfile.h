// SPDX-License-Identifier: GPL-3.0-or-later
// An open file of the machine: a regular file or a block device, read, written or both.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/directread.h"

namespace platform {

class posix_file : public raw_file {
 public:
  // opened: the status the open took of the descriptor, if it took one; flags: the flags it was
  // opened with, when the opener knows them (-1: not known).
  posix_file(int fd, const std::optional<struct stat>& opened, int flags = -1);
  ~posix_file() override;

  byte_count read_at(void* buffer, std::int64_t n, offset at) override;

  // Loops over partial writes; after some bytes went, an error (disk full, file too large)
  // shows as the short count, and the next call reports it as -1.
  byte_count write(const void* buffer, std::int64_t n) override;

  // The status the open took answers the first question after it, which nearly every opener asks
  // at once (one fstat per open instead of two); a write makes it stale, and any later question
  // asks the system, so a file that changed meanwhile is seen as it is.
  fileinfo info() override;

  // pwrite loops like write; an update-mode descriptor has no O_APPEND, so the offset holds.
  byte_count write_at(const void* buffer, std::int64_t n, offset at) override;

  // Only a regular file has holes to tell; lseek's offset is not one that pread or an appending
  // write goes by.
  offset next_data(offset at) override;

  bool read_around_cache(offset read_on) override;

  std::int32_t logical_sector_size() override;
  std::int32_t failed_sector(offset at) override;
  std::vector<offset> bad_sectors_found() override;

  result<> resize(offset size) override;

  result<> sync() override;

  // copy_file_range between two regular files of one file system that copies by reading. The
  // destination is open for appending, which copy_file_range refuses: the flag is taken off the
  // descriptor for good, and its offset put at the file's end, where the copy starts and moves it
  // on, so that a later write lands after the copy as an appending one would.
  byte_count copy_to(raw_file& out, std::int64_t n, offset at) override;

  result<> set_modification_time(file_time time) override;

  result<> truncate(offset size) override;

  // Some file systems (NFS, a full disk with delayed allocation) report a failed write only here.
  // The descriptor is gone after close() even when it reports EINTR, so it is never closed twice.
  result<> close() override;

 private:
  // The device the file lies on and its type, which an open descriptor keeps for good: asked of
  // the system once at most.
  bool shape(dev_t& device, mode_t& type);

  // A write failed, errno saying why: every close from now on reports it.
  void writefailed();

  // Whether every write reached the file, or the first failure that said one did not.
  result<> written() const;

  static int may_hold_holes(const struct stat& st);

  int fd_;
  int holes_ = -1;                         // 1 when the file has fewer blocks than bytes, 0 when not; -1 not known yet
  std::unique_ptr<direct_reader> direct_;  // reads around the page cache, once asked for
  std::optional<struct stat> opened_;
  int flags_ = -1;  // the descriptor's flags, when known
  dev_t device_ = 0;
  mode_t type_ = 0;                       // 0: not known yet
  std::optional<failure> write_failure_;  // the first failure of a write, once one failed
};

}  // namespace platform
