// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ccopydialog.h"

#include "engine/copytick.h"
#include "engine/planning.h"
#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "texts.h"

namespace {
constexpr int copy_timer = 1;
}

ccopydialog::ccopydialog(engine_context ctx)
    : CDialog(res::copy_dialog), ctx_(ctx), run_ctx_{run_settings_,     run_sources_,
                                                     run_destination_,  ctx_.jobs,
                                                     ctx_.state,        ctx_.files,
                                                     ctx_.continuation, [this] { return stop_.load(); }} {}

void ccopydialog::do_data_exchange(cdataexchange& dx) {
  CDialog::do_data_exchange(dx);
  ddx_control(dx, res::progressbar, progressbar);
  ddx_control(dx, res::action_listbox, actionlist);
}

const message_map& ccopydialog::get_message_map() const {
  static const message_map map = {
      on_create(&ccopydialog::on_create_window),
      on_event(message_kind::show, &ccopydialog::on_show),
      on_command(res::copy_ok_button, &ccopydialog::on_ok_button),
      on_event(message_kind::activate, &ccopydialog::on_activate),
      on_event(message_kind::paint, &ccopydialog::on_paint),
      on_timer(&ccopydialog::on_tick),
      on_event(message_kind::destroy, &ccopydialog::on_destroy),
  };
  return map;
}

bool ccopydialog::begin_after_earlier_run(std::function<bool()> begin) {
  if (!worker_.busy()) return false;
  begin_ = std::move(begin);
  return true;
}

// The window exists by now. A closed run's last read may still be in flight: until it returns the
// worker owns the engine's state, and this opening only says that it waits.
bool ccopydialog::on_create_window() {
  ++run_;
  owed_ = false;
  timer_running_ = false;
  closed_ = false;
  waiting_ = worker_.busy();
  if (!waiting_) {
    begin_ = nullptr;
    start_run();
    return true;
  }
  wait_for_earlier_run();
  return true;
}

// Told once the worker has let go of everything handed before (the closed run's last read, what
// runs after it): on_earlier_run_done's look at busy() then takes the worker's lock after its last
// release, so the engine's state passes to this thread through our own lock.
void ccopydialog::wait_for_earlier_run() {
  platform::toolkit& kit = platform::active_toolkit();
  std::function<void()> done = [alive = std::weak_ptr<int>(alive_), this, run = run_] {
    if (alive.lock()) on_earlier_run_done(run);
  };
  kit.begin_work();
  worker_.hand([] {}, [&kit, done] { kit.finish_work(done); });
}

void ccopydialog::start_run() {
  report_.discard();
  stop_ = false;
  reset_run(ctx_);
}

void ccopydialog::on_show() {
  if (waiting_) add_line(res::waiting_for_earlier_copy_line);
}

void ccopydialog::on_activate() {}

void ccopydialog::on_paint() {
  if (waiting_) return;
  if (planning_due(ctx_.state)) start_planning();
  count_paint(ctx_.state);
}

void ccopydialog::start_planning() {
  run_settings_ = ctx_.settings;
  run_sources_ = ctx_.sources;
  run_destination_ = ctx_.copydestination;
  run_ctx_.continuation = ctx_.continuation;
  handwork([this](copy_view& view) { plan_copy(run_ctx_, view); });
}

void ccopydialog::on_earlier_run_done(unsigned run) {
  if (run != run_ || !window() || closed_ || !waiting_) return;
  if (worker_.busy()) {
    wait_for_earlier_run();
    return;
  }
  std::function<bool()> begin = std::move(begin_);
  begin_ = nullptr;
  if (begin && !begin()) {
    end_dialog(res::id_cancel);
    return;
  }
  waiting_ = false;
  start_run();
  start_planning();
  count_paint(ctx_.state);
}

// The dialog only ever has timer 1. An expiry that finds the worker busy is owed: its tick goes
// as soon as the worker is done.
void ccopydialog::on_tick(int) {
  if (worker_.busy()) {
    owed_ = true;
    return;
  }
  report_.replay(*this);
  if (timer_running_) hand_tick();
}

void ccopydialog::on_ok_button() { on_ok(); }

// Nothing more is handed over; planning stops at its next entry, a tick when it returns.
void ccopydialog::on_destroy() {
  closed_ = true;
  stop_ = true;
  begin_ = nullptr;
  owed_ = false;
  report_.set_wake(nullptr);
}

void ccopydialog::handwork(std::function<void(copy_view&)> work) {
  platform::toolkit& kit = platform::active_toolkit();
  // What is posted may run after this dialog is gone (destroyed while its last read returned).
  std::function<void()> report = [alive = std::weak_ptr<int>(alive_), this, run = run_] {
    if (alive.lock()) on_report(run);
  };
  report_.set_wake([&kit, report] { kit.post(report); });
  kit.begin_work();
  worker_.hand([this, work = std::move(work)] { work(report_); }, [&kit, report] { kit.finish_work(report); });
}

void ccopydialog::hand_tick() {
  owed_ = false;
  handwork([this](copy_view& view) { copytick(run_ctx_, view); });
}

void ccopydialog::on_report(unsigned run) {
  if (run != run_ || !window() || closed_) return;
  report_.replay(*this);
  if (owed_ && timer_running_ && !worker_.busy()) hand_tick();
}

void ccopydialog::wait_idle() { worker_.wait_idle(); }

void ccopydialog::after_run(std::function<void()> fn) { worker_.when_idle(std::move(fn)); }

void ccopydialog::clear_lines() { actionlist.reset_content(); }
void ccopydialog::add_line(std::string_view line) { actionlist.add_string(line); }
void ccopydialog::set_progress_range(int low, int high) { progressbar.set_range(low, high); }
void ccopydialog::set_progress(int position) { progressbar.set_pos(position); }

void ccopydialog::start_timer(int period_ms) {
  timer_running_ = true;
  if (window()) window()->set_timer(copy_timer, period_ms);
}

void ccopydialog::stop_timer() {
  timer_running_ = false;
  if (window()) window()->kill_timer(copy_timer);
}
