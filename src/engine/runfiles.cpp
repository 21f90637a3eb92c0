// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/runfiles.h"

#include <algorithm>
#include <string>

#include "engine/jobend.h"
#include "engine/mediumstop.h"

namespace {

// The source, when it is still the file its job measured, unchanged. The status the open took
// answers the comparison, so it costs no system call.
std::unique_ptr<platform::raw_file> open_source(engine_context& ctx, std::string_view source) {
  copystate& s = ctx.state;
  // A file the walk typed needs no look before the open (filesystem::open_regular).
  platform::result<std::unique_ptr<platform::raw_file>> opened =
      jobsource_typed(ctx) ? ctx.files.open_regular(std::string(source))
                           : ctx.files.open(std::string(source), platform::openmode::read);
  std::unique_ptr<platform::raw_file> file;
  if (!opened.ok()) {
    const bool gone = opened.error().why() == platform::reason::gone;
    if (!s.job.source_opened) {
      // The look that measured the job could not tell whether the file opens: its first open that
      // fails is asked about the medium as the taking of a job is, and ends the job as a measure
      // that failed would have.
      if (!medium_stopped(ctx.files, s, source, s.job.source_id.device, gone)) s.job.source_unread = true;
    } else if (gone) {
      // The slice asks afresh after its read fails; a failure that says so needs no asking.
      medium_stopped(ctx.files, s, source, 0, true);
    }
  } else {
    file = std::move(opened).value();
    s.job.source_opened = true;
    const platform::fileinfo now = file->info();
    if (platform::identity_of(now) != s.job.source_id || now.modified != s.job.source_time) {
      file->close();
      file.reset();
      s.job.source_changed = true;
    } else if (now.kind == platform::file_kind::block_device) {
      // A device's read-ahead and pages would fail more sectors than the slice asks for, and give
      // the bytes before a bad sector in whole pages only. A failed read is read on past a bad
      // sector from the next filler block, which is what the slices after it would ask for.
      file->read_around_cache(s.runsafemode != 0 ? ctx.settings.buffersize : ctx.settings.skipstep);
    }
  }
  // The slice that ends its job here copies nothing: its record says so, not what the slice before
  // it (another job's, maybe) did.
  if (s.job.source_refused()) s.slice.copied(s.job.fileoffset, s.job.fileoffset);
  return file;
}

// True when the run holds its destination directory and destination lies below it.
bool below_hold(const copystate& s, std::string_view destination) {
  const std::string_view root = s.destination.path();
  return s.destination.directory() && destination.size() > root.size() && destination.substr(0, root.size()) == root;
}

std::string below_held(const copystate& s, std::string_view destination) {
  return std::string(destination.substr(s.destination.path().size()));
}

// The destination below the held directory, when it is the job's own file with nothing but this
// job's bytes in it: another run's cut or append would put the next slice at other offsets.
std::unique_ptr<platform::raw_file> open_destination(engine_context& ctx, std::string_view destination) {
  copystate& s = ctx.state;
  if (s.job.currentjob < 1 || s.job.currentjob > ctx.jobs.jobcount()) return nullptr;
  return open_run_copy(s, destination, ctx.jobs.jobdestination_id(s.job.currentjob), s.job.held_bytes(), false);
}

}  // namespace

std::unique_ptr<platform::raw_file> open_run_copy(const copystate& state, std::string_view destination,
                                                  const platform::file_identity& expected, platform::offset size,
                                                  bool update) {
  if (!below_hold(state, destination)) return nullptr;
  const std::string relative = below_held(state, destination);
  return update ? state.destination.directory()->open_existing_for_update(relative, expected, size).value()
                : state.destination.directory()->open_existing(relative, expected, size).value();
}

std::unique_ptr<platform::raw_file> cut_run_copy(const copystate& state, std::string_view destination,
                                                 const platform::file_identity& expected, platform::offset size,
                                                 platform::offset to) {
  if (size < to) return nullptr;
  std::unique_ptr<platform::raw_file> file = open_run_copy(state, destination, expected, size, true);
  if (file && !file->resize(to)) {
    file->close();
    file.reset();
  }
  return file;
}

std::unique_ptr<platform::raw_file> read_run_copy(const copystate& state, std::string_view destination,
                                                  const platform::file_identity& expected, platform::offset size) {
  if (!below_hold(state, destination)) return nullptr;
  return state.destination.directory()
      ->open_existing_for_reading(below_held(state, destination), expected, size)
      .value();
}

std::optional<platform::fileinfo> run_copy_status(const copystate& state, std::string_view destination) {
  if (!below_hold(state, destination)) return std::nullopt;
  return state.destination.directory()->status(below_held(state, destination)).as_optional();
}

std::optional<std::uint32_t> lend_copy_bits(const copystate& state, std::string_view destination,
                                            const platform::file_identity& expected) {
  if (!below_hold(state, destination)) return std::nullopt;
  platform::run_directory& held = *state.destination.directory();
  const std::string relative = below_held(state, destination);
  const std::optional<platform::fileinfo> status = held.status(relative).as_optional();
  if (!status || platform::identity_of(*status) != expected) return std::nullopt;
  const std::uint32_t lent = lent_bits(status->permissions);
  if (lent == 0 || !held.set_permissions(relative, status->permissions | lent)) return std::nullopt;
  return status->permissions;
}

void give_source_time(copystate& state, platform::block_output& stream) {
  state.job.time_given = stream.set_modification_time(state.job.source_time);
}

void give_source_time(copystate& state, platform::byte_stream& stream) {
  state.job.time_given = stream.set_modification_time(state.job.source_time);
}

void end_copy(const copystate& state, std::string_view destination, std::optional<platform::file_time> time,
              std::optional<std::uint32_t> bits) {
  if (!below_hold(state, destination)) return;
  platform::run_directory& held = *state.destination.directory();
  const std::string relative = below_held(state, destination);
  if (time) held.set_modification_time(relative, *time);
  if (bits) held.set_permissions(relative, *bits);
}

platform::result<platform::fileinfo> measure_jobsource(engine_context& ctx, std::string_view source) {
  copystate& s = ctx.state;
  platform::result<platform::fileinfo> looked = ctx.files.status(std::string(source), true);
  if (!looked.ok() || looked->kind == platform::file_kind::regular) return looked;
  // What no open takes (a directory, a FIFO, a device of characters) is not measured either.
  if (looked->kind != platform::file_kind::block_device) return platform::failure(platform::reason::other);
  s.sourcestream.close();
  platform::result<std::unique_ptr<platform::raw_file>> opened =
      jobsource_typed(ctx) ? ctx.files.open_regular(std::string(source))
                           : ctx.files.open(std::string(source), platform::openmode::read);
  if (!opened.ok()) return opened.error();
  if (!s.sourcestream.open(std::move(opened).value())) return platform::failure(platform::reason::other);
  const platform::fileinfo info = s.sourcestream.info();
  s.sourcestream.close();
  return info;
}

bool open_jobsource(engine_context& ctx, std::string_view source, platform::block_input& stream) {
  stream.close();
  return stream.open(open_source(ctx, source));
}

bool open_jobsource(engine_context& ctx, std::string_view source, platform::byte_stream& stream) {
  stream.close();
  return stream.open(open_source(ctx, source), platform::openmode::read);
}

bool open_jobdestination(engine_context& ctx, std::string_view destination, platform::block_output& stream) {
  stream.close();
  return stream.open(open_destination(ctx, destination));
}

bool open_jobdestination(engine_context& ctx, std::string_view destination, platform::byte_stream& stream) {
  stream.close();
  return stream.open(open_destination(ctx, destination), platform::openmode::append);
}
