// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates, menu 131 and the string table as plain data. A toolkit backend builds
// its windows from these; positions and sizes are in dialog units.
#pragma once

#include <string_view>
#include <vector>

namespace res {

enum class controlkind {
  statictext,
  picture,  // shows the image whose id is the control's image field
  pushbutton,
  defpushbutton,  // the dialog's default button
  edit,
  checkbox,  // automatic check box
  listbox,
  progressbar,
  treeview,
};

// Style bits of a control; only those that change behaviour or look are listed.
enum controlstyle : unsigned {
  tabstop = 1u << 0,
  border = 1u << 1,
  vscroll = 1u << 2,
  notify = 1u << 3,
  no_integral_height = 1u << 4,
  autohscroll = 1u << 5,
  smooth = 1u << 6,
  hasbuttons = 1u << 7,
  haslines = 1u << 8,
  linesatroot = 1u << 9,
  showselalways = 1u << 10,
  infotip = 1u << 11,
  leftaligned = 1u << 12,
  // A list box whose rows are a report to keep: all of them can be copied (Ctrl+A, Ctrl+C) and
  // saved to a file from its context menu. No part of its look changes.
  keepsreport = 1u << 13,
};

// Style bits of a dialog window.
enum dialogstyle : unsigned {
  sysmenu = 1u << 0,  // a title bar with a close button
  minimizebox = 1u << 1,
  modalframe = 1u << 2,
  appwindow = 1u << 3,  // has its own taskbar button
};

struct control_template {
  int id;
  controlkind kind;
  std::string_view text;
  int x, y, cx, cy;
  unsigned style = 0;
  int image = 0;  // picture controls only
};

struct dialog_template {
  int id;
  std::string_view caption;
  int cx, cy;
  unsigned style;
  int menu;                                // 0 for none
  std::vector<control_template> controls;  // template order, which is the tab order
};

// A menu item; id 0 with an empty text is a separator, an item with children is a submenu.
struct menuitem {
  int id;
  std::string_view text;
  std::vector<menuitem> children;
};

// The template with this id; every id of resourceids.h that names a dialog has one.
const dialog_template& finddialog(int id);

// The top-level items of the menu with this id (only menu 131 exists).
const std::vector<menuitem>& findmenu(int id);

// The string with this id, or an empty string when the table has none.
std::string_view loadstring(int id);

}  // namespace res
