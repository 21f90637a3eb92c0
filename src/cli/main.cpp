// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli: the copy of the desktop program's copy dialog, driven from a terminal. The same
// planning, ticks, slice copy and safe copy run; their lines go to standard output.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/clioptions.h"
#include "cli/runreport.h"
#include "cli/terminalview.h"
#include "engine/copypreparation.h"
#include "engine/copytick.h"
#include "engine/planning.h"
#include "platform/files/drivelist.h"
#include "platform/files/escapecontrols.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/posix/terminal.h"
#include "run/copyrun.h"
#include "sourcelist/launcharguments.h"
#include "texts.h"
#include "version.h"

namespace {

constexpr int exit_copied = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_filled = 3;
constexpr int exit_interrupted = 130;  // only if the signal that stopped the run did not end the process

void print_error(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int usage_error(const std::string& problem) {
  print_error("norvessa-cli: " + problem);
  print_error("Try 'norvessa-cli --help' for more information.");
  return exit_usage;
}

// What a stopped run leaves: the copy in progress, with the bytes it holds.
void report_stop(const std::optional<partial_copy>& partial) {
  if (!partial) {
    print_error("norvessa-cli: stopped; no file was left partial.");
    return;
  }
  print_error("norvessa-cli: stopped; the file " + quoted_path(partial->destination) + " was left partial, holding " +
              std::to_string(partial->held) + " of " + std::to_string(partial->size) + " bytes.");
}

// The exit status of a run that was not stopped: failures first, then filled bytes.
int status_of(const copy_outcome& outcome) {
  if (outcome.any_failure()) return exit_failure;
  if (outcome.filled_bytes > 0) return exit_filled;
  return exit_copied;
}

// Help, the version and a command line that cannot be run are answered without a run.
std::optional<int> answer_without_run(const std::vector<std::string>& args, cli_options& options) {
  std::string problem;
  switch (parse_command_line(args, options, problem)) {
    case command_line::usage_error:
      return usage_error(problem);
    case command_line::help:
      std::fputs(help_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? exit_copied : exit_failure;
    case command_line::version:
      std::fputs("norvessa-cli " NORVESSA_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? exit_copied : exit_failure;
    case command_line::run:
      break;
  }
  return std::nullopt;
}

// The items and the destination as the main window's Copy takes them, checks and all; only the
// messages come out here instead. Like cp, the last operand is the destination directory;
// relative paths mean the directory the program started in, whatever taking the sources does to
// the working one. A refusal gives the exit status.
std::optional<int> take_items(cli_options& options, const std::string& start_directory, sourcelist& sources,
                              copy_preparation& prepared) {
  platform::filesystem& files = platform::posix_filesystem();
  const std::string typed_destination = options.operands.back();
  options.operands.pop_back();
  take_launch_arguments(sources, options.operands, start_directory, files, platform::machine_drives());
  copysettings chosen;
  chosen.safemode = options.safemode ? 1 : 0;
  chosen.buffersize = options.buffersize;
  chosen.tickperiod = options.tickperiod;
  prepared = prepare_copy(chosen, sources.sourcecount(), typed_destination, start_directory, files);
  if (prepared.refusal == copy_refusal::none) return std::nullopt;
  // The path the user typed, within the main window's sentence.
  if (prepared.refusal == copy_refusal::destination_missing)
    return usage_error(std::string(res::destination_in_use_head) + quoted_path(typed_destination) +
                       std::string(res::does_not_exist));
  return usage_error(std::string(refusal_message(prepared.refusal)));
}

// The run's claim and map as the window sets its runs up; a refusal gives the exit status.
std::optional<int> begin_run(copy_run& run, const cli_options& options, const std::string& start_directory) {
  run_options asked;
  asked.keep_map = !options.no_map;
  if (!options.map_file.empty()) asked.map_file = absolute_path(options.map_file, start_directory);
  asked.retry_passes = options.retry_passes;
  asked.sector_size = options.sector_size;
  const run_refusal refused = run.begin(asked);
  if (refused.what == run_refusal::kind::none) return std::nullopt;
  print_error("norvessa-cli: " + refusal_message(refused, run_face::command_line));
  return refused.what == run_refusal::kind::destination_in_use ? exit_failure : exit_usage;
}

// Plans the run and ticks it to its end, or until a signal stops it: that signal, else 0.
int copy_until_done(copy_run& run, terminal_view& view) {
  // A reader that goes away (a pipe into head) does not stop the copy; the end says what it missed.
  platform::ignore_broken_pipe();
  platform::catch_stop_signals();
  platform::catch_status_signal();
  engine_context& ctx = run.context();
  reset_run(ctx);
  // A signal during planning stops it at the next entry, as one between ticks stops the copy.
  ctx.stopped = [] { return platform::stop_signal() != 0; };
  plan_copy(ctx, view);
  int stopped_by = platform::stop_signal();
  while (stopped_by == 0 && view.timer_running() && !run.finished()) {
    view.wait_for_tick();
    // As closing the copy dialog does: the step under way ends, no further one begins.
    stopped_by = platform::stop_signal();
    if (stopped_by != 0) break;
    if (platform::status_requested()) view.print_status();
    copytick(ctx, view);
    view.refresh();
  }
  view.finish();
  return stopped_by;
}

// The end of the run, whether it completed or stopped_by a signal: left tidy before the program
// ends (the map written, the destination let go), the summary and the report, then the status.
int end_of_run(copy_run& run, terminal_view& view, int stopped_by, bool summary_line, run_report* report,
               const std::string& report_path) {
  const bool map_written = run.end(view);
  if (!map_written) print_error("norvessa-cli: the map " + quoted_path(run.keeper()->path()) + " could not be written");
  if (!view.output_good()) print_error("norvessa-cli: the lines could not be written to standard output");
  const run_summary summary = view.summary(stopped_by != 0);
  if (summary_line) print_error(summary_text(summary));
  const bool report_written = !report || report->finish(summary);
  if (!report_written) print_error("norvessa-cli: the report " + quoted_path(report_path) + " could not be written");
  if (stopped_by != 0) {
    report_stop(run.stopped());
    std::fflush(stderr);
    platform::end_by_signal(stopped_by);
    return exit_interrupted;
  }
  if (!view.output_good() || !report_written || !map_written) return exit_failure;
  return status_of(run.progress().outcome);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli_options options;
  if (const std::optional<int> answered = answer_without_run(args, options)) return *answered;
  const std::string start_directory = platform::posix_filesystem().current_directory();
  if (start_directory.empty()) {
    print_error("norvessa-cli: cannot tell the working directory");
    return exit_failure;
  }
  sourcelist sources;
  copy_preparation prepared;
  if (const std::optional<int> refused = take_items(options, start_directory, sources, prepared)) return *refused;
  copy_run run(platform::posix_filesystem(), platform::posix_config_files(), prepared.settings, sources,
               prepared.destination);
  if (const std::optional<int> refused = begin_run(run, options, start_directory)) return *refused;

  const bool bar_terminal = platform::is_terminal(platform::standard_stream::error);
  terminal_view view(options.quiet, bar_terminal,
                     bar_terminal && platform::is_terminal(platform::standard_stream::output));
  view.follow([&run] { return run.progress(); });
  // Where no progress line is drawn (a log, a pipe), one line at the end sums the run up.
  const bool summary_line = !bar_terminal && !options.quiet;
  run_report report;
  const std::string report_path = options.report_file.empty() || options.report_file.front() == platform::separator
                                      ? options.report_file
                                      : start_directory + platform::separator + options.report_file;
  if (std::string problem; !report_path.empty() && !report.open(report_path, problem)) {
    run.end(view);
    print_error("norvessa-cli: the report " + quoted_path(report_path) + " cannot be written: " + problem);
    return exit_usage;
  }
  if (!report_path.empty()) view.keep_report(report);
  if (summary_line || !report_path.empty()) view.keep_figures();

  return end_of_run(run, view, copy_until_done(run, view), summary_line, report_path.empty() ? nullptr : &report,
                    report_path);
}
