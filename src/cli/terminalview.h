// SPDX-License-Identifier: GPL-3.0-or-later
// The copy engine's view in a terminal: action-list lines on standard output, each written out as
// it comes, the progress line on standard error, and the timer as a pace for the loop that calls
// the ticks.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "cli/progressline.h"
#include "cli/runreport.h"
#include "engine/copyprogress.h"
#include "engine/copyview.h"

class terminal_view : public copy_view {
 public:
  // quiet leaves out the lines of the run's course and the progress line; show_bar draws the
  // progress line (only wanted when standard error is a terminal); lines_with_bar says that the
  // lines share its terminal, so the progress line is taken down for each line.
  terminal_view(bool quiet, bool show_bar, bool lines_with_bar);

  // Where the progress line takes the run's files and bytes from, between ticks.
  void follow(std::function<copy_progress()> snapshot);

  void clear_lines() override;
  void add_line(std::string_view line) override;
  void set_progress_range(int low, int high) override;
  void set_progress(int position) override;
  void start_timer(int period_ms) override;
  void stop_timer() override;
  // The progress line shows the files and bytes found so far as the run's totals.
  void planning_found(std::int64_t files, std::int64_t bytes) override;

  bool timer_running() const { return timer_running_; }
  // Waits until the timer's next expiry; a late expiry is not made up for, as with a window timer.
  void wait_for_tick();
  // Brings the progress line up to date after a tick, at most ten times a second.
  void refresh();
  // Prints the progress line's figures once on standard error, as a line of their own, whether
  // or not the progress line is shown (the answer to SIGUSR1).
  void print_status();
  // Shows the run's last figures and takes the progress line down where lines share its
  // terminal, leaving the terminal as the lines left it.
  void finish();
  // False once writing a line to standard output failed.
  bool output_good() const { return output_good_; }
  // Every line also goes to report (the --report file) as it comes.
  void keep_report(run_report& report) { report_ = &report; }
  // Keeps the run's figures for summary() even without a progress line.
  void keep_figures() { keep_figures_ = true; }
  // The run's figures at its end, or where it was stopped, with the time since the view was made.
  run_summary summary(bool stopped) const;

 private:
  using clock = std::chrono::steady_clock;

  // Takes the figures from the run; they stay once the run is over and its counters are reset.
  void capture(clock::time_point now);
  bool due(clock::time_point now) const;
  void draw(clock::time_point now);
  void erase_bar();

  bool quiet_;
  bool show_bar_;
  bool lines_with_bar_;
  bool bar_shown_ = false;
  std::size_t bar_columns_ = 0;  // the columns of the line last drawn
  int low_ = 0, high_ = 100, position_ = 0;
  std::function<copy_progress()> snapshot_;
  progress_figures figures_;
  std::int64_t jobs_not_copied_ = 0;  // of the jobs done, those whose copy did not come whole
  bool figures_drawn_ = true;         // figures_ is what the terminal shows
  rate_meter meter_;
  clock::time_point copy_start_;
  clock::time_point last_draw_;
  bool drawn_once_ = false;
  int fallback_columns_ = 80;  // when the terminal does not tell its width
  bool timer_running_ = false;
  std::chrono::milliseconds period_{0};
  clock::time_point next_tick_;
  bool output_good_ = true;
  run_report* report_ = nullptr;
  bool keep_figures_ = false;
  clock::time_point made_ = clock::now();
};
