// SPDX-License-Identifier: GPL-3.0-or-later
// Data exchange: binds controls to fields. Reading copies control contents into the fields,
// writing copies the fields back. A failed read stops the exchange at that control.
#pragma once

#include <string>

class CDialog;
class ccontrol;

class cdataexchange {
 public:
  cdataexchange(CDialog& dialog, bool save_and_validate) : dialog_(dialog), save_(save_and_validate) {}
  CDialog& dialog() const { return dialog_; }
  bool save_and_validate() const { return save_; }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

 private:
  CDialog& dialog_;
  bool save_;
  bool failed_ = false;
};

// Binds a control object to the control with this id (no value moves).
void ddx_control(cdataexchange& dx, int id, ccontrol& control);
// The text of an edit.
void ddx_text(cdataexchange& dx, int id, std::string& value);
// A check box as 0 or 1.
void ddx_check(cdataexchange& dx, int id, int& value);
// An int in decimal. Reading parses as "%d" does; a text that is no number shows "Please enter
// an integer." with a warning icon, puts the focus back into the edit with its text selected,
// keeps value and fails the exchange. Writing replaces the text only where it differs.
void ddx_int(cdataexchange& dx, int id, int& value);
