// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sparsecopy.h"

#include <algorithm>

// Decides which slices of a copy can pass without reading or writing: hole_slice records in
// hole_until how far a hole reaches, and later skip_hole_slice calls advance the job within that
// limit and within copy_length.
bool skip_hole_slice(copystate& s, std::int64_t buffersize, std::int64_t size, bool normal_mode) {
  const std::int64_t offset = s.job.fileoffset, slice_size = std::max<std::int64_t>(1, buffersize);
  if (offset < 0 || offset + slice_size >= size || offset + slice_size > s.job.hole_until ||
      offset + slice_size > s.job.copy_length)
    return false;
  s.bytesdone += slice_size;
  s.slice.copied(offset, offset + slice_size);
  if (normal_mode) {
    s.slice.readerror = 0;
    s.scanpos = offset + slice_size;
  }
  s.job.fileoffset = offset + slice_size;
  return true;
}

bool hole_slice(copystate& s, std::int64_t next_data, std::int64_t offset, std::int64_t length, std::int64_t buffersize,
                std::int64_t size) {
  if (length <= 0 || next_data < offset + length) return false;
  const std::int64_t slice_size = std::max<std::int64_t>(1, buffersize);
  // Rounds down to whole slices, so that one touching data is still read: offset 100, slices of
  // 100 and next_data 350 give 300.
  s.job.hole_until = next_data >= size ? size : offset + (next_data - offset) / slice_size * slice_size;
  return true;
}

void after_copy_slice(copystate& s) { s.job.copy_length = s.job.held_bytes(); }
