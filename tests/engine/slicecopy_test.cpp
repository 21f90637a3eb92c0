// SPDX-License-Identifier: GPL-3.0-or-later
// Normal mode's slice copy, run through the tick loop on real files behind the fault layer, with
// slices copied inside the system and through the buffer alike.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "engine/slicecopy.h"
#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

TEST(sliceCopy, crossesDamageInSkipStepsAndResumesWholeSlicesAfterIt) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string source = dir.file("a.bin", pattern(400 * kib16));
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  files.fail_reads(source, 304 * kib16, 304 * kib16 + 512);
  h.plan();
  std::vector<std::int64_t> failed_at;
  while (!copy_finished(h.state)) {
    const bool slice = h.state.job.nextfile == 0;
    const std::int64_t before = h.state.job.fileoffset;
    h.tick();
    if (slice && h.state.slice.readerror) {
      failed_at.push_back(before);
      EXPECT_EQ(h.state.job.fileoffset, before + kib16);
    }
  }
  ASSERT_EQ(failed_at.size(), 49u);
  EXPECT_EQ(failed_at.front(), 256 * kib16);
  EXPECT_EQ(failed_at.back(), 304 * kib16);
}

TEST(sliceCopy, bytesdoneGrowsByExactlyTheSizeOfAnUndamagedFile) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::int64_t size = 5 * 65536 + 123;
  h.add_file(dir.file("a.bin", pattern(size)), "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.buffersize = 65536;
  h.plan();
  do h.tick();
  while (h.state.job.nextfile == 0 || h.state.job.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
}

TEST(sliceCopy, anEmptyFileCostsOneCallThatFinishesIt) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string source = dir.file("e.bin");
  const std::string out = dir.sub("out");
  h.destination = out + "/";
  h.add_file(source, "e.bin");
  h.settings.buffersize = 4096;
  h.plan();
  h.tick();  // measures
  engine_context c = h.context();
  EXPECT_TRUE(slice_copy(c, source, out + "/e.bin", 0));
  EXPECT_EQ(h.state.job.fileoffset, 4096);
  EXPECT_EQ(h.state.bytesdone, 0);
  EXPECT_EQ(read_file(out + "/e.bin"), "");
}

TEST(sliceCopy, aLastSliceFailureDoesNotDisturbTheNextJobsSlices) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string first = pattern(70000, 1), second = pattern(3 * 65536 + 10, 2);
  const std::string a = dir.file("a.bin", first), b = dir.file("b.bin", second);
  h.destination = dir.sub("out") + "/";
  h.add_file(a, "a.bin");
  h.add_file(b, "b.bin");
  h.settings.buffersize = 65536;
  files.fail_reads(a, 69000, 70000);
  h.copy_all();
  std::string expected = first;
  std::fill(expected.begin() + 69000, expected.end(), '\0');
  EXPECT_EQ(read_file(h.destination + "a.bin"), expected);
  EXPECT_EQ(read_file(h.destination + "b.bin"), second);
}

struct zero_range {
  std::int64_t from, to;
};

struct kernel_case {
  const char* name;
  std::int64_t size;
  std::int32_t buffersize;
  std::vector<zero_range> bad;  // unreadable source bytes
  std::int64_t failed_reads;    // the reads (or copies) of the source that fail, either way: one per position
  bool copies;                  // some slice goes inside the system
  std::int64_t read_limit = 0;  // short reads and copies; 0: none
  std::int64_t room = -1;       // bytes the destination's disk takes; -1: no limit
  int opens_fail_from = -1;     // the source cannot be opened from this tick on; -1: never
};

void PrintTo(const kernel_case& c, std::ostream* os) { *os << c.name; }

// What a run left: after every tick nextfile, fileoffset, bytesdone, job_filled, readerror and
// writefailed; then the copy, the lines, and what the source met.
struct run_record {
  std::vector<std::array<std::int64_t, 6>> ticks;
  std::string copy;
  std::vector<std::string> lines;
  faulty_files::tally source;
};

// One run over source into dir/out, its slices copied inside the system where they can (on a file
// system the real layer copies on, by the real copy; elsewhere as faulty_files makes it), or
// every one through the buffer.
run_record run_slices(bool inside, const kernel_case& c, const temp_dir& dir, const std::string& source) {
  std::filesystem::remove_all(dir.path() + "/out");
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  h.settings.buffersize = c.buffersize;
  for (auto r : c.bad) files.fail_reads(source, r.from, r.to);
  if (c.read_limit > 0) files.limit_reads(source, c.read_limit);
  if (c.room >= 0) files.fail_writes_after(h.destination + "a.bin", c.room);
  if (inside)
    files.emulate_copies();
  else
    files.refuse_copies(source);
  h.plan();
  run_record record;
  for (int tick = 0; !copy_finished(h.state) && tick < 100000; ++tick) {
    if (tick == c.opens_fail_from) files.fail_opens(source);
    h.tick();
    const copystate& st = h.state;
    record.ticks.push_back(
        {st.job.nextfile, st.job.fileoffset, st.bytesdone, st.job.job_filled, st.slice.readerror, st.job.writefailed});
  }
  record.copy = file_bytes(h.destination + "a.bin");
  record.lines = h.view.lines;
  record.source = files.tally_of(source);
  return record;
}

class sliceCopyInside : public ::testing::TestWithParam<kernel_case> {};

// A slice copied inside the system, whole or cut short by damage, a short count, a full disk or a
// vanished source, ends exactly as its read through the buffer does: the same bytes, filler,
// counts and lines after every tick, and not one failed read more.
TEST_P(sliceCopyInside, endsInExactlyWhatTheReadThroughTheBufferGives) {
  const kernel_case& c = GetParam();
  temp_dir dir;
  const std::string source = dir.file("src/a.bin", pattern(c.size, 5));
  const run_record buffered = run_slices(false, c, dir, source);
  const run_record inside = run_slices(true, c, dir, source);
  EXPECT_EQ(inside.ticks, buffered.ticks);
  EXPECT_TRUE(inside.copy == buffered.copy);
  EXPECT_EQ(inside.copy.size(), buffered.copy.size());
  EXPECT_EQ(inside.lines, buffered.lines);
  EXPECT_EQ(inside.source.failed_reads, buffered.source.failed_reads);
  EXPECT_EQ(buffered.source.failed_reads, c.failed_reads);  // the rows reach the damage they are meant to
  EXPECT_EQ(buffered.source.copies, 0);
  EXPECT_EQ(inside.source.copies > 0, c.copies);
}

constexpr std::int64_t slice = 16 * kib16;

INSTANTIATE_TEST_SUITE_P(
    , sliceCopyInside,
    ::testing::Values(
        kernel_case{"nodamage", 3 * slice + 1000, slice, {}, 0, true},
        kernel_case{"exactmultiple", 2 * slice, slice, {}, 0, true},
        kernel_case{"thefirstbytes", 2 * slice, slice, {{0, 100}}, 1, true},
        kernel_case{"atthestartofaslice", 3 * slice, slice, {{slice, slice + 10}}, 1, true},
        kernel_case{"inthefirstblockofaslice", 3 * slice, slice, {{slice + 100, slice + 612}}, 1, true},
        // The copy goes beyond the block that the failed slice keeps.
        kernel_case{"beyondthefirstblock", 3 * slice, slice, {{slice + 5 * kib16, slice + 5 * kib16 + 512}}, 1, true},
        kernel_case{"severalinoneslice",
                    3 * slice,
                    slice,
                    {{slice + 3 * kib16 + 10, slice + 3 * kib16 + 20},
                     {slice + 3 * kib16 + 900, slice + 3 * kib16 + 901},
                     {slice + 10 * kib16, slice + 10 * kib16 + 1}},
                    2,
                    true},
        kernel_case{"inalastslice", 2 * slice + 150000, slice, {{2 * slice + 149000, 2 * slice + 149001}}, 1, true},
        kernel_case{"inalastsliceshorterthanablock", slice + 10000, slice, {{slice + 9000, slice + 9001}}, 1, true},
        kernel_case{"shortcounts", 2 * slice + 5, slice, {}, 0, true, 100000},
        kernel_case{"shortcountsanddamage", 2 * slice, slice, {{slice + 70000, slice + 70001}}, 1, true, 50000},
        kernel_case{"diskfullinacopy", 3 * slice, slice, {}, 0, true, 0, slice + 5000},
        kernel_case{"diskfullinafillerblock",
                    3 * slice,
                    slice,
                    {{slice + 5 * kib16, slice + 5 * kib16 + 1}},
                    1,
                    true,
                    0,
                    slice + 2000},
        kernel_case{"sourcegoneafterthefirstslice", 3 * slice, slice, {}, 0, true, 0, -1, 2},
        kernel_case{"slicesbelowthecopyssize", 200000, 65536, {{100000, 100001}}, 1, false},
        kernel_case{
            "sectorat304kwith1mibslices", 400 * kib16, 64 * kib16, {{304 * kib16, 304 * kib16 + 512}}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
