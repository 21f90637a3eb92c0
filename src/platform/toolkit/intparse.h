// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// Parses an int as "%d" does, from at most the first 63 characters of text: leading blanks
// skipped, an optional sign, then the digits up to the first non-digit. Returns false when no
// digit follows. A number beyond the int range saturates at its end.
bool parse_decimal_int(std::string_view text, int& value);
