// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/markerfile.h"

namespace {
std::string ourconfigdirectory(platform::configfiles& config) { return config.configdirectory() + "/norvessa"; }
}  // namespace

std::string markerfilepath(platform::configfiles& config) { return ourconfigdirectory(config) + "/registrypath.txt"; }

bool markerfileexists(platform::configfiles& config) { return config.regularfileopens(markerfilepath(config)); }

bool writemarkerfile(platform::configfiles& config, std::string_view bytes) {
  return config.makedirectories(ourconfigdirectory(config), 0700) &&
         config.writefileatomically(markerfilepath(config), bytes, 0600);
}

std::optional<std::string> readmarkerfile(platform::configfiles& config) {
  return config.readwholefile(markerfilepath(config));
}
