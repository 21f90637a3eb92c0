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

platform::file_time timenow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return {seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()};
}

}  // namespace

void jobends::clear() {
  directories_.clear();
  widened_.clear();
  untyped_.clear();
}

std::optional<std::uint32_t> jobends::permissions(std::int64_t job) const {
  auto found = std::lower_bound(widened_.begin(), widened_.end(), job,
                                [](const auto& entry, std::int64_t j) { return entry.first < j; });
  if (found == widened_.end() || found->first != job) return std::nullopt;
  return found->second;
}

bool jobends::typed(std::int64_t job) const { return !std::binary_search(untyped_.begin(), untyped_.end(), job); }

void endjob(enginecontext& ctx, copyview& view) {
  copystate& s = ctx.state;
  const std::string_view source = ctx.jobs.jobsource(s.job.currentjob);
  const std::string destination(ctx.jobs.jobdestination(s.job.currentjob));
  confirmjobsource(ctx, source);
  if (s.job.sourcechanged) {
    reportproblem(view, s.outcome, problem::sourcechanged, source);
  } else if (s.job.writefailed) {
    reportproblem(view, s.outcome, problem::notwritten, destination);
  }
  // What was not written is not going to be: count it as processed for the bar.
  if (s.job.cut_short()) s.bytesdone += std::max<std::int64_t>(0, s.job.filesize - s.job.fileoffset);
  if (s.job.jobfilled > 0 && !(ctx.continuation && ctx.continuation->defers_damage(s.job.currentjob))) {
    std::string text;
    text.append(res::thefile).append(source).append(": ").append(std::to_string(s.job.jobfilled));
    text.append(res::bytescouldnotberead);
    view.addline(text);
    ++s.outcome.damagedfiles;
    s.outcome.filledbytes += s.job.jobfilled;
  }
  // An incomplete copy keeps today's time, so that it does not pass for the original: one whose
  // close failed, or whose source proved changed, after its last slice gave it the source's time
  // on the open file is given the time of now.
  if (!s.job.cut_short() && !s.job.timegiven) {
    setjobdestinationtime(ctx, destination, s.job.sourcetime);
  } else if (s.job.cut_short() && s.job.timegiven) {
    setjobdestinationtime(ctx, destination, timenow());
  }
  endjobpermissions(ctx);
}

void endjobpermissions(enginecontext& ctx) {
  const std::int64_t job = ctx.state.job.currentjob;
  if (const std::optional<std::uint32_t> bits = ctx.state.ends.permissions(job))
    setjobdestinationpermissions(ctx, ctx.jobs.jobdestination(job), *bits);
}

void finishdirectories(enginecontext& ctx) {
  copystate& s = ctx.state;
  for (const copieddirectory& copied : s.ends.directories()) {
    auto dir = ctx.files.open_directory(copied.path);
    if (!dir) continue;
    fileinfo info = dir->info();
    if (info.device != copied.device || info.inode != copied.inode) continue;
    if (copied.set_permissions) dir->set_permissions(copied.permissions);
    dir->set_modification_time(copied.modified);
  }
  s.ends.clear();
}

bool jobsourcetyped(const enginecontext& ctx) { return ctx.state.ends.typed(ctx.state.job.currentjob); }
