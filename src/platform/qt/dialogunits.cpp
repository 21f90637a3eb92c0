// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/dialogunits.h"

#include <QFontMetrics>
#include <QString>

namespace qt_ui {
namespace {

// units * numerator / denominator, rounded to the nearest pixel.
int scale(int units, int numerator, int denominator) {
  long long n = static_cast<long long>(units) * numerator;
  return static_cast<int>(n >= 0 ? (n + denominator / 2) / denominator : -((-n + denominator / 2) / denominator));
}

}  // namespace

dialog_units::dialog_units(const QFont& font) {
  QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The rounded average over the 52 letters, as the dialog base units of the original are taken.
  average_char_width_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  char_height_ = metrics.height();
  if (average_char_width_ < 1) average_char_width_ = 1;
  if (char_height_ < 1) char_height_ = 1;
}

int dialog_units::x(int units) const { return scale(units, average_char_width_, 4); }
int dialog_units::y(int units) const { return scale(units, char_height_, 8); }

QRect dialog_units::rect(int left, int top, int cx, int cy) const {
  int l = x(left), t = y(top);
  return QRect(l, t, x(left + cx) - l, y(top + cy) - t);
}

}  // namespace qt_ui
