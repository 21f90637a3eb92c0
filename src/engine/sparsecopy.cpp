// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sparsecopy.h"

#include <algorithm>

bool skipholeslice(copystate& s, std::int64_t buffersize, std::int64_t n, bool normalmode) {
  const std::int64_t o = s.job.fileoffset, b = std::max<std::int64_t>(1, buffersize);
  if (o < 0 || o + b >= n || o + b > s.job.holeuntil || o + b > s.job.copylength) return false;
  s.bytesdone += b;
  s.slice.copied(o, o + b);
  if (normalmode) {
    s.slice.readerror = 0;
    s.scanpos = o + b;
  }
  s.job.fileoffset = o + b;
  return true;
}

bool holeslice(copystate& s, std::int64_t next_data, std::int64_t o, std::int64_t length, std::int64_t buffersize,
               std::int64_t n) {
  if (length <= 0 || next_data < o + length) return false;
  const std::int64_t b = std::max<std::int64_t>(1, buffersize);
  s.job.holeuntil = next_data >= n ? n : o + (next_data - o) / b * b;
  return true;
}

void aftercopyslice(copystate& s) { s.job.copylength = s.job.held_bytes(); }
