// SPDX-License-Identifier: GPL-3.0-or-later
// What the copy engine talks to while it plans and copies: the "Current action:" list, the
// progress bar and the timer that drives the ticks. The copy dialog and the command-line front
// end are two implementations of it.
#pragma once

#include <cstdint>
#include <string_view>

class copy_view {
 public:
  virtual ~copy_view() = default;

  // The action list: lines stay in the order added.
  virtual void clear_lines() = 0;
  virtual void add_line(std::string_view line) = 0;

  // The progress bar; a position beyond the range shows a full bar.
  virtual void set_progress_range(int low, int high) = 0;
  virtual void set_progress(int position) = 0;

  // The timer whose every expiry is to call copytick once. Planning starts it at its end, the
  // tick that completes the run stops it.
  virtual void start_timer(int period_ms) = 0;
  virtual void stop_timer() = 0;

  // While planning walks the sources, after each file it found: how many so far and the sum of
  // their sizes as measured then. A view may show them until the copy starts.
  virtual void planning_found(std::int64_t files, std::int64_t bytes) {
    (void)files;
    (void)bytes;
  }
};
