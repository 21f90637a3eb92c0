// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates, menu 131 and the string table as plain data. A toolkit backend builds
// its windows from these; positions and sizes are in dialog units.
#pragma once

#include <string_view>
#include <vector>

namespace res {

enum class control_kind {
  static_text,
  picture,  // shows the image whose id is the control's image field
  push_button,
  default_push_button,  // the dialog's default button
  edit,
  checkbox,  // automatic check box
  listbox,
  progressbar,
  tree_view,
};

// Style bits of a control; only those that change behaviour or look are listed.
enum control_style : unsigned {
  tab_stop = 1u << 0,
  border = 1u << 1,
  vertical_scroll = 1u << 2,
  notify = 1u << 3,
  no_integral_height = 1u << 4,
  auto_horizontal_scroll = 1u << 5,
  smooth = 1u << 6,
  has_buttons = 1u << 7,
  has_lines = 1u << 8,
  lines_at_root = 1u << 9,
  show_selection_always = 1u << 10,
  info_tip = 1u << 11,
  left_aligned = 1u << 12,
  // A list box whose rows are a report to keep: all of them can be copied (Ctrl+A, Ctrl+C) and
  // saved to a file from its context menu. No part of its look changes.
  keeps_report = 1u << 13,
};

// Style bits of a dialog window.
enum dialog_style : unsigned {
  has_system_menu = 1u << 0,  // a title bar with a close button
  minimize_box = 1u << 1,
  modal_frame = 1u << 2,
  app_window = 1u << 3,  // has its own taskbar button
};

struct control_template {
  int id;
  control_kind kind;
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
struct menu_item {
  int id;
  std::string_view text;
  std::vector<menu_item> children;
};

// The template with this id; every id of resourceids.h that names a dialog has one.
const dialog_template& find_dialog(int id);

// The top-level items of the menu with this id (only menu 131 exists).
const std::vector<menu_item>& find_menu(int id);

// The string with this id, or an empty string when the table has none.
std::string_view load_string(int id);

}  // namespace res
