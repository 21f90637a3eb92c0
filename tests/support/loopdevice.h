// SPDX-License-Identifier: GPL-3.0-or-later
// A loop device over a file stands in for a disc: attached for the object's life (read-only, with
// the logical sector size given, when asked), detached after. device() is empty where no loop
// device can be set up (it needs root and /dev/loop-control); a test then skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class loopdevice {
 public:
  explicit loopdevice(const std::string& backing, bool readonly = false, int sectorsize = 0) {
    std::string command = "losetup --find --show";
    if (readonly) command += " --read-only";
    if (sectorsize > 0) command += " --sector-size " + std::to_string(sectorsize);
    command += " '" + backing + "' 2>/dev/null";
    if (FILE* out = popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) device_ = line;
      if (pclose(out) != 0) device_.clear();
      while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
    }
  }
  ~loopdevice() {
    if (!device_.empty() && std::system(("losetup -d '" + device_ + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot detach " << device_;
  }
  loopdevice(const loopdevice&) = delete;
  loopdevice& operator=(const loopdevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};
