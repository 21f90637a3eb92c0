// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli stopped by a signal, writing into a pipe whose reader goes away, killed with its
// report in a file, and started while another run uses its destination.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/clitesting.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t slice = 4096;
const std::string bash = "/bin/bash";

// True once path holds some bytes: the copy is under way. Gives up after 30 seconds.
bool wait_for_bytes(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path, error) && fs::file_size(path, error) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The text of path once it holds text; gives up after 30 seconds.
std::string wait_for_text(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string bytes = file_bytes(path);
  while (bytes.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bytes = file_bytes(path);
  }
  return bytes;
}

// A source of 4 MiB copied in slices of 4096 bytes every 5 ms: more than five seconds of copy.
struct long_copy {
  temp_dir dir;
  std::string bytes = pattern_bytes(4 << 20, 5);
  std::string source = dir.file("long.bin", bytes);
  std::string destination = dir.sub("out");
  std::string copy = destination + "/long.bin";
  std::vector<std::string> options = {"--normal", "--buffer-size", std::to_string(slice), "--tick-period", "5"};

  child_setup setup(bool group = false) const {
    child_setup s;
    s.work_dir = dir.path();
    s.environment = {{"XDG_CONFIG_HOME", dir.path() + "/config"},
                     {"XDG_DATA_HOME", dir.path() + "/data"},
                     {"XDG_STATE_HOME", dir.path() + "/state"}};
    s.process_group = group;
    return s;
  }
  std::vector<std::string> command(const std::vector<std::string>& operands) const {
    std::vector<std::string> argv = {cli_program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
  }
  // What is in the copy is the source's own bytes, whole slices of them.
  void expect_partial(const std::string& written) const {
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), bytes.size());
    EXPECT_EQ(written.size() % slice, 0u);
    EXPECT_TRUE(written == bytes.substr(0, written.size()));
  }
};

struct stop_case {
  const char* name;
  int signal;
};

void PrintTo(const stop_case& c, std::ostream* out) { *out << c.name; }

class stopSignal : public testing::TestWithParam<stop_case> {};

TEST_P(stopSignal, stopsAfterTheCurrentSliceNamesThePartialFileWithItsBytesAndEndsByThatSignal) {
  long_copy f;
  child_process child(f.command({f.source, f.destination}), f.setup());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_bytes(f.copy));
  child.send_signal(GetParam().signal);
  child_result result = child.wait();
  EXPECT_EQ(result.signal, GetParam().signal) << result.status;
  const std::string written = file_bytes(f.copy);
  f.expect_partial(written);
  // The summary says where the run stopped, before the file left partial is named.
  const std::string summary = take_summary(result.err);
  EXPECT_TRUE(summary.starts_with("norvessa-cli: 0 files, " + std::to_string(written.size()) +
                                  " bytes copied, 0 bytes filled, in "))
      << summary;
  EXPECT_TRUE(summary.ends_with(" s; stopped\n")) << summary;
  EXPECT_EQ(result.err, "norvessa-cli: stopped; the file '" + f.copy + "' was left partial, holding " +
                            std::to_string(written.size()) + " of " + std::to_string(f.bytes.size()) + " bytes.\n");
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"processing list...", maps_line(f.dir), "copying..."}));
}

// The signal goes to the whole process group, as a terminal sends Ctrl-C or a hang-up: the shell
// ends the loop only when the command ended by the signal, not when it exited on its own.
TEST_P(stopSignal, endsAShellLoopAroundTheCommand) {
  long_copy f;
  const std::string ran = f.dir.path() + "/ran", err = f.dir.path() + "/err";
  std::vector<std::string> argv = {
      bash, "-c", "for i in 1 2 3; do \"$@\" 2>> '" + err + "'; echo \"$i\" >> '" + ran + "'; done", "loop"};
  for (const std::string& word : f.command({f.source, f.destination})) argv.push_back(word);
  child_process shell(argv, f.setup(true));
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(wait_for_bytes(f.copy));
  shell.send_signal_to_group(GetParam().signal);
  child_result result = shell.wait();
  EXPECT_EQ(result.signal, GetParam().signal) << result.status << result.err;
  // A shell that a signal ends leaves the command to end on its own: its last words say it has.
  std::string said = wait_for_text(err, " bytes.\n");
  EXPECT_NE(take_summary(said), "");
  const std::string written = file_bytes(f.copy);
  f.expect_partial(written);
  EXPECT_EQ(said, "norvessa-cli: stopped; the file '" + f.copy + "' was left partial, holding " +
                      std::to_string(written.size()) + " of " + std::to_string(f.bytes.size()) + " bytes.\n");
  EXPECT_FALSE(fs::exists(ran)) << file_bytes(ran);
}

INSTANTIATE_TEST_SUITE_P(, stopSignal,
                         testing::Values(stop_case{"interrupt", SIGINT}, stop_case{"terminate", SIGTERM},
                                         stop_case{"hangup", SIGHUP}),
                         [](const testing::TestParamInfo<stop_case>& info) { return std::string(info.param.name); });

// As dd answers it: the figures once, on a line of their own, and the copy goes on to its end.
TEST(cli, sigusr1PrintsTheProgressFiguresOnceOnStandardErrorAndTheCopyGoesOn) {
  long_copy f;
  child_process child(f.command({f.source, f.destination}), f.setup());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_bytes(f.copy));
  child.send_signal(SIGUSR1);
  child_result result = child.wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(file_bytes(f.copy) == f.bytes);
  // Beside the line that sums the run up at its end, as standard error is no terminal here.
  std::string err = result.err;
  EXPECT_NE(take_summary(err), "");
  const std::vector<std::string> said = lines_of(err);
  ASSERT_EQ(said.size(), 1u) << result.err;
  EXPECT_NE(said[0].find("%"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("/4.0M"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("long.bin"), std::string::npos) << said[0];
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", maps_line(f.dir), "copying...", "copying finished."}));
}

TEST(cli, aStopBetweenFilesSaysThatNoFileWasLeftPartial) {
  long_copy f;
  // Stopped as planning ends or before the first tick (a second apart): no job has begun.
  f.options = {"--normal", "--tick-period", "1000"};
  child_process child(f.command({f.source, f.destination}), f.setup());
  ASSERT_TRUE(child.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(f.copy) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  child.send_signal(SIGTERM);
  child_result result = child.wait();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_NE(take_summary(result.err), "");
  EXPECT_EQ(result.err, "norvessa-cli: stopped; no file was left partial.\n");
  EXPECT_EQ(file_bytes(f.copy), "");
}

TEST(cli, aPipeClosedEarlyLeavesEveryCopyWholeAndSaysTheLinesWereLostWithStatus1) {
  long_copy f;
  f.bytes = pattern_bytes(2 << 20, 6);  // half a second of copy after the first line
  f.source = f.dir.file("long.bin", f.bytes);
  f.options = {"--normal", "--buffer-size", std::to_string(slice), "--tick-period", "2"};
  const std::string after = f.dir.file("after.txt", "copied after the reader went");
  const std::string first = f.dir.path() + "/first", err = f.dir.path() + "/err", status = f.dir.path() + "/status";
  std::vector<std::string> argv = {
      bash, "-c", "\"$@\" 2> '" + err + "' | head -n 1 > '" + first + "'; echo \"${PIPESTATUS[0]}\" > '" + status + "'",
      "pipe"};
  for (const std::string& word : f.command({f.source, after, f.destination})) argv.push_back(word);
  child_result result = run_child(argv, f.setup());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(file_bytes(status), "1\n");
  EXPECT_EQ(file_bytes(first), "processing list...\n");
  std::string said = file_bytes(err);
  EXPECT_NE(take_summary(said), "");
  EXPECT_EQ(said, "norvessa-cli: the lines could not be written to standard output\n");
  EXPECT_TRUE(file_bytes(f.copy) == f.bytes);
  EXPECT_EQ(file_bytes(f.destination + "/after.txt"), "copied after the reader went");
}

TEST(cli, theLinesAreInTheReportFileAsTheyComeAndStayAfterAKill) {
  long_copy f;
  const std::string report = f.dir.path() + "/report.txt";
  std::vector<std::string> argv = {bash, "-c", "exec \"$@\" > '" + report + "'", "report"};
  for (const std::string& word : f.command({f.dir.path() + "/missing", f.source, f.destination})) argv.push_back(word);
  child_process child(argv, f.setup());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(wait_for_bytes(f.copy));
  const std::vector<std::string> lines = {"processing list...", maps_line(f.dir),
                                          "the file " + f.dir.path() + "/missing does not exist.", "copying..."};
  EXPECT_EQ(lines_of(file_bytes(report)), lines);
  child.send_signal(SIGKILL);
  EXPECT_EQ(child.wait().signal, SIGKILL);
  EXPECT_EQ(lines_of(file_bytes(report)), lines);
}

struct claim_case {
  const char* name;
  const char* destination;  // below the test's directory; empty for the directory itself
};

void PrintTo(const claim_case& c, std::ostream* out) { *out << c.name; }

class destinationInUse : public testing::TestWithParam<claim_case> {};

TEST_P(destinationInUse, refusesASecondRunWithItsMessageAndStatus1AndItCreatesNothing) {
  long_copy f;
  f.dir.sub("out/inner");
  const std::string other = f.dir.file("other/other.txt", "the second run's");
  const std::string destination = *GetParam().destination ? f.dir.path() + "/" + GetParam().destination : f.dir.path();
  child_process first(f.command({f.source, f.destination}), f.setup());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_bytes(f.copy));

  child_result second = run_cli(f.dir, {other, destination});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "norvessa-cli: The destination directory '" + destination + "' is in use by another copy.\n");
  EXPECT_FALSE(fs::exists(destination + "/other.txt"));

  // The first run was still at work, and what it wrote is its own.
  first.send_signal(SIGINT);
  EXPECT_EQ(first.wait().signal, SIGINT);
  f.expect_partial(file_bytes(f.copy));
  // Once it is gone the same command goes through.
  child_result again = run_cli(f.dir, {other, destination});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(file_bytes(destination + "/other.txt"), "the second run's");
}

INSTANTIATE_TEST_SUITE_P(, destinationInUse,
                         testing::Values(claim_case{"thesamedirectory", "out"},
                                         claim_case{"adirectoryinsideit", "out/inner"},
                                         claim_case{"thedirectoryaroundit", ""}),
                         [](const testing::TestParamInfo<claim_case>& info) { return std::string(info.param.name); });

}  // namespace
