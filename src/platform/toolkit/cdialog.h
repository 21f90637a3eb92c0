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
enum class messagekind { create, show, activate, paint, timer, syscommand, command, notify, destroy };

// Notification codes a control sends to its dialog.
enum class notifycode {
  none,
  editchange,    // the text of an edit changed (every keystroke, paste or deletion)
  itemexpanded,  // a tree item was expanded or collapsed; item and state are set
  selchange,     // the selection of a list box or tree view changed
};

// The expanded bit of a tree item's state in an itemexpanded notification.
inline constexpr unsigned tvisexpanded = 0x20;

struct message {
  messagekind kind = messagekind::command;
  int id = 0;  // command id, control id, timer id or system command id
  notifycode code = notifycode::none;
  platform::treeitem item = platform::notreeitem;
  unsigned state = 0;
  long result = 0;  // creation: 0 success, -1 failure; notifications: the handler's result
};

using messagehandler = std::function<void(CDialog&, message&)>;

struct messageentry {
  messagekind kind;
  int id;  // commands and notifications only
  notifycode code;
  messagehandler handler;
};

using messagemap = std::vector<messageentry>;

// Table entries, written in a dialog's message map as on_command(1001, &cmydialog::onadd).
template <class D>
messageentry on_command(int id, void (D::*f)()) {
  return {messagekind::command, id, notifycode::none, [f](CDialog& d, message&) { (static_cast<D&>(d).*f)(); }};
}
template <class D>
messageentry on_notify(int id, notifycode code, void (D::*f)(message&)) {
  return {messagekind::notify, id, code, [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m); }};
}
template <class D>
messageentry on_event(messagekind kind, void (D::*f)()) {
  return {kind, 0, notifycode::none, [f](CDialog& d, message&) { (static_cast<D&>(d).*f)(); }};
}
// Creation handler: returns false when the window is not to be created.
template <class D>
messageentry on_create(bool (D::*f)()) {
  return {messagekind::create, 0, notifycode::none,
          [f](CDialog& d, message& m) { m.result = (static_cast<D&>(d).*f)() ? 0 : -1; }};
}
template <class D>
messageentry on_timer(void (D::*f)(int)) {
  return {messagekind::timer, 0, notifycode::none, [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m.id); }};
}
template <class D>
messageentry on_syscommand(void (D::*f)(int)) {
  return {messagekind::syscommand, 0, notifycode::none, [f](CDialog& d, message& m) { (static_cast<D&>(d).*f)(m.id); }};
}

class CDialog {
 public:
  explicit CDialog(int templateid);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  int templateid() const { return templateid_; }

  // Runs the dialog modally through the active toolkit; returns the result that ended it.
  int domodal();

  // The open window, or null outside a modal run.
  platform::dialogwindow* window() const { return window_; }

  // Reads the controls into the fields (true) or writes the fields into the controls (false).
  // Returns false when a control held a value that could not be read.
  bool updatedata(bool saveandvalidate = true);
  // True while data is being exchanged; change notifications are ignored meanwhile.
  bool exchanging() const { return exchanging_; }

  void enddialog(int result);

  // The platform's standard steps, overridden where a dialog needs its own.
  virtual bool oninitdialog();  // writes the controls
  virtual void onok();          // reads the controls; on success ends the run with idok
  virtual void oncancel();      // ends the run with idcancel

  // Used by a toolkit backend during the modal run.
  void attach(platform::dialogwindow* window);
  void detach();
  // Routes an event through the message map, with the platform's default handling where no
  // entry matches (command idok and idcancel, creation). Returns whether anything handled it.
  bool dispatch(message& m);

 protected:
  virtual void dodataexchange(cdataexchange& dx);
  virtual const messagemap& getmessagemap() const;

 private:
  int templateid_;
  platform::dialogwindow* window_ = nullptr;
  bool exchanging_ = false;
};
