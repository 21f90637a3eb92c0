// SPDX-License-Identifier: GPL-3.0-or-later
// The window of one modal run over Qt Widgets: the QDialog built from the dialog's template, its
// controls by resource id, its timers, and the messages it sends to the dialog object.
//
// Messages reach the logic only between open() and close(), and none after the logic ended the
// dialog. Paints are posted, never dispatched from inside Qt's own painting.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "dialogtemplates.h"
#include "platform/qt/qtdialog.h"
#include "platform/qt/treeicons.h"
#include "platform/qt/windowtimer.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/dialogwindow.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qt_ui {

class qt_dialog_window : public QObject, public platform::dialog_window {
 public:
  // owner: the dialog of the enclosing run, or null; the new window is its child.
  qt_dialog_window(CDialog& logic, const res::dialog_template& t, QWidget* owner);
  ~qt_dialog_window() override;
  qt_dialog_window(const qt_dialog_window&) = delete;
  qt_dialog_window& operator=(const qt_dialog_window&) = delete;

  qt_dialog* dialog() const { return dialog_; }

  // The steps of the modal run, in this order.
  void open();
  void focus_first_tab_stop();
  void show();
  // The nested event loop; returns when the dialog was ended (at once if it already was).
  void exec();
  // Stops the timers and every further message; the window hides.
  void close();

  // Routes a message to the logic while the run lasts; returns whether it was delivered.
  bool send(message& m);
  bool ended() const { return ended_; }
  // The result given to end_dialog; id_cancel when the loop was ended from outside.
  int result() const;

  // --- dialog_window ---
  std::string gettext(int id) const override;
  void set_text(int id, std::string_view text) override;
  int get_check(int id) const override;
  void set_check(int id, int state) override;
  void set_focus(int id) override;
  void select_all(int id) override;
  int list_add(int id, std::string_view row) override;
  int list_count(int id) const override;
  int list_selection(int id) const override;
  void list_select(int id, int row) override;
  std::string list_text(int id, int row) const override;
  void list_delete(int id, int row) override;
  void list_clear(int id) override;
  void progress_range(int id, int low, int high) override;
  void progress_position(int id, int position) override;
  platform::tree_item tree_insert(int id, platform::tree_item parent, std::string_view text,
                                  const platform::icon_ref* icon) override;
  void tree_delete(int id, platform::tree_item item) override;
  platform::tree_item tree_child(int id, platform::tree_item item) const override;
  platform::tree_item tree_next_sibling(int id, platform::tree_item item) const override;
  platform::tree_item tree_parent(int id, platform::tree_item item) const override;
  platform::tree_item tree_selection(int id) const override;
  std::string tree_text(int id, platform::tree_item item) const override;
  void set_timer(int timer_id, int period_ms) override;
  void kill_timer(int timer_id) override;
  void end_dialog(int result) override;
  void append_system_menu(int command_id, std::string_view text) override;
  void set_icon(int image_id) override;

 private:
  struct control {
    res::control_kind kind;
    unsigned style = 0;
    QWidget* widget = nullptr;
    std::string bytes;                                 // the text last set, as the logic gave it
    QString shown;                                     // how those bytes showed
    std::unordered_set<const QTreeWidgetItem*> items;  // tree views: the items alive
  };

  QWidget* make_control(const res::control_template& c, const QRect& geometry);
  void connect_control(int id, control& c);
  control* find(int id, res::control_kind kind);
  const control* find(int id, res::control_kind kind) const;
  control* find_any(int id);
  const control* find_any(int id) const;
  QTreeWidget* tree(int id) const;
  QTreeWidgetItem* tree_node(int id, platform::tree_item item) const;
  void forget(control& c, const QTreeWidgetItem* item);
  void notify(int id, notify_code code, platform::tree_item item = platform::no_tree_item, unsigned state = 0);

  CDialog& logic_;
  QPointer<qt_dialog> dialog_;
  std::map<int, control> controls_;
  std::vector<int> tab_order_;
  std::map<int, std::unique_ptr<window_timer>> timers_;
  tree_icons tree_icons_;  // the pictures every tree item of this window shares
  bool live_ = false;
  bool ended_ = false;
  int result_ = 0;
  // Set while the logic changes a list or tree, whose selection signals are then not its user's.
  bool quiet_ = false;
};

}  // namespace qt_ui
