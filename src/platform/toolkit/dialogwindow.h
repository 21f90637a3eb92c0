// SPDX-License-Identifier: GPL-3.0-or-later
// The window of a dialog while its modal run lasts, as the logic sees it: controls addressed
// by their resource ids. A toolkit backend implements it; the logic never names a backend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Handle of a tree-view item; no_tree_item stands for "none" and, as a parent, for the top level.
using tree_item = std::uintptr_t;
inline constexpr tree_item no_tree_item = 0;

// An icon as the logic names it; the backend finds the picture.
struct icon_ref {
  enum class kind { none, computer, path };
  kind what = kind::none;
  std::string path;  // kind::path: the file or directory whose icon is meant
};

enum class message_icon { warning, error };

class dialog_window {
 public:
  virtual ~dialog_window() = default;

  // Text of an edit, a static text, a button or a check box; empty for an unknown id.
  virtual std::string gettext(int id) const = 0;
  virtual void set_text(int id, std::string_view text) = 0;
  // Check box state, 0 or 1.
  virtual int get_check(int id) const = 0;
  virtual void set_check(int id, int state) = 0;
  virtual void set_focus(int id) = 0;
  // Selects the whole text of an edit.
  virtual void select_all(int id) = 0;

  // List boxes. Rows are numbered from 0; a selection of -1 means none.
  virtual int list_add(int id, std::string_view row) = 0;
  virtual int list_count(int id) const = 0;
  virtual int list_selection(int id) const = 0;
  virtual void list_select(int id, int row) = 0;
  virtual std::string list_text(int id, int row) const = 0;
  virtual void list_delete(int id, int row) = 0;
  virtual void list_clear(int id) = 0;

  // Progress bars. A position beyond the range shows a full bar.
  virtual void progress_range(int id, int low, int high) = 0;
  virtual void progress_position(int id, int position) = 0;

  // Tree views. An item is appended as the last child of parent; icon may be null (text only).
  virtual tree_item tree_insert(int id, tree_item parent, std::string_view text, const icon_ref* icon) = 0;
  // Deletes the item with its subtree; no_tree_item deletes every item.
  virtual void tree_delete(int id, tree_item item) = 0;
  // First child of item (of the top level for no_tree_item); no_tree_item when there is none.
  virtual tree_item tree_child(int id, tree_item item) const = 0;
  virtual tree_item tree_next_sibling(int id, tree_item item) const = 0;
  virtual tree_item tree_parent(int id, tree_item item) const = 0;
  virtual tree_item tree_selection(int id) const = 0;
  virtual std::string tree_text(int id, tree_item item) const = 0;

  // Window timer: one timer event per expiry through the dialog's own event loop.
  virtual void set_timer(int timer_id, int period_ms) = 0;
  virtual void kill_timer(int timer_id) = 0;
  // Ends the modal run with this result once the current event is handled.
  virtual void end_dialog(int result) = 0;
  // Appends a separator and then an entry that sends this system command.
  virtual void append_system_menu(int command_id, std::string_view text) = 0;
  // The window's icon, by image resource id.
  virtual void set_icon(int image_id) = 0;
};

}  // namespace platform
