// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/cwinapp.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Passes argv[0] values to title_from_program_name and compares the title, which is whatever
// follows the last slash, or a fixed name when nothing does.
struct title_case {
  std::string label;
  std::string argv0;
  std::string title;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages.
void PrintTo(const title_case& c, std::ostream* out) { *out << c.label; }

class titleFromProgramName : public testing::TestWithParam<title_case> {};

TEST_P(titleFromProgramName, isTheProgramFilesNameWithNothingCutAfterADot) {
  EXPECT_EQ(::title_from_program_name(GetParam().argv0), GetParam().title);
}

// Labels become test names, so they hold letters only. Dots in a directory, as in
// "/opt/v1.2/rescue", have no effect on the title.
INSTANTIATE_TEST_SUITE_P(
    , titleFromProgramName,
    testing::Values(title_case{"installed", "/usr/bin/norvessa", "norvessa"},
                    title_case{"bare", "norvessa", "norvessa"},
                    title_case{"suffixkept", "./norvessa.bin", "norvessa.bin"},
                    title_case{"severaldots", "/opt/norvessa-0.99.x86_64.AppImage", "norvessa-0.99.x86_64.AppImage"},
                    title_case{"dotfile", "/home/u/.norvessa", ".norvessa"},
                    title_case{"dotteddirectory", "/opt/v1.2/rescue", "rescue"},
                    title_case{"nofilename", "", "norvessa"}, title_case{"directoryonly", "/usr/bin/", "norvessa"}),
    [](const testing::TestParamInfo<title_case>& info) { return info.param.label; });

}  // namespace
