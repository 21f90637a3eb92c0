// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/intparse.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

// One text and the outcome wanted for it. The value counts only where parses is true; the other
// rows put 0 there as a filler.
struct parse_case {
  const char* name;
  std::string text;
  bool parses;
  int value;
};

class decimalParse : public testing::TestWithParam<parse_case> {};

TEST_P(decimalParse, readsAsScanfDecimalDoesWithSaturation) {
  const auto& c = GetParam();
  // No row expects this number, so finding it afterwards proves that a failed parse leaves the
  // caller's variable untouched.
  int value = -12345;
  EXPECT_EQ(parse_decimal_int(c.text, value), c.parses) << '"' << c.text << '"';
  EXPECT_EQ(value, c.parses ? c.value : -12345) << '"' << c.text << '"';
}

// A number out of range still parses and is held at INT_MAX or INT_MIN. Blanks may stand before a
// sign but not after it, so " - 4" fails. In the row with 62 blanks the 5 is character 63 and the
// 6 is character 64, which gives 5; one more blank pushes the only digit out and the parse fails.
INSTANTIATE_TEST_SUITE_P(
    , decimalParse,
    testing::Values(parse_case{"plain", "42", true, 42}, parse_case{"leadingzeros", "007", true, 7},
                    parse_case{"leadingblanks", "  \t 15", true, 15}, parse_case{"trailingletters", "12abc", true, 12},
                    parse_case{"minus", "-3", true, -3}, parse_case{"plus", "+8", true, 8},
                    parse_case{"empty", "", false, 0}, parse_case{"signonly", "-", false, 0},
                    parse_case{"letters", "abc", false, 0}, parse_case{"blankaftersign", " - 4", false, 0},
                    parse_case{"sevendigits", "9999999", true, 9999999},
                    parse_case{"overflow", "99999999999999999999", true, INT_MAX},
                    parse_case{"underflow", "-99999999999999999999", true, INT_MIN},
                    parse_case{"intmax", "2147483647", true, INT_MAX},
                    parse_case{"intmin", "-2147483648", true, INT_MIN},
                    // Only the first 63 characters count: digits beyond them are not read.
                    parse_case{"digitbeyond63", std::string(62, ' ').append("56"), true, 5},
                    parse_case{"nodigitin63", std::string(63, ' ').append("5"), false, 0}),
    [](const testing::TestParamInfo<parse_case>& info) { return std::string(info.param.name); });

}  // namespace
