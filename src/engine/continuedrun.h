// SPDX-License-Identifier: GPL-3.0-or-later
// What a continuation (jobcontinuation.h) reaches of the run it continues, handed to it by the
// engine at every call that needs it: the run's copies below its held destination directory, the
// lines it adds with the counts of the outcome, and the view of the step under way. Nothing else
// of the run's state is open to it, so that the rescue map cannot change a counter, a job or the
// claim behind the engine's back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/problems.h"
#include "platform/files/filesystem.h"

struct copystate;
class copy_view;

class continued_run {
 public:
  continued_run(copystate& state, copy_view& view) : state_(state), view_(view) {}

  // The run's destination directory, absolute and ending in the separator; empty before planning.
  const std::string& destination() const;

  // The copy at destination (a full path below the run's destination) for reading and writing at
  // offsets, when it is the very file expected holding size bytes (runfiles.h, open_run_copy).
  std::unique_ptr<platform::raw_file> open_copy(std::string_view destination, const platform::file_identity& expected,
                                                platform::offset size);
  // The same copy for reading only: what a look at its content needs, which its bits may forbid
  // writing to.
  std::unique_ptr<platform::raw_file> read_copy(std::string_view destination, const platform::file_identity& expected,
                                                platform::offset size);
  // The status of the copy at destination, reached as open_copy reaches it.
  std::optional<platform::fileinfo> copy_status(std::string_view destination);
  // Cuts the copy at destination, the file expected holding size bytes, back to its first to bytes
  // (runfiles.h, cut_run_copy); false when it is not that file or cannot be cut.
  bool cut_copy(std::string_view destination, const platform::file_identity& expected, platform::offset size,
                platform::offset to);
  // Lends the copy at destination, when it is the file expected, the owner's bits it lacks for
  // writing; the bits to give back with end_copy, nothing when none were lent.
  std::optional<std::uint32_t> lend_write_bits(std::string_view destination, const platform::file_identity& expected);
  // The copy was written into after its job ended: it takes time, then bits where given.
  void end_copy(std::string_view destination, std::optional<platform::file_time> time,
                std::optional<std::uint32_t> bits);

  // The line of p with path, counted in the outcome; not_copied: it also ends a job's copy.
  void report(problem p, std::string_view path);
  void report_not_copied(problem p, std::string_view path);
  // The damage line of source, counted as a damaged file with its filled bytes.
  void report_damage(std::string_view source, std::int64_t filled);
  // Bytes a pass read from the medium into a copy: counted for the summary.
  void count_read(std::int64_t bytes);
  // A copy the map held as complete was left alone: counted for the summary.
  void count_complete();
  // A line of the run's course, counted nowhere.
  void add_line(std::string_view line);
  // Bytes of the work after the last job that are done (jobcontinuation::work_after_jobs): the
  // bar counts them beside the jobs'.
  void count_done(std::int64_t bytes);
  // Whether the failed open or read of source, on device, was its medium stopping (mediumstop.h):
  // then the run ends, and the caller reads nothing more and keeps nothing of what failed.
  bool medium_stopped(platform::filesystem& files, std::string_view source, std::uint64_t device, bool gone);
  // True once a medium of the run stopped answering: the run ends with that line alone.
  bool medium_gone() const;

 private:
  copystate& state_;
  copy_view& view_;
};
