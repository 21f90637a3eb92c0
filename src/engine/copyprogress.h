// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end shows of a run while it goes: a snapshot of its figures, taken between ticks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/copystate.h"
#include "engine/joblist.h"
#include "engine/problems.h"

struct copy_progress {
  bool finished = false;  // the run completed
  std::int64_t bytesdone = 0, totalbytes = 0;
  std::int64_t bytes_read = 0;  // bytes that came from the sources into the copies
  std::int64_t files_done = 0, files_total = 0;
  std::int64_t filled_bytes = 0;  // the filler of the files ended, and of the current one so far
  std::string current_file;       // the source of the job in progress or the next; empty between runs
  copy_outcome outcome;           // the lines of the run so far, by kind, and its damaged files
};

// The run's figures now.
copy_progress progress_of(const copystate& state, const joblist& jobs);
