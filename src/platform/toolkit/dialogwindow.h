// SPDX-License-Identifier: GPL-3.0-or-later
// The window of a dialog while its modal run lasts, as the logic sees it: controls addressed
// by their resource ids. A toolkit backend implements it; the logic never names a backend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Handle of a tree-view item; notreeitem stands for "none" and, as a parent, for the top level.
using treeitem = std::uintptr_t;
inline constexpr treeitem notreeitem = 0;

// An icon as the logic names it; the backend finds the picture.
struct iconref {
  enum class kind { none, computer, path };
  kind what = kind::none;
  std::string path;  // kind::path: the file or directory whose icon is meant
};

enum class messageicon { warning, error };

class dialogwindow {
 public:
  virtual ~dialogwindow() = default;

  // Text of an edit, a static text, a button or a check box; empty for an unknown id.
  virtual std::string gettext(int id) const = 0;
  virtual void settext(int id, std::string_view text) = 0;
  // Check box state, 0 or 1.
  virtual int getcheck(int id) const = 0;
  virtual void setcheck(int id, int state) = 0;
  virtual void setfocus(int id) = 0;
  // Selects the whole text of an edit.
  virtual void selectall(int id) = 0;

  // List boxes. Rows are numbered from 0; a selection of -1 means none.
  virtual int listadd(int id, std::string_view row) = 0;
  virtual int listcount(int id) const = 0;
  virtual int listselection(int id) const = 0;
  virtual void listselect(int id, int row) = 0;
  virtual std::string listtext(int id, int row) const = 0;
  virtual void listdelete(int id, int row) = 0;
  virtual void listclear(int id) = 0;

  // Progress bars. A position beyond the range shows a full bar.
  virtual void progressrange(int id, int low, int high) = 0;
  virtual void progressposition(int id, int position) = 0;

  // Tree views. An item is appended as the last child of parent; icon may be null (text only).
  virtual treeitem treeinsert(int id, treeitem parent, std::string_view text, const iconref* icon) = 0;
  // Deletes the item with its subtree; notreeitem deletes every item.
  virtual void treedelete(int id, treeitem item) = 0;
  // First child of item (of the top level for notreeitem); notreeitem when there is none.
  virtual treeitem treechild(int id, treeitem item) const = 0;
  virtual treeitem treenextsibling(int id, treeitem item) const = 0;
  virtual treeitem treeparent(int id, treeitem item) const = 0;
  virtual treeitem treeselection(int id) const = 0;
  virtual std::string treetext(int id, treeitem item) const = 0;

  // Window timer: one timer event per expiry through the dialog's own event loop.
  virtual void settimer(int timerid, int periodms) = 0;
  virtual void killtimer(int timerid) = 0;
  // Ends the modal run with this result once the current event is handled.
  virtual void enddialog(int result) = 0;
  // Appends a separator and then an entry that sends this system command.
  virtual void appendsystemmenu(int commandid, std::string_view text) = 0;
  // The window's icon, by image resource id.
  virtual void seticon(int imageid) = 0;
};

}  // namespace platform
