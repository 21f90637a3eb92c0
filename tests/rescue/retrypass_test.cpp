// SPDX-License-Identifier: GPL-3.0-or-later
// The retry passes over a copy's unreadable ranges, in process over the fault layer: the order in
// which a trim, a scrape and a retry read the sectors, what each leaves in the map and the copy,
// and a stop part way.

#include "rescue/retrypass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/copystate.h"
#include "engine/destinationclaim.h"
#include "platform/posix/posixplatform.h"
#include "rescuetesting.h"
#include "support/faultyfiles.h"
#include "support/lineview.h"
#include "support/samebytes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr platform::offset sector = 512;
constexpr platform::offset size = 16 * sector;

// A file of sixteen sectors whose copy holds filler (zeros) in [bad_from, bad_to), the range the
// slices could not read ('*' in the map); the run's destination held as the run holds it.
struct retry_fixture {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  std::string content = pattern(size);
  std::string source = dir.file("src/a.bin", content);
  std::string destination = dir.sub("out") + "/";
  std::string copy;
  std::string held;  // what the copy holds before the passes
  copystate state;
  rescue_map map;
  std::size_t record = 0;
  std::vector<platform::offset> reads;  // of the source, in order
  line_view view;
  std::optional<platform::file_identity> seen;  // the source as this run found it, if it did

  retry_fixture(platform::offset bad_from, platform::offset bad_to) {
    held = content;
    std::fill(held.begin() + bad_from, held.begin() + bad_to, '\0');
    copy = dir.file("out/a.bin", held);
    EXPECT_EQ(claim_destination(state, files, destination), destination_claim::held);
    state.run_destination = destination;
    const platform::fileinfo info = files.status(source, true).value();
    record = map.add("a.bin", source);
    map.restart(record, size, info.modified);
    map.set_copy_identity(record, platform::identity_of(files.status(copy, false).value()));
    map.add_slice(record, 0, bad_from, bad_to);
    map.add_slice(record, bad_to, size, size);
    files.on_read(source, [this](platform::offset at) { reads.push_back(at); });
  }
  // The sectors from bad_from to bad_to fail when read, as a damaged medium's do.
  void fail(platform::offset from, platform::offset to) { files.fail_reads(source, from, to); }
  // Runs the passes to their end, or stops after steps steps; retries as --retry gives them, none
  // for the one pass of a plain re-run.
  void retry(std::optional<std::int32_t> retries, int steps = 100000) {
    source_identities sources(files);
    retry_pass pass(
        map, files, sources, {{record, size, seen}}, retries, sector, [](continued_run&, std::size_t) {},
        [](continued_run&, std::size_t) {});
    continued_run run(state, view);
    for (int n = 0; n < steps && !pass.finished(); ++n) pass.step(run);
    pass.stop(run);
  }
  std::vector<map_block> blocks() const { return map.blocks(record); }
};

std::vector<platform::offset> sectors(std::initializer_list<int> numbers) {
  std::vector<platform::offset> offsets;
  for (int n : numbers) offsets.push_back(n * sector);
  return offsets;
}

// Sectors 2 to 9 could not be read; 4, 5 and 6 still fail. The trim reads forwards from 2 up to
// its first failure (4), then backwards from 9 down to its first (6), and leaves 5 for a scrape.
TEST(retryPass, aTrimReadsFromBothEndsToTheirFirstFailureAndLeavesTheInsideForAScrape) {
  retry_fixture f(2 * sector, 10 * sector);
  f.fail(4 * sector, 7 * sector);
  f.retry(std::nullopt);
  EXPECT_EQ(f.reads, sectors({2, 3, 4, 9, 8, 7, 6}));
  EXPECT_EQ(f.blocks(), (std::vector<map_block>{{0, 4 * sector, '+'},
                                                {4 * sector, sector, '-'},
                                                {5 * sector, sector, '/'},
                                                {6 * sector, sector, '-'},
                                                {7 * sector, 9 * sector, '+'}}));
  EXPECT_TRUE(same_bytes(file_bytes(f.copy), with_zeros(f.content, 4 * sector, 7 * sector)));
  EXPECT_EQ(f.view.lines, std::vector<std::string>{"retrying pass 1 of 1..."});
}

// Sectors 2 to 9 could not be read, the first pass found 2 bad and the rounds' trim of a tail 9,
// and 4 still fails: a plain re-run trims from both of them as from the range's ends, and --retry's
// passes trim past them and read them again in a later pass. A bad sector between two untrimmed
// ranges (5) is the start of the second's trim only: each sector is read once.
TEST(retryPass, aPlainRerunTrimsFromTheBadSectorsOnBothSidesOfAnUntrimmedRange) {
  const struct {
    const char* name;
    std::vector<int> bad;  // sectors marked bad ('-')
    std::optional<std::int32_t> retries;
    std::vector<platform::offset> reads;
  } cases[] = {{"plain", {2, 9}, std::nullopt, sectors({2, 3, 4, 9, 8, 7, 6, 5})},
               {"retry0", {2, 9}, 0, sectors({3, 4, 8, 7, 6, 5})},
               {"between", {5}, std::nullopt, sectors({2, 3, 4, 5, 6, 7, 8, 9})}};
  for (const auto& c : cases) {
    retry_fixture f(2 * sector, 10 * sector);
    f.fail(4 * sector, 5 * sector);
    for (int n : c.bad) f.map.mark_state(f.record, n * sector, (n + 1) * sector, '-');
    f.retry(c.retries);
    EXPECT_EQ(f.reads, c.reads) << c.name;
  }
}

// With --retry 2 the second pass scrapes what the trim left; then two passes read the bad sectors
// again, the first forwards, the second backwards.
TEST(retryPass, laterPassesScrapeThenRetryTheBadSectorsForwardsThenBackwards) {
  retry_fixture f(2 * sector, 10 * sector);
  f.fail(4 * sector, 7 * sector);
  f.retry(2);
  EXPECT_EQ(f.reads, sectors({2, 3, 4, 9, 8, 7, 6, 5, 4, 5, 6, 6, 5, 4}));
  EXPECT_EQ(f.blocks(), (std::vector<map_block>{
                            {0, 4 * sector, '+'}, {4 * sector, 3 * sector, '-'}, {7 * sector, 9 * sector, '+'}}));
  EXPECT_EQ(f.view.lines, (std::vector<std::string>{"retrying pass 1 of 4...", "retrying pass 2 of 4...",
                                                    "retrying pass 3 of 4...", "retrying pass 4 of 4..."}));
}

// With --retry 0 the trim and the scrape are all: a trim that leaves nothing to scrape, only a bad
// sector, ends the passes, and the sector is not read again.
TEST(retryPass, retryZeroNeverReadsABadSectorAgainWhereTheTrimLeftNothingToScrape) {
  retry_fixture f(2 * sector, 10 * sector);
  f.fail(4 * sector, 5 * sector);
  f.retry(0);
  EXPECT_EQ(f.reads, sectors({2, 3, 4, 9, 8, 7, 6, 5}));
  EXPECT_EQ(f.blocks(),
            (std::vector<map_block>{{0, 4 * sector, '+'}, {4 * sector, sector, '-'}, {5 * sector, 11 * sector, '+'}}));
  EXPECT_EQ(f.view.lines, std::vector<std::string>{"retrying pass 1 of 2..."});
}

// A range that reads now is read once, sector by sector, written at its offsets, and the map holds
// the whole file as read; no pass is begun once nothing is left.
TEST(retryPass, whatReadsNowIsWrittenAtItsOffsetsAndNoFurtherPassBegins) {
  retry_fixture f(2 * sector, 5 * sector);
  f.retry(3);
  EXPECT_EQ(f.reads, sectors({2, 3, 4}));
  EXPECT_EQ(f.blocks(), (std::vector<map_block>{{0, size, '+'}}));
  EXPECT_TRUE(same_bytes(file_bytes(f.copy), f.content));
  EXPECT_EQ(f.view.lines, std::vector<std::string>{"retrying pass 1 of 5..."});
}

// A read-only copy is lent its owner's bits for the pass and given them back, with its source's
// time, also when the pass is stopped part way; the map keeps the states reached.
TEST(retryPass, aStopPartWayKeepsTheStatesReachedAndGivesTheCopyItsBitsAndTime) {
  retry_fixture f(2 * sector, 10 * sector);
  f.fail(4 * sector, 7 * sector);
  ASSERT_EQ(::chmod(f.copy.c_str(), 0444), 0);
  // The pass and the file begin in one step, then two sectors are read.
  f.retry(std::nullopt, 3);
  EXPECT_EQ(f.reads, sectors({2, 3}));
  EXPECT_EQ(f.blocks(), (std::vector<map_block>{
                            {0, 4 * sector, '+'}, {4 * sector, 6 * sector, '*'}, {10 * sector, 6 * sector, '+'}}));
  EXPECT_EQ(fs::status(f.copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(fs::last_write_time(f.copy), fs::last_write_time(f.source));
  EXPECT_TRUE(same_bytes(file_bytes(f.copy), with_zeros(f.content, 4 * sector, 10 * sector)));
}

// A copy replaced since the map knew it is not written through: the other file keeps its bytes.
TEST(retryPass, aCopyThatIsNoLongerTheMappedOneIsNotWritten) {
  retry_fixture f(2 * sector, 5 * sector);
  fs::remove(f.copy);

  f.dir.file("out/a.bin", "another file");
  f.retry(std::nullopt);
  EXPECT_EQ(f.reads, std::vector<platform::offset>{});
  EXPECT_EQ(file_bytes(f.copy), "another file");
  EXPECT_EQ(f.view.lines, (std::vector<std::string>{"retrying pass 1 of 1...",
                                                    "the file " + f.copy + " could not be written completely."}));
}

// Nothing read, the copy as it was, and the one line after the first pass's.
void expect_not_retried(const retry_fixture& f, const std::string& pass_line) {
  EXPECT_EQ(f.reads, std::vector<platform::offset>{});
  EXPECT_TRUE(same_bytes(file_bytes(f.copy), f.held));
  EXPECT_EQ(f.view.lines,
            (std::vector<std::string>{
                pass_line, "the file " + f.source + " has changed since the map was written; not retried."}));
}

// A source whose time changed since the map was written is left as it is.
TEST(retryPass, aSourceChangedSinceTheMapIsNotRetried) {
  retry_fixture f(2 * sector, 5 * sector);
  fs::last_write_time(f.source, fs::last_write_time(f.source) - std::chrono::hours(1));
  f.retry(std::nullopt);
  expect_not_retried(f, "retrying pass 1 of 1...");
}

// Passes that cannot retry a file name it once: --retry's later passes leave it, and with nothing
// else to retry none of them begins.
TEST(retryPass, aFileThatCannotBeRetriedGetsItsLineOnceWhateverTheNumberOfPasses) {
  retry_fixture f(2 * sector, 5 * sector);
  fs::last_write_time(f.source, fs::last_write_time(f.source) - std::chrono::hours(1));
  f.retry(3);
  expect_not_retried(f, "retrying pass 1 of 5...");
}

// Replaced within the run by a file of the same size and time (a file system without lasting
// inode numbers tells no more): the passes read only the file the run found there.
TEST(retryPass, aSourceReplacedSinceTheRunFoundItIsNotRetried) {
  retry_fixture f(2 * sector, 5 * sector);
  f.seen = platform::identity_of(f.files.status(f.source, true).value());
  const auto time = fs::last_write_time(f.source);
  fs::rename(f.source, f.dir.file("src/old.bin", ""));
  f.dir.file("src/a.bin", pattern(size));
  fs::last_write_time(f.source, time);
  f.retry(std::nullopt);
  expect_not_retried(f, "retrying pass 1 of 1...");
}

}  // namespace
