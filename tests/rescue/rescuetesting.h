// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the rescue tests: the map's types as a failed assertion prints them. Every test file of the folder that
// compares the map's types includes it: a file that did not would print them by another instantiation of GoogleTest's
// printer.
#pragma once

#include <ostream>

#include "rescue/rescuemap.h"

// "0x400+0x200 '-'", as the map's block lines say them.
inline void PrintTo(const map_block& b, std::ostream* out) {
  *out << std::hex << "0x" << b.position << "+0x" << b.size << std::dec << " '" << b.status << "'";
}
inline void PrintTo(const map_span& s, std::ostream* out) { *out << "[" << s.from << ", " << s.to << ")"; }
