// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ccopydialog.h"

#include "platform/toolkit/dataexchange.h"
#include "resourceids.h"

namespace {
constexpr int copytimer = 1;
}

ccopydialog::ccopydialog(enginecontext ctx) : CDialog(res::copydialog), ctx_(ctx) {}

void ccopydialog::dodataexchange(cdataexchange& dx) {
  CDialog::dodataexchange(dx);
  ddxcontrol(dx, res::progressbar, progressbar);
  ddxcontrol(dx, res::actionlistbox, actionlist);
}

const messagemap& ccopydialog::getmessagemap() const {
  static const messagemap map = {
      on_create(&ccopydialog::oncreate),
      on_event(messagekind::show, &ccopydialog::onshow),
      on_command(res::copyokbutton, &ccopydialog::onokbutton),
      on_event(messagekind::activate, &ccopydialog::onactivate),
      on_event(messagekind::paint, &ccopydialog::onpaint),
      on_timer(&ccopydialog::ontimer),
  };
  return map;
}

// The window exists by now; a run starts from an empty joblist and cleared counters.
bool ccopydialog::oncreate() {
  resetrun(ctx_);
  return true;
}

void ccopydialog::onshow() {}
void ccopydialog::onactivate() {}

void ccopydialog::onpaint() { paintcopy(ctx_, *this); }

// The dialog only ever has timer 1.
void ccopydialog::ontimer(int) { copytick(ctx_, *this); }

void ccopydialog::onokbutton() { onok(); }

void ccopydialog::clearlines() { actionlist.resetcontent(); }
void ccopydialog::addline(std::string_view line) { actionlist.addstring(line); }
void ccopydialog::setprogressrange(int low, int high) { progressbar.setrange(low, high); }
void ccopydialog::setprogress(int position) { progressbar.setpos(position); }

void ccopydialog::starttimer(int periodms) {
  if (window()) window()->settimer(copytimer, periodms);
}

void ccopydialog::stoptimer() {
  if (window()) window()->killtimer(copytimer);
}
