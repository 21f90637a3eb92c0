// SPDX-License-Identifier: GPL-3.0-or-later
// A long path resolved in chunks, for the calls that take a path of less than PATH_MAX only.
#pragma once

#include <fcntl.h>

#include <string>

namespace platform {

// Where the system resolves a path from: the working directory and the path itself when it takes
// the path in one go (shorter than PATH_MAX); for a longer one, a descriptor of the directory its
// leading chunks name and what is left of the path below it. The first chunk is resolved as a
// short path would be; with no_links no link is followed below it (what lies that deep was made
// by a walk, and a link there would lead out of it), and only the last component is left.
class anchored_path {
 public:
  anchored_path() = default;
  anchored_path(const anchored_path&) = delete;
  anchored_path& operator=(const anchored_path&) = delete;
  ~anchored_path();

  bool resolve(const std::string& path, bool no_links);
  int dirfd() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }
  const char* name() const { return name_; }

 private:
  bool descend(const std::string& chunk, bool no_links);

  int fd_ = -1;
  std::string rest_;
  const char* name_ = "";
};

}  // namespace platform
