// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/sourcestorage.h"

#include <string>

#include "engine/copyengine.h"
#include "engine/problems.h"

platform::storage_kind known_storage::of(platform::filesystem& files, std::string_view source, std::uint64_t device) {
  if (!known_ || device_ != device) {
    kind_ = files.storage_of(std::string(source));
    device_ = device;
    known_ = true;
  }
  return kind_;
}

bool admit_jobsource(engine_context& ctx, copy_view& view, std::string_view source, const platform::fileinfo& info) {
  copystate& s = ctx.state;
  if (s.job.currentjob == 1) s.storage.forget();
  const platform::storage_kind storage = s.storage.of(ctx.files, source, info.device);
  s.job.source_cached = false;
  if (storage == platform::storage_kind::generated && info.kind == platform::file_kind::regular) {
    report_job_not_copied(view, s.outcome, problem::generated, source);
    return false;
  }
  // Asked afresh at the end only: a measurement the kernel kept from before the copy began shows
  // there as a change, and costs nothing here.
  if (storage == platform::storage_kind::cached_status) s.job.source_cached = true;
  return true;
}

void confirm_jobsource(engine_context& ctx, std::string_view source) {
  copystate& s = ctx.state;
  if (!s.job.source_cached || s.job.cut_short()) return;
  // A source that cannot be looked at now was read to its end before: its copy stands.
  const platform::result<platform::fileinfo> fresh = ctx.files.fresh_status(std::string(source));
  if (!fresh) return;
  if (platform::identity_of(fresh.value()) != s.job.source_id || fresh->size != s.job.filesize ||
      fresh->modified != s.job.source_time) {
    s.job.source_changed = true;
  }
}
