// SPDX-License-Identifier: GPL-3.0-or-later
// The thread the copy dialog's planning and ticks run on, so that the window's thread never waits
// for the medium, and the view those calls show through there: it records what they show, and the
// window's thread applies it to the real view in the order shown.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/copyview.h"

// Calls of the engine's view, kept in order until the window's thread takes them.
class recorded_view : public copy_view {
 public:
  // Called on the recording thread when a call is recorded and nothing was waiting to be taken:
  // one wake for however many calls come until the next replay. None: nobody is woken.
  void set_wake(std::function<void()> wake);
  // Applies every call recorded so far to view, in order, and forgets them.
  void replay(copy_view& view);
  // Forgets what was recorded and not replayed.
  void discard();

  void clear_lines() override;
  void add_line(std::string_view line) override;
  void set_progress_range(int low, int high) override;
  void set_progress(int position) override;
  void start_timer(int period_ms) override;
  void stop_timer() override;

 private:
  enum class kind { clear_lines, add_line, progress_range, progress, start_timer, stop_timer };
  struct call {
    kind what;
    int first = 0, second = 0;
    std::string line;
  };
  void record(call c);

  std::mutex mutex_;
  std::vector<call> calls_;
  std::function<void()> wake_;
};

// One thread that runs the tasks handed to it in the order handed, one at a time. The thread
// starts with the first task and ends with this object, after the task it runs and every one
// handed before has returned: a thread is never destroyed under its feet.
class tick_worker {
 public:
  tick_worker() = default;
  ~tick_worker();
  tick_worker(const tick_worker&) = delete;
  tick_worker& operator=(const tick_worker&) = delete;

  // Runs task on the thread, then finished (still there) once busy() is false again.
  void hand(std::function<void()> task, std::function<void()> finished = nullptr);
  // True from hand until the task has returned.
  bool busy() const;
  // Returns once nothing handed is left to run. Not for the window's thread while a window is up
  // (it would freeze for as long as the medium makes the read wait): for tests, and the end of
  // the process.
  void wait_idle();
  // How often a thread of the caller's had to wait for a task in hand (wait_idle, or the end of
  // this object while a task ran): the tests' check that the window's thread never does.
  int blocked_waits() const { return blocked_waits_.load(); }
  // Runs fn on the thread once everything handed has returned; at once, here, when nothing was.
  void when_idle(std::function<void()> fn);

 private:
  struct work {
    std::function<void()> task, finished;
  };
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<work> queue_;
  bool running_ = false;  // the thread is in a task
  bool ending_ = false;
  std::atomic<int> blocked_waits_{0};
  std::thread thread_;
};
