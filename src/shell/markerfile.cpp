// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/markerfile.h"

namespace {
std::string our_config_directory(platform::configfiles& config) { return config.configdirectory() + "/norvessa"; }
}  // namespace

std::string marker_file_path(platform::configfiles& config) {
  return our_config_directory(config) + "/registrypath.txt";
}

bool marker_file_exists(platform::configfiles& config) { return config.regularfileopens(marker_file_path(config)); }

bool write_marker_file(platform::configfiles& config, std::string_view bytes) {
  return config.makedirectories(our_config_directory(config), 0700) &&
         config.writefileatomically(marker_file_path(config), bytes, 0600);
}

std::optional<std::string> read_marker_file(platform::configfiles& config) {
  return config.readwholefile(marker_file_path(config));
}
