// SPDX-License-Identifier: GPL-3.0-or-later
// The core's strings are bytes (UTF-8 expected, not guaranteed). These turn them into text for
// display and back; where the logic reads a value back, the widgets keep the original bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace qt_ui {

// Text to show for bytes; a sequence that is not UTF-8 shows as a replacement character.
QString shown_text(std::string_view bytes);
// Text to show for a list row or a tree item, which hold names from the disc: every control
// character written as norvessa-cli prints it ("\012" for a newline), so that a name shows
// whole on its one row and reads back one way. The widget keeps the bytes themselves.
QString shown_name(std::string_view bytes);
// The UTF-8 bytes of text the user typed or chose.
std::string text_bytes(const QString& text);
// The bytes of an edit that shows a name as shown_name does: what it showed reads back to the
// bytes it was given, and what the user typed or changed around the escapes to their bytes too.
std::string name_bytes(const QString& shown);

QByteArray to_byte_array(std::string_view bytes);
std::string from_byte_array(const QByteArray& bytes);

}  // namespace qt_ui
