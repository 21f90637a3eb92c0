// Files of the user's own configuration and data folders: where they are, and writing and
// removing them safely. The key store, the marker file and the desktop bridge live there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $XDG_CONFIG_HOME, or $HOME/.config when it is unset, empty or relative. HOME comes from the
// environment, or from the password database when that is unset, empty or relative.
std::string configdirectory();
// $XDG_DATA_HOME, or $HOME/.local/share, by the same rules.
std::string datadirectory();

// Makes a directory and every missing one above it, each new one with this mode. True when
// path is a directory afterwards (an existing one is kept as it is).
bool makedirectories(const std::string& path, unsigned mode = 0700);

// Replaces the file at path with exactly bytes: written to a fresh temporary name in the same
// directory, given mode, flushed to disk and renamed over path. A symbolic link at path is
// replaced, never followed. False when any step failed; path is then as it was.
bool writefileatomically(const std::string& path, std::string_view bytes, unsigned mode);

// True when path names a regular file that can be opened for reading (a final symbolic link is
// followed; FIFOs and devices are never opened).
bool regularfileopens(const std::string& path);

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> readwholefile(const std::string& path);

// True when path is a directory (a final symbolic link is followed).
bool isdirectory(const std::string& path);

// The names in a directory without "." and "..", or nothing when it cannot be listed.
std::optional<std::vector<std::string>> directorynames(const std::string& path);

// Removes one file or symbolic link (never what it points to); true when it was removed.
bool removefile(const std::string& path);
// Removes one empty directory; true when it was removed.
bool removedirectory(const std::string& path);

}  // namespace platform
