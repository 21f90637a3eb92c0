// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qttext.h"

#include "platform/files/escapecontrols.h"

namespace qt_ui {

// Converts between byte strings and Qt text by explicit length, so a zero byte inside does not end
// the string.
QString shown_text(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString shown_name(std::string_view bytes) { return shown_text(escape_controls(bytes)); }

std::string text_bytes(const QString& text) { return from_byte_array(text.toUtf8()); }

// Undoes shown_name in reverse order: encodes to UTF-8 first, then turns the escapes back into
// bytes.
std::string name_bytes(const QString& shown) { return unescape_controls(text_bytes(shown)); }

QByteArray to_byte_array(std::string_view bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string from_byte_array(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace qt_ui
