// SPDX-License-Identifier: GPL-3.0-or-later
// Byte strings compared for a test with a short message: the sizes, the first offset where they
// part and a few bytes of each there, in hex. A copy of a megabyte that differs in one byte fails
// with one line instead of printing the megabyte twice.
//
//   EXPECT_TRUE(same_bytes(file_bytes(copy), expected));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

inline std::string hex_bytes(std::string_view bytes, std::size_t at, std::size_t count) {
  std::string out;
  for (std::size_t k = at; k < std::min(bytes.size(), at + count); ++k) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x ", static_cast<unsigned char>(bytes[k]));
    out += two;
  }
  return out.empty() ? "(end)" : out.substr(0, out.size() - 1);
}

inline testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  const auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (parted.first == actual.end() && parted.second == expected.end()) return testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(parted.first - actual.begin());
  const std::size_t from = at < 4 ? 0 : at - 4;
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected; they part at offset " << at << ": from offset " << from
                                     << " they hold " << hex_bytes(actual, from, 12) << " instead of "
                                     << hex_bytes(expected, from, 12);
}
