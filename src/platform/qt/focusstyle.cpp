// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/focusstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyleOption>
#include <algorithm>

namespace qt_ui {

void focus_style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (element != CE_PushButton || !button || !(option->state & State_HasFocus)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  // The base style draws the button as if it had no focus: its frame, default or not.
  QStyleOptionButton unfocused = *button;
  unfocused.state &= ~State_HasFocus;
  QProxyStyle::drawControl(element, &unfocused, painter, widget);
  // As the base styles, the focus shows once the keyboard moved it (a click gives none).
  if (!(option->state & State_KeyboardFocusChange)) return;
  const int inset = std::max(2, std::min(4, option->rect.height() / 6));
  painter->save();
  QPen pen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
  pen.setCosmetic(true);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->drawRect(option->rect.adjusted(inset, inset, -inset - 1, -inset - 1));
  painter->restore();
}

void use_focus_style() {
  if (dynamic_cast<focus_style*>(QApplication::style())) return;
  // Made by name: QApplication deletes the style it replaces.
  QApplication::setStyle(new focus_style(QApplication::style()->name()));
}

}  // namespace qt_ui
