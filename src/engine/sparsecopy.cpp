// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sparsecopy.h"

#include <algorithm>

bool skip_hole_slice(copystate& s, std::int64_t buffersize, std::int64_t n, bool normal_mode) {
  const std::int64_t o = s.job.fileoffset, b = std::max<std::int64_t>(1, buffersize);
  if (o < 0 || o + b >= n || o + b > s.job.hole_until || o + b > s.job.copy_length) return false;
  s.bytesdone += b;
  s.slice.copied(o, o + b);
  if (normal_mode) {
    s.slice.readerror = 0;
    s.scanpos = o + b;
  }
  s.job.fileoffset = o + b;
  return true;
}

bool hole_slice(copystate& s, std::int64_t next_data, std::int64_t o, std::int64_t length, std::int64_t buffersize,
                std::int64_t n) {
  if (length <= 0 || next_data < o + length) return false;
  const std::int64_t b = std::max<std::int64_t>(1, buffersize);
  s.job.hole_until = next_data >= n ? n : o + (next_data - o) / b * b;
  return true;
}

void after_copy_slice(copystate& s) { s.job.copy_length = s.job.held_bytes(); }
