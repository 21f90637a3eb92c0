// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirectorydialog.h"

#include "platform/toolkit/dataexchange.h"
#include "resourceids.h"

cdirectorydialog::cdirectorydialog(cdirtree& tree, pick_results& results)
    : CDialog(res::directory_dialog), tree_(tree), results_(results) {}

void cdirectorydialog::do_data_exchange(cdataexchange& dx) { ddx_control(dx, res::directory_tree, tree_); }

const message_map& cdirectorydialog::get_message_map() const {
  static const message_map map = {
      on_event(message_kind::show, &cdirectorydialog::on_show),
      on_notify(res::directory_tree, notify_code::item_expanded, &cdirectorydialog::onitemexpanded),
      on_command(res::select_button, &cdirectorydialog::on_select),
      on_command(res::directory_cancel_button, &cdirectorydialog::on_cancel),
  };
  return map;
}

// Every opening starts from the single collapsed "my computer".
void cdirectorydialog::on_show() { tree_.filltree(); }

void cdirectorydialog::onitemexpanded(message& m) {
  tree_.onitemexpanded(m);
  m.result = 0;
}

void cdirectorydialog::on_select() {
  platform::tree_item item = tree_.get_selected_item();
  if (item != platform::no_tree_item) {
    results_.pickedpath = tree_.getitempath(item);
    results_.pickedlabel = tree_.get_item_text(item);
  }
  on_ok();
}

// The shared tree is let go with the window, so that nothing reaches a window that is gone.
void cdirectorydialog::on_ok() {
  CDialog::on_ok();
  tree_.unbind();
}

void cdirectorydialog::on_cancel() {
  CDialog::on_cancel();
  tree_.unbind();
}
