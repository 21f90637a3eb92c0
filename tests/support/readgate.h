// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a reading thread at a read (from faulty_files::on_read) until the test lets it go, so that
// the test acts while that read is in flight. A gate never opened lets the read go by itself after
// a while and says so: a window's thread that waited for the read would otherwise hang the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class read_gate {
 public:
  explicit read_gate(std::chrono::seconds patience = std::chrono::seconds(20)) : patience_(patience) {}

  // On the reading thread: holds it until open, or until the patience is spent (gave_up then).
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(lock, patience_, [this] { return open_; })) gave_up_ = true;
  }
  // False when no read reached the gate within the patience.
  bool wait_reached() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience_, [this] { return reached_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True when the held read went on without open: nobody opened the gate in time.
  bool gave_up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gave_up_;
  }

 private:
  std::chrono::seconds patience_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, open_ = false, gave_up_ = false;
};
