// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copyjob.h"

#include <algorithm>

void copy_job::take_next() {
  ++currentjob;
  nextfile = 0;
  fileoffset = 0;
  job_filled = 0;
  failed_at = -1;
  writefailed = false;
  source_changed = false;
  source_unread = false;
  source_opened = false;
  time_given = false;
}

std::int64_t copy_job::held_bytes() const {
  return std::max(copy_length, std::clamp<std::int64_t>(fileoffset, 0, filesize));
}
