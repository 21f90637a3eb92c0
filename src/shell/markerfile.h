// SPDX-License-Identifier: GPL-3.0-or-later
// The marker file: its existence says that the registration dialog was confirmed once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files/configfiles.h"

// $XDG_CONFIG_HOME/norvessa/registrypath.txt
std::string marker_file_path(platform::config_files& config);

// True when the marker file is a regular file that can be opened for reading; its content does
// not matter. Start-up runs the registration dialog while this is false.
bool marker_file_exists(platform::config_files& config);

// Replaces the marker file's content with exactly bytes (its folder made when first needed).
bool write_marker_file(platform::config_files& config, std::string_view bytes);

// The marker file's whole content, or nothing when it cannot be read.
std::optional<std::string> read_marker_file(platform::config_files& config);
