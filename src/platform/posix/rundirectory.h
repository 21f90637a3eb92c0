// SPDX-License-Identifier: GPL-3.0-or-later
// The run's destination directory, held open: every copy below it is reached through no link.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/filesystem.h"
#include "platform/posix/runlocks.h"

namespace platform {

class posix_run_directory : public run_directory {
 public:
  explicit posix_run_directory(int fd) : fd_(fd) {}
  ~posix_run_directory() override { ::close(fd_); }
  posix_run_directory(const posix_run_directory&) = delete;
  posix_run_directory& operator=(const posix_run_directory&) = delete;

  // The run's locks, held as long as the directory is.
  run_locks& locks() { return locks_; }

  fileinfo info() override;

  // Nothing is looked at before the open: a device can take the file's place only by a privileged
  // mknod, and O_NONBLOCK and O_NOCTTY keep whatever stands there (a FIFO) from blocking the open
  // or becoming the terminal; the status after it refuses all but the very file with its length
  // before a byte is written, and answers the file's first info().
  result<std::unique_ptr<raw_file>> open_existing(const std::string& relative, const file_identity& expected,
                                                  offset size) override;

  result<std::unique_ptr<raw_file>> open_existing_for_update(const std::string& relative, const file_identity& expected,
                                                             offset size) override;
  result<std::unique_ptr<raw_file>> open_existing_for_reading(const std::string& relative,
                                                              const file_identity& expected, offset size) override;

  result<fileinfo> status(const std::string& relative) override;

  // The directory that holds the file is reached without a link; the file itself is not followed.
  result<> set_modification_time(const std::string& relative, file_time time) override;

  // The C library changes the mode of a file named by a link-refusing lookup (and refuses a link).
  result<> set_permissions(const std::string& relative, std::uint32_t permissions) override;

 private:
  // The one opening of a copy below the held directory, in the access mode given.
  result<std::unique_ptr<raw_file>> open_expected(const std::string& relative, const file_identity& expected,
                                                  offset size, int access);

  // act(directory, name) for the directory that holds relative's last component, reached below this
  // one by no link, and that component; false when relative is not usable or the directory is not
  // reached.
  template <class action>
  bool at_parent(const std::string& relative, const action& act);

  int fd_;
  run_locks locks_;
};

}  // namespace platform
