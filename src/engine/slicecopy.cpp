// SPDX-License-Identifier: GPL-3.0-or-later
// Normal mode's copy routine: one slice per call, read and appended in one piece (copied inside the
// system where it can); a failed read appends one filler block and steps over it.

#include "engine/slicecopy.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/copyengine.h"
#include "engine/mediumstop.h"
#include "engine/runfiles.h"
#include "engine/sparsecopy.h"

namespace {

// Slices at least this long go inside the system where they can. Measured here, the copy's own
// calls cost more than moving the bytes through the buffer below 64 KiB and break even at it.
constexpr std::int64_t kernel_copy_slice = 131072;

}  // namespace

// Returns true when the file is finished (scanpos reached size), a write failed or a file of the job
// changed under it (writefailed or source_changed set). Advances
// fileoffset by buffersize after a good slice and by skipstep after a failed one. The filler
// block holds the bytes the failed read obtained, at their offsets, then zeros; it is skipstep
// long but never reaches past size, so the copy keeps its source's length.
bool slice_copy(engine_context& ctx, std::string_view source, std::string_view destination, std::int64_t size) {
  copystate& s = ctx.state;
  const std::int64_t slice_size = std::max(1, ctx.settings.buffersize);
  const std::int64_t skip = std::max(1, ctx.settings.skipstep);
  const std::int64_t offset = s.job.fileoffset;
  if (skip_hole_slice(s, slice_size, size, true)) return false;

  s.scanpos = offset;
  if (open_jobsource(ctx, source, s.sourcestream)) s.sourcestream.seek(offset);
  if (s.job.source_refused()) return true;  // the job ends before another file's bytes join its copy
  bool write_ok = open_jobdestination(ctx, destination, s.deststream);
  s.slice.readerror = 0;

  if (s.slicebuffer.size() != static_cast<std::size_t>(slice_size))
    s.slicebuffer.assign(static_cast<std::size_t>(slice_size), 0);
  // A full slice, or the file's last one: exactly the bytes that remain (the first of the buffer).
  const std::int64_t length = offset + slice_size <= size ? slice_size : std::max<std::int64_t>(0, size - offset);
  s.bytesdone += length;

  // A slice goes inside the system where it can, and what that copy leaves goes through the buffer
  // exactly as a whole slice does. The bytes of the slice obtained are then the copied ones
  // followed by those read: the same bytes, filler and counts as a read of the whole slice, and no
  // failed read made twice (a copy that failed is that failed read).
  using copy_result = platform::block_input::copy_result;
  // A position that failed in this job is not asked again: the slice reads up to it and fails
  // there, as the medium would (overlapping slices met it up to four times).
  const auto known = std::lower_bound(s.job.failed.begin(), s.job.failed.end(), offset);
  const std::int64_t askable = known != s.job.failed.end() && *known < offset + length ? *known - offset : length;
  std::int64_t copied = 0;
  copy_result copy = copy_result::partial;
  if (write_ok && hole_slice(s, s.sourcestream.next_data(), offset, length, slice_size, size)) {
    // All hole: the copy is lengthened over the run of hole slices this one begins, and none of
    // them reads or writes a byte.
    if (s.job.copy_length < s.job.hole_until) write_ok = s.deststream.extend_to(s.job.hole_until);
    if (write_ok) s.job.copy_length = std::max(s.job.copy_length, s.job.hole_until);
    copy = copy_result::whole;
  } else if (write_ok && askable >= kernel_copy_slice) {
    copy = s.sourcestream.copy_to(s.deststream, askable, copied);
    if (copy == copy_result::whole && askable < length) copy = copy_result::failed;
  }
  std::int64_t got = 0;
  unsigned char* buffer = s.slicebuffer.data();
  bool whole = copy == copy_result::whole;
  if (copy == copy_result::partial) {
    whole = s.sourcestream.read(buffer, askable - copied, got) && askable == length;
    if (whole && write_ok && length - copied > 0) write_ok = s.deststream.write(buffer, length - copied);
  }
  if (!whole && medium_stopped(ctx.files, s, source, s.job.source_id.device, s.sourcestream.medium_gone())) {
    // The copy keeps the bytes before the slice only, as the map has them: a run that goes on
    // starts this slice afresh.
    s.bytesdone -= length;
    s.sourcestream.close();
    if (write_ok) s.deststream.take_back(copied);
    s.deststream.close();
    return true;
  }
  s.slice.copied(offset, offset + length);
  std::int64_t step = skip;  // how far a failed slice moves on
  if (!whole) {
    s.slice.readerror = 1;
    s.slice.failed_at(offset + copied + got);
    s.slice.failed_sector(s.sourcestream.failed_sector(offset + copied + got));
    s.slice.bad_sectors(s.sourcestream.bad_sectors_found());
    if (s.filler_block.size() != static_cast<std::size_t>(skip))
      s.filler_block.assign(static_cast<std::size_t>(skip), 0);
    std::int64_t block = std::clamp<std::int64_t>(size - offset, 0, skip);
    // A run that leaves the rest for later keeps every byte the slice read, to the end of the
    // block it failed in: the bytes and filler the slices stepping over it one block at a time
    // would leave, without their reads.
    if (copied + got > block && ctx.continuation && ctx.continuation->keeps_failed_slice()) {
      block = std::min(size - offset, ((copied + got) / skip + 1) * skip);
      step = block;
    }
    const std::int64_t kept = std::clamp<std::int64_t>(copied + got, 0, block);
    if (copied > block) {
      // The copy went beyond the block: the destination keeps the block's bytes only.
      write_ok = write_ok && s.deststream.take_back(copied - block);
    } else {
      // After the copied bytes, the block goes on with the bytes read, then zeros.
      const std::int64_t read = kept - copied;
      if (write_ok && read > 0) write_ok = s.deststream.write(buffer, read);
      unsigned char* filler = s.filler_block.data();
      std::memset(filler, 0, static_cast<std::size_t>(block - kept));
      if (write_ok && block - kept > 0) write_ok = s.deststream.write(filler, block - kept);
    }
    if (write_ok) s.job.job_filled += block - kept;
    s.slice.filler(offset + kept, offset + block);
  }

  const bool last = s.scanpos + (s.slice.readerror == 0 ? slice_size : step) >= size;
  if (write_ok && last) give_source_time(s, s.deststream);
  s.sourcestream.close();
  if (s.deststream.is_open() && !s.deststream.close()) write_ok = false;

  if (s.slice.readerror == 0) {
    s.scanpos += slice_size;
    s.job.fileoffset += slice_size;
  } else {
    s.scanpos += step;
    s.job.fileoffset += step;
    const std::int64_t next = s.job.fileoffset;
    if (step != skip) {
      s.bytesdone += step - length;
    } else if (skip + slice_size > size) {
      // the slice's length stays counted
    } else if (slice_size + next <= size) {
      s.bytesdone += skip - slice_size;
    } else {
      s.bytesdone += skip - size + next;
    }
  }

  if (!write_ok) {
    s.job.writefailed = true;
    s.slice.write_failed();
    return true;
  }
  after_copy_slice(s);
  return s.scanpos >= size;
}
