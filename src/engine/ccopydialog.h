// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog (resource 130): a progress bar and the "Current action:" list. Its first paint
// plans the run, each timer tick advances it; OK, Enter, Escape and the close button end it at
// any moment, and with the window its timer.
#pragma once

#include "engine/copyengine.h"
#include "engine/copyview.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/controls.h"

class ccopydialog : public CDialog, public copyview {
 public:
  explicit ccopydialog(enginecontext ctx);

  // The continuation the next runs go on with (the rescue map); none: every run starts afresh.
  void continuewith(jobcontinuation* continuation) { ctx_.continuation = continuation; }

  CProgressCtrl progressbar;
  CListBox actionlist;

  // copyview: forwarded to the controls and to timer 1 of the window.
  void clearlines() override;
  void addline(std::string_view line) override;
  void setprogressrange(int low, int high) override;
  void setprogress(int position) override;
  void starttimer(int periodms) override;
  void stoptimer() override;

 protected:
  void dodataexchange(cdataexchange& dx) override;
  const messagemap& getmessagemap() const override;

 private:
  bool oncreate();
  void onshow();
  void onactivate();
  void onpaint();
  void ontimer(int timerid);
  void onokbutton();

  enginecontext ctx_;
};
