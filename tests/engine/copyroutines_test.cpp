// SPDX-License-Identifier: GPL-3.0-or-later
// Both copy routines, normal mode's slice copy and safe mode's byte-by-byte copy, run through the
// tick loop on real files behind the fault layer: one table, each row its mode and so its filler
// (zeros for the slice copy, 0xFF for the safe copy).

#include <gtest/gtest.h>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

char filler_of(std::uint8_t safemode) { return safemode ? '\xff' : '\0'; }

struct byte_range {
  std::int64_t from, to;
};

struct routine_case {
  const char* name;
  std::uint8_t safemode;
  std::int64_t size;
  std::int32_t buffersize;
  std::vector<byte_range> bad;     // unreadable source bytes
  std::vector<byte_range> filled;  // where the copy must hold the mode's filler instead of the source
  int ticks;                       // the whole run: measuring, slices, completion
};

void PrintTo(const routine_case& c, std::ostream* os) { *os << c.name; }

class copyRoutines : public ::testing::TestWithParam<routine_case> {};

TEST_P(copyRoutines, theCopyHoldsTheSourceWithTheModesFillerOnlyWhereItCouldNotBeRead) {
  const routine_case& c = GetParam();
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string content = pattern(c.size);
  const std::string source = dir.file("src/a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  h.settings.safemode = c.safemode;
  h.settings.buffersize = c.buffersize;
  for (auto r : c.bad) files.fail_reads(source, r.from, r.to);

  EXPECT_EQ(h.copy_all(), c.ticks);

  std::string expected = content;
  std::int64_t filled = 0;
  for (auto f : c.filled) {
    std::fill(expected.begin() + f.from, expected.begin() + f.to, filler_of(c.safemode));
    filled += f.to - f.from;
  }
  auto copy = read_file(h.destination + "a.bin");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), content.size());  // every copy keeps its source's length
  EXPECT_TRUE(*copy == expected);
  std::vector<std::string> lines{std::string(res::processing_list_line), std::string(res::copying_line)};
  if (filled > 0) lines.push_back(expected_damage_line(source, filled));
  lines.emplace_back(res::copying_finished_line);
  EXPECT_EQ(h.view.lines, lines);
  EXPECT_EQ(h.state.outcome.filled_bytes, filled);
  // The slice copy moves its slices through the run's slice buffer.
  if (!c.safemode) {
    EXPECT_EQ(h.state.slicebuffer.size(), static_cast<std::size_t>(c.buffersize));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , copyRoutines,
    ::testing::Values(
        // One bad 512-byte sector at 304 K with 1 MiB slices: the slices at 256 K .. 304 K fail
        // (49 ticks), the first 48 write true bytes, the one at 304 K obtains nothing.
        routine_case{"normalsectorat304k",
                     0,
                     400 * kib16,
                     64 * kib16,
                     {{304 * kib16, 304 * kib16 + 512}},
                     {{304 * kib16, 305 * kib16}},
                     57},
        // A failed last slice: the bytes before the damage, then zeros up to the source's end.
        routine_case{"normalfailedlastslice", 0, 70000, 65536, {{66000, 66512}}, {{66000, 70000}}, 4},
        // Slices shorter than the skip step: the filler block still covers 16384 positions.
        routine_case{"normalsmallbuffer", 0, 50000, 1000, {{20500, 20600}}, {{20500, 20000 + kib16}}, 37},
        routine_case{"normalonebyteslices", 0, 20000, 1, {{5, 6}}, {{5, 5 + kib16}}, 3619},
        routine_case{"normalexactmultiple", 0, 3 * 65536, 65536, {}, {}, 5},
        routine_case{"normalsmallerthanslice", 0, 1000, 65536, {}, {}, 3},
        routine_case{"normalempty", 0, 0, 65536, {}, {}, 3}, routine_case{"safeempty", 1, 0, kib16, {}, {}, 3},
        routine_case{"safewithinoneslice", 1, 1000, kib16, {}, {}, 3},
        routine_case{"safetwoslicesandabit", 1, 2 * kib16 + 100, kib16, {}, {}, 5},
        // The second slice's 100th position cannot be read: 99 true bytes, then 0xFF.
        routine_case{"safefailsatthe100thposition",
                     1,
                     2 * kib16 + 100,
                     kib16,
                     {{kib16 + 99, kib16 + 100}},
                     {{kib16 + 99, 2 * kib16}},
                     5},
        // Damage across a slice boundary: each slice fills from its first bad byte.
        routine_case{
            "safeacrossaboundary", 1, 3 * kib16, kib16, {{kib16 - 10, kib16 + 10}}, {{kib16 - 10, 2 * kib16}}, 5},
        routine_case{"safeinthelastshortslice",
                     1,
                     kib16 + 500,
                     kib16,
                     {{kib16 + 400, kib16 + 401}},
                     {{kib16 + 400, kib16 + 500}},
                     4}),
    [](const auto& info) { return std::string(info.param.name); });

struct reopen_case {
  const char* name;
  std::uint8_t safemode;
  std::int64_t size;
  std::int32_t buffersize;
};

void PrintTo(const reopen_case& c, std::ostream* os) { *os << c.name; }

class copyRoutinesReopening : public ::testing::TestWithParam<reopen_case> {};

// The first slice is copied, then the source cannot be opened again: every later slice is the
// mode's filler, counted as damage.
TEST_P(copyRoutinesReopening, aSourceThatCannotBeOpenedMidFileIsFilledToItsEndAndCountedAsDamage) {
  const reopen_case& c = GetParam();
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  const std::string content = pattern(c.size);
  const std::string source = dir.file("a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.add_file(source, "a.bin");
  h.settings.safemode = c.safemode;
  h.settings.buffersize = c.buffersize;
  h.plan();
  h.tick();
  h.tick();  // the first slice
  files.fail_opens(source);
  h.finish();
  std::string expected = content.substr(0, c.buffersize) + std::string(c.size - c.buffersize, filler_of(c.safemode));
  EXPECT_EQ(read_file(h.destination + "a.bin"), expected);
  EXPECT_EQ(h.view.lines.at(2), expected_damage_line(source, c.size - c.buffersize));
}

INSTANTIATE_TEST_SUITE_P(, copyRoutinesReopening,
                         ::testing::Values(reopen_case{"normal", 0, 4 * kib16, static_cast<std::int32_t>(2 * kib16)},
                                           reopen_case{"safe", 1, 3 * kib16, static_cast<std::int32_t>(kib16)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
