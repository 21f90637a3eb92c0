// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filekeystore.h"

namespace {
// Maps backslash-separated key paths onto nested directories and keeps a key's default value in a
// file inside its directory. Creating, setting and deleting all go through key_directory, which
// relies on split_key_path to refuse components that would leave the root or clash with the value
// file. A handle holds just the path text, so each operation works out the directory again and
// closing merely clears that text.
constexpr std::string_view value_file = "@";
constexpr unsigned private_directory = 0700;
constexpr unsigned private_file = 0600;
}  // namespace

std::optional<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> components;
  for (;;) {
    auto backslash = path.find('\\');
    // With no backslash left, substr takes the rest: "a\b" gives "a" then "b", while "a\" ends in
    // an empty component and is refused.
    std::string_view component = path.substr(0, backslash);
    // "@" would name the file of the parent's value.
    if (component.empty() || component == "." || component == ".." || component == value_file ||
        component.find('/') != std::string_view::npos)
      return std::nullopt;
    components.emplace_back(component);
    if (backslash == std::string_view::npos) return components;
    path.remove_prefix(backslash + 1);
  }
}

std::string file_keystore::classes_root_directory(platform::config_files& config) {
  return config.config_directory() + "/norvessa/registry/HKEY_CLASSES_ROOT";
}

std::optional<std::string> file_keystore::key_directory(std::string_view path) const {
  auto components = split_key_path(path);
  if (!components) return std::nullopt;
  std::string directory = root_;
  for (const auto& c : *components) directory += "/" + c;
  return directory;
}

std::optional<hkey> file_keystore::create_key(std::string_view path) {
  auto directory = key_directory(path);
  if (!directory || !config_.make_directories(*directory, private_directory)) return std::nullopt;
  return hkey{std::string(path)};
}

bool file_keystore::set_default_value(const hkey& key, std::string_view value) {
  auto directory = key_directory(key.path);
  // Setting a value never makes the key: a closed handle has an empty path, which is refused, and
  // a directory deleted meanwhile fails here.
  if (!directory || !config_.isdirectory(*directory)) return false;
  return config_.write_file_atomically(*directory + "/" + std::string(value_file), value, private_file);
}

void file_keystore::close_key(hkey& key) { key.path.clear(); }

bool file_keystore::delete_key(std::string_view path) {
  auto directory = key_directory(path);
  if (!directory) return false;
  auto names = config_.directory_names(*directory);
  if (!names) return false;
  // Anything besides the value is a subkey (or of another origin): the key stays as it is.
  for (const auto& name : *names)
    if (name != value_file) return false;
  // Here names holds at most the value file. If removing the directory then fails, the key remains
  // but its value is already gone.
  if (!names->empty() && !config_.remove_file(*directory + "/" + std::string(value_file))) return false;
  return config_.remove_directory(*directory);
}
