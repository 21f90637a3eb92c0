// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a run's source again for the work after its slices (the rounds that come back to what
// was left for later, the retry passes): the one way both take, so that neither reads a file
// other than the one its map record describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/continuedrun.h"
#include "platform/files/filesystem.h"
#include "rescue/rescuemap.h"
#include "rescue/sourceidentity.h"

enum class reopened {
  ready,           // source holds the very file the record describes
  unreadable,      // it cannot be opened now: the caller says its line
  changed,         // it is not the file the record describes (source_unchanged): the caller says its line
  medium_stopped,  // its medium stopped answering: the run ends, its line said
};

// Opens record r's source for reading into source, and its device into device (kept across calls,
// for the check of a medium gone); source is empty unless ready. seen: the file this run's slices
// read, where they did; within a run the file is that very file (device and inode), whatever its
// file system keeps across mounts.
reopened reopen_source(continued_run& run, platform::filesystem& files, const rescue_map& map, std::size_t r,
                       source_identities& sources, std::uint64_t& device, std::unique_ptr<platform::raw_file>& source,
                       const std::optional<platform::file_identity>& seen = std::nullopt);
