// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sparsecopy.h"

#include <algorithm>

bool skipholeslice(copystate& s, std::int64_t buffersize, std::int64_t n, bool normalmode) {
  const std::int64_t o = s.fileoffset, b = std::max<std::int64_t>(1, buffersize);
  if (o < 0 || o + b >= n || o + b > s.holeuntil || o + b > s.copylength) return false;
  s.bytesdone += b;
  s.slicestart = o;
  s.slicefilled = s.sliceend = o + b;
  if (normalmode) {
    s.readerror = 0;
    s.scanpos = o + b;
  }
  s.fileoffset = o + b;
  return true;
}

bool holeslice(copystate& s, std::int64_t nextdata, std::int64_t o, std::int64_t length, std::int64_t buffersize,
               std::int64_t n) {
  if (length <= 0 || nextdata < o + length) return false;
  const std::int64_t b = std::max<std::int64_t>(1, buffersize);
  s.holeuntil = nextdata >= n ? n : o + (nextdata - o) / b * b;
  return true;
}

void aftercopyslice(copystate& s) {
  s.copylength = std::max(s.copylength, std::clamp<std::int64_t>(s.fileoffset, 0, s.filesize));
}
