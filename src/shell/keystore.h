// SPDX-License-Identifier: GPL-3.0-or-later
// The store that stands in for the registry below HKEY_CLASSES_ROOT, with exactly the operations
// registration needs. Key paths are components joined by backslashes ("*\shell\...\command").
#pragma once

#include <optional>
#include <string>
#include <string_view>

// An open key: the key path it was created or opened with.
struct hkey {
  std::string path;
};

class keystore {
 public:
  virtual ~keystore() = default;
  // Creates the key with every missing key on its path, or opens it when it exists; nothing
  // when the path is refused or a key cannot be made.
  virtual std::optional<hkey> create_key(std::string_view path) = 0;
  // Sets the key's default (unnamed) value to exactly these bytes; false on failure.
  virtual bool set_default_value(const hkey& key, std::string_view value) = 0;
  // Releases the key; it is not to be used afterwards.
  virtual void close_key(hkey& key) = 0;
  // Deletes the key when it exists and has no subkeys; true when it was deleted.
  virtual bool delete_key(std::string_view path) = 0;
};
