// The copy engine's view in a terminal: action-list lines on standard output, each written out as
// it comes, the progress bar on standard error, and the timer as a pace for the loop that calls
// the ticks.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/copyview.h"

class terminalview : public copyview {
 public:
  // quiet leaves out the lines of the run's course and the bar; showbar draws the bar (only
  // wanted when standard error is a terminal); lineswithbar says that the lines share the
  // bar's terminal, so the bar is taken down for each line.
  terminalview(bool quiet, bool showbar, bool lineswithbar);

  void clearlines() override;
  void addline(std::string_view line) override;
  void setprogressrange(int low, int high) override;
  void setprogress(int position) override;
  void starttimer(int periodms) override;
  void stoptimer() override;

  bool timerrunning() const { return timerrunning_; }
  // Waits until the timer's next expiry; a late expiry is not made up for, as with a window timer.
  void waitfortick();
  // Takes the bar down, leaving the terminal as the lines left it.
  void finish();
  // False once writing a line to standard output failed.
  bool outputgood() const { return outputgood_; }

 private:
  void drawbar();
  void erasebar();

  bool quiet_;
  bool showbar_;
  bool lineswithbar_;
  bool barshown_ = false;
  int low_ = 0, high_ = 100, position_ = 0;
  bool timerrunning_ = false;
  std::chrono::milliseconds period_{0};
  std::chrono::steady_clock::time_point nexttick_;
  bool outputgood_ = true;
};
