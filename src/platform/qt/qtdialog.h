// SPDX-License-Identifier: GPL-3.0-or-later
// The QDialog of one modal run. It turns Enter, Escape, the close button and the background's
// context menu into commands and reports its paints and activations; it never closes itself:
// only done(), called when the logic ends the dialog, hides it and ends its loop. F10 opens the
// menu bar's first menu; Shift+F10 and the Menu key ask the focused control for its context
// menu, which from any control but an edit is the system-menu stand-in.
#pragma once

#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <functional>

namespace qt_ui {

// The property every control widget carries its resource id in.
inline constexpr const char* control_id_property = "controlid";

class qt_dialog : public QDialog {
  Q_OBJECT

 public:
  explicit qt_dialog(QWidget* owner);

  std::function<void(int)> command;     // a command id, as a button or a menu item sends it
  std::function<void()> painted;        // after each paint event of the dialog itself
  std::function<void(bool)> activated;  // the window became active (true) or inactive (false)

  // The stand-in of the window's system menu, made when first asked for; null until then.
  QMenu* system_menu();
  QMenu* existing_system_menu() const { return system_menu_; }

  // What Enter sends: the focused push button's command, else the default button's, else id_ok.
  int enter_command() const;

  // The menu bar built from the template's menu, or null for a dialog without one.
  QMenuBar* menubar() const;

 public slots:
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void send(int id);
  // Opens the menu bar's first menu with its first item active, as a keyboard user expects;
  // false when there is no menu to open.
  bool open_menu_bar();

  QPointer<QMenu> system_menu_;
};

}  // namespace qt_ui
