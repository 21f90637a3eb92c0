// SPDX-License-Identifier: GPL-3.0-or-later
// The locks that keep two runs of one user out of one destination tree. Each directory a run holds
// or lies below has a lock file, named by the directory's device and inode, in a directory that
// only this user can reach: the user's runtime directory ($XDG_RUNTIME_DIR/norvessa), else
// /tmp/norvessa-UID. A lock on a directory itself, which any user who can open it may take, would
// let anyone keep every run below it from starting; these files no other user can open.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {

class run_locks {
 public:
  run_locks() = default;
  ~run_locks();
  run_locks(const run_locks&) = delete;
  run_locks& operator=(const run_locks&) = delete;

  // Takes the lock of the directory with this identity, exclusive (the run's own destination) or
  // shared (one above it): false when another run holds one that refuses it. Where no private lock
  // directory can be had (another user made /tmp/norvessa-UID), or the lock file cannot be made,
  // takes nothing and returns true: the run goes on unlocked rather than be refused by anyone.
  bool take(dev_t device, ino_t inode, bool exclusive);

 private:
  int directory_ = -2;  // the lock directory, opened at the first take; -1 when there is none
  std::vector<std::pair<int, std::string>> held_;  // each lock file's descriptor and name
};

}  // namespace platform
