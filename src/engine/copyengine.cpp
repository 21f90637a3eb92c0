// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog's life as the engine sees it: the reset at creation, planning at the first
// paint, and the end of a run.

#include "engine/copyengine.h"

#include "engine/planning.h"

void resetrun(enginecontext& ctx) {
  ctx.state.paintcount = 0;
  ctx.state.totalbytes = 0;
  ctx.state.bytesdone = 0;
  ctx.jobs.clear();
}

void paintcopy(enginecontext& ctx, copyview& view) {
  if (planning_due(ctx.state)) plancopy(ctx, view);
  countpaint(ctx.state);
}

// 1, 2, ..., 9999, then 2 again: never 0 while the window exists, so planning runs once.
void countpaint(copystate& state) {
  ++state.paintcount;
  if (state.paintcount > 9999 || state.paintcount < 0) state.paintcount = 2;
}

bool planning_due(const copystate& state) { return state.paintcount == 0; }

bool copyfinished(const copystate& state) { return state.runfinished; }

std::optional<partialcopy> stoppedjob(const enginecontext& ctx) {
  const copystate& s = ctx.state;
  if (s.runfinished || !s.job.in_job() || s.job.currentjob < 1 || s.job.currentjob > ctx.jobs.jobcount())
    return std::nullopt;
  return partialcopy{std::string(ctx.jobs.jobdestination(s.job.currentjob)), s.job.held_bytes(), s.job.filesize};
}
