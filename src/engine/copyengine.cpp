// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog's life as the engine sees it: the reset at creation, the paint count that says
// when planning is due, and the end of a run.

#include "engine/copyengine.h"

void reset_run(engine_context& ctx) {
  ctx.state.paintcount = 0;
  ctx.state.totalbytes = 0;
  ctx.state.bytesdone = 0;
  ctx.jobs.clear();
}

// 1, 2, ..., 9999, then 2 again: never 0 while the window exists, so planning runs once.
void count_paint(copystate& state) {
  ++state.paintcount;
  if (state.paintcount > 9999 || state.paintcount < 0) state.paintcount = 2;
}

bool planning_due(const copystate& state) { return state.paintcount == 0; }

bool copy_finished(const copystate& state) { return state.run_finished; }

std::optional<partial_copy> stopped_job(const engine_context& ctx) {
  const copystate& s = ctx.state;
  if (s.run_finished || !s.job.in_job() || s.job.currentjob < 1 || s.job.currentjob > ctx.jobs.jobcount())
    return std::nullopt;
  return partial_copy{std::string(ctx.jobs.jobdestination(s.job.currentjob)), s.job.held_bytes(), s.job.filesize};
}
