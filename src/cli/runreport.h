// SPDX-License-Identifier: GPL-3.0-or-later
// The report that --report FILE keeps for scripts: one JSON object per line (JSON Lines) for
// every problem line of the run and every file that received filler, and a last one that sums the
// run up. The fields are documented in the manual page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// What the run did, for the summary at its end.
struct run_summary {
  std::int64_t files = 0;         // jobs done
  std::int64_t bytes = 0;         // bytes of source processed
  std::int64_t filled_bytes = 0;  // positions filled instead of the source's bytes
  std::int64_t complete = 0;      // copies a rescue map held as complete, left alone
  double seconds = 0;             // from the start of planning to the end
  bool stopped = false;           // a signal stopped the run part way
};

// The record of an action-list line: {"kind":...,"path":...} for a problem line,
// {"kind":"damaged","path":...,"bytes":N} for a file that received filler; nothing for the lines
// of the run's course. The kind is the problem's name ("not-read", "file-missing", ...).
std::optional<std::string> report_record(std::string_view line);

// {"kind":"summary","files":N,"bytes":N,"filled":N,"seconds":S,"stopped":false}
std::string summary_record(const run_summary& summary);

// A path as a JSON string: every byte of a valid UTF-8 character kept, other bytes, control
// characters and backslashes as a backslash and three octal digits (as in the lines), then
// escaped for JSON, in quotes.
std::string json_path(std::string_view path);

// The one-line summary on standard error:
// "norvessa-cli: 12 files, 3565158 bytes copied, 4096 bytes filled, in 2.3 s"; a run that found
// every copy complete and copied nothing: "norvessa-cli: nothing left to do: 12 files were
// complete already, in 0.1 s"
std::string summary_text(const run_summary& summary);

// The file of the report: created (or emptied) at the start, each record written out as it comes,
// so that a run that is killed leaves every record up to then.
class run_report {
 public:
  run_report() = default;
  ~run_report();
  run_report(const run_report&) = delete;
  run_report& operator=(const run_report&) = delete;

  // False, with the reason in problem, when path cannot be created for writing.
  bool open(const std::string& path, std::string& problem);
  // Writes the record of line, if it has one.
  void line(std::string_view text);
  // Writes the summary and closes the file; false when any write failed.
  bool finish(const run_summary& summary);

 private:
  void write(const std::string& record);
  std::FILE* file_ = nullptr;
  bool good_ = true;
};
