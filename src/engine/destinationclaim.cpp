// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/destinationclaim.h"

#include "engine/copystate.h"

// Keeps the directory handle and the path it was taken by as a pair in copystate, set together
// once a hold succeeds and cleared together, so a failed claim leaves neither.
destination_claim held_destination::claim(platform::filesystem& files, const std::string& path) {
  release();
  auto held = files.hold_directory(path);
  if (!held) {
    return held.error().why() == platform::reason::busy ? destination_claim::in_use : destination_claim::unavailable;
  }
  hold_ = std::move(held).value();
  path_ = path;
  return destination_claim::held;
}

void held_destination::release() {
  hold_.reset();
  path_.clear();
}

destination_claim claim_destination(copystate& state, platform::filesystem& files, const std::string& destination) {
  // Comes before the empty check, so that an empty destination also drops the earlier claim.
  state.destination.release();
  if (destination.empty()) return destination_claim::unavailable;
  return state.destination.claim(files, platform::with_separator(destination));
}

void release_destination(copystate& state) { state.destination.release(); }

bool keep_run_destination(copystate& state, platform::filesystem& files) {
  // Claiming again would release the directory first, and another run could take it in between.
  if (state.destination.directory() && state.destination.path() == state.run_destination) return true;
  // An unavailable directory also gives true, with directory() then null; only in_use gives false.
  return claim_destination(state, files, state.run_destination) != destination_claim::in_use;
}
