// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filekeystore.h"

namespace {
constexpr std::string_view valuefile = "@";
constexpr unsigned privatedirectory = 0700;
constexpr unsigned privatefile = 0600;
}  // namespace

std::optional<std::vector<std::string>> splitkeypath(std::string_view path) {
  std::vector<std::string> components;
  for (;;) {
    auto backslash = path.find('\\');
    std::string_view component = path.substr(0, backslash);
    // "@" would name the file of the parent's value.
    if (component.empty() || component == "." || component == ".." || component == valuefile ||
        component.find('/') != std::string_view::npos)
      return std::nullopt;
    components.emplace_back(component);
    if (backslash == std::string_view::npos) return components;
    path.remove_prefix(backslash + 1);
  }
}

std::string filekeystore::classesrootdirectory(platform::configfiles& config) {
  return config.configdirectory() + "/norvessa/registry/HKEY_CLASSES_ROOT";
}

std::optional<std::string> filekeystore::keydirectory(std::string_view path) const {
  auto components = splitkeypath(path);
  if (!components) return std::nullopt;
  std::string directory = root_;
  for (const auto& c : *components) directory += "/" + c;
  return directory;
}

std::optional<hkey> filekeystore::createkey(std::string_view path) {
  auto directory = keydirectory(path);
  if (!directory || !config_.makedirectories(*directory, privatedirectory)) return std::nullopt;
  return hkey{std::string(path)};
}

bool filekeystore::setdefaultvalue(const hkey& key, std::string_view value) {
  auto directory = keydirectory(key.path);
  if (!directory || !config_.isdirectory(*directory)) return false;
  return config_.writefileatomically(*directory + "/" + std::string(valuefile), value, privatefile);
}

void filekeystore::closekey(hkey& key) { key.path.clear(); }

bool filekeystore::deletekey(std::string_view path) {
  auto directory = keydirectory(path);
  if (!directory) return false;
  auto names = config_.directorynames(*directory);
  if (!names) return false;
  // Anything besides the value is a subkey (or of another origin): the key stays as it is.
  for (const auto& name : *names)
    if (name != valuefile) return false;
  if (!names->empty() && !config_.removefile(*directory + "/" + std::string(valuefile))) return false;
  return config_.removedirectory(*directory);
}
