// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli copying real trees: the bytes, the lines on standard output, the progress bar, the
// exit statuses, and Ctrl-C.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/clitesting.h"
#include "cli/progressline.h"

namespace {

namespace fs = std::filesystem;

// The course of a healthy run out of the test's directory, which holds its maps folder too.
std::vector<std::string> course_lines(const temp_dir& dir) {
  return {"processing list...", maps_line(dir), "copying...", "copying finished."};
}

// A tree with nested and empty directories, an empty file, odd names and files of several slices.
std::string make_tree(const temp_dir& dir, const std::string& name) {
  dir.file(name + "/top.bin", pattern_bytes(300000, 1));
  dir.file(name + "/empty", "");
  dir.file(name + "/a/b/c/deep.txt", "deep down\n");
  dir.file(name + "/a/with blank and \xc3\xa9", pattern_bytes(3 * kib16, 2));
  dir.file(name + "/a/b/exact", pattern_bytes(65536, 3));
  dir.sub(name + "/emptydir");
  return dir.path() + "/" + name;
}

class healthyTree : public testing::TestWithParam<mode_case> {};

TEST_P(healthyTree, isCopiedByteForByteWithTheCourseLinesAndStatus0) {
  temp_dir dir;
  std::string source = make_tree(dir, "tree");
  std::string destination = dir.sub("out");
  std::vector<std::string> args = GetParam().options;
  args.push_back(source);
  args.push_back(destination);
  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.out), course_lines(dir));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tree_content(destination + "/tree"), tree_content(source));
  // Nothing of the desktop program's configuration is touched.
  EXPECT_FALSE(fs::exists(dir.path() + "/config"));
  EXPECT_FALSE(fs::exists(dir.path() + "/data"));
}

INSTANTIATE_TEST_SUITE_P(
    , healthyTree,
    testing::Values(mode_case{"safe", {}, true, kib16}, mode_case{"normal", {"--normal"}, false, 1 << 20},
                    mode_case{"normalsmallslices", {"--normal", "--buffer-size", "1000"}, false, 1000},
                    mode_case{"normalpaced", {"--normal", "--buffer-size=65536", "--tick-period=1"}, false, 65536}),
    [](const testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

TEST(cli, relativePathsMeanTheWorkingDirectoryAndTheSourcesKeepTheirNames) {
  temp_dir dir;
  dir.file("work/docs/letter.txt", "dear");
  dir.file("work/single.txt", "one");
  dir.sub("work/out");
  child_result result = run_cli(dir, {"docs/", "./single.txt", "out"}, dir.path() + "/work");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(file_bytes(dir.path() + "/work/out/docs/letter.txt"), "dear");
  EXPECT_EQ(file_bytes(dir.path() + "/work/out/single.txt"), "one");
}

TEST(cli, aDestinationIsTheDirectoryTheKernelEntersWithItsLinksFollowedAsTheMainWindowTakesIt) {
  temp_dir dir;
  // out is a link to elsewhere/inner, so "out/../dest" is elsewhere/dest, not work/dest.
  dir.sub("elsewhere/inner");
  dir.sub("elsewhere/dest");
  dir.sub("work/dest");
  dir.sub("work/onlylexical");
  dir.file("work/single.txt", "one");
  fs::create_symlink(dir.path() + "/elsewhere/inner", dir.path() + "/work/out");
  child_result result = run_cli(dir, {"single.txt", "out/../dest"}, dir.path() + "/work");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(file_bytes(dir.path() + "/elsewhere/dest/single.txt"), "one");
  EXPECT_FALSE(fs::exists(dir.path() + "/work/dest/single.txt"));

  result = run_cli(dir, {"single.txt", "out/../onlylexical"}, dir.path() + "/work");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "norvessa-cli: The destination directory 'out/../onlylexical' does not exist.\n"
            "Try 'norvessa-cli --help' for more information.\n");
  EXPECT_TRUE(fs::is_empty(dir.path() + "/work/onlylexical"));
}

TEST(cli, theCopyKeepsTheSourcesModificationTime) {
  temp_dir dir;
  std::string source = dir.file("old.txt", "from long ago");
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(24 * 365 * 10));
  std::string destination = dir.sub("out");
  ASSERT_EQ(run_cli(dir, {"--normal", source, destination}).status, 0);
  EXPECT_EQ(fs::last_write_time(destination + "/old.txt"), fs::last_write_time(source));
}

TEST(cli, aMissingItemGivesItsLineAndStatus1AndTheOthersAreStillCopied) {
  temp_dir dir;
  std::string present = dir.file("present.txt", "here");
  std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {present, dir.path() + "/gone.txt", destination});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"processing list...", maps_line(dir),
                                                            "the file " + dir.path() + "/gone.txt does not exist.",
                                                            "copying...", "copying finished."}));
  EXPECT_EQ(file_bytes(destination + "/present.txt"), "here");
}

// Their sizes (0 for proc, a page for sysfs) are not what they hold: no copy could be told exact.
TEST(cli, filesTheKernelMakesUpAsTheyAreReadAreRefusedWithTheirLinesAndStatus1) {
  temp_dir dir;
  std::string destination = dir.sub("out");
  const std::string proc = "/proc/version", sys = "/sys/kernel/uevent_seqnum";
  const std::string present = dir.file("present.txt", "here");
  child_result result = run_cli_wholly(dir, {proc, sys, present, destination});
  EXPECT_EQ(result.status, 1) << result.err;
  // The summary counts the one file copied, not the two refused.
  const std::string summary = take_summary(result.err);
  EXPECT_TRUE(summary.starts_with("norvessa-cli: 1 file, 4 bytes copied, ")) << summary;
  EXPECT_EQ(
      lines_of(result.out),
      (std::vector<std::string>{"processing list...", maps_line(dir), "copying...",
                                "the file " + proc + " is generated by the kernel; not copied.",
                                "the file " + sys + " is generated by the kernel; not copied.", "copying finished."}));
  EXPECT_EQ(file_bytes(destination + "/version"), "");
  EXPECT_EQ(file_bytes(destination + "/uevent_seqnum"), "");
}

TEST(cli, aSelfCopyIsRefusedWithStatus1AndTheSourceIsKept) {
  temp_dir dir;
  std::string source = dir.file("keep.txt", "precious");
  child_result result = run_cli(dir, {source, dir.path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("the file " + source + " cannot be copied onto itself.\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(file_bytes(source), "precious");
}

TEST(cli, controlCharactersInALineArePrintedAsOctalEscapes) {
  temp_dir dir;
  std::string destination = dir.sub("out");
  // A newline and an escape sequence, a C1 control in UTF-8 and one as a stray byte, a tab; the
  // letter é and a Latin-1 byte that is no control stay as they are; a backslash is escaped too,
  // so that a name holding the four characters \012 cannot pass for one holding a newline.
  const std::string name =
      "a\nb\x1b[31mc\xc2\x9b"
      "d\x9b"
      "e\t\xc3\xa9\xe9\x7f\\012";
  child_result result = run_cli(dir, {dir.path() + "/" + name, destination});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{
                "processing list...",
                "the file " + dir.path() +
                    "/a\\012b\\033[31mc\\302\\233d\\233e\\011\xc3\xa9\\351\\177\\134012 does not exist.",
                "copying...", "copying finished."}));
}

TEST(cli, quietLeavesOutTheCourseLinesButNotTheProblems) {
  temp_dir dir;
  std::string destination = dir.sub("out");
  std::string present = dir.file("present.txt", "here");
  child_result result = run_cli(dir, {"--quiet", present, dir.path() + "/gone", destination});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "the file " + dir.path() + "/gone does not exist.\n");
  EXPECT_EQ(file_bytes(destination + "/present.txt"), "here");
}

// The pictures of the progress line a terminal received, in order.
std::vector<std::string> drawings(const std::string& terminal) {
  std::vector<std::string> pictures;
  std::size_t at = 0;
  while ((at = terminal.find('\r', at)) != std::string::npos) {
    ++at;
    // The terminal writes a newline as "\r\n".
    if (at < terminal.size() && terminal[at] == '\n') continue;
    std::string picture = terminal.substr(at, terminal.find('\r', at) - at);
    // What blanks the rest of a longer picture before is no part of this one.
    while (!picture.empty() && (picture.back() == '\b' || picture.back() == ' ')) picture.pop_back();
    pictures.push_back(picture);
  }
  return pictures;
}

TEST(cli, theProgressBarGoesToStandardErrorOnlyWhenThatIsATerminal) {
  temp_dir dir;
  std::string source = dir.file("file.bin", pattern_bytes(200000, 4));
  std::string destination = dir.sub("out");
  child_setup setup;
  setup.work_dir = dir.path();
  // Maps of their own, so that the runs in a file below copy afresh.
  setup.environment = {{"XDG_STATE_HOME", dir.path() + "/terminal"}};
  setup.error_terminal = true;
  child_result on_terminal = run_child({cli_program, "--normal", "--buffer-size", "2000", source, destination}, setup);
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_EQ(lines_of(on_terminal.out),
            (std::vector<std::string>{
                "processing list...",
                "keeping the rescue maps on a medium being copied, in " + dir.path() + "/terminal/norvessa/maps.",
                "copying...", "copying finished."}));
  EXPECT_NE(on_terminal.err.find("] 100%"), std::string::npos) << on_terminal.err;
  EXPECT_NE(on_terminal.err.find("########"), std::string::npos) << on_terminal.err;
  // The last picture stays, with the run's figures, ended by a newline.
  std::vector<std::string> pictures = drawings(on_terminal.err);
  ASSERT_FALSE(pictures.empty()) << on_terminal.err;
  EXPECT_NE(pictures.back().find(" 195K/195K "), std::string::npos) << pictures.back();
  EXPECT_NE(pictures.back().find(" 0:00 left 1/1 files 0B filled"), std::string::npos) << pictures.back();
  EXPECT_TRUE(on_terminal.err.ends_with("\r\n")) << on_terminal.err;

  child_result quiet = run_child({cli_program, "--quiet", "--normal", source, destination}, setup);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");

  // In a file, one line sums the run up instead.
  child_result in_a_file = run_cli_wholly(dir, {"--normal", source, destination});
  EXPECT_EQ(in_a_file.status, 0);
  const std::string summary = take_summary(in_a_file.err);
  EXPECT_TRUE(summary.starts_with("norvessa-cli: 1 file, 200000 bytes copied, 0 bytes filled, in ")) << summary;
  EXPECT_EQ(in_a_file.err, "");
  child_result quiet_in_a_file = run_cli_wholly(dir, {"--quiet", "--normal", source, destination});
  EXPECT_EQ(quiet_in_a_file.err, "") << "--quiet leaves it out";
}

TEST(cli, theProgressLineKeepsOneColumnShortOfTheTerminalsWidth) {
  temp_dir dir;
  std::string source = make_tree(dir, "tree");
  std::string destination = dir.sub("out");
  for (unsigned short columns : {20, 40, 60, 100, 200}) {
    child_setup setup;
    setup.work_dir = dir.path();
    setup.error_terminal = true;
    setup.terminal_columns = columns;
    // Each run copies everything again, as the first did.
    child_result result =
        run_child({cli_program, "--no-map", "--normal", "--buffer-size", "1000", source, destination}, setup);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> pictures = drawings(result.err);
    ASSERT_FALSE(pictures.empty()) << columns;
    for (const std::string& picture : pictures) EXPECT_LT(display_columns(picture), columns) << picture;
    EXPECT_NE(pictures.back().find("100%"), std::string::npos) << pictures.back();
    // Five files, the empty one among them; all done.
    EXPECT_EQ(pictures.back().find("5/5 files") != std::string::npos, columns >= 60) << pictures.back();
  }
}

TEST(cli, aTerminalThatDoesNotTellItsWidthIsTakenAsCOLUMNSWide) {
  temp_dir dir;
  std::string source = dir.file("file.bin", pattern_bytes(200000, 4));
  std::string destination = dir.sub("out");
  child_setup setup;
  setup.work_dir = dir.path();
  // Maps of their own, so that the runs in a file below copy afresh.
  setup.environment = {{"XDG_STATE_HOME", dir.path() + "/terminal"}};
  setup.error_terminal = true;
  setup.environment = {{"COLUMNS", "50"}};
  child_result result = run_child({cli_program, "--normal", source, destination}, setup);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> pictures = drawings(result.err);
  ASSERT_FALSE(pictures.empty());
  for (const std::string& picture : pictures) EXPECT_LT(display_columns(picture), 50u) << picture;
  // At 49 columns the rate (at least "195K/s", the bytes in less than a second) and the bar
  // have no room, the files have.
  EXPECT_EQ(pictures.back(), "100% 195K/195K 0:00 left 1/1 files 0B filled") << pictures.back();
}

TEST(cli, theProgressLineIsDrawnAtMostTenTimesASecondHoweverFastTheTicksCome) {
  temp_dir dir;
  std::string source = dir.file("file.bin", pattern_bytes(8 << 20, 6));
  std::string destination = dir.sub("out");
  child_setup setup;
  setup.work_dir = dir.path();
  // Maps of their own, so that the runs in a file below copy afresh.
  setup.environment = {{"XDG_STATE_HOME", dir.path() + "/terminal"}};
  setup.error_terminal = true;
  setup.terminal_columns = 100;
  const auto start = std::chrono::steady_clock::now();
  // 8192 ticks and a hundred steps of the percentage.
  child_result result = run_child({cli_program, "--normal", "--buffer-size", "1024", source, destination}, setup);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, 0) << result.err;
  const std::size_t pictures = drawings(result.err).size();
  // The first picture, one per tenth of a second after it, and the run's last figures.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  EXPECT_GE(pictures, 2u);
  EXPECT_LE(pictures, static_cast<std::size_t>(tenths) + 2) << result.err;
}

TEST(cli, ctrlCStopsAfterTheCurrentTickWithStatus130AndKeepsTheSlicesWritten) {
  temp_dir dir;
  const std::int64_t slice = 4096;
  std::string bytes = pattern_bytes(4 << 20, 5);
  std::string source = dir.file("long.bin", bytes);
  std::string destination = dir.sub("out");
  std::string copy = destination + "/long.bin";
  child_setup setup;
  setup.work_dir = dir.path();
  setup.environment = {{"XDG_STATE_HOME", dir.path() + "/state"}};
  child_process child(
      {cli_program, "--normal", "--buffer-size", std::to_string(slice), "--tick-period", "5", source, destination},
      setup);
  ASSERT_TRUE(child.started());
  // The copy needs more than five seconds; stop it once its first slice is out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  while (!(fs::exists(copy, error) && fs::file_size(copy, error) > 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  child.send_signal(SIGINT);
  child_result result = child.wait();
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"processing list...", maps_line(dir), "copying..."}));
  std::string written = file_bytes(copy);
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), bytes.size());
  EXPECT_EQ(written.size() % slice, 0u);
  EXPECT_EQ(written, bytes.substr(0, written.size()));
}

}  // namespace
