// SPDX-License-Identifier: GPL-3.0-or-later
// Where a rescue map may be kept. A map named for a run must not be one of the files the run reads
// or writes: not a source, not inside a source directory, not where a copy goes. Without a name, a
// run keeps its map among the user's state files, one per destination directory, found again by
// the directory's identity whatever path leads to it.
#pragma once

#include <optional>
#include <string>

#include "platform/files/configfiles.h"
#include "platform/files/filesystem.h"
#include "sourcelist/sourcelist.h"

// What keeps the run from keeping its map at map_path (absolute), as said after "the map PATH ":
// empty when nothing does. Asked before anything is planned; destination is the run's, absolute
// and ending in the separator.
std::string map_place_problem(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                              const std::string& destination);

// The folder of the destinations' own maps, $XDG_STATE_HOME/norvessa/maps/ (made 0700 when missing),
// and what keeps it from serving, after its path: empty when nothing does. Only a folder of the
// user's own that nobody else can write to is used: a map planted there could say a stale copy is
// whole.
struct maps_folder {
  std::string path;
  std::string problem;
};
maps_folder find_maps_folder(platform::config_files& config);

// The map of the destination directory of this status, in the maps folder.
std::string shared_map_path(const std::string& folder, const platform::fileinfo& destination);
