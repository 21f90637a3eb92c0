// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourcelist/launcharguments.h"

#include <algorithm>

#include "texts.h"

using platform::separator;

// Turns launch arguments into list items. Each argument becomes a clean absolute path, which is
// tested as a drive, then as a directory, and otherwise taken as a file. Drives come first because
// a mount point can usually be entered like a directory too. Normalising works on the text alone,
// so a symbolic link before ".." is not followed.
std::string absolute_path(const std::string& path, const std::string& base) {
  std::string full = !path.empty() && path[0] == separator ? path : base + separator + path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t next = full.find(separator, i);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(i, next - i);
    if (part == "..") {
      // At the root there is nothing to pop, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = next + 1;
  }
  std::string result;
  for (const auto& p : parts) result += separator + p;
  return result.empty() ? std::string(1, separator) : result;
}

std::string last_component(const std::string& path) {
  auto pos = path.find_last_of(separator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

void take_launch_arguments(sourcelist& sources, const std::vector<std::string>& args,
                           const std::string& start_directory, platform::filesystem& files,
                           platform::drive_source& drives) {
  const std::string root(1, separator);
  std::vector<std::string> drive_list;
  bool drives_listed = false;
  for (const auto& arg : args) {
    if (arg.empty()) continue;
    // Resolved against start_directory because the change_directory test below can move the
    // working directory between arguments.
    std::string a = absolute_path(arg, start_directory);
    // Listed once, at the first non-empty argument, so a launch without arguments does not ask for
    // the drives.
    if (!drives_listed) {
      drive_list = drives.drives();
      drives_listed = true;
    }
    // A normalised path has no trailing separator but a listed drive does: "/mnt/usb" matches
    // "/mnt/usb/". The root is compared apart, since adding a separator would make it "//".
    bool is_drive = a == root || std::any_of(drive_list.begin(), drive_list.end(),
                                             [&](const std::string& d) { return d == a + separator; });
    if (is_drive) {
      std::string p = a == root ? root : a + separator;
      sources.append(p, std::string(res::directorytype), platform::drive_name(p));
    } else if (files.change_directory(a)) {
      sources.append(a + separator, std::string(res::directorytype), last_component(a));
    } else {
      sources.append(a, std::string(res::filetype), last_component(a));
    }
  }
}
