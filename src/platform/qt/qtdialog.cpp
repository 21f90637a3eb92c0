// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qtdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "resourceids.h"

namespace qt_ui {
namespace {

// The resource id of one of the dialog's own push buttons, or 0 for any other widget.
int button_id(const QWidget* widget) {
  auto* button = qobject_cast<const QPushButton*>(widget);
  if (!button) return 0;
  QVariant id = button->property(control_id_property);
  return id.isValid() ? id.toInt() : 0;
}

// The first entry of a menu that can be chosen or opened, or null.
QAction* first_entry(const QList<QAction*>& actions) {
  for (QAction* action : actions)
    if (!action->isSeparator() && action->isVisible() && action->isEnabled()) return action;
  return nullptr;
}

}  // namespace

qt_dialog::qt_dialog(QWidget* owner) : QDialog(owner) {}

QMenu* qt_dialog::system_menu() {
  if (!system_menu_) {
    system_menu_ = new QMenu(this);
    system_menu_->setObjectName(QStringLiteral("systemmenu"));
  }
  return system_menu_;
}

int qt_dialog::enter_command() const {
  if (int id = button_id(focusWidget())) return id;
  for (auto* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (button->isDefault())
      if (int id = button_id(button)) return id;
  return res::id_ok;
}

QMenuBar* qt_dialog::menubar() const {
  return findChild<QMenuBar*>(QStringLiteral("menubar"), Qt::FindDirectChildrenOnly);
}

bool qt_dialog::open_menu_bar() {
  QMenuBar* bar = menubar();
  QAction* title = bar ? first_entry(bar->actions()) : nullptr;
  if (!title) return false;
  // Opens the menu at once with its first entry active, so that Enter chooses it; the arrow keys
  // move through the menu and across to the others.
  bar->setActiveAction(title);
  if (QMenu* menu = title->menu())
    if (QAction* entry = first_entry(menu->actions())) menu->setActiveAction(entry);
  return true;
}

void qt_dialog::send(int id) {
  if (command) command(id);
}

// Escape, and whatever else asks QDialog to reject: the logic decides whether the run ends.
void qt_dialog::reject() { send(res::id_cancel); }

void qt_dialog::keyPressEvent(QKeyEvent* event) {
  bool plain = event->modifiers() == Qt::NoModifier;
  bool keypad = event->modifiers() == Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return && plain) || (event->key() == Qt::Key_Enter && (plain || keypad))) {
    event->accept();
    send(enter_command());
    return;
  }
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    send(res::id_cancel);
    return;
  }
  if (event->key() == Qt::Key_F10 && plain && open_menu_bar()) {
    event->accept();
    return;
  }
  bool shift = event->modifiers() == Qt::ShiftModifier;
  if ((event->key() == Qt::Key_F10 && shift) || (event->key() == Qt::Key_Menu && plain)) {
    // The keyboard's context menu request, as the X11 platform makes one for the Menu key: to
    // the focused control, at its text cursor or its middle. An edit answers with its own menu;
    // from any other control it reaches the dialog, which opens the system-menu stand-in.
    event->accept();
    QWidget* at = focusWidget() ? focusWidget() : this;
    QPoint point = at->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, point, at->mapToGlobal(point), event->modifiers());
    QApplication::sendEvent(at, &request);
    return;
  }
  QDialog::keyPressEvent(event);
}

// The close button: ignored here; the window goes only when the logic ends the dialog.
void qt_dialog::closeEvent(QCloseEvent* event) {
  if (!isVisible()) {
    event->accept();
    return;
  }
  event->ignore();
  send(res::id_cancel);
}

void qt_dialog::contextMenuEvent(QContextMenuEvent* event) {
  QWidget* under = childAt(event->pos());
  bool background = event->reason() == QContextMenuEvent::Keyboard || !under || qobject_cast<QLabel*>(under);
  if (system_menu_ && !system_menu_->isEmpty() && background) {
    event->accept();
    system_menu_->popup(event->globalPos());
    return;
  }
  QDialog::contextMenuEvent(event);
}

void qt_dialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (painted) painted();
}

void qt_dialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && activated) activated(isActiveWindow());
}

}  // namespace qt_ui
