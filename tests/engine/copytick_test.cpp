// SPDX-License-Identifier: GPL-3.0-or-later
// The tick loop: one step per tick, the progress bar, completion, and how a job ends.

#include <gtest/gtest.h>

#include <filesystem>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

// Runs the copy engine tick by tick over real files behind the fault layer. A test adds sources
// through tick_fixture, plans the jobs, then calls tick, finish or copy_all and compares the
// copies, the view's lines and bar positions, and the counters in the state. A fault meant to
// strike at a job's turn is set after planning.
struct tick_fixture {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  // Built from files, so it must stay declared after it: members are constructed in order and
  // destroyed in reverse.
  engine_harness h{files};
  tick_fixture() { h.destination = dir.sub("out") + "/"; }
  std::string add(const std::string& name, std::int64_t size) {
    std::string path = dir.file("src/" + name, pattern(size));
    h.add_file(path, name);
    return path;
  }
  std::string out(const std::string& name) const { return h.destination + name; }
};

TEST(copyTick, anEmptyJobListCompletesAtTheFirstTick) {
  tick_fixture f;
  f.h.plan();
  EXPECT_TRUE(f.h.view.timer_running);
  f.h.tick();
  EXPECT_TRUE(copy_finished(f.h.state));
  EXPECT_FALSE(f.h.view.timer_running);
  EXPECT_EQ(f.h.view.positions.back(), 100);
  EXPECT_EQ(f.h.view.lines.back(), res::copying_finished_line);
}

TEST(copyTick, eachJobCostsAMeasuringTickPlusOnePerSliceAndCompletionOne) {
  tick_fixture f;
  const std::string a = f.add("a", 10), b = f.add("b", 0), c = f.add("c", 4096 * 3);
  f.h.settings.buffersize = 4096;
  // a takes one slice. b is empty and still costs a slice tick. c is 12288 bytes, exactly three
  // slices of 4096, with no fourth tick to find the end. With completion that makes 2 + 2 + 4 + 1
  // = 9.
  EXPECT_EQ(f.h.copy_all(), (1 + 1) + (1 + 1) + (1 + 3) + 1);
  EXPECT_EQ(read_file(f.out("a")), read_file(a));
  EXPECT_EQ(read_file(f.out("b")), "");
  EXPECT_EQ(read_file(f.out("c")), read_file(c));
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(f.h.state.totalbytes, 0);
  EXPECT_EQ(f.h.state.bytesdone, 0);
  EXPECT_FALSE(f.h.state.outcome.any_failure());
  EXPECT_EQ(f.h.state.outcome.filled_bytes, 0);
}

TEST(copyTick, theBarNeverMovesBackAndIsWrittenOnlyWhenThePercentageGrows) {
  tick_fixture f;
  f.add("a", 100000);
  f.add("b", 50000);
  // This makes 150 slices, each two thirds of a percent, so some ticks leave the percentage where
  // it is and must write nothing.
  f.h.settings.buffersize = 1000;
  f.h.copy_all();
  const auto& p = f.h.view.positions;
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p.front(), 0);  // planning
  // The ticks' writes, then completion's 100 (which the last tick may already have shown).
  for (std::size_t i = 1; i + 1 < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]) << "at " << i;
  // A bar that moved only when a job ended would pass the loop above; this asks for steady
  // progress.
  EXPECT_GT(p.size(), 50u);
  EXPECT_EQ(p.back(), 100);
}

TEST(copyTick, aTotalUnderAHundredBytesLeavesTheBarToCompletion) {
  tick_fixture f;
  f.add("a", 60);
  f.add("b", 39);
  f.h.plan();
  // 60 + 39 is 99 bytes, one short of the hundred; the total stays 0 and no tick writes to the
  // bar.
  EXPECT_EQ(f.h.state.totalbytes, 0);
  f.h.finish();
  EXPECT_EQ(f.h.view.positions, (std::vector<int>{0, 100}));
}

TEST(copyTick, aTickFoundAtWorkDoesNothing) {
  tick_fixture f;
  f.add("a", 10);
  f.h.plan();
  f.h.state.tickready = 0;
  f.h.tick();
  EXPECT_EQ(f.h.state.job.currentjob, 0);
  // Left at 0: if this call set it back, a further tick could start while the first is still at
  // work.
  EXPECT_EQ(f.h.state.tickready, 0);
}

TEST(copyTick, aTickAfterTheCompletionAddsNothing) {
  tick_fixture f;
  f.h.copy_all();
  const auto lines = f.h.view.lines;
  f.h.tick();
  EXPECT_EQ(f.h.view.lines, lines);
}

TEST(copyTick, aSourceThatCannotBeOpenedAtItsTurnEndsItsJobWithAnEmptyCopy) {
  tick_fixture f;
  const std::string a = f.add("a", 5000), b = f.add("b", 5000);
  f.h.plan();
  f.files.fail_opens(a);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      file_line(a, res::cannot_be_read), std::string(res::copying_finished_line)}));
  EXPECT_EQ(read_file(f.out("a")), "");
  EXPECT_EQ(read_file(f.out("b")), read_file(b));
  EXPECT_EQ(f.h.state.outcome.count(problem::not_read), 1);
  EXPECT_TRUE(f.h.state.outcome.any_failure());
}

class writeFailure : public ::testing::TestWithParam<int> {};

TEST_P(writeFailure, endsTheJobWithItsLineAndTheRunGoesOn) {
  tick_fixture f;
  const std::string a = f.add("a", 300000), b = f.add("b", 20000);
  f.h.settings.safemode = static_cast<std::uint8_t>(GetParam());
  // The write limit of 100000 falls inside a slice in both modes: the second of 65536 (65536 to
  // 131072) and the seventh of 16384 (98304 to 114688). The part of that slice written before the
  // failure stays in the copy.
  f.h.settings.buffersize = GetParam() ? kib16 : 65536;
  // Far enough back that the copy's own fresh time cannot match it by chance in the last check.
  std::filesystem::last_write_time(a, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  f.files.fail_writes_after(f.out("a"), 100000);
  f.h.copy_all();
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      file_line(f.out("a"), res::not_written_completely),
                                      std::string(res::copying_finished_line)}));
  auto copy = read_file(f.out("a"));
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, read_file(a)->substr(0, 100000));  // what landed is true, and it says so
  EXPECT_EQ(read_file(f.out("b")), read_file(b));
  EXPECT_EQ(f.h.state.outcome.count(problem::not_written), 1);
  // An incomplete copy does not take the original's time.
  EXPECT_NE(std::filesystem::last_write_time(f.out("a")), std::filesystem::last_write_time(a));
}

INSTANTIATE_TEST_SUITE_P(, writeFailure, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "safe" : "normal"; });

TEST(copyTick, aFinishedCopyTakesItsSourcesModificationTime) {
  tick_fixture f;
  const std::string a = f.add("a", 3000);
  const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 900);
  std::filesystem::last_write_time(a, then);
  f.h.copy_all();
  // Both times are read back from the files, since a file system may store the time with less
  // precision than the clock gives.
  EXPECT_EQ(std::filesystem::last_write_time(f.out("a")), std::filesystem::last_write_time(a));
}

class stoppedRun : public ::testing::TestWithParam<int> {};

TEST_P(stoppedRun, namesTheJobInProgressWithTheBytesItsCopyHoldsAndNothingBetweenJobs) {
  tick_fixture f;
  const bool safe = GetParam() != 0;
  f.h.settings.safemode = static_cast<std::uint8_t>(GetParam());
  f.h.settings.buffersize = safe ? safemode_buffersize : 5000;
  const std::int64_t size = 3 * f.h.settings.buffersize + 10;
  f.add("a", size);
  f.h.plan();
  // Taken once and used across the ticks, so it has to see the live state and not a copy of it.
  engine_context c = f.h.context();
  EXPECT_FALSE(stopped_job(c));  // nothing taken yet
  f.h.tick();                    // measures
  // Each pass checks first and then copies one slice. With slices of 5000 the size is 15010 and
  // the copy holds 0, 5000, 10000 and 15000 bytes at the checks; the last tick writes the
  // remaining 10 and ends the job.
  for (int slices = 0; slices <= 3; ++slices) {
    std::optional<partial_copy> partial = stopped_job(c);
    ASSERT_TRUE(partial) << slices;
    EXPECT_EQ(partial->destination, f.out("a"));
    EXPECT_EQ(partial->held, static_cast<std::int64_t>(read_file(f.out("a"))->size()));
    EXPECT_EQ(partial->held, slices * static_cast<std::int64_t>(f.h.settings.buffersize));
    EXPECT_EQ(partial->size, size);
    f.h.tick();
  }
  EXPECT_FALSE(stopped_job(c));  // the last slice finished the job
  f.h.finish();
  EXPECT_FALSE(stopped_job(c));
}

INSTANTIATE_TEST_SUITE_P(, stoppedRun, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "safe" : "normal"; });

}  // namespace
