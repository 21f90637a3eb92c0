// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/escapecontrols.h"

namespace {

// Three bits go into each digit, so 0x0a gives 0, 1 and 2. The first digit holds just the top two
// bits and never exceeds 3.
void append_octal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

// i must be below s.size(), since the lead byte is read before any length check.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
  // Leads 0xc0 and 0xc1 are left out because they could only spell ASCII in two bytes.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // After 0xe0 a lower second byte would spell a character below U+0800; after 0xed a higher one
    // would reach the surrogates from U+D800.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // The same for four bytes: nothing below U+10000, nothing above U+10FFFF.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // Must come before the reads of the later bytes, which are not bounds-checked.
  if (i + length > s.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (!continuation(at(i + k))) return 0;
  return length;
}

std::string escape_controls(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x20 || byte == 0x7f || byte == '\\') {
      append_octal(out, byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = utf8_length(line, i);
    if (length == 0) {
      // A byte outside any UTF-8 sequence: shown as it stands it would become a replacement
      // character, or a C1 control for a terminal that reads Latin-1, and two names that differ
      // only there would look the same.
      append_octal(out, byte);
      ++i;
      continue;
    }
    // U+0080 to U+009F are encoded as 0xc2 and a second byte up to 0x9f. Both bytes are escaped,
    // so U+0085 becomes \302\205.
    const bool c1 = length == 2 && byte == 0xc2 && static_cast<unsigned char>(line[i + 1]) <= 0x9f;
    for (std::size_t k = 0; k < length; ++k) {
      if (c1)
        append_octal(out, static_cast<unsigned char>(line[i + k]));
      else
        out += line[i + k];
    }
    i += length;
  }
  return out;
}

std::string unescape_controls(std::string_view shown) {
  const auto octal = [&](std::size_t k, char highest) { return shown[k] >= '0' && shown[k] <= highest; };
  std::string out;
  out.reserve(shown.size());
  std::size_t i = 0;
  while (i < shown.size()) {
    // The size test comes first so that a cut escape at the end, such as \01, is kept as typed.
    if (shown[i] == '\\' && i + 3 < shown.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += static_cast<char>(((shown[i + 1] - '0') << 6) | ((shown[i + 2] - '0') << 3) | (shown[i + 3] - '0'));
      i += 4;
      continue;
    }
    // Decoded bytes are not scanned again: \134012 gives a backslash and 012, not a newline.
    out += shown[i++];
  }
  return out;
}

std::string quoted_path(std::string_view path) {
  std::string out(1, '\'');
  out += escape_controls(path);
  out += '\'';
  return out;
}
