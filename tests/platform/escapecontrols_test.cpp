// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/escapecontrols.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct escapecase {
  std::string label;
  std::string line;
  std::string escaped;
};

void PrintTo(const escapecase& c, std::ostream* out) { *out << c.label; }

class escapeControls : public testing::TestWithParam<escapecase> {};

TEST_P(escapeControls, writesEveryControlCharacterAndEveryByteOutsideUtf8AsThreeOctalDigits) {
  const auto& c = GetParam();
  EXPECT_EQ(::escapecontrols(c.line), c.escaped);
}

INSTANTIATE_TEST_SUITE_P(
    , escapeControls,
    testing::Values(escapecase{"plain", "/media/disc/a b~.txt", "/media/disc/a b~.txt"}, escapecase{"empty", "", ""},
                    escapecase{"newlineandtab", "a\nb\tc", "a\\012b\\011c"},
                    escapecase{"nulbyte", std::string("a\0b", 3), "a\\000b"},
                    escapecase{"unitseparatoranddelete", "\x1f\x7f", "\\037\\177"},
                    escapecase{"escapesequence", "\x1b[2J", "\\033[2J"},
                    // A backslash is escaped too, so that "\012" in a name cannot pass for a newline.
                    escapecase{"backslash", "a\\012", "a\\134012"},
                    escapecase{"c1controlinutf8", "\xc2\x85\xc2\x9f", "\\302\\205\\302\\237"},
                    escapecase{"nobreakspaceisnocontrol", "\xc2\xa0", "\xc2\xa0"},
                    escapecase{"lettersandsymbols", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                               "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
                    escapecase{"straybytesasc1controls", "\x80\x9b\x9f", "\\200\\233\\237"},
                    escapecase{"straylatin1bytes", "caf\xe9\xff", "caf\\351\\377"},
                    escapecase{"overlongnul", "\xc0\x80", "\\300\\200"},
                    escapecase{"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
                    escapecase{"beyondunicode", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
                    escapecase{"cutsequenceatend", "x\xe2\x82", "x\\342\\202"},
                    escapecase{"cutsequencebeforeacontrol", "\xe2\x82\n", "\\342\\202\\012"}),
    [](const testing::TestParamInfo<escapecase>& info) { return info.param.label; });

}  // namespace
