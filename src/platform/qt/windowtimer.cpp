// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/windowtimer.h"

#include <algorithm>

namespace qt_ui {

window_timer::window_timer(std::function<void()> expired) : expired_(std::move(expired)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &window_timer::expire);
}

void window_timer::start(int period_ms) {
  ++generation_;
  running_ = true;
  period_ = std::chrono::milliseconds(std::max(period_ms, 0));
  auto now = clock::now();
  deadline_ = now + period_;
  schedule(now);
}

void window_timer::stop() {
  ++generation_;
  running_ = false;
  timer_.stop();
}

void window_timer::expire() {
  if (!running_) return;
  unsigned generation = generation_;
  expired_();
  // The handler stopped or restarted this timer: that call has set what comes next.
  if (!running_ || generation != generation_) return;
  deadline_ += period_;
  auto now = clock::now();
  if (now - deadline_ >= std::max<clock::duration>(period_, catchup_limit)) deadline_ = now;
  schedule(now);
}

void window_timer::schedule(clock::time_point now) {
  auto wait = deadline_ - now;
  // QTimer counts whole milliseconds; rounding up never delivers an expiry before its deadline.
  auto ms = wait <= clock::duration::zero() ? 0 : std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  timer_.start(static_cast<int>(ms));
}

}  // namespace qt_ui
