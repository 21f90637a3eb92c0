// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program started as a user starts it, without a display to open its window on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

struct start_case {
  std::string label;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> unset;
};

void PrintTo(const start_case& c, std::ostream* out) { *out << c.label; }

class desktopStart : public testing::TestWithParam<start_case> {};

// Qt would abort (status 134) with the advice to reinstall; the program says what is wrong.
TEST_P(desktopStart, withoutADisplayItSaysSoInOneLineAndExitsOne) {
  temp_dir dir;
  child_setup setup;
  setup.environment = GetParam().environment;
  for (auto& [name, value] : setup.environment)
    if (value == "RUNTIME") value = dir.sub("runtime");
  setup.unset = GetParam().unset;
  setup.unset.push_back("QT_QPA_PLATFORM");
  const child_result result = run_child({NORVESSA_DESKTOP_PATH}, setup);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string(res::no_display_line) + "\n");
  EXPECT_EQ(result.out, "");
}

// An X display number with no server, and a Wayland socket that nobody made.
INSTANTIATE_TEST_SUITE_P(
    , desktopStart,
    testing::Values(
        start_case{"none", {}, {"DISPLAY", "WAYLAND_DISPLAY"}},
        start_case{"empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}},
        start_case{"unreachablex", {{"DISPLAY", ":9731"}}, {"WAYLAND_DISPLAY"}},
        start_case{
            "unreachablewayland", {{"WAYLAND_DISPLAY", "norvessa-none"}, {"XDG_RUNTIME_DIR", "RUNTIME"}}, {"DISPLAY"}},
        start_case{"waylandwithoutruntime", {{"WAYLAND_DISPLAY", "norvessa-none"}}, {"DISPLAY", "XDG_RUNTIME_DIR"}}),
    [](const testing::TestParamInfo<start_case>& info) { return info.param.label; });

}  // namespace
