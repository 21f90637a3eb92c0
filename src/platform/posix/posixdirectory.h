// SPDX-License-Identifier: GPL-3.0-or-later
// An open directory of the machine, whose names are looked up, entered, opened and made in it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/filesystem.h"
#include "platform/posix/posixcalls.h"

namespace platform {

class posix_directory : public directory {
 public:
  explicit posix_directory(int fd) : fd_(fd) {}
  ~posix_directory() override { ::close(fd_); }

  fileinfo info() override;

  result<> list(std::vector<dir_entry>& entries, bool& complete) override;

  result<fileinfo> status(const std::string& name, bool follow_links) override;

  result<std::unique_ptr<directory>> enter(const std::string& name) override;

  result<std::unique_ptr<raw_file>> open_file(const std::string& name) override;

  result<std::unique_ptr<raw_file>> open_regular(const std::string& name) override;

  result<std::unique_ptr<directory>> make_directory(const std::string& name, std::uint32_t permissions,
                                                    bool& made) override;

  // A new file is made exclusively, so what the open gives is that new file. An existing one is
  // opened without creating and confirmed to be the file looked at before it is cut; a kind other
  // than a regular file is refused unopened (a device's open can act on the hardware), and
  // O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking the open.
  result<std::unique_ptr<raw_file>> create_file(const std::string& name, std::uint32_t permissions,
                                                const std::optional<fileinfo>& existing) override;

  result<> set_modification_time(file_time time) override { return done(set_time(fd_, nullptr, time, 0)); }

  result<> set_permissions(std::uint32_t permissions) override;

 private:
  int fd_;
};

}  // namespace platform
