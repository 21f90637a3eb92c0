// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapplace.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rescue/digest.h"
#include "texts.h"

namespace {

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::separator);
  return slash == 0 || slash == std::string::npos ? std::string(1, platform::separator) : path.substr(0, slash);
}

}  // namespace

map_place place_of_map(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                       const std::string& destination) {
  const std::optional<platform::fileinfo> map = files.status(map_path, false).as_optional();
  std::vector<platform::fileinfo> directories;
  for (std::size_t k = 0; k < sources.sourcecount(); ++k) {
    const std::optional<platform::fileinfo> item = files.status(sources.sourcepath[k], true).as_optional();
    if (!item) continue;
    if (sources.sourcetype[k] == res::filetype) {
      if (map && platform::same_file(*map, *item)) return map_place::source_file;
    } else {
      directories.push_back(*item);
    }
  }
  const std::optional<platform::fileinfo> target = files.status(destination, true).as_optional();
  // Each directory that holds the map, from its own up to the root, by identity: a link on the
  // way leads where the map really is.
  std::string below = map_path;
  for (std::string at = parent_of(map_path);; below = at, at = parent_of(at)) {
    const std::optional<platform::fileinfo> here = files.status(at, true).as_optional();
    if (here) {
      for (const platform::fileinfo& dir : directories) {
        if (platform::same_file(*here, dir)) return map_place::inside_source;
      }
      if (target && platform::same_file(*here, *target)) {
        // Directly below the destination, the first name of its path is that of an item's copy.
        const std::string first = below.substr(at.size() == 1 ? 1 : at.size() + 1);
        for (std::size_t k = 0; k < sources.sourcecount(); ++k) {
          if (sources.sourcename[k] == first) return map_place::where_copy_goes;
        }
      }
    }
    if (at.size() <= 1) break;
  }
  return map_place::apart;
}

std::string map_place_problem(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                              const std::string& destination) {
  const std::string tail = files.status(map_path, false) ? "; it is left as it is" : "";
  switch (place_of_map(files, map_path, sources, destination)) {
    case map_place::apart:
      break;
    case map_place::source_file:
      return "cannot be used: it is a file of the run's sources" + tail;
    case map_place::inside_source:
      return "cannot be kept there: it lies inside a directory of the run's sources" + tail;
    case map_place::where_copy_goes:
      return "cannot be kept there: it is where a copy of the run goes" + tail;
  }
  return {};
}

bool on_a_medium_of(platform::filesystem& files, const std::string& path, const sourcelist& sources) {
  const std::optional<platform::fileinfo> here = files.status(path, true).as_optional();
  if (!here) return false;
  for (const std::string& item : sources.sourcepath) {
    const std::optional<platform::fileinfo> source = files.status(item, true).as_optional();
    if (source && source->device == here->device) return true;
  }
  return false;
}

std::string maps_folder_path(platform::config_files& config) { return config.state_directory() + "/norvessa/maps"; }

std::string make_maps_folder(platform::config_files& config, const std::string& folder) {
  if (!config.make_directories(folder, 0700)) return std::string(res::maps_folder_not_made);
  switch (config.access_of(folder)) {
    case platform::folder_access::own:
      return {};
    case platform::folder_access::other_owner:
      return std::string(res::maps_folder_not_own);
    case platform::folder_access::others_write:
      return std::string(res::maps_folder_open);
    case platform::folder_access::not_directory:
      break;
  }
  return std::string(res::maps_folder_not_made);
}

std::string shared_map_path(const std::string& folder, platform::filesystem& files, const std::string& destination,
                            const platform::fileinfo& status) {
  // The name maps had before they were named by their file system: what a file system without a
  // lasting identity still goes by.
  const std::string by_numbers =
      folder + "/destination-" + std::to_string(status.device) + "-" + std::to_string(status.inode) + ".map";
  const platform::result<platform::volume_identity> volume = files.volume_of(destination);
  if (!volume || !volume->lasting()) return by_numbers;
  // The place within the file system may be long and hold any byte: a digest of it names it.
  const std::uint64_t digest = digest_of(digest_start, volume->within.data(), volume->within.size());
  std::string id;
  for (const char c : volume->id) id += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  const std::string named = folder + "/destination-" + id + "-" + hex + ".map";
  // A map kept under the earlier name goes on under the new one (once: it is then found by it).
  if (!files.status(named, false).ok() && files.status(by_numbers, false).ok()) files.rename_file(by_numbers, named);
  return named;
}
