// SPDX-License-Identifier: GPL-3.0-or-later
// A view of a run that keeps the lines it shows, in order, and whether its timer runs: for the
// tests of a layer that runs the engine (the program links the engine; this header only names its
// view).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/copyview.h"

class line_view : public copy_view {
 public:
  std::vector<std::string> lines;
  bool timer = false;
  void clear_lines() override { lines.clear(); }
  void add_line(std::string_view line) override { lines.emplace_back(line); }
  void set_progress_range(int, int) override {}
  void set_progress(int) override {}
  void start_timer(int) override { timer = true; }
  void stop_timer() override { timer = false; }
};
