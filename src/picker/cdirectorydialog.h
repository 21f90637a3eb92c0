// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog "Select directory" (template 129): the user picks a drive or a directory in
// the directory tree, and Select hands it back in the picker results. Cancel, Escape and the
// close button, and Select with nothing selected, leave the results as they were.
#pragma once

#include "picker/cdirtree.h"
#include "picker/pickresults.h"
#include "platform/toolkit/cdialog.h"

class cdirectorydialog : public CDialog {
 public:
  // The tree and the results are shared by every directory dialog of the process; at most one
  // of them is open at a time.
  cdirectorydialog(cdirtree& tree, pick_results& results);

  void on_ok() override;
  void on_cancel() override;

 protected:
  void do_data_exchange(cdataexchange& dx) override;
  const message_map& get_message_map() const override;

 private:
  void on_show();
  void onitemexpanded(message& m);
  void on_select();

  cdirtree& tree_;
  pick_results& results_;
};
