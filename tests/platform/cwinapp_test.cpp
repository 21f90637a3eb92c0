// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/cwinapp.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct titlecase {
  std::string label;
  std::string argv0;
  std::string title;
};

void PrintTo(const titlecase& c, std::ostream* out) { *out << c.label; }

class titleFromProgramName : public testing::TestWithParam<titlecase> {};

TEST_P(titleFromProgramName, isTheProgramFilesNameWithNothingCutAfterADot) {
  EXPECT_EQ(::titlefromprogramname(GetParam().argv0), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    , titleFromProgramName,
    testing::Values(titlecase{"installed", "/usr/bin/norvessa", "norvessa"}, titlecase{"bare", "norvessa", "norvessa"},
                    titlecase{"suffixkept", "./norvessa.bin", "norvessa.bin"},
                    titlecase{"severaldots", "/opt/norvessa-0.99.x86_64.AppImage", "norvessa-0.99.x86_64.AppImage"},
                    titlecase{"dotfile", "/home/u/.norvessa", ".norvessa"},
                    titlecase{"dotteddirectory", "/opt/v1.2/rescue", "rescue"}, titlecase{"nofilename", "", "norvessa"},
                    titlecase{"directoryonly", "/usr/bin/", "norvessa"}),
    [](const testing::TestParamInfo<titlecase>& info) { return info.param.label; });

}  // namespace
