// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ccopydialog.h"

#include "platform/toolkit/dataexchange.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"

namespace {
constexpr int copytimer = 1;
}

ccopydialog::ccopydialog(enginecontext ctx)
    : CDialog(res::copydialog), ctx_(ctx), runctx_{runsettings_,      runsources_,
                                                   rundestination_,   ctx_.jobs,
                                                   ctx_.state,        ctx_.files,
                                                   ctx_.continuation, [this] { return closed_.load(); }} {}

void ccopydialog::do_data_exchange(cdataexchange& dx) {
  CDialog::do_data_exchange(dx);
  ddx_control(dx, res::progressbar, progressbar);
  ddx_control(dx, res::actionlistbox, actionlist);
}

const message_map& ccopydialog::get_message_map() const {
  static const message_map map = {
      on_create(&ccopydialog::oncreate),
      on_event(message_kind::show, &ccopydialog::on_show),
      on_command(res::copyokbutton, &ccopydialog::onokbutton),
      on_event(message_kind::activate, &ccopydialog::onactivate),
      on_event(message_kind::paint, &ccopydialog::onpaint),
      on_timer(&ccopydialog::ontimer),
      on_event(message_kind::destroy, &ccopydialog::ondestroy),
  };
  return map;
}

// The window exists by now; a run starts from an empty joblist and cleared counters, once the
// last run's worker is done with them.
bool ccopydialog::oncreate() {
  waitidle();
  report_.discard();
  ++run_;
  owed_ = false;
  timerrunning_ = false;
  closed_ = false;
  resetrun(ctx_);
  return true;
}

void ccopydialog::on_show() {}
void ccopydialog::onactivate() {}

void ccopydialog::onpaint() {
  if (ctx_.state.paintcount == 0) {
    runsettings_ = ctx_.settings;
    runsources_ = ctx_.sources;
    rundestination_ = ctx_.copydestination;
    runctx_.continuation = ctx_.continuation;
    handwork([this](copyview& view) { plancopy(runctx_, view); });
  }
  countpaint(ctx_.state);
}

// The dialog only ever has timer 1. An expiry that finds the worker busy is owed: its tick goes
// as soon as the worker is done.
void ccopydialog::ontimer(int) {
  if (worker_.busy()) {
    owed_ = true;
    return;
  }
  report_.replay(*this);
  if (timerrunning_) handtick();
}

void ccopydialog::onokbutton() { on_ok(); }

// Nothing more is handed over; planning stops at its next entry, a tick when it returns.
void ccopydialog::ondestroy() {
  closed_ = true;
  owed_ = false;
  report_.setwake(nullptr);
}

void ccopydialog::handwork(std::function<void(copyview&)> work) {
  platform::toolkit& kit = platform::active_toolkit();
  // What is posted may run after this dialog is gone (destroyed while its last read returned).
  std::function<void()> report = [alive = std::weak_ptr<int>(alive_), this, run = run_] {
    if (alive.lock()) onreport(run);
  };
  report_.setwake([&kit, report] { kit.post(report); });
  kit.begin_work();
  worker_.hand([this, work = std::move(work)] { work(report_); }, [&kit, report] { kit.finish_work(report); });
}

void ccopydialog::handtick() {
  owed_ = false;
  handwork([this](copyview& view) { copytick(runctx_, view); });
}

void ccopydialog::onreport(unsigned run) {
  if (run != run_ || !window() || closed_) return;
  report_.replay(*this);
  if (owed_ && timerrunning_ && !worker_.busy()) handtick();
}

void ccopydialog::waitidle() { worker_.waitidle(); }

void ccopydialog::afterrun(std::function<void()> fn) { worker_.whenidle(std::move(fn)); }

void ccopydialog::clearlines() { actionlist.reset_content(); }
void ccopydialog::addline(std::string_view line) { actionlist.add_string(line); }
void ccopydialog::setprogressrange(int low, int high) { progressbar.set_range(low, high); }
void ccopydialog::setprogress(int position) { progressbar.set_pos(position); }

void ccopydialog::starttimer(int periodms) {
  timerrunning_ = true;
  if (window()) window()->set_timer(copytimer, periodms);
}

void ccopydialog::stoptimer() {
  timerrunning_ = false;
  if (window()) window()->kill_timer(copytimer);
}
