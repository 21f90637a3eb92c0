// SPDX-License-Identifier: GPL-3.0-or-later
// Trees deeper than PATH_MAX for the tests: made, read and removed with *at calls from directory
// descriptors, so that neither making nor checking them relies on the code under test.
//
//   std::string deepest = make_deep_chain(dir.path() + "/src", std::string(200, 'd'), 30);
//   std::optional<std::string> bytes = read_deep(deepest + "/leaf");
//
// temp_dir removes such a tree with remove_tree, so a test leaves nothing behind.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

// Makes levels directories below base (an existing directory, of any length), each inside the one before and all
// named name, and returns the path of the deepest; empty (with ADD_FAILURE) when it cannot.
std::string make_deep_chain(const std::string& base, const std::string& name, int levels);
// Writes bytes to the new file path (of any length) with these permission bits; false on failure.
bool write_deep(const std::string& path, const std::string& bytes, mode_t permissions = 0644);
// Makes path (of any length) a symbolic link to target; false on failure.
bool link_deep(const std::string& target, const std::string& path);
// Sets the modification time of path (of any length), a final link not followed; false on failure.
bool set_time_deep(const std::string& path, std::int64_t seconds);
// The whole content of the file path (of any length), links not followed; nothing when it cannot.
std::optional<std::string> read_deep(const std::string& path);
// The status of path (of any length), a final link not followed; nothing when it cannot.
std::optional<struct stat> stat_deep(const std::string& path);
// Removes path and everything below it, whatever the depth, opening up directories the owner
// cannot search or change; false when something is left.
bool remove_tree(const std::string& path);
