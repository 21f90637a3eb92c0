// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copyprogress.h"

#include <algorithm>

copyprogress progressof(const copystate& s, const joblist& jobs) {
  copyprogress p;
  p.finished = s.runfinished;
  p.outcome = s.outcome;
  const std::int64_t count = jobs.jobcount();
  const bool injob = s.job.in_job();
  p.bytesdone = s.bytesdone;
  p.totalbytes = s.plannedbytes;
  p.filestotal = count;
  p.filesdone = std::clamp<std::int64_t>(injob ? s.job.currentjob - 1 : s.job.currentjob, 0, count);
  // The current job's filler joins the run's sum when the job ends.
  p.filledbytes = s.outcome.filledbytes + (injob ? s.job.jobfilled : 0);
  // Between two jobs, the next one is the file the copy is at.
  const std::int64_t job = injob ? s.job.currentjob : s.job.currentjob + 1;
  if (job >= 1 && job <= count) p.currentfile = std::string(jobs.jobsource(job));
  return p;
}
