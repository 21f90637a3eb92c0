// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/intparse.h"

#include <climits>

// Walks the text once by index over blanks, sign and digits, and writes value only on success.
bool parse_decimal_int(std::string_view text, int& value) {
  text = text.substr(0, 63);
  std::size_t i = 0;
  auto isblank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && isblank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long n = 0;
  // The magnitude of INT_MIN, 2147483648, does not fit an int, hence the wider type.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamping after every digit keeps n * 10 from overflowing: "99999999999" stays at 2147483647.
    if (n > limit) n = limit;
  }
  value = static_cast<int>(negative ? -n : n);
  return true;
}
