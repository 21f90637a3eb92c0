// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/markerfile.h"

namespace {
// Keeps one file in the program's configuration folder; the check, the read and the write take its
// path from the same helper, so they cannot disagree. Writing makes the folder first and returns
// false without trying the file if that fails.
std::string our_config_directory(platform::config_files& config) { return config.config_directory() + "/norvessa"; }
}  // namespace

std::string marker_file_path(platform::config_files& config) {
  return our_config_directory(config) + "/registrypath.txt";
}

bool marker_file_exists(platform::config_files& config) { return config.regular_file_opens(marker_file_path(config)); }

bool write_marker_file(platform::config_files& config, std::string_view bytes) {
  return config.make_directories(our_config_directory(config), 0700) &&
         config.write_file_atomically(marker_file_path(config), bytes, 0600);
}

std::optional<std::string> read_marker_file(platform::config_files& config) {
  return config.read_whole_file(marker_file_path(config));
}
