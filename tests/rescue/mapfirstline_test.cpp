// SPDX-License-Identifier: GPL-3.0-or-later
// The map's first line names the command that continues its run: the shell must read it back as
// exactly the paths of the run, whatever bytes they hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rescue/mapkeeper.h"
#include "support/childprocess.h"

namespace {

struct name_case {
  const char* name;
  std::string path;
};

void PrintTo(const name_case& c, std::ostream* out) { *out << c.name; }

class mapFirstLine : public testing::TestWithParam<name_case> {};

// The words bash makes of the command, a command of that name printing each word and a NUL.
std::vector<std::string> words_of_command(const std::string& command) {
  child_setup setup;
  child_process bash({"/bin/bash", "-c", "norvessa-cli() { printf '%s\\0' \"$@\"; }; eval \"$1\"", "bash", command},
                     setup);
  child_result result = bash.wait();
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> words;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\0', at);
    if (end == std::string::npos) break;
    words.push_back(result.out.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST_P(mapFirstLine, holdsACommandTheShellReadsBackAsTheRunsPaths) {
  const std::string odd = GetParam().path;
  const std::string map = "/maps/" + odd + ".map", item = "/media/" + odd + "/", destination = "/backup/" + odd + "/";
  for (const run_face face : {run_face::command_line, run_face::window}) {
    for (const bool named : {true, false}) {
      const std::string line = map_first_line(named ? map : std::string(), {item, "/media/plain"}, destination, face);
      ASSERT_EQ(line.find('\n'), std::string::npos);
      // The window's map names Copy first, then the command.
      const std::string lead = face == run_face::window ? "; or with: " : "the run goes on with: ";
      ASSERT_NE(line.find(lead), std::string::npos) << line;
      std::vector<std::string> want = {item, "/media/plain", destination};
      if (named) want.insert(want.begin(), {"--map", map});
      EXPECT_EQ(words_of_command(line.substr(line.find(lead) + lead.size())), want) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, mapFirstLine,
                         testing::Values(name_case{"plain", "photos"}, name_case{"blanks", "my photos  2019"},
                                         name_case{"quote", "it's"}, name_case{"newline", "a\nb"},
                                         name_case{"backslashes", "a\\012b\\"},
                                         name_case{"shellwords", "$HOME `id` * ; & | > \"x\""},
                                         name_case{"bytesnotutf8", "caf\xe9"},
                                         name_case{"controlsandquote", "tab\there's\x01"}),
                         [](const testing::TestParamInfo<name_case>& info) { return std::string(info.param.name); });

}  // namespace
