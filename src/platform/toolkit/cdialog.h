// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog class every window of the program derives from: a message map from window
// events, commands and control notifications to handlers, data exchange between controls and
// fields, and the modal run through the active toolkit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/dialogwindow.h"

class CDialog;
class cdataexchange;

// destroy: the modal run has ended (the window is closed) and the window goes once it is handled.
enum class message_kind { create, show, activate, paint, timer, sys_command, command, notify, destroy };

// Notification codes a control sends to its dialog.
enum class notify_code {
  none,
  edit_change,    // the text of an edit changed (every keystroke, paste or deletion)
  item_expanded,  // a tree item was expanded or collapsed; item and state are set
  sel_change,     // the selection of a list box or tree view changed
};

// The expanded bit of a tree item's state in an item_expanded notification.
inline constexpr unsigned tvis_expanded = 0x20;

struct message {
  message_kind kind = message_kind::command;
  int id = 0;  // command id, control id, timer id or system command id
  notify_code code = notify_code::none;
  platform::tree_item item = platform::no_tree_item;
  unsigned state = 0;
  long result = 0;  // creation: 0 success, -1 failure; notifications: the handler's result
};

using message_handler = std::function<void(CDialog&, message&)>;

struct message_entry {
  message_kind kind;
  int id;  // commands and notifications only
  notify_code code;
  message_handler handler;
};

using message_map = std::vector<message_entry>;

// Table entries, written in a dialog's message map as on_command(1001, &cmydialog::on_add).
template <class D>
message_entry on_command(int id, void (D::*f)()) {
  return {message_kind::command, id, notify_code::none, [f](CDialog& d, message&) { (static_cast<D&>(d).*f)(); }};
}
template <class D>
message_entry on_notify(int id, notify_code code, void (D::*f)(message&)) {
  return {message_kind::notify, id, code, [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m); }};
}
template <class D>
message_entry on_event(message_kind kind, void (D::*f)()) {
  return {kind, 0, notify_code::none, [f](CDialog& d, message&) { (static_cast<D&>(d).*f)(); }};
}
// Creation handler: returns false when the window is not to be created.
template <class D>
message_entry on_create(bool (D::*f)()) {
  return {message_kind::create, 0, notify_code::none,
          [f](CDialog& d, message& m) { m.result = (static_cast<D&>(d).*f)() ? 0 : -1; }};
}
template <class D>
message_entry on_timer(void (D::*f)(int)) {
  return {message_kind::timer, 0, notify_code::none, [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m.id); }};
}
template <class D>
message_entry on_sys_command(void (D::*f)(int)) {
  return {message_kind::sys_command, 0, notify_code::none,
          [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m.id); }};
}

class CDialog {
 public:
  explicit CDialog(int template_id);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  int template_id() const { return template_id_; }

  // Runs the dialog modally through the active toolkit; returns the result that ended it.
  int do_modal();

  // The open window, or null outside a modal run.
  platform::dialog_window* window() const { return window_; }

  // Reads the controls into the fields (true) or writes the fields into the controls (false).
  // Returns false when a control held a value that could not be read.
  bool update_data(bool save_and_validate = true);

  void end_dialog(int result);

  // The platform's standard steps, overridden where a dialog needs its own.
  virtual bool on_init_dialog();  // writes the controls
  virtual void on_ok();           // reads the controls; on success ends the run with id_ok
  virtual void on_cancel();       // ends the run with id_cancel

  // Used by a toolkit backend during the modal run.
  void attach(platform::dialog_window* window);
  void detach();
  // Routes an event through the message map, with the platform's default handling where no
  // entry matches (command id_ok and id_cancel, creation). Returns whether anything handled it.
  bool dispatch(message& m);

 protected:
  virtual void do_data_exchange(cdataexchange& dx);
  virtual const message_map& get_message_map() const;

 private:
  int template_id_;
  platform::dialog_window* window_ = nullptr;
  bool exchanging_ = false;  // while data is being exchanged; change notifications are ignored meanwhile
};
