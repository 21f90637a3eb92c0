// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/shellwords.h"

#include <algorithm>

namespace platform {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and UTF-8 text
// would count as control characters.
bool control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

std::string quoted_word(std::string_view word) {
  std::string quoted = "'";
  // A quote cannot stand within single quotes, so it closes them, adds an escaped one and reopens:
  // it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string shell_word(std::string_view word) {
  // An empty word needs its quotes, or the shell would see no word.
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+,=:@%") ==
          std::string_view::npos)
    return std::string(word);
  if (std::none_of(word.begin(), word.end(), control)) return quoted_word(word);
  std::string quoted = "$'";
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (control(c)) {
      quoted += '\\';
      // Three digits each time, so a digit that follows is not drawn in: a line feed is \012.
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace platform
