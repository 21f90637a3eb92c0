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

// Where a map at map_path (absolute) lies for the run of sources into destination (absolute,
// ending in the separator), asked before anything is planned.
enum class map_place {
  apart,            // none of the run's files
  source_file,      // it is a file item of the run
  inside_source,    // inside a directory item of the run: the walk would read it
  where_copy_goes,  // at or below where a copy of an item goes
};
map_place place_of_map(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                       const std::string& destination);

// What keeps the run from keeping a map named for it at map_path, as said after "the map PATH ":
// empty when nothing does; a named map must lie apart from the run's files.
std::string map_place_problem(platform::filesystem& files, const std::string& map_path, const sourcelist& sources,
                              const std::string& destination);

// The folder of the destinations' own maps: $XDG_STATE_HOME/norvessa/maps.
std::string maps_folder_path(platform::config_files& config);
// Makes that folder (0700) where it is missing; what keeps it from serving then, after its path
// (res::maps_folder_not_made, ...), empty when nothing does. Only a folder of the user's own that
// nobody else can write to is used: a map planted there could say a stale copy is whole.
std::string make_maps_folder(platform::config_files& config, const std::string& folder);

// True when path is on the file system of one of the items: a medium being copied.
bool on_a_medium_of(platform::filesystem& files, const std::string& path, const sourcelist& sources);

// The map of the destination directory (absolute) of this status, in the maps folder: named by its
// file system's UUID and its place within it, which a replug keeps; on a file system without a
// lasting identity, by the directory's device and inode.
std::string shared_map_path(const std::string& folder, platform::filesystem& files, const std::string& destination,
                            const platform::fileinfo& status);
