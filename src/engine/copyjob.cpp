// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copyjob.h"

#include <algorithm>

void copyjob::take_next() {
  ++currentjob;
  nextfile = 0;
  fileoffset = 0;
  jobfilled = 0;
  writefailed = false;
  sourcechanged = false;
  timegiven = false;
}

std::int64_t copyjob::held_bytes() const {
  return std::max(copylength, std::clamp<std::int64_t>(fileoffset, 0, filesize));
}
