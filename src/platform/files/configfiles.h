// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the user's own configuration and data folders: where they are, and writing and
// removing them safely. The key store, the marker file and the desktop bridge live there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Who may change a folder of the user's state: only a folder of the user's own that nobody else can
// write to is trusted with files the program reads back.
enum class folder_access {
  own,            // a directory owned by the user, writable by nobody else
  other_owner,    // owned by another user
  others_write,   // owned by the user, but its group or everyone may write to it
  not_directory,  // missing, or not a directory
};

class config_files {
 public:
  virtual ~config_files() = default;

  // $XDG_CONFIG_HOME, or $HOME/.config when it is unset, empty or relative. HOME comes from the
  // environment, or from the password database when that is unset, empty or relative.
  virtual std::string config_directory() = 0;
  // $XDG_DATA_HOME, or $HOME/.local/share, by the same rules.
  virtual std::string data_directory() = 0;
  // $XDG_STATE_HOME, or $HOME/.local/state, by the same rules: where the rescue maps are kept.
  virtual std::string state_directory() = 0;

  // Makes a directory and every missing one above it, each new one with this mode. True when
  // path is a directory afterwards (an existing one is kept as it is).
  virtual bool make_directories(const std::string& path, unsigned mode) = 0;

  // Replaces the file at path with exactly bytes: written to a fresh temporary name in the same
  // directory, given mode, flushed to disk and renamed over path. A symbolic link at path is
  // replaced, never followed. False when any step failed; path is then as it was.
  virtual bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode) = 0;

  // True when path names a regular file that can be opened for reading (a final symbolic link is
  // followed; FIFOs and devices are never opened).
  virtual bool regular_file_opens(const std::string& path) = 0;

  // The whole content of a regular file, or nothing when it cannot be read.
  virtual std::optional<std::string> read_whole_file(const std::string& path) = 0;

  // True when path is a directory (a final symbolic link is followed).
  virtual bool isdirectory(const std::string& path) = 0;
  // Who may change the directory at path (a final symbolic link is followed).
  virtual folder_access access_of(const std::string& path) = 0;

  // The names in a directory without "." and "..", or nothing when it cannot be listed.
  virtual std::optional<std::vector<std::string>> directory_names(const std::string& path) = 0;

  // Removes one file or symbolic link (never what it points to); true when it was removed.
  virtual bool remove_file(const std::string& path) = 0;
  // Removes one empty directory; true when it was removed.
  virtual bool remove_directory(const std::string& path) = 0;
};

}  // namespace platform
