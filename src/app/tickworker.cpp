// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tickworker.h"

#include <utility>

// Lets work run on a second thread while its display calls are applied elsewhere. recorded_view
// stores each call under its mutex, and replay later makes the same calls, in order, on a real
// view. tick_worker runs handed tasks one at a time, in order, on a thread that the first hand
// starts.
void recorded_view::set_wake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void recorded_view::record(call c) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the call that makes the list non-empty wakes: three calls before a replay give one
    // wake, and the next one after it wakes again.
    if (calls_.empty()) wake = wake_;
    calls_.push_back(std::move(c));
  }
  // Called with the mutex released, so that wake may itself call replay or discard without
  // deadlock.
  if (wake) wake();
}

void recorded_view::replay(copy_view& view) {
  std::vector<call> calls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole list frees the mutex before the view is called, so recording can go on
    // meanwhile.
    calls.swap(calls_);
  }
  for (const call& c : calls) {
    switch (c.what) {
      case kind::clear_lines:
        view.clear_lines();
        break;
      case kind::add_line:
        view.add_line(c.line);
        break;
      case kind::progress_range:
        view.set_progress_range(c.first, c.second);
        break;
      case kind::progress:
        view.set_progress(c.first);
        break;
      case kind::start_timer:
        view.start_timer(c.first);
        break;
      case kind::stop_timer:
        view.stop_timer();
        break;
    }
  }
}

void recorded_view::discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void recorded_view::clear_lines() { record({kind::clear_lines, 0, 0, {}}); }
void recorded_view::add_line(std::string_view line) { record({kind::add_line, 0, 0, std::string(line)}); }
void recorded_view::set_progress_range(int low, int high) { record({kind::progress_range, low, high, {}}); }
void recorded_view::set_progress(int position) { record({kind::progress, position, 0, {}}); }
void recorded_view::start_timer(int period_ms) { record({kind::start_timer, period_ms, 0, {}}); }
void recorded_view::stop_timer() { record({kind::stop_timer, 0, 0, {}}); }

tick_worker::~tick_worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    if (running_ || !queue_.empty()) ++blocked_waits_;
  }
  changed_.notify_all();
  // The loop returns only once its queue is empty, so this waits for every task already handed.
  if (thread_.joinable()) thread_.join();
}

void tick_worker::hand(std::function<void()> task, std::function<void()> finished) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({std::move(task), std::move(finished)});
    if (!thread_.joinable()) thread_ = std::thread(&tick_worker::loop, this);
  }
  changed_.notify_all();
}

bool tick_worker::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || !queue_.empty();
}

void tick_worker::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_ || !queue_.empty()) ++blocked_waits_;
  changed_.wait(lock, [this] { return !running_ && queue_.empty(); });
}

void tick_worker::when_idle(std::function<void()> fn) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_ || !queue_.empty()) {
      // No notify is needed: the loop looks at the queue again before it sleeps.
      queue_.push_back({std::move(fn), nullptr});
      return;
    }
  }
  // Runs on the calling thread, after the lock is released, so fn may use this worker.
  fn();
}

void tick_worker::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and everything handed has run
    work next = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    next.task();
    lock.lock();
    // Cleared before finished is called, so with an empty queue busy() is already false inside it,
    // and wait_idle may return before finished has.
    running_ = false;
    lock.unlock();
    changed_.notify_all();
    if (next.finished) next.finished();
    lock.lock();
  }
}
