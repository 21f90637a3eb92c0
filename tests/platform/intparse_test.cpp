#include "platform/toolkit/intparse.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct parsecase {
  std::string text;
  bool parses;
  int value;
};

class decimalparse : public testing::TestWithParam<parsecase> {};

TEST_P(decimalparse, readsasscanfdecimaldoeswithsaturation) {
  const auto& c = GetParam();
  int value = -12345;
  EXPECT_EQ(parsedecimalint(c.text, value), c.parses) << '"' << c.text << '"';
  EXPECT_EQ(value, c.parses ? c.value : -12345) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    cases, decimalparse,
    testing::Values(parsecase{"42", true, 42}, parsecase{"007", true, 7}, parsecase{"  \t 15", true, 15},
                    parsecase{"12abc", true, 12}, parsecase{"-3", true, -3}, parsecase{"+8", true, 8},
                    parsecase{"", false, 0}, parsecase{"-", false, 0}, parsecase{"abc", false, 0},
                    parsecase{" - 4", false, 0}, parsecase{"9999999", true, 9999999},
                    parsecase{"99999999999999999999", true, INT_MAX},
                    parsecase{"-99999999999999999999", true, INT_MIN},
                    parsecase{"2147483647", true, INT_MAX}, parsecase{"-2147483648", true, INT_MIN},
                    // Only the first 63 characters count: digits beyond them are not read.
                    parsecase{std::string(62, ' ') + "56", true, 5},
                    parsecase{std::string(63, ' ') + "5", false, 0}));

}  // namespace
