// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog (resource 130): a progress bar and the "Current action:" list. Its first paint
// plans the run, each timer tick advances it; OK, Enter, Escape and the close button end it at
// any moment, and with the window its timer.
//
// Planning and every tick run on a worker thread of the dialog's own, so that the window never
// waits for the medium: the window's thread keeps the timer, the bar and the lines and applies
// what the worker showed, in order. A tick is handed over at a timer expiry that finds the worker
// idle, or, when an expiry came while it was busy, as soon as it is done; so ticks are the engine's
// own, one after the other, each after the period. Closed while the worker reads, the window goes
// at once and the run stops when that read returns (planning stops at its next entry).
//
// Opened again while that read is still in flight, the dialog shows that it waits for it and
// touches nothing of the engine's state until it has returned; then the next run begins by
// itself. The window's thread never waits for the worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/tickworker.h"
#include "engine/copyengine.h"
#include "engine/copyview.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"
#include "settings/copysettings.h"
#include "sourcelist/sourcelist.h"

class ccopydialog : public CDialog, public copy_view {
 public:
  explicit ccopydialog(engine_context ctx);

  // The continuation the next runs go on with (the rescue map); none: every run starts afresh. Its
  // calls come on the worker: what it shows goes through worker_view(), in order with the run's own.
  void continue_with(jobcontinuation* continuation) { ctx_.continuation = continuation; }
  copy_view& worker_view() { return report_; }

  CProgressCtrl progressbar;
  CListBox actionlist;

  // copy_view: forwarded to the controls and to timer 1 of the window.
  void clear_lines() override;
  void add_line(std::string_view line) override;
  void set_progress_range(int low, int high) override;
  void set_progress(int position) override;
  void start_timer(int period_ms) override;
  void stop_timer() override;

  // For the next opening, when a closed run's planning or tick is still in hand: begin runs on the
  // window's thread once it has returned, before the next run plans (what it does, such as the
  // claim of the destination, needs the engine's state), and returns false when that run is not
  // to go on (it has said why; the dialog then ends). Closed before, begin never runs. False, and
  // begin dropped, when nothing is in hand: the caller begins at once.
  bool begin_after_earlier_run(std::function<bool()> begin);
  // Runs fn once the planning or tick in hand has returned, on the worker; at once, here, when none
  // is (what the run held, such as its destination, is let go only then).
  void after_run(std::function<void()> fn);
  // Returns once the run's planning or tick in hand has returned: for tests and the benchmarks,
  // which read the engine's state afterwards; the window's thread never calls it.
  void wait_idle();
  // How often a thread had to wait for the worker (see tick_worker::blocked_waits).
  int blocked_waits() const { return worker_.blocked_waits(); }

 protected:
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  bool on_create_window();
  void on_show();
  void on_activate();
  void on_paint();
  void on_tick(int timer_id);
  void on_ok_button();
  void on_destroy();

  // The engine's state is the window's thread's: a new run starts from an empty joblist and
  // cleared counters.
  void start_run();
  void start_planning();
  void wait_for_earlier_run();
  // On the window's thread, once a closed run's last planning or tick has returned.
  void on_earlier_run_done(unsigned run);
  // Hands work to the worker; what it shows comes back to this run's window.
  void handwork(std::function<void(copy_view&)> work);
  void hand_tick();
  // On the window's thread: applies what the worker showed; hands the tick an expiry owed.
  void on_report(unsigned run);

  engine_context ctx_;
  // What the run reads of the process's values, taken as planning starts: the main window may
  // change them while a closed run's last read is still under way.
  copysettings run_settings_;
  sourcelist run_sources_;
  std::string run_destination_;
  std::atomic<bool> stop_{false};  // asked by the worker's planning: the window of its run closed
  engine_context run_ctx_;
  recorded_view report_;
  unsigned run_ = 0;             // the opening the worker's reports belong to
  bool closed_ = false;          // this opening's window is gone
  bool waiting_ = false;         // this opening waits for a closed run's last read
  std::function<bool()> begin_;  // what runs when it has returned
  bool owed_ = false;            // a timer expiry came while the worker was busy
  bool timer_running_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what was posted runs only while it is
  tick_worker worker_;                                     // last: it ends (after its task) before anything it uses
};
