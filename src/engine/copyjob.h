// SPDX-License-Identifier: GPL-3.0-or-later
// What the current job of a run is: which job, where its copy stands, and what its slices met.
// The tick takes a job and ends it; the copy routines move it on, slice by slice. Sizes and
// offsets are 64-bit: files past 2 GiB are copied.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/filesystem.h"

struct copy_job {
  std::int64_t currentjob = 0;        // number of the job being copied; 0 before the first
  std::uint8_t nextfile = 1;          // 1 when the next tick takes the next job
  std::int64_t fileoffset = 0;        // offset in the current source where the next slice starts
  std::int64_t filesize = 0;          // size of the current source, measured when its job was taken
  std::int64_t job_filled = 0;        // positions of the current job below its size that hold filler
  std::vector<std::int64_t> failed;   // where reads of the current job failed, in order: never asked again
  bool writefailed = false;           // a write of the current job failed: the job ends
  bool source_changed = false;        // the current source is another file now, or was written to: the job ends
  bool time_given = false;            // the copy took source_time as its last slice closed it
  bool source_cached = false;         // the current source's file system may answer with a status it kept
  platform::file_time source_time;    // the current source's modification time, given to its copy
  platform::file_identity source_id;  // the current source as its job was taken: every slice reads that file
  // The job's first slice could not open its source (measured by a look when the job was taken):
  // the job ends as one whose source cannot be read, with the copy as planning made it.
  bool source_unread = false;
  bool source_opened = false;  // a slice of the current job opened its source
  // A sparse source's holes (sparsecopy.h): the bytes the current job's copy holds, which a run of
  // hole slices lengthens ahead of the slices, and where that run ends.
  std::int64_t copy_length = 0;
  std::int64_t hole_until = 0;

  // Takes job currentjob + 1: its copy starts at offset 0 with nothing filled and nothing failed.
  void take_next();
  // A read of the job failed at position at: no later read asks for it.
  void fail_at(std::int64_t at);
  // True while a job is being copied (between the tick that took it and the slice that ended it).
  bool in_job() const { return nextfile == 0; }
  // True when the job ends before its copy is complete: a write failed, or its source changed or
  // could not be opened.
  bool cut_short() const { return writefailed || source_changed || source_unread; }
  // True when the job ends before its slice reads: the source is not the one measured, or cannot
  // be opened at all.
  bool source_refused() const { return source_changed || source_unread; }
  // What the copy holds so far: every slice appends exactly the positions it covers, up to the
  // source's size, and a job ends at its first failed write; a run of a sparse source's holes
  // lengthens the copy ahead of the slices (sparsecopy.h).
  std::int64_t held_bytes() const;
};
