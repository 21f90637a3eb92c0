// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/problems.h"

std::string problem_line(problem p, std::string_view path) {
  // The enumerator itself is the index, an order problem_kinds_in_order() checks at compile time;
  // a value past the last row would read outside the array.
  const problem_kind& row = problem_kinds[static_cast<std::size_t>(p)];
  std::string text;
  text.reserve(row.head.size() + path.size() + row.tail.size());
  text.append(row.head).append(path).append(row.tail);
  return text;
}

void report_problem(copy_view& view, copy_outcome& outcome, problem p, std::string_view path) {
  view.add_line(problem_line(p, path));
  count_problem(outcome, p);
}

// Raises two counters, the kind's own and jobs_not_copied, so a second call for the same job would
// count it twice.
void report_job_not_copied(copy_view& view, copy_outcome& outcome, problem p, std::string_view path) {
  report_problem(view, outcome, p, path);
  ++outcome.jobs_not_copied;
}

std::string damage_line(std::string_view source, std::int64_t filled) {
  std::string text;
  text.append(res::the_file).append(source).append(": ").append(std::to_string(filled));
  text.append(res::bytes_could_not_be_read);
  return text;
}

// Damage has no row in problem_kinds, so any_failure() does not see it; damaged_files and
// filled_bytes alone tell of it.
void report_damage(copy_view& view, copy_outcome& outcome, std::string_view source, std::int64_t filled) {
  view.add_line(damage_line(source, filled));
  ++outcome.damaged_files;
  outcome.filled_bytes += filled;
}
