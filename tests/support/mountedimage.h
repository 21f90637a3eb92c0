// SPDX-License-Identifier: GPL-3.0-or-later
// A file system made in an image file and mounted through a loop device, as a drive plugged in:
// remount() detaches it and mounts it again on another loop device, as a replug does (the device
// number changes, the file system does not). mounted() is false where that cannot be done (it needs
// root, loop devices and mkfs); a test then skips.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class mounted_image {
 public:
  // type: "ext4" or "vfat"; the image is size_mib large.
  mounted_image(std::string image, std::string mount_point, const std::string& type, int size_mib = 16)
      : image_(std::move(image)), mount_point_(std::move(mount_point)) {
    const std::string make = type == "vfat" ? "mkfs.vfat" : "mkfs." + type + " -q";
    ok_ = run("truncate -s " + std::to_string(size_mib) + "M '" + image_ + "'") &&
          run(make + " '" + image_ + "' >/dev/null 2>&1") && run("mkdir -p '" + mount_point_ + "'") && mount();
  }
  ~mounted_image() {
    if (ok_) unmount();
    detach(device_);
  }
  mounted_image(const mounted_image&) = delete;
  mounted_image& operator=(const mounted_image&) = delete;

  bool mounted() const { return ok_; }
  // Unmounted and mounted again on a loop device of its own: the one before is detached only after,
  // so the next is another.
  bool remount() {
    const std::string before = device_;
    ok_ = unmount() && mount();
    detach(before);
    return ok_;
  }

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
  static void detach(const std::string& device) {
    if (!device.empty()) run("losetup -d '" + device + "'");
  }
  bool mount() {
    device_.clear();
    if (FILE* out = popen(("losetup --find --show '" + image_ + "' 2>/dev/null").c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) device_ = line;
      if (pclose(out) != 0) device_.clear();
      while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    }
    return !device_.empty() && run("mount '" + device_ + "' '" + mount_point_ + "' 2>/dev/null");
  }
  bool unmount() { return run("umount '" + mount_point_ + "' 2>/dev/null"); }

  std::string image_, mount_point_, device_;
  bool ok_ = false;
};
