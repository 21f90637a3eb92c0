// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/jobend.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/copyengine.h"
#include "engine/runfiles.h"
#include "engine/sourcestorage.h"
#include "texts.h"

using platform::fileinfo;

namespace {

platform::file_time time_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down, not toward zero, keeps the nanoseconds non-negative for a clock before 1970
  // too: -0.25 s becomes -1 s and 750000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return {seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
}

}  // namespace

void job_ends::clear() {
  directories_.clear();
  widened_.clear();
  untyped_.clear();
}

std::optional<std::uint32_t> job_ends::permissions(std::int64_t job) const {
  // The search relies on planning having recorded the jobs in ascending order. With jobs 2 and 7
  // recorded, asking for 5 lands on 7, and the comparison of the numbers then yields nothing.
  auto found = std::lower_bound(widened_.begin(), widened_.end(), job,
                                [](const auto& entry, std::int64_t j) { return entry.first < j; });
  if (found == widened_.end() || found->first != job) return std::nullopt;
  return found->second;
}

// A job counts as typed unless it was recorded; untyped_ must be in ascending order as well.
bool job_ends::typed(std::int64_t job) const { return !std::binary_search(untyped_.begin(), untyped_.end(), job); }

void end_job(engine_context& ctx, copy_view& view) {
  copystate& s = ctx.state;
  const std::string_view source = ctx.jobs.jobsource(s.job.currentjob);
  const std::string destination(ctx.jobs.jobdestination(s.job.currentjob));
  confirm_jobsource(ctx, source);
  if (s.job.source_unread) {
    report_job_not_copied(view, s.outcome, problem::not_read, source);
  } else if (s.job.source_changed) {
    report_job_not_copied(view, s.outcome, problem::source_changed, source);
  } else if (s.job.writefailed) {
    report_job_not_copied(view, s.outcome, problem::not_written, destination);
  }
  // What was not written is not going to be: count it as processed for the bar.
  if (s.job.cut_short()) s.bytesdone += std::max<std::int64_t>(0, s.job.filesize - s.job.fileoffset);
  if (s.job.job_filled > 0 && !(ctx.continuation && ctx.continuation->defers_damage(s.job.currentjob)))
    report_damage(view, s.outcome, source, s.job.job_filled);
  // An incomplete copy keeps today's time, so that it does not pass for the original: one whose
  // close failed, or whose source proved changed, after its last slice gave it the source's time
  // on the open file is given the time of now.
  std::optional<platform::file_time> time;
  if (!s.job.cut_short() && !s.job.time_given) {
    time = s.job.source_time;
  } else if (s.job.cut_short() && s.job.time_given) {
    time = time_now();
  }
  end_copy(s, destination, time, s.ends.permissions(s.job.currentjob));
}

void end_job_permissions(engine_context& ctx) {
  const std::int64_t job = ctx.state.job.currentjob;
  if (const std::optional<std::uint32_t> bits = ctx.state.ends.permissions(job))
    end_copy(ctx.state, ctx.jobs.jobdestination(job), std::nullopt, bits);
}

void finish_directories(engine_context& ctx) {
  copystate& s = ctx.state;
  for (const copied_directory& copied : s.ends.directories()) {
    auto dir = ctx.files.open_directory(copied.path);
    if (!dir) continue;
    fileinfo info = dir->info();
    if (platform::identity_of(info) != copied.identity) continue;
    if (copied.set_permissions) dir->set_permissions(copied.permissions);
    dir->set_modification_time(copied.modified);
  }
  s.ends.clear();
}

bool jobsource_typed(const engine_context& ctx) { return ctx.state.ends.typed(ctx.state.job.currentjob); }
