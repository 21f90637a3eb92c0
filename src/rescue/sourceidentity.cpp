// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/sourceidentity.h"

// Decides whether a source is still the file its map record was made from, and stores the identity
// that decision later compares. A device's volume is looked up in known_ first and queried through
// path only on a miss.
const platform::volume_identity& source_identities::volume(const std::string& path, std::uint64_t device) {
  auto found = known_.find(device);
  if (found == known_.end()) {
    platform::result<platform::volume_identity> asked = files_.volume_of(path);
    // A failed query is stored as well, as a default identity, so later calls for that device get
    // the same answer without asking again.
    found = known_.emplace(device, asked ? asked.value() : platform::volume_identity{}).first;
  }
  return found->second;
}

bool source_unchanged(const rescue_map& map, std::size_t r, const platform::fileinfo& now,
                      const platform::volume_identity& volume) {
  const rescue_map::record& rec = map.at(r);
  if (now.size != rec.size || now.modified != map.modified(r)) return false;
  // A record of an earlier format, or of a file system without a lasting identity, has size and
  // time alone.
  const std::string& recorded = map.source_volume(r);
  if (recorded.empty()) return true;
  if (recorded != volume.id) return false;
  // Recorded inode 41 against 57 now means changed, but only where the volume keeps inodes; a
  // recorded 0, as record_source stores otherwise, leaves the inode out.
  return rec.source_inode == 0 || !volume.lasting_inodes || rec.source_inode == now.inode;
}

void record_source(rescue_map& map, std::size_t r, const platform::fileinfo& now,
                   const platform::volume_identity& volume) {
  map.set_source_identity(r, volume.id, volume.lasting_inodes ? now.inode : 0);
}
