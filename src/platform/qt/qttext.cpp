// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qttext.h"

#include "platform/files/escapecontrols.h"

namespace qtui {

QString showntext(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString shownname(std::string_view bytes) { return showntext(escapecontrols(bytes)); }

std::string textbytes(const QString& text) { return frombytearray(text.toUtf8()); }

QByteArray tobytearray(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string frombytearray(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace qtui
