// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/jobend.h"

#include <algorithm>

#include "engine/copyengine.h"
#include "engine/runfiles.h"

using platform::fileinfo;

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

void endjobpermissions(enginecontext& ctx) {
  const std::int64_t job = ctx.state.job.currentjob;
  if (const std::optional<std::uint32_t> bits = ctx.state.ends.permissions(job))
    setjobdestinationpermissions(ctx, ctx.jobs.jobdestination(job), *bits);
}

void finishdirectories(enginecontext& ctx) {
  copystate& s = ctx.state;
  for (const copieddirectory& copied : s.ends.directories()) {
    auto dir = ctx.files.opendirectory(copied.path);
    if (!dir) continue;
    fileinfo info = dir->info();
    if (info.device != copied.device || info.inode != copied.inode) continue;
    if (copied.setpermissions) dir->setpermissions(copied.permissions);
    dir->setmodificationtime(copied.modified);
  }
  s.ends.clear();
}

bool jobsourcetyped(const enginecontext& ctx) { return ctx.state.ends.typed(ctx.state.job.currentjob); }
