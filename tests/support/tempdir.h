// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh directory for one test, removed with everything in it when the object goes.
//
//   temp_dir dir;
//   std::string source = dir.file("a.bin", std::string(1000, 'x'));
//   std::string target = dir.sub("out");
//
// It is made by mkdtemp under $TMPDIR (or /tmp when that is unset or empty). Paths returned never
// end in '/'. A fixture that cannot be made is reported as a test failure (ADD_FAILURE), not thrown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class temp_dir {
 public:
  temp_dir();
  // Removes the tree, links not followed, however deep; directories a test made unreadable are
  // opened up first.
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  // The directory's absolute path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // Writes bytes to name (relative; missing parent directories are made) and returns its full path.
  std::string file(std::string_view name, std::string_view bytes = {}) const;
  // Makes the subdirectory name (relative; parents made as needed) and returns its full path.
  std::string sub(std::string_view name) const;

 private:
  std::string path_;
};

// A file's whole content, or nothing when it cannot be opened.
std::optional<std::string> read_file(const std::string& path);
// A file's whole content; empty when it cannot be opened.
std::string file_bytes(const std::string& path);
