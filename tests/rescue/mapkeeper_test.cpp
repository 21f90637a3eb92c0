// SPDX-License-Identifier: GPL-3.0-or-later
// The keeper of a run's map, over the engine and the fault layer, in process: where a damaged
// file's line comes (at its job's end, or after the passes with what is left), what a run that
// goes on from the map reads, and a run stopped during its passes that the next one continues.

#include "rescue/mapkeeper.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/copyengine.h"
#include "engine/copystate.h"
#include "engine/copytick.h"
#include "engine/destinationclaim.h"
#include "engine/planning.h"
#include "platform/posix/posixplatform.h"
#include "rescuetesting.h"
#include "support/faultyfiles.h"
#include "support/lineview.h"
#include "support/samebytes.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

constexpr platform::offset slice = 4096;
constexpr platform::offset size = 6 * slice;
// The medium fails from bad_from: its slice keeps the bytes before, then filler to its end. A
// second bad spot in the same slice stops a trim of its tail from its end backwards (under --retry
// the rounds', otherwise a re-run's) in the sector it begins in: what lies between is left to the
// scrape.
constexpr platform::offset bad_from = 5000, bad_to = 5100, second_from = 7000, second_to = 7100;
// What a trim leaves as filler: the sector bad_from fails in, the scrape's part, and the sector
// of the second spot from its first bad byte.
constexpr platform::offset scraped_from = 5120, scraped_to = 6656, second_sector_end = 7168;
constexpr platform::offset left_filled = scraped_from - bad_from + second_sector_end - second_from;

// One file item copied in normal mode, slices of 4096 bytes, into out/, with its map at run.map;
// every read of the source is recorded.
struct keeper_runs {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  std::string content = pattern(size);
  std::string source = dir.file("src/a.bin", content);
  std::string destination = dir.sub("out") + "/";
  std::string copy = destination + "a.bin";
  std::string map_path = dir.path() + "/run.map";
  copysettings settings;
  sourcelist sources;
  std::vector<platform::offset> reads;

  keeper_runs() {
    settings.safemode = 0;
    settings.buffersize = static_cast<std::int32_t>(slice);
    settings.skipstep = static_cast<std::int32_t>(slice);
    settings.tickperiod = 1;
    sources.append(source, std::string(res::filetype), "a.bin");
    files.fail_reads(source, bad_from, bad_to);
    files.fail_reads(source, second_from, second_to);
    files.on_read(source, [this](platform::offset at) { reads.push_back(at); });
  }

  // One run to its end, or until stop(lines) says so after a tick: the lines it showed. Its reads
  // are those of this run alone.
  std::vector<std::string> run(std::optional<std::int32_t> retry,
                               const std::function<bool(const std::vector<std::string>&)>& stop = nullptr) {
    reads.clear();
    joblist jobs;
    copystate state;
    line_view view;
    engine_context ctx{settings, sources, destination, jobs, state, files};
    EXPECT_EQ(claim_destination(state, files, destination), destination_claim::held);
    map_settings mapped;
    mapped.path = map_path;
    mapped.first_line = "# the map of a test";
    mapped.retry_passes = retry;
    mapped.sector_size = 512;
    map_keeper keeper(files, mapped);
    EXPECT_EQ(keeper.begin(sources.sourcepath, destination), "");
    ctx.continuation = &keeper;
    reset_run(ctx);
    plan_copy(ctx, view);
    for (int ticks = 0; view.timer && !copy_finished(state) && ticks < 100000; ++ticks) {
      copytick(ctx, view);
      if (stop && stop(view.lines)) break;
    }
    continued_run door(state, view);
    EXPECT_TRUE(keeper.finish(door));
    release_destination(state);
    return view.lines;
  }

  std::string damage(platform::offset filled) const {
    return "the file " + source + ": " + std::to_string(filled) + " bytes could not be read.";
  }
  // What the passes got back of the file.
  std::string recovered(platform::offset bytes) const {
    return "the file " + source + ": " + std::to_string(bytes) + " bytes recovered.";
  }
};

std::vector<platform::offset> offsets(std::initializer_list<platform::offset> list) { return list; }

struct mode_case {
  const char* name;
  bool safe;
  char filler;  // what the copy holds where the medium failed
};

void PrintTo(const mode_case& c, std::ostream* out) { *out << c.name; }

class mapKeeperModes : public testing::TestWithParam<mode_case> {};

// Without passes the line comes as the job ends, with all the filler of its slice; the filler
// runs from the first byte that failed to the slice's end.
TEST_P(mapKeeperModes, withoutPassesTheDamageLineComesAtTheJobsEnd) {
  keeper_runs k;
  k.settings.safemode = GetParam().safe ? 1 : 0;
  EXPECT_EQ(k.run(std::nullopt), (std::vector<std::string>{"processing list...", "copying...",
                                                           k.damage(2 * slice - bad_from), "copying finished."}));
  std::string expected = k.content;
  std::fill(expected.begin() + bad_from, expected.begin() + 2 * slice, GetParam().filler);
  EXPECT_TRUE(same_bytes(file_bytes(k.copy), expected));
}

INSTANTIATE_TEST_SUITE_P(, mapKeeperModes,
                         testing::Values(mode_case{"normal", false, '\0'}, mode_case{"safe", true, '\xff'}),
                         [](const testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

// The copy the passes end with: zeros over the two bad sectors from their first bad bytes.
std::string left_by_passes(const keeper_runs& k) {
  return with_zeros(with_zeros(k.content, bad_from, scraped_from), second_from, second_sector_end);
}

// Under --retry the line waits for the passes (the scrape of what the rounds' trim left between
// the two bad sectors, then their one retry), and counts what they could not read: the two sectors
// that still fail, from their first bad bytes.
TEST(mapKeeper, underRetryTheDamageLineWaitsForThePassesAndCountsWhatIsLeft) {
  keeper_runs k;
  EXPECT_EQ(k.run(1), (std::vector<std::string>{"processing list...", "copying...", "retrying pass 1 of 2...",
                                                "retrying pass 2 of 2...", k.recovered(scraped_to - scraped_from),
                                                k.damage(left_filled), "retrying finished.", "copying finished."}));
  EXPECT_TRUE(same_bytes(file_bytes(k.copy), left_by_passes(k)));
}

// The run that goes on from the map reads only what could not be read: one pass over it, its
// trim from both ends (from the sector the first pass found bad, to the second spot), and the
// file's line after the pass.
TEST(mapKeeper, aRunThatGoesOnFromTheMapReadsOnlyWhatCouldNotBeRead) {
  keeper_runs k;
  k.run(std::nullopt);
  EXPECT_EQ(k.run(std::nullopt),
            (std::vector<std::string>{"processing list...", "continuing from the rescue map " + k.map_path + ".",
                                      "copying...", "retrying pass 1 of 1...",
                                      k.recovered(2 * slice - second_sector_end + second_from - scraped_to),
                                      k.damage(scraped_to - bad_from + second_sector_end - second_from),
                                      "retrying finished.", "copying finished."}));
  EXPECT_EQ(k.reads, offsets({5000, 7680, 7168, 6656}));
  EXPECT_TRUE(same_bytes(file_bytes(k.copy),
                         with_zeros(with_zeros(k.content, bad_from, scraped_to), second_from, second_sector_end)));
}

// Stopped two reads into its first pass, the run leaves the states it reached and names the
// filler its copy still holds; the next goes on with what is left (the rest of the scrape, then
// the bad sectors' retry) and reads no sector again that was read.
TEST(mapKeeper, aRunStoppedDuringItsPassIsContinuedFromTheStatesItReached) {
  keeper_runs k;
  int after_pass = -1;
  const std::vector<std::string> first = k.run(1, [&](const std::vector<std::string>& lines) {
    if (after_pass < 0 && !lines.empty() && lines.back() == "retrying pass 1 of 2...") after_pass = 0;
    return after_pass >= 0 && after_pass++ == 2;
  });
  EXPECT_EQ(first, (std::vector<std::string>{"processing list...", "copying...", "retrying pass 1 of 2...",
                                             k.recovered(1024), k.damage(left_filled + 512)}));
  EXPECT_EQ(std::vector<platform::offset>(k.reads.end() - 2, k.reads.end()), offsets({5120, 5632}));
  EXPECT_EQ(k.run(1), (std::vector<std::string>{"processing list...",
                                                "continuing from the rescue map " + k.map_path + ".", "copying...",
                                                "retrying pass 1 of 2...", "retrying pass 2 of 2...", k.recovered(512),
                                                k.damage(left_filled), "retrying finished.", "copying finished."}));
  EXPECT_EQ(k.reads, offsets({6144, 5000, 7000}));
  EXPECT_TRUE(same_bytes(file_bytes(k.copy), left_by_passes(k)));
}

}  // namespace
