// SPDX-License-Identifier: GPL-3.0-or-later
// One window timer: calls its expiry function once per period, through the event loop that runs.
// Deadlines are absolute (each one period after the previous), so the time a handler takes and
// the loop's own latency do not stretch the period: a plain repeating 1 ms QTimer gives only about
// 910 expiries a second. Each expiry calls the function once. A lag (a busy machine, a slow
// handler) is caught up by expiries due at once, one per pass of the loop, as long as it stays
// within catchup_limit or one period; a longer stall (a blocked loop) folds every missed expiry
// into the one delivered now, never into a burst.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace qt_ui {

class window_timer : public QObject {
 public:
  explicit window_timer(std::function<void()> expired);

  // Starts (or restarts) with this period; a period of 0 expires at every pass of the loop.
  void start(int period_ms);
  void stop();
  bool running() const { return running_; }

 private:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds catchup_limit{50};
  void expire();
  void schedule(clock::time_point now);

  std::function<void()> expired_;
  QTimer timer_;
  clock::duration period_{};
  clock::time_point deadline_{};
  unsigned generation_ = 0;
  bool running_ = false;
};

}  // namespace qt_ui
