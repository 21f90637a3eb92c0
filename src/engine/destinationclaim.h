// SPDX-License-Identifier: GPL-3.0-or-later
// One run per destination: the run's destination directory, held and locked against other runs
// from the front end's claim or planning to the run's end.
#pragma once

#include <memory>
#include <string>

#include "platform/files/filesystem.h"

struct copystate;

enum class destination_claim {
  held,         // the run may go on: the directory is held, and locked where the file system can
  in_use,       // another run is copying into it, or into a directory inside it or around it
  unavailable,  // it cannot be opened as a directory (planning then creates nothing in it)
};

// The run's destination directory while the run holds it: the job destinations are opened below
// it. Only the claim changes it.
class held_destination {
 public:
  // Let go of what was held first; path ends in the separator.
  destination_claim claim(platform::filesystem& files, const std::string& path);
  void release();

  // The directory held; null when none is.
  platform::run_directory* directory() const { return hold_.get(); }
  // The path it was taken by, ending in the separator; empty when none is held.
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<platform::run_directory> hold_;
  std::string path_;
};

// Takes the destination directory for the coming run and keeps it in state until the run completes
// or release_destination: its files are reached from it, and other runs are kept out of it by an
// advisory lock. Whatever state held before is let go first. Planning claims the directory itself
// when no front end did.
destination_claim claim_destination(copystate& state, platform::filesystem& files, const std::string& destination);
// Lets the destination go (for a run closed before its end; the tick that completes a run does it).
void release_destination(copystate& state);

// Planning's part: keeps the destination the front end claimed for this run (the one named
// state.run_destination), or claims it now. False when another run is using it.
bool keep_run_destination(copystate& state, platform::filesystem& files);
