// SPDX-License-Identifier: GPL-3.0-or-later
#include "picker/cdirectorydialog.h"

#include "platform/toolkit/dataexchange.h"
#include "resourceids.h"

cdirectorydialog::cdirectorydialog(cdirtree& tree, pickresults& results)
    : CDialog(res::directorydialog), tree_(tree), results_(results) {}

void cdirectorydialog::dodataexchange(cdataexchange& dx) { ddxcontrol(dx, res::directorytree, tree_); }

const messagemap& cdirectorydialog::getmessagemap() const {
  static const messagemap map = {
      on_event(messagekind::show, &cdirectorydialog::onshow),
      on_notify(res::directorytree, notifycode::itemexpanded, &cdirectorydialog::onitemexpanded),
      on_command(res::selectbutton, &cdirectorydialog::onselect),
      on_command(res::directorycancelbutton, &cdirectorydialog::oncancel),
  };
  return map;
}

// Every opening starts from the single collapsed "my computer".
void cdirectorydialog::onshow() { tree_.filltree(); }

void cdirectorydialog::onitemexpanded(message& m) {
  tree_.onitemexpanded(m);
  m.result = 0;
}

void cdirectorydialog::onselect() {
  platform::treeitem item = tree_.getselecteditem();
  if (item != platform::notreeitem) {
    results_.pickedpath = tree_.getitempath(item);
    results_.pickedlabel = tree_.getitemtext(item);
  }
  onok();
}

// The shared tree is let go with the window, so that nothing reaches a window that is gone.
void cdirectorydialog::onok() {
  CDialog::onok();
  tree_.unbind();
}

void cdirectorydialog::oncancel() {
  CDialog::oncancel();
  tree_.unbind();
}
