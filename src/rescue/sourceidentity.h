// SPDX-License-Identifier: GPL-3.0-or-later
// The one decision whether a source is the file its map record was made from: its size and time,
// its file system's lasting identity (two discs of one layout share inode numbers, sizes and times,
// not their volume's identity), and its inode where that file system keeps inode numbers across
// mounts. The slices' planning, the continuation and the retry passes ask it alike.
//
//   source_identities sources(files);
//   const platform::volume_identity& volume = sources.volume(path, info.device);
//   if (!source_unchanged(map, r, info, volume)) ...   // copied afresh
//   record_source(map, r, info, volume);
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/files/filesystem.h"
#include "rescue/rescuemap.h"

// The file systems of a run's sources, asked once per device: device numbers do not change
// within a run.
class source_identities {
 public:
  explicit source_identities(platform::filesystem& files) : files_(files) {}
  const platform::volume_identity& volume(const std::string& path, std::uint64_t device);

 private:
  platform::filesystem& files_;
  std::unordered_map<std::uint64_t, platform::volume_identity> known_;
};

bool source_unchanged(const rescue_map& map, std::size_t r, const platform::fileinfo& now,
                      const platform::volume_identity& volume);
void record_source(rescue_map& map, std::size_t r, const platform::fileinfo& now,
                   const platform::volume_identity& volume);
