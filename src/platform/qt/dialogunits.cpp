// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/dialogunits.h"

#include <QFontMetrics>
#include <QString>

namespace qtui {
namespace {

// units * numerator / denominator, rounded to the nearest pixel.
int scale(int units, int numerator, int denominator) {
  long long n = static_cast<long long>(units) * numerator;
  return static_cast<int>(n >= 0 ? (n + denominator / 2) / denominator : -((-n + denominator / 2) / denominator));
}

}  // namespace

dialogunits::dialogunits(const QFont& font) {
  QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The rounded average over the 52 letters, as the dialog base units of the original are taken.
  averagecharwidth_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  charheight_ = metrics.height();
  if (averagecharwidth_ < 1) averagecharwidth_ = 1;
  if (charheight_ < 1) charheight_ = 1;
}

int dialogunits::x(int units) const { return scale(units, averagecharwidth_, 4); }
int dialogunits::y(int units) const { return scale(units, charheight_, 8); }

QRect dialogunits::rect(int left, int top, int cx, int cy) const {
  int l = x(left), t = y(top);
  return QRect(l, t, x(left + cx) - l, y(top + cy) - t);
}

}  // namespace qtui
