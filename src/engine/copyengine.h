// SPDX-License-Identifier: GPL-3.0-or-later
// The copy engine's context, and the copy dialog's life as the engine sees it. Each step has its
// own header: planning.h, copytick.h, slicecopy.h and safecopy.h, jobend.h, destinationclaim.h.
//
//   copy_view& view = ...;
//   engine_context ctx{settings, sources, copydestination, jobs, state, files};
//   if (claim_destination(state, files, copydestination) == destination_claim::in_use) ...  // refuse
//   reset_run(ctx);                  // what the copy dialog's creation does
//   plan_copy(ctx, view);            // starts the view's timer at its end
//   while (!copy_finished(state)) copytick(ctx, view);  // one call per timer expiry
//   state.outcome says what the run met.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/copystate.h"
#include "engine/copyview.h"
#include "engine/jobcontinuation.h"
#include "engine/joblist.h"
#include "platform/files/filesystem.h"
#include "settings/copysettings.h"
#include "sourcelist/sourcelist.h"

struct engine_context {
  const copysettings& settings;
  const sourcelist& sources;
  const std::string& copydestination;  // the destination directory as given; never changed here
  joblist& jobs;
  copystate& state;
  platform::filesystem& files;
  jobcontinuation* continuation = nullptr;  // a run that continues an earlier one; none: a fresh run
  // Asked by planning at every item, directory entry and candidate, from the thread it runs on:
  // true stops it there (see plan_copy). None: planning runs to its end.
  std::function<bool()> stopped = nullptr;
};

// The creation handler's reset: paintcount, totalbytes, bytesdone and jobcount to 0.
void reset_run(engine_context& ctx);

// The paint counter (1, 2, ..., 9999, 2, 3, ...); the view plans the run when planning_due.
void count_paint(copystate& state);
// True on the first paint after creation (paintcount 0): the paint that plans the run.
bool planning_due(const copystate& state);

// True once a tick has completed the run.
bool copy_finished(const copystate& state);

// The job a run was stopped in: its destination, the bytes the copy holds and its source's size.
struct partial_copy {
  std::string destination;
  std::int64_t held = 0;
  std::int64_t size = 0;
};

// The job in progress, which the stop leaves partial; nothing between jobs or once the run completed.
std::optional<partial_copy> stopped_job(const engine_context& ctx);
