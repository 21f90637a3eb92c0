// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/intparse.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct parsecase {
  const char* name;
  std::string text;
  bool parses;
  int value;
};

class decimalParse : public testing::TestWithParam<parsecase> {};

TEST_P(decimalParse, readsAsScanfDecimalDoesWithSaturation) {
  const auto& c = GetParam();
  int value = -12345;
  EXPECT_EQ(parsedecimalint(c.text, value), c.parses) << '"' << c.text << '"';
  EXPECT_EQ(value, c.parses ? c.value : -12345) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    , decimalParse,
    testing::Values(parsecase{"plain", "42", true, 42}, parsecase{"leadingzeros", "007", true, 7},
                    parsecase{"leadingblanks", "  \t 15", true, 15}, parsecase{"trailingletters", "12abc", true, 12},
                    parsecase{"minus", "-3", true, -3}, parsecase{"plus", "+8", true, 8},
                    parsecase{"empty", "", false, 0}, parsecase{"signonly", "-", false, 0},
                    parsecase{"letters", "abc", false, 0}, parsecase{"blankaftersign", " - 4", false, 0},
                    parsecase{"sevendigits", "9999999", true, 9999999},
                    parsecase{"overflow", "99999999999999999999", true, INT_MAX},
                    parsecase{"underflow", "-99999999999999999999", true, INT_MIN},
                    parsecase{"intmax", "2147483647", true, INT_MAX}, parsecase{"intmin", "-2147483648", true, INT_MIN},
                    // Only the first 63 characters count: digits beyond them are not read.
                    parsecase{"digitbeyond63", std::string(62, ' ') + "56", true, 5},
                    parsecase{"nodigitin63", std::string(63, ' ') + "5", false, 0}),
    [](const testing::TestParamInfo<parsecase>& info) { return std::string(info.param.name); });

}  // namespace
