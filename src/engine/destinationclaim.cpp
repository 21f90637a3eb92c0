// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/destinationclaim.h"

namespace {

std::string withseparator(std::string path) {
  if (path.empty() || path.back() != platform::separator) path += platform::separator;
  return path;
}

}  // namespace

destinationclaim claimdestination(copystate& state, platform::filesystem& files, const std::string& destination) {
  releasedestination(state);
  if (destination.empty()) return destinationclaim::unavailable;
  const std::string path = withseparator(destination);
  bool inuse = false;
  state.destinationhold = files.holddirectory(path, inuse);
  if (!state.destinationhold) return inuse ? destinationclaim::inuse : destinationclaim::unavailable;
  state.destinationheld = path;
  return destinationclaim::held;
}

void releasedestination(copystate& state) {
  state.destinationhold.reset();
  state.destinationheld.clear();
}

bool keeprundestination(copystate& state, platform::filesystem& files) {
  if (state.destinationhold && state.destinationheld == state.rundestination) return true;
  return claimdestination(state, files, state.rundestination) != destinationclaim::inuse;
}
