// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/escapecontrols.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Runs one table of lines through escape_controls and back through unescape_controls, so that a
// row checks both directions: line must turn into escaped, and escaped must read back as line. A
// second table goes through unescape_controls alone, for typed text that no escaping produced. The
// tables cannot be merged: a typed \01 reads back as itself, yet escaping it would give \13401.
struct escape_case {
  std::string label;
  std::string line;
  std::string escaped;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// escape_case. Without it a parameter would be printed as the raw bytes of the object.
void PrintTo(const escape_case& c, std::ostream* out) { *out << c.label; }

class escapeControls : public testing::TestWithParam<escape_case> {};

TEST_P(escapeControls, writesEveryControlCharacterAndEveryByteOutsideUtf8AsThreeOctalDigits) {
  const auto& c = GetParam();
  EXPECT_EQ(::escape_controls(c.line), c.escaped);
}

// What an edit showed reads back as the very bytes it showed.
TEST_P(escapeControls, readsBackToTheBytesItWasMadeFrom) {
  const auto& c = GetParam();
  EXPECT_EQ(unescape_controls(c.escaped), c.line);
}

// The zero byte's row passes the length 3 because a string built from the literal alone would end
// after the a. Escapes stand for bytes, not characters: U+0085 is \xc2\x85 in UTF-8 and becomes
// \302\205, while \xc2\xa0, the first character after that control range, stays as it is.
INSTANTIATE_TEST_SUITE_P(
    , escapeControls,
    testing::Values(escape_case{"plain", "/media/disc/a b~.txt", "/media/disc/a b~.txt"}, escape_case{"empty", "", ""},
                    escape_case{"newlineandtab", "a\nb\tc", "a\\012b\\011c"},
                    escape_case{"nulbyte", std::string("a\0b", 3), "a\\000b"},
                    escape_case{"unitseparatoranddelete", "\x1f\x7f", "\\037\\177"},
                    escape_case{"escapesequence", "\x1b[2J", "\\033[2J"},
                    // A backslash is escaped too, so that "\012" in a name cannot pass for a newline.
                    escape_case{"backslash", "a\\012", "a\\134012"},
                    escape_case{"c1controlinutf8", "\xc2\x85\xc2\x9f", "\\302\\205\\302\\237"},
                    escape_case{"nobreakspaceisnocontrol", "\xc2\xa0", "\xc2\xa0"},
                    escape_case{"lettersandsymbols", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
                    escape_case{"straybytesasc1controls", "\x80\x9b\x9f", "\\200\\233\\237"},
                    escape_case{"straylatin1bytes", "caf\xe9\xff", "caf\\351\\377"},
                    escape_case{"overlongnul", "\xc0\x80", "\\300\\200"},
                    escape_case{"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
                    escape_case{"beyondunicode", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
                    escape_case{"cutsequenceatend", "x\xe2\x82", "x\\342\\202"},
                    escape_case{"cutsequencebeforeacontrol", "\xe2\x82\n", "\\342\\202\\012"}),
    [](const testing::TestParamInfo<escape_case>& info) { return info.param.label; });

struct typed_case {
  std::string label;
  std::string typed;
  std::string bytes;
};

void PrintTo(const typed_case& c, std::ostream* out) { *out << c.label; }

class unescapeTyped : public testing::TestWithParam<typed_case> {};

// What a person types: only a backslash with three octal digits up to \377 stands for a byte.
TEST_P(unescapeTyped, keepsEveryBackslashThatStartsNoEscape) {
  EXPECT_EQ(unescape_controls(GetParam().typed), GetParam().bytes);
}

// \400 would be 256, one more than a byte holds, so its four characters stay. In \018 the 8 ends
// the octal digits after two. \012 is 8 + 2 = 10, the newline.
INSTANTIATE_TEST_SUITE_P(, unescapeTyped,
                         testing::Values(typed_case{"windowsstyle", "C:\\new\\dir", "C:\\new\\dir"},
                                         typed_case{"twodigits", "a\\01", "a\\01"}, typed_case{"atend", "a\\", "a\\"},
                                         typed_case{"beyondabyte", "\\400", "\\400"},
                                         typed_case{"eightisnooctal", "\\018", "\\018"},
                                         typed_case{"typedescape", "back\\012up", "back\nup"}),
                         [](const testing::TestParamInfo<typed_case>& info) { return info.param.label; });

}  // namespace
