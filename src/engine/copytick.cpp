// SPDX-License-Identifier: GPL-3.0-or-later
// One tick of the copy loop: the progress bar, then one step: take the next job and measure
// it, copy one slice of the current job, or complete the run.

#include "engine/copytick.h"

#include <algorithm>
#include <string>

#include "engine/copyengine.h"
#include "engine/destinationclaim.h"
#include "engine/jobend.h"
#include "engine/mediumstop.h"
#include "engine/runfiles.h"
#include "engine/safecopy.h"
#include "engine/slicecopy.h"
#include "engine/sourcestorage.h"
#include "texts.h"

namespace {

// Takes job currentjob + 1 and measures its source; nothing is copied in this tick. A source
// that cannot be looked at now ends its job with the empty destination planning made (one that
// cannot be opened ends it at its first slice).
void take_job(engine_context& ctx, copy_view& view) {
  copystate& s = ctx.state;
  s.job.take_next();
  const std::string source(ctx.jobs.jobsource(s.job.currentjob));
  const platform::result<platform::fileinfo> measured = measure_jobsource(ctx, source);
  if (!measured.ok()) {
    // The file system of the job before, gone, takes every later file with it: the run ends.
    const bool gone = measured.error().why() == platform::reason::gone;
    if (medium_stopped(ctx.files, s, source, s.job.source_id.device, gone)) return;
    report_job_not_copied(view, s.outcome, problem::not_read, source);
    s.job.filesize = 0;
    s.job.nextfile = 1;
    end_job_permissions(ctx);
    return;
  }
  const platform::fileinfo& info = measured.value();
  if (!admit_jobsource(ctx, view, source, info)) {
    s.job.filesize = 0;
    s.job.nextfile = 1;
    end_job_permissions(ctx);
    return;
  }
  s.job.filesize = info.size;
  s.job.source_time = info.modified;
  s.job.source_id = platform::identity_of(info);
  if (ctx.continuation) {
    continued_run run(s, view);
    const jobcontinuation::start start =
        ctx.continuation->start_job(run, s.job.currentjob, info, ctx.jobs.jobdestination_id(s.job.currentjob));
    s.job.fileoffset = start.offset;
    s.job.job_filled = start.filled;
  }
  s.job.copy_length = s.job.fileoffset;
  s.job.hole_until = 0;
}

void complete(engine_context& ctx, copy_view& view) {
  copystate& s = ctx.state;
  finish_directories(ctx);
  view.set_progress(100);
  view.add_line(res::copying_finished_line);
  view.stop_timer();
  ctx.jobs.clear();
  s.totalbytes = 0;
  s.bytesdone = 0;
  s.run_finished = true;
  release_destination(s);
}

// The bar's position for a percentage; far beyond 100 it stays a valid int (a full bar).
int bar_position(float percent) { return static_cast<int>(std::min(percent, 1.0e9f)); }

}  // namespace

void copytick(engine_context& ctx, copy_view& view) {
  copystate& s = ctx.state;
  // A tick that was already queued when the run completed finds nothing to do.
  if (s.tickready != 1 || s.run_finished) return;
  s.tickready = 0;

  // Below full until completion: a run's bar is full only when its last read is done.
  if (s.totalbytes > 0) s.progressnow = static_cast<float>(std::min<std::int64_t>(99, s.bytesdone / s.totalbytes));
  if (s.progressnow > s.progressshown) {
    s.progressshown = s.progressnow;
    view.set_progress(bar_position(s.progressshown));
  }

  if (s.job.nextfile == 1) {
    if (s.job.currentjob < ctx.jobs.jobcount()) {
      take_job(ctx, view);
      // Left for later whole: nothing of it is read now.
      if (s.job.in_job() && s.medium_stopped_at.empty() && ctx.continuation &&
          ctx.continuation->defer_job(s.job.currentjob)) {
        s.job.nextfile = 1;
        end_job(ctx, view);
      }
    } else if (continued_run run(s, view);
               !(ctx.continuation && ctx.continuation->after_jobs(run)) && s.medium_stopped_at.empty()) {
      complete(ctx, view);
    }
  } else {
    const std::string_view source = ctx.jobs.jobsource(s.job.currentjob);
    const std::string_view destination = ctx.jobs.jobdestination(s.job.currentjob);
    s.slice.begin(s.job.fileoffset);
    bool finished = s.runsafemode != 0 ? safe_copy(ctx, source, destination, s.job.filesize)
                                       : slice_copy(ctx, source, destination, s.job.filesize);
    // Nothing of the slice that found the medium gone is kept or told: the map has its range as
    // not tried.
    if (!s.medium_stopped_at.empty()) finished = false;
    const std::int64_t failed_at = s.slice.failed_at();
    if (failed_at >= 0) s.job.fail_at(failed_at);
    for (const std::int64_t bad : s.slice.bad_sectors()) s.job.fail_at(bad);
    // What follows a failed read may be left for later; the job then ends with this slice.
    if (!finished && failed_at >= 0 && s.medium_stopped_at.empty() && ctx.continuation &&
        ctx.continuation->defer_rest(s.job.currentjob, failed_at))
      finished = true;
    if (failed_at >= 0 && s.medium_stopped_at.empty() && ctx.continuation) {
      ctx.continuation->failed_sector(s.job.currentjob, failed_at, s.slice.failed_sector());
      for (const std::int64_t bad : s.slice.bad_sectors())
        if (bad != failed_at) ctx.continuation->failed_sector(s.job.currentjob, bad, s.slice.failed_sector());
    }
    if (s.medium_stopped_at.empty()) s.bytes_read += std::max<std::int64_t>(0, s.slice.filled_from() - s.slice.start());
    if (ctx.continuation && s.medium_stopped_at.empty()) {
      continued_run run(s, view);
      ctx.continuation->sliced(run, s.job.currentjob, s.slice.start(), s.slice.filled_from(), s.slice.end(), finished);
    }
    if (finished) {
      s.job.nextfile = 1;
      end_job(ctx, view);
    }
  }

  if (!s.medium_stopped_at.empty()) end_stopped_run(ctx, view);
  s.tickready = 1;
}
