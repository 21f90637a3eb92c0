// SPDX-License-Identifier: GPL-3.0-or-later
// Icons of tree items as the logic names them, one picture per kind: the computer from the icon
// theme; a drive (a path ending in the separator) and a directory (any other path) from the file
// icon provider; each has a drawn fallback, so an item never lacks its icon for want of a theme.
// icon_ref::kind::none gives a null icon (text only).
#pragma once

#include <QIcon>

#include "platform/toolkit/dialogwindow.h"

namespace qt_ui {

// The pictures of one window's trees. Each is made when first asked for and then shared by every
// item of its kind, as items of an image list share its images: an item costs no picture of its
// own, and a folder of thousands of directories stays light. Owned by a window, so that no Qt
// image outlives the application object.
class tree_icons {
 public:
  const QIcon& icon(const platform::icon_ref& icon);

 private:
  enum picture { none, computer, drive, folder, pictures };
  QIcon made_[pictures];
  bool ready_[pictures] = {};
};

}  // namespace qt_ui
