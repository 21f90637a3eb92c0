// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program started as a user starts it: without a display to open its window on, and
// in a Wayland session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/childprocess.h"
#include "support/faultmount.h"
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

// The weston in PATH, or empty.
std::string find_weston() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/weston";
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A Wayland session on a headless weston: the window opens on the wayland platform and runs, with
// not one warning, until it is ended. Without weston (Debian packages weston and qt6-wayland,
// which scripts/setup.sh installs) it is skipped, and fails under CI=true.
TEST(desktopStartOnWayland, itRunsWithoutAWarningUntilItIsEnded) {
  const std::string weston = find_weston();
  if (weston.empty()) {
    if (running_under_ci()) FAIL() << "weston is not installed";
    GTEST_SKIP() << "weston is not installed; the Wayland test skipped.";
  }
  temp_dir dir;
  const std::string runtime = dir.sub("runtime");
  chmod(runtime.c_str(), 0700);  // Wayland's clients refuse a runtime folder that others may enter
  const std::string socket = "wayland-norvessa";
  child_setup compositor;
  compositor.environment = {{"XDG_RUNTIME_DIR", runtime}};
  compositor.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  child_process server({weston, "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"}, compositor);
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(runtime + "/" + socket) && std::chrono::steady_clock::now() < given_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!std::filesystem::exists(runtime + "/" + socket)) {
    server.send_signal(SIGTERM);
    const std::string why = "weston did not start: " + server.wait().err;
    if (running_under_ci()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  child_setup session;
  session.environment = {{"XDG_RUNTIME_DIR", runtime},       {"WAYLAND_DISPLAY", socket},
                         {"QT_QPA_PLATFORM", "wayland"},     {"XDG_CONFIG_HOME", dir.sub("config")},
                         {"XDG_DATA_HOME", dir.sub("data")}, {"XDG_STATE_HOME", dir.sub("state")}};
  session.unset = {"DISPLAY"};
  child_process program({NORVESSA_DESKTOP_PATH}, session);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // its start and first window, then waiting
  program.send_signal(SIGTERM);
  const child_result result = program.wait();
  EXPECT_EQ(result.signal, SIGTERM) << "it had ended before, with status " << result.status;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
}

}  // namespace
