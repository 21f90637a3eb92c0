// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/runfiles.h"

#include <algorithm>
#include <string>

#include "engine/jobend.h"

namespace {

// The source, when it is still the file its job measured, unchanged. The status the open took
// answers the comparison, so it costs no system call.
std::unique_ptr<platform::raw_file> opensource(enginecontext& ctx, std::string_view source) {
  copystate& s = ctx.state;
  // A file the walk typed needs no look before the open (filesystem::open_regular).
  std::unique_ptr<platform::raw_file> file = jobsourcetyped(ctx)
                                                 ? ctx.files.open_regular(std::string(source))
                                                 : ctx.files.open(std::string(source), platform::openmode::read);
  if (!file) return nullptr;
  const platform::fileinfo now = file->info();
  if (platform::identity_of(now) != s.job.sourceid || now.modified != s.job.sourcetime) {
    file->close();
    s.job.sourcechanged = true;
    return nullptr;
  }
  return file;
}

// True when the run holds its destination directory and destination lies below it.
bool belowhold(const copystate& s, std::string_view destination) {
  const std::string_view root = s.destination.path();
  return s.destination.directory() && destination.size() > root.size() && destination.substr(0, root.size()) == root;
}

std::string belowheld(const copystate& s, std::string_view destination) {
  return std::string(destination.substr(s.destination.path().size()));
}

// The destination below the held directory, when it is the job's own file with nothing but this
// job's bytes in it: another run's cut or append would put the next slice at other offsets.
std::unique_ptr<platform::raw_file> opendestination(enginecontext& ctx, std::string_view destination) {
  copystate& s = ctx.state;
  if (s.job.currentjob < 1 || s.job.currentjob > ctx.jobs.jobcount()) return nullptr;
  return open_run_copy(s, destination, ctx.jobs.jobdestinationid(s.job.currentjob), s.job.held_bytes(), false);
}

}  // namespace

std::unique_ptr<platform::raw_file> open_run_copy(const copystate& state, std::string_view destination,
                                                  const platform::file_identity& expected, platform::offset size,
                                                  bool update) {
  if (!belowhold(state, destination)) return nullptr;
  const std::string relative = belowheld(state, destination);
  return update ? state.destination.directory()->open_existing_for_update(relative, expected, size)
                : state.destination.directory()->open_existing(relative, expected, size);
}

std::optional<platform::fileinfo> run_copy_status(const copystate& state, std::string_view destination) {
  if (!belowhold(state, destination)) return std::nullopt;
  return state.destination.directory()->status(belowheld(state, destination));
}

bool set_run_copy_time(const copystate& state, std::string_view destination, platform::file_time time) {
  return belowhold(state, destination) &&
         state.destination.directory()->set_modification_time(belowheld(state, destination), time);
}

bool set_run_copy_permissions(const copystate& state, std::string_view destination, std::uint32_t permissions) {
  return belowhold(state, destination) &&
         state.destination.directory()->set_permissions(belowheld(state, destination), permissions);
}

bool openjobsource(enginecontext& ctx, std::string_view source, platform::block_input& stream) {
  stream.close();
  return stream.open(opensource(ctx, source));
}

bool openjobsource(enginecontext& ctx, std::string_view source, platform::byte_stream& stream) {
  stream.close();
  return stream.open(opensource(ctx, source), platform::openmode::read);
}

bool openjobdestination(enginecontext& ctx, std::string_view destination, platform::block_output& stream) {
  stream.close();
  return stream.open(opendestination(ctx, destination));
}

bool openjobdestination(enginecontext& ctx, std::string_view destination, platform::byte_stream& stream) {
  stream.close();
  return stream.open(opendestination(ctx, destination), platform::openmode::append);
}

// The last slice of this tick checked the file; the time and the bits go the same way, no link
// followed. What cannot be set is passed over, as for any copy.
void setjobdestinationtime(enginecontext& ctx, std::string_view destination, platform::file_time time) {
  set_run_copy_time(ctx.state, destination, time);
}

void setjobdestinationpermissions(enginecontext& ctx, std::string_view destination, std::uint32_t permissions) {
  set_run_copy_permissions(ctx.state, destination, permissions);
}
