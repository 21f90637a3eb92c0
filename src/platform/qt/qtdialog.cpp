// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qtdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "resourceids.h"

namespace qtui {
namespace {

// The resource id of one of the dialog's own push buttons, or 0 for any other widget.
int buttonid(const QWidget* widget) {
  auto* button = qobject_cast<const QPushButton*>(widget);
  if (!button) return 0;
  QVariant id = button->property(controlidproperty);
  return id.isValid() ? id.toInt() : 0;
}

// The first entry of a menu that can be chosen or opened, or null.
QAction* firstentry(const QList<QAction*>& actions) {
  for (QAction* action : actions)
    if (!action->isSeparator() && action->isVisible() && action->isEnabled()) return action;
  return nullptr;
}

}  // namespace

qtdialog::qtdialog(QWidget* owner) : QDialog(owner) {}

QMenu* qtdialog::system_menu() {
  if (!system_menu_) {
    system_menu_ = new QMenu(this);
    system_menu_->setObjectName(QStringLiteral("systemmenu"));
  }
  return system_menu_;
}

int qtdialog::entercommand() const {
  if (int id = buttonid(focusWidget())) return id;
  for (auto* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (button->isDefault())
      if (int id = buttonid(button)) return id;
  return res::idok;
}

QMenuBar* qtdialog::menubar() const {
  return findChild<QMenuBar*>(QStringLiteral("menubar"), Qt::FindDirectChildrenOnly);
}

bool qtdialog::openmenubar() {
  QMenuBar* bar = menubar();
  QAction* title = bar ? firstentry(bar->actions()) : nullptr;
  if (!title) return false;
  // Opens the menu at once with its first entry active, so that Enter chooses it; the arrow keys
  // move through the menu and across to the others.
  bar->setActiveAction(title);
  if (QMenu* menu = title->menu())
    if (QAction* entry = firstentry(menu->actions())) menu->setActiveAction(entry);
  return true;
}

void qtdialog::send(int id) {
  if (command) command(id);
}

// Escape, and whatever else asks QDialog to reject: the logic decides whether the run ends.
void qtdialog::reject() { send(res::idcancel); }

void qtdialog::keyPressEvent(QKeyEvent* event) {
  bool plain = event->modifiers() == Qt::NoModifier;
  bool keypad = event->modifiers() == Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return && plain) || (event->key() == Qt::Key_Enter && (plain || keypad))) {
    event->accept();
    send(entercommand());
    return;
  }
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    send(res::idcancel);
    return;
  }
  if (event->key() == Qt::Key_F10 && plain && openmenubar()) {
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
void qtdialog::closeEvent(QCloseEvent* event) {
  if (!isVisible()) {
    event->accept();
    return;
  }
  event->ignore();
  send(res::idcancel);
}

void qtdialog::contextMenuEvent(QContextMenuEvent* event) {
  QWidget* under = childAt(event->pos());
  bool background = event->reason() == QContextMenuEvent::Keyboard || !under || qobject_cast<QLabel*>(under);
  if (system_menu_ && !system_menu_->isEmpty() && background) {
    event->accept();
    system_menu_->popup(event->globalPos());
    return;
  }
  QDialog::contextMenuEvent(event);
}

void qtdialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (painted) painted();
}

void qtdialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && activated) activated(isActiveWindow());
}

}  // namespace qtui
