// SPDX-License-Identifier: GPL-3.0-or-later
// Safe mode's copy routine: one slice moved through the buffered byte streams, with the check that
// the source's position advanced made for every run of bytes its window holds and for every refill.

#include "engine/safecopy.h"

#include <algorithm>
#include <string>

#include "engine/copyengine.h"
#include "engine/mediumstop.h"
#include "engine/runfiles.h"
#include "engine/sparsecopy.h"

namespace {

// Cuts the current job's copy, which holds holds bytes, back to to bytes.
void cut_back(engine_context& ctx, std::string_view destination, std::int64_t holds, std::int64_t to) {
  std::unique_ptr<platform::raw_file> copy =
      open_run_copy(ctx.state, destination, ctx.jobs.jobdestination_id(ctx.state.job.currentjob), holds, true);
  if (copy && copy->resize(to)) copy->close();
}

}  // namespace

// Returns true when the file is finished (the slice reached size), a write failed or a file of the
// job changed under it (writefailed or source_changed set). Every call
// advances fileoffset by buffersize. From the first byte whose read did not advance the source
// position to the end of the slice, the value that read returned is written: 0xFF for a failed
// read. A source that cannot be opened gives a slice of 0xFF. Filled positions are counted in
// job_filled.
bool safe_copy(engine_context& ctx, std::string_view source, std::string_view destination, std::int64_t size) {
  copystate& s = ctx.state;
  const std::int64_t slice_size = std::max(1, ctx.settings.buffersize);
  const std::int64_t offset = s.job.fileoffset;
  const std::int64_t end = std::min(offset + slice_size, size);
  std::int64_t i = offset;
  if (skip_hole_slice(s, slice_size, size, false)) return false;

  bool readable = open_jobsource(ctx, source, s.sourcefile);
  if (s.job.source_refused()) return true;  // the job ends before another file's bytes join its copy
  if (readable) readable = s.sourcefile.seek(offset);
  bool write_ok = open_jobdestination(ctx, destination, s.destfile);

  s.slice.copied(offset, std::max(offset, end));
  if (write_ok && readable && hole_slice(s, s.sourcefile.next_data(offset), offset, end - offset, slice_size, size)) {
    // All hole: each byte would read as a zero and advance the position. The copy is lengthened
    // over the run of hole slices this one begins, and none of them reads or writes a byte.
    if (s.job.copy_length < s.job.hole_until) write_ok = s.destfile.extend_to(s.job.hole_until);
    if (write_ok) s.job.copy_length = std::max(s.job.copy_length, s.job.hole_until);
    i = end;
  } else if (write_ok && !readable && medium_stopped(ctx.files, s, source, s.job.source_id.device, false)) {
    i = offset;
  } else if (write_ok) {
    // The cursors hold both windows in locals for the loop and hand them back when they go out of
    // scope, before the streams are closed.
    platform::byte_stream::reader in(s.sourcefile);
    platform::byte_stream::writer out(s.destfile);
    int v = -1;  // an unreadable source fills its slice from the first position
    bool advanced = readable;
    while (advanced && i < end) {
      const std::int64_t ready = std::min(in.window_size(), end - i);
      if (ready > 0) {
        // The bytes the source's window holds go over in one piece: each is a byte that reading
        // one byte would return with the position one further, without a read.
        const std::int64_t taken = out.put(in.window(), ready);
        v = in.window()[ready - 1];
        in.skip(taken);
        i += taken;
        if (taken < ready) {
          write_ok = false;
          break;
        }
      } else {
        // The window is spent: a refill, which may fail, brings the next bytes in. Those it
        // brought go over with the rest of the window in one piece; a failed one is put as a
        // reading byte by byte puts it.
        v = in.peek();
        if (v >= 0) continue;
        if (medium_stopped(ctx.files, s, source, s.job.source_id.device, s.sourcefile.medium_gone())) break;
        if (!out.put(v)) {
          write_ok = false;
          break;
        }
        ++i;
      }
      advanced = in.tell() == i;
    }
    if (write_ok && !advanced && s.medium_stopped_at.empty()) {
      // The byte whose read did not advance counts as filler when it failed, then every position
      // after it to the end of the slice, which gets the value that read returned.
      std::int64_t filled = readable && v < 0 ? 1 : 0;
      s.slice.filled_from(i - filled);
      if (filled > 0) {
        s.slice.failed_at(i - filled);
        s.slice.failed_sector(s.sourcefile.failed_sector(i - filled));
        s.slice.bad_sectors(s.sourcefile.bad_sectors_found());
      }
      const std::int64_t rest = end - i;
      const std::int64_t put = out.fill(v, rest);
      i += put;
      filled += put;
      if (put < rest) write_ok = false;
      s.job.job_filled += filled;
    }
  }

  if (write_ok && i >= size) give_source_time(s, s.destfile);
  if (s.destfile.is_open() && !s.destfile.close()) write_ok = false;
  if (s.sourcefile.is_open()) s.sourcefile.close();
  if (!s.medium_stopped_at.empty()) {
    // The copy keeps the bytes before the slice only, as the map has them: a run that goes on
    // starts this slice afresh.
    if (write_ok && i > offset) cut_back(ctx, destination, i, offset);
    return true;
  }

  s.bytesdone += offset + slice_size <= size ? slice_size : std::max<std::int64_t>(0, size - offset);
  s.job.fileoffset = offset + slice_size;

  if (!write_ok) {
    s.job.writefailed = true;
    s.slice.write_failed();
    return true;
  }
  after_copy_slice(s);
  return i >= size;
}
