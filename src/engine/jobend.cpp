// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/jobend.h"

#include <algorithm>

#include "engine/runfiles.h"

using platform::fileinfo;

void endjobpermissions(enginecontext& ctx) {
  copystate& s = ctx.state;
  auto found = std::lower_bound(s.jobpermissions.begin(), s.jobpermissions.end(), s.currentjob,
                                [](const auto& entry, std::int64_t job) { return entry.first < job; });
  if (found == s.jobpermissions.end() || found->first != s.currentjob) return;
  setjobdestinationpermissions(ctx, ctx.jobs.jobdestination(s.currentjob), found->second);
}

void finishdirectories(enginecontext& ctx) {
  copystate& s = ctx.state;
  for (const copieddirectory& copied : s.copieddirectories) {
    auto dir = ctx.files.opendirectory(copied.path);
    if (!dir) continue;
    fileinfo info = dir->info();
    if (info.device != copied.device || info.inode != copied.inode) continue;
    if (copied.setpermissions) dir->setpermissions(copied.permissions);
    dir->setmodificationtime(copied.modified);
  }
  s.copieddirectories.clear();
  s.jobpermissions.clear();
  s.untypedjobs.clear();
}

bool jobsourcetyped(const enginecontext& ctx) {
  const copystate& s = ctx.state;
  return !std::binary_search(s.untypedjobs.begin(), s.untypedjobs.end(), s.currentjob);
}
