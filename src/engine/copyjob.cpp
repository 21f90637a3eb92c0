// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copyjob.h"

#include <algorithm>

void copy_job::take_next() {
  ++currentjob;
  nextfile = 0;
  fileoffset = 0;
  job_filled = 0;
  failed.clear();
  writefailed = false;
  source_changed = false;
  source_unread = false;
  source_opened = false;
  time_given = false;
}

void copy_job::fail_at(std::int64_t at) {
  const auto place = std::lower_bound(failed.begin(), failed.end(), at);
  if (place == failed.end() || *place != at) failed.insert(place, at);
}

std::int64_t copy_job::held_bytes() const {
  return std::max(copy_length, std::clamp<std::int64_t>(fileoffset, 0, filesize));
}
