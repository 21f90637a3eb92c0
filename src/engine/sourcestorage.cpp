// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sourcestorage.h"

#include <string>

#include "engine/problems.h"

bool admitjobsource(enginecontext& ctx, copyview& view, std::string_view source, const platform::fileinfo& info) {
  copystate& s = ctx.state;
  // A device number may name another file system in a later run (a medium changed).
  if (s.job.currentjob == 1) s.storageknown = false;
  if (!s.storageknown || s.storagedevice != info.device) {
    s.storage = ctx.files.storageof(std::string(source));
    s.storagedevice = info.device;
    s.storageknown = true;
  }
  s.job.sourcecached = false;
  if (s.storage == platform::storagekind::generated && info.kind == platform::filekind::regular) {
    reportproblem(view, s.outcome, problem::generated, source);
    return false;
  }
  // Asked afresh at the end only: a measurement the kernel kept from before the copy began shows
  // there as a change, and costs nothing here.
  if (s.storage == platform::storagekind::cachedstatus) s.job.sourcecached = true;
  return true;
}

void confirmjobsource(enginecontext& ctx, std::string_view source) {
  copystate& s = ctx.state;
  if (!s.job.sourcecached || s.job.sourcechanged || s.job.writefailed) return;
  // A source that cannot be looked at now was read to its end before: its copy stands.
  const std::optional<platform::fileinfo> fresh = ctx.files.freshstatus(std::string(source));
  if (!fresh) return;
  if (platform::identityof(*fresh) != s.job.sourceid || fresh->size != s.job.filesize ||
      fresh->modified != s.job.sourcetime) {
    s.job.sourcechanged = true;
  }
}
