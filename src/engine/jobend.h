// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a job and of the run: the job's line, its copy's time and bits, and what planning
// recorded for them, applied once a job's last slice is copied and once the last job is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/filesystem.h"

struct engine_context;
class copy_view;

// A directory the run copied, to be given its source's time (and, when the run made it wider than
// its source allows, its permission bits) once everything below it is copied.
struct copied_directory {
  std::string path;                  // the destination directory, without a trailing separator
  platform::file_identity identity;  // as planning made or found it: another there is left alone
  platform::file_time modified;      // the source directory's
  std::uint32_t permissions = 0;     // the bits it ends with
  bool set_permissions = false;      // false: its bits stay as they are
};

// What planning leaves for the end of each job and of the run, recorded in job order as planning
// settles the jobs, read by the functions below and let go at the run's end.
class job_ends {
 public:
  void clear();
  // Job's copy was made with the owner's bits added (a read-only source): it ends with permissions.
  void widened(std::int64_t job, std::uint32_t permissions) { widened_.emplace_back(job, permissions); }
  // Job's source is known only from an open that looked first (a file item, a file reached through
  // a link): it is looked at before every open.
  void untyped(std::int64_t job) { untyped_.push_back(job); }
  // A directory to finish at the run's end; added deepest first.
  void copied(copied_directory directory) { directories_.push_back(std::move(directory)); }

  // The bits job's copy ends with, when the run made it wider.
  std::optional<std::uint32_t> permissions(std::int64_t job) const;
  bool typed(std::int64_t job) const;
  const std::vector<copied_directory>& directories() const { return directories_; }

 private:
  std::vector<std::pair<std::int64_t, std::uint32_t>> widened_;
  std::vector<std::int64_t> untyped_;
  std::vector<copied_directory> directories_;
};

// The end of the current job once its copy routine reported it finished: its source confirmed
// where its file system keeps statuses, its line (changed source, failed write, filler), its
// copy's time and bits.
void end_job(engine_context& ctx, copy_view& view);

// The end of the current job for its copy's permission bits: a copy that the run made wider than
// its source allows (the owner's bits a read-only source lacks) takes the source's bits.
void end_job_permissions(engine_context& ctx);

// True when the current job's source is a file the walk typed as regular: it is opened without a
// look first (filesystem::open_regular).
bool jobsource_typed(const engine_context& ctx);

// The end of a completed run: every copied directory takes its source's modification time (and
// its permission bits where the run made it wider), deepest first. One that is no longer the
// directory planning made is left alone; a failure is passed over.
void finish_directories(engine_context& ctx);
