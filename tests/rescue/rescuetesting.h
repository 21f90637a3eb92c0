// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the rescue tests: the map's types as a failed assertion prints them. Every test file of the folder that
// compares the map's types includes it: a file that did not would print them by another instantiation of GoogleTest's
// printer.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>

#include "rescue/rescuemap.h"

// "0x400+0x200 '-'", as the map's block lines say them.
inline void PrintTo(const map_block& b, std::ostream* out) {
  *out << std::hex << "0x" << b.position << "+0x" << b.size << std::dec << " '" << b.status << "'";
}
inline void PrintTo(const map_span& s, std::ostream* out) { *out << "[" << s.from << ", " << s.to << ")"; }

// A source's bytes: each depends on its offset.
inline std::string pattern(platform::offset n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (platform::offset i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// bytes with [from, to) zeros, as a copy's filler of normal mode holds them.
inline std::string with_zeros(std::string bytes, platform::offset from, platform::offset to) {
  std::fill(bytes.begin() + from, bytes.begin() + to, '\0');
  return bytes;
}
