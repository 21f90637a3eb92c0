// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/destinationclaim.h"

#include "engine/copystate.h"

namespace {

std::string withseparator(std::string path) {
  if (path.empty() || path.back() != platform::separator) path += platform::separator;
  return path;
}

}  // namespace

destinationclaim helddestination::claim(platform::filesystem& files, const std::string& path) {
  release();
  bool in_use = false;
  hold_ = files.hold_directory(path, in_use);
  if (!hold_) return in_use ? destinationclaim::in_use : destinationclaim::unavailable;
  path_ = path;
  return destinationclaim::held;
}

void helddestination::release() {
  hold_.reset();
  path_.clear();
}

destinationclaim claimdestination(copystate& state, platform::filesystem& files, const std::string& destination) {
  state.destination.release();
  if (destination.empty()) return destinationclaim::unavailable;
  return state.destination.claim(files, withseparator(destination));
}

void releasedestination(copystate& state) { state.destination.release(); }

bool keeprundestination(copystate& state, platform::filesystem& files) {
  if (state.destination.directory() && state.destination.path() == state.rundestination) return true;
  return claimdestination(state, files, state.rundestination) != destinationclaim::in_use;
}
