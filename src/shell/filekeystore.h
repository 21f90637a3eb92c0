// SPDX-License-Identifier: GPL-3.0-or-later
// The key store as a directory tree: every key path component is one directory level under the
// root, and a key's default value is the exact bytes of the file "@" in its directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/configfiles.h"
#include "shell/keystore.h"

class file_keystore : public keystore {
 public:
  // root: the directory that stands for HKEY_CLASSES_ROOT; made (mode 0700) when first needed.
  file_keystore(platform::config_files& config, std::string root) : config_(config), root_(std::move(root)) {}

  // The machine's store: $XDG_CONFIG_HOME/norvessa/registry/HKEY_CLASSES_ROOT.
  static std::string classes_root_directory(platform::config_files& config);

  std::optional<hkey> create_key(std::string_view path) override;
  bool set_default_value(const hkey& key, std::string_view value) override;
  void close_key(hkey& key) override;
  bool delete_key(std::string_view path) override;

  const std::string& root() const { return root_; }
  // The directory of a key path, or nothing when a component is refused (see split_key_path).
  std::optional<std::string> key_directory(std::string_view path) const;

 private:
  platform::config_files& config_;
  std::string root_;
};

// The components of a key path split at backslashes, or nothing when one of them is refused:
// empty, ".", "..", "@" (the value's file name), or holding '/'.
std::optional<std::vector<std::string>> split_key_path(std::string_view path);
