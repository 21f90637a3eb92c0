// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/continuedrun.h"

#include "engine/copystate.h"
#include "engine/mediumstop.h"
#include "engine/runfiles.h"

const std::string& continued_run::destination() const { return state_.run_destination; }

std::unique_ptr<platform::raw_file> continued_run::open_copy(std::string_view destination,
                                                             const platform::file_identity& expected,
                                                             platform::offset size) {
  return open_run_copy(state_, destination, expected, size, true);
}

std::unique_ptr<platform::raw_file> continued_run::read_copy(std::string_view destination,
                                                             const platform::file_identity& expected,
                                                             platform::offset size) {
  return read_run_copy(state_, destination, expected, size);
}

std::optional<platform::fileinfo> continued_run::copy_status(std::string_view destination) {
  return run_copy_status(state_, destination);
}

bool continued_run::cut_copy(std::string_view destination, const platform::file_identity& expected,
                             platform::offset size, platform::offset to) {
  std::unique_ptr<platform::raw_file> file = cut_run_copy(state_, destination, expected, size, to);
  return file && file->close();
}

std::optional<std::uint32_t> continued_run::lend_write_bits(std::string_view destination,
                                                            const platform::file_identity& expected) {
  return lend_copy_bits(state_, destination, expected);
}

void continued_run::end_copy(std::string_view destination, std::optional<platform::file_time> time,
                             std::optional<std::uint32_t> bits) {
  ::end_copy(state_, destination, time, bits);
}

void continued_run::report(problem p, std::string_view path) { report_problem(view_, state_.outcome, p, path); }

void continued_run::report_not_copied(problem p, std::string_view path) {
  report_job_not_copied(view_, state_.outcome, p, path);
}

void continued_run::report_damage(std::string_view source, std::int64_t filled) {
  ::report_damage(view_, state_.outcome, source, filled);
}

void continued_run::add_line(std::string_view line) { view_.add_line(line); }

void continued_run::count_complete() { ++state_.outcome.complete_already; }

void continued_run::count_read(std::int64_t bytes) { state_.bytes_read += bytes; }

bool continued_run::medium_gone() const { return !state_.medium_stopped_at.empty(); }

bool continued_run::medium_stopped(platform::filesystem& files, std::string_view source, std::uint64_t device,
                                   bool gone) {
  return ::medium_stopped(files, state_, source, device, gone);
}

void continued_run::count_done(std::int64_t bytes) { state_.bytesdone += bytes; }
