// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule of quoting a word for the shell: the words as written, and what bash reads back.

#include "platform/files/shellwords.h"

#include <gtest/gtest.h>

#include <string>

#include "support/childprocess.h"

namespace {

struct word_case {
  const char* name;
  std::string word, shell, quoted;
};

void PrintTo(const word_case& c, std::ostream* out) { *out << c.name; }

class shellWords : public testing::TestWithParam<word_case> {};

// The word bash makes of text, printed back with nothing added.
std::string read_back(const std::string& text) {
  child_setup setup;
  child_process bash({"/bin/bash", "-c", "eval \"printf %s $1\"", "bash", text}, setup);
  return bash.wait().out;
}

TEST_P(shellWords, areWrittenByOneRuleAndReadBackAsTheWord) {
  const word_case& c = GetParam();
  EXPECT_EQ(platform::shell_word(c.word), c.shell);
  EXPECT_EQ(platform::quoted_word(c.word), c.quoted);
  EXPECT_EQ(read_back(c.shell), c.word);
  EXPECT_EQ(read_back(c.quoted), c.word);
}

INSTANTIATE_TEST_SUITE_P(
    , shellWords,
    testing::Values(word_case{"plain", "/media/disc-1/a_b.iso", "/media/disc-1/a_b.iso", "'/media/disc-1/a_b.iso'"},
                    word_case{"empty", "", "''", "''"}, word_case{"blank", "my photos", "'my photos'", "'my photos'"},
                    word_case{"quote", "it's", "'it'\\''s'", "'it'\\''s'"},
                    word_case{"shellWords", "$HOME `id` *", "'$HOME `id` *'", "'$HOME `id` *'"},
                    word_case{"newline", "a\nb", "$'a\\012b'", "'a\nb'"},
                    word_case{"backslashWithAControl", "a\\\tb", "$'a\\\\\\011b'", "'a\\\tb'"}),
    [](const testing::TestParamInfo<word_case>& info) { return std::string(info.param.name); });

}  // namespace
