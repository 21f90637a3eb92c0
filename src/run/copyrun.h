// SPDX-License-Identifier: GPL-3.0-or-later
// One copy run as both faces set it up: the engine's state and jobs of the run, the claim of its
// destination, its rescue map (found, begun or refused) with the keeper that keeps it and the retry
// settings, and the end that writes the map a last time and lets the destination go. The window and
// the command line give it their options and read the run through progress() only, so that a run
// is refused, goes on and ends alike in both.
//
//   copy_run run(files, config, settings, sources, destination);
//   if (const run_refusal refused = run.begin(options); refused.what != run_refusal::kind::none) ...
//   reset_run(run.context());
//   plan_copy(run.context(), view);
//   while (!run.finished()) copytick(run.context(), view);
//   run.end(view);   // also after a stop
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/copyengine.h"
#include "engine/copyprogress.h"
#include "engine/copystate.h"
#include "engine/copyview.h"
#include "engine/joblist.h"
#include "platform/files/configfiles.h"
#include "platform/files/filesystem.h"
#include "rescue/mapkeeper.h"
#include "run/runrefusal.h"
#include "settings/copysettings.h"
#include "sourcelist/sourcelist.h"

// What a face asks of the run beside its items and destination.
struct run_options {
  run_face face = run_face::command_line;
  bool keep_map = true;  // false: the run keeps no map (--no-map)
  // The map named for the run, absolute; empty: the destination's own among the user's maps.
  std::string map_file;
  std::optional<std::int32_t> retry_passes;  // see map_settings
  std::optional<std::int32_t> sector_size;
};

class copy_run {
 public:
  // The run reads settings, sources and destination (the destination directory, absolute) as they
  // stand when it is planned; files and config are the machine's.
  copy_run(platform::filesystem& files, platform::config_files& config, const copysettings& settings,
           const sourcelist& sources, const std::string& destination);
  copy_run(const copy_run&) = delete;
  copy_run& operator=(const copy_run&) = delete;

  // Sets the coming run up before anything is planned: claims the destination, then finds or
  // begins its map as options say. Refused, nothing is held and no map kept; what the refusal
  // names is for the face to tell (runrefusal.h).
  run_refusal begin(const run_options& options);
  // The map the run keeps; null when it keeps none.
  map_keeper* keeper() { return keeper_ ? &*keeper_ : nullptr; }

  // The engine's context of the run, its continuation set: planning and the ticks take it.
  engine_context& context() { return ctx_; }
  // What a face shows of the run.
  copy_progress progress() const { return progress_of(state_, jobs_); }
  bool finished() const { return copy_finished(state_); }
  // The copy a stop leaves partial, if any.
  std::optional<partial_copy> stopped() const { return stopped_job(ctx_); }

  // The end of the run, whether it completed or was stopped: the map written a last time (its lines
  // go to view), then the destination let go. False when the map could not be written.
  bool end(copy_view& view);

 private:
  run_refusal keep_map(const run_options& options);

  platform::filesystem& files_;
  platform::config_files& config_;
  joblist jobs_;
  copystate state_;
  engine_context ctx_;
  std::optional<map_keeper> keeper_;
};
