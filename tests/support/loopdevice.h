// SPDX-License-Identifier: GPL-3.0-or-later
// A loop device over a file stands in for a disc: attached for the object's life (read-only, with
// the logical sector size given, when asked), detached after. device() is empty where no loop
// device can be set up (it needs root and /dev/loop-control); a test then skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class loop_device {
 public:
  explicit loop_device(const std::string& backing, bool readonly = false, int sector_size = 0) {
    std::string command = "losetup --find --show";
    if (readonly) command += " --read-only";
    if (sector_size > 0) command += " --sector-size " + std::to_string(sector_size);
    command += " '" + backing + "' 2>/dev/null";
    if (FILE* out = popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) device_ = line;
      if (pclose(out) != 0) device_.clear();
      while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
    }
  }
  ~loop_device() {
    if (!device_.empty() && std::system(("losetup -d '" + device_ + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot detach " << device_;
  }
  loop_device(const loop_device&) = delete;
  loop_device& operator=(const loop_device&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};
