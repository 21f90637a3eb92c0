// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "sourcelist/sourcelist.h"

// Takes the launch arguments into the list, in order. Each non-empty argument is made absolute
// against start_directory and normalised; it becomes a drive item when it names a drive's mount
// point, a directory item when it can be entered (the working directory then stays there), and a
// file item otherwise, whether or not the file exists.
void take_launch_arguments(sourcelist& sources, const std::vector<std::string>& args,
                           const std::string& start_directory, platform::filesystem& files,
                           platform::drive_source& drives);

// path made absolute against base and normalised lexically: ".", ".." and repeated or
// trailing separators removed; "/" stays "/".
std::string absolute_path(const std::string& path, const std::string& base);

// The text after the last separator (all of path when it has none).
std::string last_component(const std::string& path);
