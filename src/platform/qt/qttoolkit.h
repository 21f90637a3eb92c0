// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog toolkit over Qt Widgets: each modal run builds a QDialog from the dialog object's
// template and runs it in a nested event loop; runs nest, the innermost window owned by the one
// around it. A QApplication must exist before the toolkit is used and outlive it:
//
//   QApplication app(qt_argc, qt_argv);
//   qt_toolkit kit;
//   platform::use_toolkit use(kit);
//
// Every control widget carries its resource id in the property "controlid" and is named
// "control<id>"; the menu bar is named "menubar", the system-menu stand-in "systemmenu".
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/toolkit.h"

class qt_toolkit : public platform::toolkit {
 public:
  // Makes the application's style show the focus apart from the default button (focus_style).
  qt_toolkit();
  int run_modal(CDialog& dialog) override;
  void messagebox(std::string_view text, platform::message_icon icon) override;
  std::optional<std::string> open_file_dialog(const std::string& start_directory) override;
  void post(std::function<void()> fn) override;
  std::optional<std::string> save_file_dialog(std::string_view suggested_name) override;
  void set_clipboard(std::string_view bytes) override;
  bool write_whole_file(const std::string& path, std::string_view bytes) override;

  // The window of the innermost modal run, or null when none runs.
  QDialog* active_dialog() const;
  // The widget of the control with this resource id in a window of this toolkit, or null.
  static QWidget* control(const QDialog* dialog, int id);

 private:
  std::vector<QDialog*> open_;
};
