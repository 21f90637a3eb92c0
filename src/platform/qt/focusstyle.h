// SPDX-License-Identifier: GPL-3.0-or-later
// The application's style: the desktop's own, with a push button's focus shown apart from the
// default button. Fusion (Qt's style without a desktop theme) gives a focused button the very
// frame of the default one, so a keyboard user cannot tell what Enter will press; here a button's
// frame says only "default", and the focus is a dotted rectangle inside it, around the label.
#pragma once

#include <QProxyStyle>

namespace qt_ui {

class focus_style : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

// Makes focus_style the application's style over the one in use (once; later calls keep it).
void use_focus_style();

}  // namespace qt_ui
