// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/copyrun.h"

#include "engine/destinationclaim.h"
#include "rescue/mapplace.h"
#include "texts.h"

copy_run::copy_run(platform::filesystem& files, platform::config_files& config, const copysettings& settings,
                   const sourcelist& sources, const std::string& destination)
    : files_(files), config_(config), ctx_{settings, sources, destination, jobs_, state_, files} {}

run_refusal copy_run::begin(const run_options& options) {
  keeper_.reset();
  ctx_.continuation = nullptr;
  // Told before anything is planned or created in a directory that another run is filling.
  if (claim_destination(state_, files_, ctx_.copydestination) == destination_claim::in_use)
    return {run_refusal::kind::destination_in_use, ctx_.copydestination, {}};
  run_refusal refused = keep_map(options);
  if (refused.what != run_refusal::kind::none) {
    keeper_.reset();
    release_destination(state_);
    return refused;
  }
  if (keeper_) ctx_.continuation = &*keeper_;
  return {};
}

// The map, unless told to keep none, read (or begun) before anything is created: one that cannot
// be used stops the run, since going on without it could make the copies worse.
run_refusal copy_run::keep_map(const run_options& options) {
  if (!options.keep_map) return {};
  const sourcelist& sources = ctx_.sources;
  const std::string destination = platform::with_separator(ctx_.copydestination);
  map_settings mapped;
  mapped.retry_passes = options.retry_passes;
  mapped.sector_size = options.sector_size;
  if (!options.map_file.empty()) {
    mapped.path = options.map_file;
    if (std::string problem = map_place_problem(files_, mapped.path, sources, destination); !problem.empty())
      return {run_refusal::kind::map_not_used, mapped.path, problem};
    mapped.first_line = map_first_line(mapped.path, sources.sourcepath, destination, options.face);
  } else {
    // A destination that cannot be held has no map of its own: planning says why it takes nothing.
    if (!state_.destination.directory()) return {};
    const std::string folder = maps_folder_path(config_);
    mapped.path = shared_map_path(folder, files_, destination, state_.destination.directory()->info());
    mapped.shared = true;
    // The folder is the program's own state, changing while it is read: a copy that would land on
    // it is refused before it is made, and a tree that holds it is copied without it.
    bool inside_source = false;
    switch (place_of_map(files_, mapped.path, sources, destination)) {
      case map_place::apart:
        break;
      case map_place::source_file:
        return {run_refusal::kind::map_not_used, mapped.path,
                map_place_problem(files_, mapped.path, sources, destination)};
      case map_place::inside_source:
        inside_source = true;
        break;
      case map_place::where_copy_goes:
        return {run_refusal::kind::maps_folder, folder, std::string(res::maps_folder_where_copy_goes)};
    }
    if (std::string problem = make_maps_folder(config_, folder); !problem.empty())
      return {run_refusal::kind::maps_folder, folder, problem};
    if (const std::optional<platform::fileinfo> status = files_.status(folder, true).as_optional();
        status && inside_source)
      mapped.folder_left_out = platform::identity_of(*status);
    mapped.folder = folder;
    mapped.folder_on_medium = on_a_medium_of(files_, folder, sources);
    mapped.first_line = map_first_line({}, sources.sourcepath, destination, options.face);
  }
  keeper_.emplace(files_, std::move(mapped));
  if (std::string problem = keeper_->begin(sources.sourcepath, destination); !problem.empty())
    return {run_refusal::kind::map_not_used, keeper_->path(), problem};
  return {};
}

bool copy_run::end(copy_view& view) {
  bool written = true;
  if (keeper_) {
    continued_run run(state_, view);
    written = keeper_->finish(run);
  }
  release_destination(state_);
  return written;
}
