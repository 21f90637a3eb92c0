#include "platform/qt/qtdialog.h"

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

}  // namespace

qtdialog::qtdialog(QWidget* owner) : QDialog(owner) {}

QMenu* qtdialog::systemmenu() {
  if (!systemmenu_) {
    systemmenu_ = new QMenu(this);
    systemmenu_->setObjectName(QStringLiteral("systemmenu"));
  }
  return systemmenu_;
}

int qtdialog::entercommand() const {
  if (int id = buttonid(focusWidget())) return id;
  for (auto* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (button->isDefault())
      if (int id = buttonid(button)) return id;
  return res::idok;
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
  if (systemmenu_ && !systemmenu_->isEmpty() && background) {
    event->accept();
    systemmenu_->popup(event->globalPos());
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
