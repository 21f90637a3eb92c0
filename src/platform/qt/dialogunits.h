// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units to pixels from the metrics of the dialog font: a horizontal unit is a quarter of
// the average character width (measured over the 52 Latin letters), a vertical unit an eighth of
// the character height.
#pragma once

#include <QFont>
#include <QRect>

namespace qt_ui {

class dialog_units {
 public:
  explicit dialog_units(const QFont& font);

  int x(int units) const;
  int y(int units) const;
  // A template rectangle; its edges are mapped, so controls that touch in units still touch.
  QRect rect(int x, int y, int cx, int cy) const;

 private:
  int average_char_width_;
  int char_height_;
};

}  // namespace qt_ui
