// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/mediumstop.h"

#include <string>

#include "engine/copyengine.h"
#include "engine/destinationclaim.h"

// Latches in the shared state the first source found to have lost its medium; end_stopped_run
// reports that path, so it belongs after a true answer.
bool medium_stopped(platform::filesystem& files, copystate& state, std::string_view source, std::uint64_t device,
                    bool gone) {
  if (!state.medium_stopped_at.empty()) return true;
  // With gone set, the file system is not asked; a medium still there leaves the state unset, so a
  // later failure asks afresh.
  if (!gone && !files.medium_gone(std::string(source), device)) return false;
  state.medium_stopped_at = source;
  return true;
}

void end_stopped_run(engine_context& ctx, copy_view& view) {
  copystate& s = ctx.state;
  report_problem(view, s.outcome, ctx.continuation ? problem::medium_stopped : problem::medium_stopped_unmapped,
                 s.medium_stopped_at);
  view.stop_timer();
  s.run_finished = true;
  release_destination(s);
}
