// SPDX-License-Identifier: GPL-3.0-or-later
// What the copy routines tell of each slice (where filler went), and a run that continues an
// earlier one: planning keeps, cuts or leaves out destinations, and a job starts at an offset.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

constexpr std::int64_t k = kib16;

struct span {
  std::int64_t from, to;
  bool operator==(const span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const span& s) { return out << '[' << s.from << ", " << s.to << ')'; }

struct slice_record_case {
  const char* name;
  bool safe;
  std::int32_t buffersize;
  std::int64_t size;
  std::vector<span> bad;     // unreadable source bytes
  std::vector<span> filler;  // the positions of the copy that hold filler
};

void PrintTo(const slice_record_case& c, std::ostream* os) { *os << c.name; }

class sliceRecords : public ::testing::TestWithParam<slice_record_case> {};

// The slices follow each other without a gap from 0 to the size, and the filler they report is
// exactly the filler the copy holds.
TEST_P(sliceRecords, coversTheFileInOrderAndNamesExactlyThePositionsThatHoldFiller) {
  const slice_record_case& c = GetParam();
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string source = dir.file("src/a.bin", pattern(c.size));
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  h.settings.safemode = c.safe ? 1 : 0;
  h.settings.buffersize = c.buffersize;
  for (const span& r : c.bad) files.fail_reads(source, r.from, r.to);

  h.plan();
  std::int64_t reached = 0;
  std::vector<span> filler;
  while (!copy_finished(h.state)) {
    const bool slice = h.state.job.nextfile == 0;
    h.tick();
    if (!slice) continue;
    ASSERT_EQ(h.state.slice.start(), reached);
    ASSERT_LE(h.state.slice.start(), h.state.slice.filled_from());
    ASSERT_LE(h.state.slice.filled_from(), h.state.slice.end());
    if (h.state.slice.filled_from() < h.state.slice.end()) {
      if (!filler.empty() && filler.back().to == h.state.slice.filled_from())
        filler.back().to = h.state.slice.end();
      else
        filler.push_back({h.state.slice.filled_from(), h.state.slice.end()});
    }
    reached = h.state.slice.end();
  }
  EXPECT_EQ(reached, c.size);
  EXPECT_EQ(filler, c.filler);
}

INSTANTIATE_TEST_SUITE_P(
    , sliceRecords,
    ::testing::Values(
        slice_record_case{"normalclean", false, 65536, 200000, {}, {}},
        slice_record_case{
            "normalsector", false, 64 * 1024, 20 * k, {{10 * k + 100, 10 * k + 612}}, {{10 * k + 100, 11 * k}}},
        slice_record_case{"normalfailedlastslice", false, 65536, 70000, {{66000, 66512}}, {{66000, 70000}}},
        slice_record_case{"normalsmallslices", false, 1000, 50000, {{20500, 20600}}, {{20500, 20000 + k}}},
        slice_record_case{"normalempty", false, 65536, 0, {}, {}},
        // Slices of 128 KiB and more go inside the system: one cut by damage keeps only its block.
        slice_record_case{"normalkernelcopyclean", false, 262144, 600000, {}, {}},
        slice_record_case{"normalkernelcopypastablock", false, 262144, 600000, {{300000, 300512}}, {{300000, 311296}}},
        slice_record_case{"safeclean", true, 16384, 3 * k + 7, {}, {}},
        slice_record_case{
            "safetwospots", true, 16384, 4 * k, {{100, 101}, {2 * k + 5, 3 * k + 5}}, {{100, k}, {2 * k + 5, 4 * k}}},
        slice_record_case{"safeinthelastshortslice", true, 16384, k + 500, {{k + 400, k + 401}}, {{k + 400, k + 500}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(sliceRecord, aFailedWriteReportsNothingWrittenForItsSlice) {
  for (int safe : {0, 1}) {
    temp_dir dir;
    faulty_files files(platform::posix_filesystem());
    engine_harness h(files);
    const std::string source = dir.file("src/a.bin", pattern(100000));
    h.destination = dir.sub("out") + "/";
    h.add_file(source, "a.bin");
    h.settings.safemode = safe;
    h.settings.buffersize = 16384;
    files.fail_writes_after(h.destination + "a.bin", 40000);
    h.plan();
    std::int64_t last = -1;
    while (!copy_finished(h.state)) {
      const bool slice = h.state.job.nextfile == 0;
      h.tick();
      if (slice && h.state.job.writefailed) last = h.state.slice.start();
      if (slice && h.state.job.writefailed) {
        EXPECT_EQ(h.state.slice.end(), h.state.slice.start()) << safe;
        EXPECT_EQ(h.state.slice.filled_from(), h.state.slice.start()) << safe;
      }
    }
    EXPECT_EQ(last, 2 * 16384) << safe;
  }
}

// A walked file whose source does not open at its job's first slice: that slice says it copied
// nothing, not what the job before it copied.
TEST(sliceRecord, aSourceThatDoesNotOpenReportsNothingCopiedForItsJob) {
  for (int safe : {0, 1}) {
    temp_dir dir;
    faulty_files files(platform::posix_filesystem());
    engine_harness h(files);
    dir.file("src/t/a.bin", pattern(5000));
    const std::string b = dir.file("src/t/b.bin", pattern(7000));
    h.destination = dir.sub("out") + "/";
    h.add_directory(dir.path() + "/src/t", "t");
    h.settings.safemode = safe;
    files.fail_opens(b);
    h.plan();
    int slices_of_b = 0;
    while (!copy_finished(h.state)) {
      const bool slice = h.state.job.nextfile == 0;
      h.tick();
      if (!slice || h.state.job.currentjob != 2) continue;
      ++slices_of_b;
      EXPECT_EQ(h.state.slice.start(), 0) << safe;
      EXPECT_EQ(h.state.slice.end(), 0) << safe;
    }
    EXPECT_EQ(slices_of_b, 1) << safe;
  }
}

// A continuation that answers from a table, and remembers what it was asked.
class table_continuation : public jobcontinuation {
 public:
  std::map<std::string, planned> plans;                            // by destination; fresh when missing
  std::map<std::string, start> starts;                             // by destination; offset 0 when missing
  std::vector<std::string> asked;                                  // destinations, in planning's order
  std::map<std::int64_t, std::string> jobs;                        // job number -> destination, as planning named them
  std::vector<std::pair<std::int64_t, platform::offset>> started;  // job, measured size

  planned plan_job(continued_run&, std::int64_t job, const std::string&, const platform::fileinfo*,
                   const std::string& destination, const std::optional<platform::fileinfo>&,
                   platform::offset) override {
    asked.push_back(destination);
    jobs[job] = destination;
    auto found = plans.find(destination);
    return found == plans.end() ? planned{} : found->second;
  }
  start start_job(continued_run&, std::int64_t job, const platform::fileinfo& source,
                  const platform::file_identity&) override {
    started.emplace_back(job, source.size);
    auto found = starts.find(jobs[job]);
    return found == starts.end() ? start{} : found->second;
  }
  void sliced(continued_run&, std::int64_t, platform::offset, platform::offset, platform::offset, bool) override {}
};

struct continued_setup {
  temp_dir dir;
  engine_harness h{platform::posix_filesystem()};
  table_continuation table;
  std::string source, other;
  std::string content = pattern(100000, 3);

  continued_setup() {
    source = dir.file("src/a.bin", content);
    other = dir.file("src/b.bin", pattern(5000, 4));
    h.destination = dir.sub("out") + "/";
    h.add_file(source, "a.bin");
    h.add_file(other, "b.bin");
    h.settings.safemode = 0;
    h.settings.buffersize = 16384;
  }
  void run() {
    engine_context c = h.context();
    c.continuation = &table;
    reset_run(c);
    plan_copy(c, h.view);
    while (!copy_finished(h.state)) copytick(c, h.view);
  }
};

TEST(jobContinuation, aKeptDestinationIsCutWhereItsCopyGoesOnAndTheJobStartsThere) {
  for (int safe : {0, 1}) {
    continued_setup r;
    r.h.settings.safemode = safe;
    const std::string copy = r.h.destination + "a.bin";
    // What an earlier run left: 40000 bytes, 1000 of them filler, then bytes of a slice the map never recorded.
    std::string earlier = r.content.substr(0, 40000);
    std::fill(earlier.begin() + 2000, earlier.begin() + 3000, '\xff');
    r.dir.file("out/a.bin", earlier + "not recorded");
    r.table.plans[copy] = {jobcontinuation::plan::keep, 40000};
    r.table.starts[copy] = {40000, 1000};
    r.run();
    EXPECT_TRUE(file_bytes(copy) == earlier + r.content.substr(40000)) << safe;
    EXPECT_TRUE(file_bytes(r.h.destination + "b.bin") == pattern(5000, 4)) << safe;
    EXPECT_EQ(r.table.asked, (std::vector<std::string>{copy, r.h.destination + "b.bin"}));
    EXPECT_EQ(r.table.started, (std::vector<std::pair<std::int64_t, platform::offset>>{{1, 100000}, {2, 5000}}));
    // The damage line counts the filler the earlier run left, and the bar only what is left to copy.
    EXPECT_EQ(r.h.view.lines, (std::vector<std::string>{
                                  std::string(res::processing_list_line), std::string(res::copying_line),
                                  expected_damage_line(r.source, 1000), std::string(res::copying_finished_line)}));
  }
}

TEST(jobContinuation, aLeftOutJobCreatesNothingAndStillRefusesASecondJobToItsPlace) {
  continued_setup r;
  const std::string copy = r.h.destination + "a.bin";
  r.dir.file("out/a.bin", "complete already");
  r.table.plans[copy] = {jobcontinuation::plan::leave_out, 0};
  // A second item of the same name would land in the left-out copy.
  r.h.add_file(r.dir.file("elsewhere/a.bin", "other"), "a.bin");
  r.run();
  EXPECT_EQ(file_bytes(copy), "complete already");
  EXPECT_EQ(r.table.started.size(), 1u);  // only b.bin was a job
  EXPECT_NE(std::find(r.h.view.lines.begin(), r.h.view.lines.end(),
                      file_line(r.dir.path() + "/elsewhere/a.bin", res::already_being_copied)),
            r.h.view.lines.end());
}

TEST(jobContinuation, aKeptDestinationShorterThanItsKeptBytesIsNotTouchedAndCannotBeCreated) {
  continued_setup r;
  const std::string copy = r.h.destination + "a.bin";
  r.dir.file("out/a.bin", "short");
  r.table.plans[copy] = {jobcontinuation::plan::keep, 40000};
  r.run();
  EXPECT_EQ(file_bytes(copy), "short");
  EXPECT_EQ(r.h.state.outcome.count(problem::not_created), 1);
}

// The earlier run made the copy of a read-only source with the owner's bits added; the run that
// goes on with it still gives it its source's bits at the end.
TEST(jobContinuation, aKeptCopyOfAReadOnlySourceEndsWithItsSourcesPermissionBits) {
  continued_setup r;
  const std::string copy = r.h.destination + "a.bin";
  r.dir.file("out/a.bin", r.content.substr(0, 40000));
  ASSERT_EQ(chmod(copy.c_str(), 0644), 0);
  ASSERT_EQ(chmod(r.source.c_str(), 0444), 0);
  r.table.plans[copy] = {jobcontinuation::plan::keep, 40000};
  r.table.starts[copy] = {40000, 0};
  r.run();
  EXPECT_TRUE(file_bytes(copy) == r.content);
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(jobContinuation, aFreshDecisionCreatesTheCopyAnewAsWithoutAContinuation) {
  continued_setup r;
  r.dir.file("out/a.bin", std::string(200000, 'x'));
  r.run();
  EXPECT_TRUE(file_bytes(r.h.destination + "a.bin") == r.content);
  EXPECT_EQ(r.h.state.outcome.filled_bytes, 0);
}

}  // namespace
