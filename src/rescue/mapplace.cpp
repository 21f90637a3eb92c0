// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapplace.h"

#include <vector>

#include "texts.h"

namespace {

bool same(const platform::fileinfo& a, const platform::fileinfo& b) { return platform::same_file(a, b); }

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::separator);
  return slash == 0 || slash == std::string::npos ? std::string(1, platform::separator) : path.substr(0, slash);
}

}  // namespace

std::string map_place_problem(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                              const std::string& destination) {
  const platform::result<platform::fileinfo> map = files.status(map_path, false);
  const std::string tail = map ? "; it is left as it is" : "";
  std::vector<platform::fileinfo> directories;
  for (std::size_t k = 0; k < sources.sourcecount(); ++k) {
    const platform::result<platform::fileinfo> item = files.status(sources.sourcepath[k], true);
    if (!item) continue;
    if (sources.sourcetype[k] == res::filetype) {
      if (map && same(map.value(), item.value())) return "cannot be used: it is a file of the run's sources" + tail;
    } else {
      directories.push_back(item.value());
    }
  }
  const platform::result<platform::fileinfo> target = files.status(destination, true);
  // Each directory that holds the map, from its own up to the root, by identity: a link on the
  // way leads where the map really is.
  std::string below = map_path;
  for (std::string at = parent_of(map_path);; below = at, at = parent_of(at)) {
    const platform::result<platform::fileinfo> here = files.status(at, true);
    if (here) {
      for (const platform::fileinfo& dir : directories) {
        if (same(here.value(), dir))
          return "cannot be kept there: it lies inside a directory of the run's sources" + tail;
      }
      if (target && same(here.value(), target.value())) {
        // Directly below the destination, the first name of its path is that of an item's copy.
        const std::string first = below.substr(at.size() == 1 ? 1 : at.size() + 1);
        for (std::size_t k = 0; k < sources.sourcecount(); ++k) {
          if (sources.sourcename[k] == first) return "cannot be kept there: it is where a copy of the run goes" + tail;
        }
      }
    }
    if (at.size() <= 1) break;
  }
  return {};
}

maps_folder find_maps_folder(platform::config_files& config) {
  maps_folder found{config.state_directory() + "/norvessa/maps", {}};
  if (!config.make_directories(found.path, 0700)) {
    found.problem = res::maps_folder_not_made;
    return found;
  }
  switch (config.access_of(found.path)) {
    case platform::folder_access::own:
      break;
    case platform::folder_access::other_owner:
      found.problem = res::maps_folder_not_own;
      break;
    case platform::folder_access::others_write:
      found.problem = res::maps_folder_open;
      break;
    case platform::folder_access::not_directory:
      found.problem = res::maps_folder_not_made;
      break;
  }
  return found;
}

std::string shared_map_path(const std::string& folder, const platform::fileinfo& destination) {
  return folder + "/destination-" + std::to_string(destination.device) + "-" + std::to_string(destination.inode) +
         ".map";
}
