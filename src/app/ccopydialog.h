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

  // Returns once the run's planning or tick in hand has returned; the engine's state is the
  // window's thread's again. A new run begins with it.
  void wait_idle();
  // Runs fn once the planning or tick in hand has returned, on the worker; at once, here, when none
  // is (what the run held, such as its destination, is let go only then).
  void after_run(std::function<void()> fn);

 protected:
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  bool oncreate();
  void on_show();
  void on_activate();
  void on_paint();
  void ontimer(int timer_id);
  void on_ok_button();
  void on_destroy();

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
  std::atomic<bool> closed_{false};
  engine_context run_ctx_;
  recorded_view report_;
  unsigned run_ = 0;   // the opening the worker's reports belong to
  bool owed_ = false;  // a timer expiry came while the worker was busy
  bool timer_running_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what was posted runs only while it is
  tick_worker worker_;                                     // last: it ends (after its task) before anything it uses
};
