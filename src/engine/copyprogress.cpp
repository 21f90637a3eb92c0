// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copyprogress.h"

#include <algorithm>

copy_progress progress_of(const copystate& s, const joblist& jobs) {
  copy_progress p;
  p.finished = s.run_finished;
  p.outcome = s.outcome;
  const std::int64_t count = jobs.jobcount();
  const bool injob = s.job.in_job();
  p.bytesdone = s.bytesdone;
  p.bytes_read = s.bytes_read;
  p.totalbytes = s.planned_bytes;
  p.files_total = count;
  p.files_done = std::clamp<std::int64_t>(injob ? s.job.currentjob - 1 : s.job.currentjob, 0, count);
  // The current job's filler joins the run's sum when the job ends.
  p.filled_bytes = s.outcome.filled_bytes + (injob ? s.job.job_filled : 0);
  // Between two jobs, the next one is the file the copy is at.
  const std::int64_t job = injob ? s.job.currentjob : s.job.currentjob + 1;
  if (job >= 1 && job <= count) p.current_file = std::string(jobs.jobsource(job));
  return p;
}
