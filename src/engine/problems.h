// SPDX-License-Identifier: GPL-3.0-or-later
// The problems a run reports, one row each: the text of its line around the path, and whether it
// makes the run a failure. Planning and the tick report through report_problem(); a front end's
// exit status reads copy_outcome. A new kind of line is a new enumerator and a new row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/copyview.h"
#include "texts.h"

enum class problem : std::uint8_t {
  file_missing,             // a file item that does not exist
  directory_missing,        // a directory item that does not exist
  onto_itself,              // a job whose destination is its own source
  same_place,               // a second job to the same destination
  not_created,              // a destination that cannot be made
  not_written,              // a job ended by a failed write
  not_read,                 // a file the walk cannot look at, or a job whose source cannot be read
  directory_not_read,       // a directory the walk cannot look at
  broken_link,              // a link that leads nowhere or loops
  not_listed,               // a directory whose listing cannot start or broke off
  link_not_followed,        // a link to a directory, passed over
  drive_not_entered,        // another drive's mount point, passed over
  source_changed,           // a job whose source became another file, or was written to, during its copy
  destination_in_use,       // a destination that another run is copying into (or into one inside or around it)
  changed_since_map,        // a rescue map's file whose source changed: its copy is made afresh
  not_the_mapped_copy,      // a rescue map's file whose copy is not the one mapped: made afresh
  changed_not_retried,      // a rescue map's file whose source changed before a retry pass: left as it is
  map_not_written,          // a rescue map that could not be written while the run went on
  generated,                // a job whose source the kernel makes up as it is read (proc, sysfs): not copied
  medium_stopped,           // the medium stopped answering: the run ends, and a re-run goes on from the map
  medium_stopped_unmapped,  // the same in a run that keeps no rescue map
  maps_left_out,            // the live folder of the rescue maps, met in a source tree: not copied
};

struct problem_kind {
  problem kind;
  std::string_view name;  // its name in norvessa-cli's report
  std::string_view head;  // before the path
  std::string_view tail;  // after the path
  bool failure;           // the run did not copy everything it was given
};

inline constexpr std::array problem_kinds = {
    problem_kind{problem::file_missing, "file-missing", res::the_file, res::does_not_exist, true},
    problem_kind{problem::directory_missing, "directory-missing", res::the_directory, res::does_not_exist, true},
    problem_kind{problem::onto_itself, "onto-itself", res::the_file, res::onto_itself, true},
    problem_kind{problem::same_place, "same-place", res::the_file, res::already_being_copied, true},
    problem_kind{problem::not_created, "not-created", res::the_file, res::cannot_be_created, true},
    problem_kind{problem::not_written, "not-written", res::the_file, res::not_written_completely, true},
    problem_kind{problem::not_read, "not-read", res::the_file, res::cannot_be_read, true},
    problem_kind{problem::directory_not_read, "directory-not-read", res::the_directory, res::cannot_be_read, true},
    problem_kind{problem::broken_link, "broken-link", res::the_file, res::is_broken_link, true},
    problem_kind{problem::not_listed, "not-listed", res::the_directory, res::cannot_be_listed, true},
    problem_kind{problem::link_not_followed, "link-not-followed", res::the_directory, res::is_link, false},
    problem_kind{problem::drive_not_entered, "drive-not-entered", res::the_directory, res::is_another_drive, false},
    problem_kind{problem::source_changed, "source-changed", res::the_file, res::changed_during_copy, true},
    problem_kind{problem::destination_in_use, "destination-in-use", res::the_directory, res::in_use_by_another_copy,
                 true},
    problem_kind{problem::changed_since_map, "changed-since-map", res::the_file, res::changed_since_map, false},
    problem_kind{problem::not_the_mapped_copy, "not-the-mapped-copy", res::the_file, res::not_the_mapped_copy, false},
    problem_kind{problem::changed_not_retried, "changed-not-retried", res::the_file, res::changed_not_retried, false},
    problem_kind{problem::map_not_written, "map-not-written", res::the_map, res::could_not_be_written, true},
    problem_kind{problem::generated, "generated", res::the_file, res::generated_by_kernel, true},
    problem_kind{problem::medium_stopped, "medium-stopped", res::the_medium_of, res::stopped_answering, true},
    problem_kind{problem::medium_stopped_unmapped, "medium-stopped-unmapped", res::the_medium_of,
                 res::stopped_answering_unmapped, true},
    problem_kind{problem::maps_left_out, "maps-left-out", res::the_directory, res::maps_left_out, false},
};

// Rows stand in the order of the enumerators, so a kind is its own index; each has a name of its own.
constexpr bool problem_kinds_in_order() {
  for (std::size_t k = 0; k < problem_kinds.size(); ++k) {
    if (static_cast<std::size_t>(problem_kinds[k].kind) != k || problem_kinds[k].name.empty()) return false;
    for (std::size_t other = 0; other < k; ++other)
      if (problem_kinds[other].name == problem_kinds[k].name) return false;
  }
  return true;
}
static_assert(problem_kinds_in_order());

// What a run met, for a front end's exit status: the lines of each kind, and the damage lines
// ("the file ...: N bytes could not be read.") with the sum of their N.
struct copy_outcome {
  std::array<std::int64_t, problem_kinds.size()> lines{};
  std::int64_t damaged_files = 0;
  std::int64_t filled_bytes = 0;
  // Jobs whose copy did not come whole: refused as they were taken, or ended by a line of their own.
  std::int64_t jobs_not_copied = 0;
  // Copies a rescue map held as complete, left alone.
  std::int64_t complete_already = 0;

  std::int64_t count(problem p) const { return lines[static_cast<std::size_t>(p)]; }
  // True when a line of a kind that makes a failure was added.
  bool any_failure() const {
    for (const auto& row : problem_kinds)
      if (row.failure && count(row.kind) > 0) return true;
    return false;
  }
};

// The line of p with path: its head, the path, its tail.
std::string problem_line(problem p, std::string_view path);

// Counts one line of p.
inline void count_problem(copy_outcome& outcome, problem p) { ++outcome.lines[static_cast<std::size_t>(p)]; }

// Adds the line of p with path to the view and counts it.
void report_problem(copy_view& view, copy_outcome& outcome, problem p, std::string_view path);
// The same for the line that ends the current job without its copy whole; the job is counted too.
void report_job_not_copied(copy_view& view, copy_outcome& outcome, problem p, std::string_view path);
// The damage line of a file whose copy holds filled bytes of filler ("the file SOURCE: N bytes
// could not be read."), counted as a damaged file with its bytes: the one place that builds it.
std::string damage_line(std::string_view source, std::int64_t filled);
void report_damage(copy_view& view, copy_outcome& outcome, std::string_view source, std::int64_t filled);
