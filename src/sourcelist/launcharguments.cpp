// SPDX-License-Identifier: GPL-3.0-or-later
#include "sourcelist/launcharguments.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "texts.h"

using platform::separator;

// Turns program arguments into source list items. Each argument is first resolved as text alone,
// without following links, and then classed by what the machine says of it. The mount point and
// drive lists are fetched at most once per call. Entering a directory is the test for being one,
// so the working directory moves along the way, and relative arguments are resolved against
// start_directory instead.
std::string absolute_path(const std::string& path, const std::string& base) {
  std::string full = !path.empty() && path[0] == separator ? path : base + separator + path;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t next = full.find(separator, i);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(i, next - i);
    if (part == "..") {
      // A ".." at the root has nothing to take away and is dropped: "/../a" gives "/a", and
      // "/a/../b/" gives "/b".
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
  // The drives are looked at only for an argument that names a mount point: a look at every mount
  // of the machine would wait for each network or FUSE server.
  std::optional<std::vector<std::string>> mounts, drive_list;
  auto among = [](const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  for (const auto& arg : args) {
    if (arg.empty()) continue;
    std::string a = absolute_path(arg, start_directory);
    if (!mounts) mounts = drives.mount_points();
    bool is_drive = a == root;
    // Mount points are listed with a trailing separator, which normalising has removed from a:
    // "/media/usb" is looked up as "/media/usb/". The root already ends in one, so it is settled
    // before.
    if (!is_drive && among(*mounts, a + separator)) {
      if (!drive_list) drive_list = drives.drives();
      is_drive = among(*drive_list, a + separator);
    }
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
