// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli with a rescue map, on real faults through faultfs: the map of a first pass, a run
// that continues an earlier one (killed, changed), the retry passes after the medium got better,
// and maps that cannot be used.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/clitesting.h"
#include "platform/posix/posixplatform.h"
#include "rescue/mapfile.h"
#include "support/faultmount.h"
#include "support/loopdevice.h"
#include "support/mountedimage.h"
#include "support/samebytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t k = kib16;

struct damaged_file {
  std::string name;
  std::int64_t size;
  std::vector<bad_bytes> bad;
};

// The map at path as the program reads it; a map that does not load is a failure of the test.
rescue_map load_map(const std::string& path) {
  rescue_map map;
  map_file file(platform::posix_filesystem(), path);
  std::string problem;
  EXPECT_EQ(file.load(map, problem), map_file::loaded::good) << problem;
  return map;
}

std::vector<bad_bytes> unreadable_of(const rescue_map& map, const std::string& relative) {
  std::vector<bad_bytes> result;
  auto r = map.find(relative);
  if (!r) {
    ADD_FAILURE() << "the map has no section for " << relative;
    return result;
  }
  for (const map_span& s : map.unreadable(*r)) result.push_back({s.from, s.to - s.from});
  return result;
}

// True when the map has the sector at at of relative as bad ('-').
bool found_bad(const rescue_map& map, const std::string& relative, std::int64_t at) {
  auto r = map.find(relative);
  if (!r) return false;
  const std::vector<map_block> blocks = map.unreadable_blocks(*r);
  return std::any_of(blocks.begin(), blocks.end(), [&](const map_block& b) {
    return b.status == '-' && at >= b.position && at < b.position + b.size;
  });
}

std::string show(const std::vector<bad_bytes>& ranges) {
  std::string text;
  for (const bad_bytes& b : ranges)
    text.append(1, '[')
        .append(std::to_string(b.offset))
        .append(", ")
        .append(std::to_string(b.offset + b.length))
        .append(") ");
  return text.empty() ? "none" : text;
}

// What a retry leaves unreadable of the ranges was when the bad bytes are now now_bad, reading in
// sectors of s bytes counted from the file's start, each clipped to its range: a read that starts
// on a bad byte fails whole, one that runs into bad bytes gives those before them.
std::vector<bad_bytes> left_after_retry(const std::vector<bad_bytes>& was, const std::vector<bad_bytes>& now_bad,
                                        std::int64_t s) {
  std::vector<bad_bytes> left;
  for (const bad_bytes& b : was) {
    for (std::int64_t at = b.offset, end; at < b.offset + b.length; at = end) {
      end = std::min(b.offset + b.length, (at / s + 1) * s);
      std::int64_t first = end;
      for (const bad_bytes& x : now_bad) {
        if (x.offset < end && x.offset + x.length > at) first = std::min(first, std::max(at, x.offset));
      }
      if (first == end) continue;
      if (!left.empty() && left.back().offset + left.back().length == first)
        left.back().length += end - first;
      else
        left.push_back({first, end - first});
    }
  }
  return left;
}

// The reads a retry pass makes of ranges with sectors of s bytes counted from the file's start.
std::int64_t sector_reads(const std::vector<bad_bytes>& ranges, std::int64_t s) {
  std::int64_t reads = 0;
  for (const bad_bytes& b : ranges) {
    for (std::int64_t at = b.offset; at < b.offset + b.length; at = std::min(b.offset + b.length, (at / s + 1) * s))
      ++reads;
  }
  return reads;
}

std::vector<fault_read> reads_of(const std::vector<fault_read>& reads, const std::string& path) {
  std::vector<fault_read> result;
  for (const fault_read& r : reads)
    if (r.path == path) result.push_back(r);
  return result;
}

// A source tree with damage in the backing directory of a mount, and the bytes of every file.
struct damaged_tree {
  temp_dir dir;
  std::vector<damaged_file> files;
  std::map<std::string, std::string> bytes;
  fault_options options;
  std::unique_ptr<fault_mount> mount;
  std::string destination, map_path;

  explicit damaged_tree(std::vector<damaged_file> list) : files(std::move(list)) {
    for (const damaged_file& f : files) {
      bytes[f.name] = pattern_bytes(static_cast<std::size_t>(f.size), static_cast<unsigned>(f.size + f.name.size()));
      dir.file("backing/tree/" + f.name, bytes[f.name]);
    }
    options.log = dir.path() + "/reads.log";
    set_bad([](const damaged_file& f) { return f.bad; });
    mount = std::make_unique<fault_mount>(dir.path() + "/backing", options);
    destination = dir.sub("out");
    map_path = dir.path() + "/rescue.map";
  }
  template <class choose>
  void set_bad(choose bad) {
    options.bad.clear();
    for (const damaged_file& f : files)
      for (const bad_bytes& b : bad(f)) options.bad.push_back({"/tree/" + f.name, b.offset, b.length});
  }
  std::string source() const { return mount->path() + "/tree"; }
  std::string copy_of(const std::string& name) const { return file_bytes(destination + "/tree/" + name); }
};

const auto modes =
    testing::Values(mode_case{"safe", {"--safe"}, true, k}, mode_case{"normal", {"--normal"}, false, 1 << 20},
                    mode_case{"normalsmallslices", {"--normal", "--buffer-size", "5000"}, false, 5000});
const auto mode_name = [](const testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); };

class firstPass : public testing::TestWithParam<mode_case> {};

TEST_P(firstPass, leavesAMapWhoseUnreadableRangesAreExactlyThePositionsThatHoldFiller) {
  REQUIRE_FUSE();
  damaged_tree tree({{"big", 100 * k, {{70 * k, 512}}},
                     {"tail", (1 << 20) + 5000, {{(1 << 20) + 3000, 100}}},
                     {"head", 50000, {{0, 10}}},
                     {"sub/deep", 70000, {{20000, 30000}, {65000, 1}}},
                     {"sub/whole", 40000, {{0, 40000}}},
                     {"clean", 123457, {}},
                     {"empty", 0, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  std::vector<std::string> args = GetParam().options;
  for (const char* word : {"--map", "rescue.map"}) args.push_back(word);
  args.push_back(tree.source());
  args.push_back(tree.destination);
  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 3) << result.err;

  rescue_map map = load_map(tree.map_path);
  EXPECT_EQ(map.destination, tree.destination + "/");
  EXPECT_EQ(map.items, std::vector<std::string>{tree.source() + "/"});
  EXPECT_EQ(map.record_count(), tree.files.size());
  for (const damaged_file& f : tree.files) {
    expected_copy want = image_of(GetParam(), tree.bytes[f.name], f.bad);
    EXPECT_TRUE(tree.copy_of(f.name) == want.bytes) << f.name;
    std::vector<bad_bytes> got = unreadable_of(map, "tree/" + f.name);
    EXPECT_TRUE(got == want.filler_ranges)
        << f.name << ": the map says " << show(got) << ", the copy holds filler at " << show(want.filler_ranges);
    auto r = map.find("tree/" + f.name);
    ASSERT_TRUE(r);
    EXPECT_EQ(map.sourcepath(*r), tree.source() + "/" + f.name);
    std::vector<map_block> blocks = map.blocks(*r);
    // Read whole: no block left untried, and an undamaged file is one read block.
    EXPECT_NE(blocks.back().status, '?') << f.name;
    if (f.bad.empty()) {
      EXPECT_EQ(blocks, (std::vector<map_block>{{0, f.size, '+'}})) << f.name;
    }
  }
  // The map's first line says what wrote it and how the run goes on.
  std::string text = file_bytes(tree.map_path);
  EXPECT_EQ(text.rfind("# Rescue map of norvessa-cli ", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.substr(0, text.find('\n'))
                .find("norvessa-cli --map " + tree.map_path + " " + tree.source() + "/ " + tree.destination + "/"),
            std::string::npos)
      << text.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(, firstPass, modes, mode_name);

// The medium before and after: bad ranges in whole 512-byte sectors, as a disk fails.
struct heal_case {
  const char* name;
  std::vector<std::string> options;
  bool safe;
  std::int64_t buffersize;
  bool heals_fully;  // the later ranges are none at all
};

void PrintTo(const heal_case& c, std::ostream* out) { *out << c.name; }

class retryAfterHealing : public testing::TestWithParam<heal_case> {};

TEST_P(retryAfterHealing, recoversExactlyWhatNowReadsAndReadsNothingElse) {
  REQUIRE_FUSE();
  const heal_case& c = GetParam();
  const std::vector<damaged_file> before = {{"disc.img", 400 * k, {{70 * k, 8192}, {200 * k + 1024, 1536}}},
                                            {"head", 50000, {{0, 1024}}},
                                            {"odd", 30000, {{5000, 100}}},  // '-' from within a sector
                                            {"clean", 100000, {}},
                                            {"sub/deep", 70000, {{20480, 30720}}}};
  // Ranges that shrink, one that heals, one that stays.
  const std::map<std::string, std::vector<bad_bytes>> after =
      c.heals_fully ? std::map<std::string, std::vector<bad_bytes>>{}
                    : std::map<std::string, std::vector<bad_bytes>>{{"disc.img", {{70 * k + 2048, 512}}},
                                                                    {"odd", {{5000, 100}}},
                                                                    {"sub/deep", {{25600, 1024}, {40960, 300}}}};
  damaged_tree tree(before);
  ASSERT_TRUE(tree.mount->mounted());
  mode_case mode{c.name, c.options, c.safe, c.buffersize};
  std::vector<std::string> args = c.options;
  for (const char* word : {"--map", "rescue.map"}) args.push_back(word);
  args.push_back(tree.source());
  args.push_back(tree.destination);
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  rescue_map first = load_map(tree.map_path);

  tree.set_bad([&](const damaged_file& f) {
    auto found = after.find(f.name);
    return found == after.end() ? std::vector<bad_bytes>{} : found->second;
  });
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  tree.mount->clear_reads();
  std::vector<std::string> retry_args = args;
  retry_args.insert(retry_args.begin(), {"--retry", "3"});
  child_result result = run_cli(tree.dir, retry_args);
  EXPECT_EQ(result.status, c.heals_fully ? 0 : 3) << result.out << result.err;

  rescue_map second = load_map(tree.map_path);
  const std::vector<fault_read> reads = tree.mount->reads();
  std::int64_t still_filled = 0;
  std::set<std::string> damage_lines;
  for (const damaged_file& f : tree.files) {
    const std::string relative = "tree/" + f.name;
    const std::vector<bad_bytes> was = unreadable_of(first, relative);
    auto found = after.find(f.name);
    const std::vector<bad_bytes> now_bad = found == after.end() ? std::vector<bad_bytes>{} : found->second;
    const std::vector<bad_bytes> left = left_after_retry(was, now_bad, 512);
    EXPECT_TRUE(unreadable_of(second, relative) == left) << f.name << ": " << show(unreadable_of(second, relative));

    // The copy: the source's bytes wherever they now read, the first pass's filler elsewhere.
    std::string want = tree.bytes[f.name];
    const std::string first_copy = image_of(mode, tree.bytes[f.name], f.bad).bytes;
    for (const bad_bytes& b : left) {
      want.replace(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length),
                   first_copy.substr(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length)));
      still_filled += b.length;
    }
    EXPECT_TRUE(tree.copy_of(f.name) == want) << f.name << ": " << first_difference(tree.copy_of(f.name), want);
    std::int64_t file_left = 0;
    for (const bad_bytes& b : left) file_left += b.length;
    std::int64_t file_was = 0;
    for (const bad_bytes& b : was) file_was += b.length;
    // What the passes got back of each file: all of it, or how many bytes.
    const std::string named = "the file " + tree.source() + "/" + f.name + ": ";
    if (file_was > 0 && file_left == 0) damage_lines.insert(named + "every byte of it read now.");
    if (file_left > 0 && file_left < file_was)
      damage_lines.insert(named + std::to_string(file_was - file_left) + " bytes recovered.");
    if (file_left > 0) damage_lines.insert(named + std::to_string(file_left) + " bytes could not be read.");

    // Only the unreadable ranges were read, sector by sector: the first pass trims them, the second
    // scrapes what the trims left, so every sector is read once in those two (but the sectors the
    // first pass found bad), and one that reads is never read again; then three passes read what
    // still fails again, the first forwards and the later ones backwards.
    const std::vector<fault_read> mine = reads_of(reads, "/" + relative);
    std::map<std::pair<std::int64_t, std::int64_t>, int> times;
    for (const fault_read& r : mine) ++times[{r.offset, r.size}];
    for (const bad_bytes& b : was) {
      for (std::int64_t at = b.offset, end; at < b.offset + b.length; at = end) {
        end = std::min(b.offset + b.length, (at / 512 + 1) * 512);
        const bool fails = std::any_of(left.begin(), left.end(),
                                       [&](const bad_bytes& l) { return l.offset < end && l.offset + l.length > at; });
        const int n = times[{at, end - at}];
        times.erase({at, end - at});
        // A sector the first pass found bad ('-' in its map) is past the trim: the retries read it.
        if (fails)
          EXPECT_EQ(n, found_bad(first, relative, at) ? 3 : 4) << f.name << ": a sector that fails at " << at;
        else
          EXPECT_EQ(n, 1) << f.name << ": a sector that reads at " << at;
      }
    }
    for (const auto& [read, n] : times)
      ADD_FAILURE() << f.name << " read at " << read.first << " (" << read.second << " bytes) outside " << show(was);
    const std::size_t last = static_cast<std::size_t>(sector_reads(left, 512));
    ASSERT_GE(mine.size(), last) << f.name;
    for (std::size_t i = mine.size() - last + 1; i < mine.size(); ++i) {
      EXPECT_LT(mine[i].offset, mine[i - 1].offset) << f.name << ": the last pass goes backwards";
    }
  }
  EXPECT_EQ(still_filled == 0, c.heals_fully);
  // Later passes only for what the first left; then the damage lines of what is still not
  // readable, and the end.
  std::vector<std::string> lines = lines_of(result.out);
  // --retry 3: the trim, the scrape, then three retries.
  auto retrying = std::find(lines.begin(), lines.end(), "retrying pass 1 of 5...");
  ASSERT_NE(retrying, lines.end()) << result.out;
  ++retrying;
  // The sectors the first pass found bad are read again in the second pass.
  if (c.heals_fully) {
    ASSERT_NE(retrying, lines.end());
    EXPECT_EQ(*retrying++, "retrying pass 2 of 5...");
  } else {
    for (const char* pass :
         {"retrying pass 2 of 5...", "retrying pass 3 of 5...", "retrying pass 4 of 5...", "retrying pass 5 of 5..."}) {
      ASSERT_NE(retrying, lines.end());
      EXPECT_EQ(*retrying++, pass);
    }
  }
  ASSERT_LT(retrying + 1, lines.end());
  EXPECT_EQ(std::set<std::string>(retrying, lines.end() - 2), damage_lines) << result.out;
  EXPECT_EQ(*(lines.end() - 2), "retrying finished.");
  EXPECT_EQ(lines.back(), "copying finished.");
  if (c.heals_fully) {
    for (const damaged_file& f : tree.files) EXPECT_TRUE(tree.copy_of(f.name) == tree.bytes[f.name]) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , retryAfterHealing,
    testing::Values(heal_case{"safeshrinks", {"--safe"}, true, k, false},
                    heal_case{"normalshrinks", {"--normal"}, false, 1 << 20, false},
                    heal_case{"safeheals", {"--safe"}, true, k, true},
                    heal_case{"normalheals", {"--normal", "--buffer-size", "65536"}, false, 65536, true}),
    [](const testing::TestParamInfo<heal_case>& info) { return std::string(info.param.name); });

// A bad area that stays bad: each re-run takes its range one state on, trimmed from both ends with
// one failed read at each, then its inside scraped, then its bad sectors read again.
TEST(cli, reRunsTrimABadAreaFromItsEndsThenScrapeItsInsideThenRetryItsBadSectors) {
  REQUIRE_FUSE();
  const bad_bytes bad{66 * 1024, 8192};
  damaged_tree tree({{"disc.img", 200 * 1024, {bad}}});
  ASSERT_TRUE(tree.mount->mounted());
  const std::vector<std::string> args = {"--normal",   "--buffer-size", "65536",         "--map",
                                         "rescue.map", tree.source(),   tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  // The copy gave its bytes up to the bad area and filler from there to the end of a slice, past
  // the bad area: the sector its read failed at, bad, and one range not trimmed.
  const std::vector<map_block> first = load_map(tree.map_path).unreadable_blocks(0);
  ASSERT_EQ(first.size(), 2u);
  const std::int64_t from = bad.offset, to = first[1].position + first[1].size, bad_end = bad.offset + bad.length;
  EXPECT_EQ(first[0], (map_block{from, 512, '-'}));
  EXPECT_EQ(first[1].status, '*');
  ASSERT_GT(to, bad_end + 512);

  struct rerun {
    const char* name;
    std::vector<map_block> unreadable;  // afterwards
    std::int64_t reads, failed;
  };
  const std::vector<rerun> reruns = {
      {"trims",
       {{from, 512, '-'}, {from + 512, bad.length - 1024, '/'}, {bad_end - 512, 512, '-'}},
       (to - bad_end) / 512 + 2,
       2},
      {"scrapes", {{from, bad.length, '-'}}, bad.length / 512 - 2, bad.length / 512 - 2},
      {"retries", {{from, bad.length, '-'}}, bad.length / 512, bad.length / 512},
  };
  for (const rerun& r : reruns) {
    tree.mount->clear_reads();
    child_result result = run_cli(tree.dir, args);
    EXPECT_EQ(result.status, 3) << r.name << result.err;
    const rescue_map map = load_map(tree.map_path);
    EXPECT_EQ(map.unreadable_blocks(0), r.unreadable) << r.name;
    const std::vector<fault_read> reads = tree.mount->reads();
    EXPECT_EQ(static_cast<std::int64_t>(reads.size()), r.reads) << r.name;
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const fault_read& f) { return f.failed(); }), r.failed)
        << r.name;
    for (const fault_read& f : reads) {
      EXPECT_TRUE(f.offset >= from && f.offset + f.size <= to && f.size <= 512) << r.name << " read at " << f.offset;
    }
    const std::vector<std::string> lines = lines_of(result.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "the file " + tree.source() + "/disc.img: 8192 bytes could not be read."),
              1)
        << result.out;
    // Exact wherever the medium reads.
    std::string want = tree.bytes["disc.img"];
    const std::string copy = tree.copy_of("disc.img");
    ASSERT_EQ(copy.size(), want.size());
    want.replace(static_cast<std::size_t>(bad.offset), static_cast<std::size_t>(bad.length),
                 copy.substr(static_cast<std::size_t>(bad.offset), static_cast<std::size_t>(bad.length)));
    EXPECT_TRUE(copy == want) << r.name << ": " << first_difference(copy, want);
  }
}

// Sectors that read on their second or third try: --retry 3 gives each its trim or scrape and
// three retries, as GNU ddrescue's -r3 does, and recovers them all; --retry 0 only trims and
// scrapes, and leaves those that needed more.
TEST(cli, retryThreeRecoversEverySectorThatReadsOnItsSecondOrThirdTry) {
  REQUIRE_FUSE();
  // Twelve areas of eight sectors each, every sector weak on its own.
  std::vector<bad_bytes> weak;
  for (std::int64_t area = 0; area < 12; ++area)
    for (std::int64_t sector = 0; sector < 8; ++sector) weak.push_back({(20 + 37 * area) * 1024 + 512 * sector, 512});
  damaged_tree tree({{"disc.img", 512 * 1024, weak}});
  for (std::size_t i = 0; i < tree.options.bad.size(); ++i) tree.options.bad[i].tries = 2 + static_cast<int>(i % 2);
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  const std::vector<std::string> args = {"--normal",   "--buffer-size", "65536",         "--map",
                                         "rescue.map", tree.source(),   tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  std::vector<std::string> retry = args;
  retry.insert(retry.begin(), {"--retry", "3"});
  child_result result = run_cli(tree.dir, retry);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(tree.copy_of("disc.img") == tree.bytes["disc.img"]);
}

// A disc whose bad area a retry trims: every read of the first pass asks for no more than its
// slice, and every read of the retry for exactly one of its logical sectors (the default sector
// size), around the page cache, which would ask for a whole page and read ahead. A loop device over a damaged file of
// the fault file system stands in for the disc; the file fails whole requests, since the loop device turns a short read
// into zeros.
class discRetry : public testing::TestWithParam<int> {};

TEST_P(discRetry, asksTheDriveForExactlyEachLogicalSectorItReads) {
  REQUIRE_FUSE();
  const int sector = GetParam();
  const bad_bytes bad{260 * 1024, 8192};  // the copy fills to the end of its 16 KiB piece
  damaged_tree tree({{"disc.img", 1 << 20, {bad}}});
  tree.options.whole_fail = true;
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  loop_device loop(tree.mount->path() + "/tree/disc.img", true, sector);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
  const std::string name = loop.device().substr(loop.device().rfind('/') + 1);
  const std::vector<std::string> args = {"--normal",   "--buffer-size", "65536",         "--map",
                                         "rescue.map", loop.device(),   tree.destination};
  tree.mount->clear_reads();
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  const std::vector<map_block> first = load_map(tree.map_path).unreadable_blocks(0);
  ASSERT_EQ(first.size(), 2u);
  // The first pass reads around the page cache too: no read-ahead and no page fails more than the
  // slice asks for. The slice that fails whole is read again up to its first bad sector, so the
  // filler starts at the bad area, that sector bad, for two failed reads: the slice and that sector.
  const std::int64_t from = first[0].position, to = first[1].position + first[1].size;
  EXPECT_EQ(first[0], (map_block{from, sector, '-'}));
  const std::int64_t bad_end = bad.offset + bad.length;
  EXPECT_EQ(from, bad.offset);
  ASSERT_GT(to, bad_end);
  const std::vector<fault_read> first_reads = tree.mount->reads();
  EXPECT_EQ(std::count_if(first_reads.begin(), first_reads.end(), [](const fault_read& f) { return f.failed(); }), 2);

  tree.mount->clear_reads();
  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  // The reads of the filled range (the run also reads a few sectors elsewhere to know the disc).
  std::vector<fault_read> reads = tree.mount->reads();
  std::erase_if(reads, [&](const fault_read& f) { return f.offset + f.size <= from || f.offset >= to; });
  // Trimmed: one failed read at each end, the readable sectors around the bad area read once.
  EXPECT_EQ(static_cast<std::int64_t>(reads.size()), (bad.offset - from) / sector + (to - bad_end) / sector + 2);
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const fault_read& f) { return f.failed(); }), 2);
  for (const fault_read& f : reads) {
    EXPECT_EQ(f.size, sector) << "read at " << f.offset;
    EXPECT_EQ(f.offset % sector, 0) << "read at " << f.offset;
  }
  const std::string copy = file_bytes(tree.destination + "/" + name);
  std::string want = tree.bytes["disc.img"];
  ASSERT_EQ(copy.size(), want.size());
  want.replace(static_cast<std::size_t>(bad.offset), static_cast<std::size_t>(bad.length),
               copy.substr(static_cast<std::size_t>(bad.offset), static_cast<std::size_t>(bad.length)));
  EXPECT_TRUE(copy == want) << first_difference(copy, want);
}

INSTANTIATE_TEST_SUITE_P(, discRetry, testing::Values(512, 4096),
                         [](const testing::TestParamInfo<int>& info) { return "sector" + std::to_string(info.param); });

// A disc with a second bad area, which the rounds after the first failed read come to: they read
// around the page cache as the first slices do, so that no read asks for more than the program
// did (read-ahead would ask past it: the slices of 64 KiB before the first failure) and each bad
// area costs its two failed reads, the read that met it and its first sector.
TEST(cli, theRoundsReadADiscAroundThePageCacheAsTheFirstSlicesDo) {
  REQUIRE_FUSE();
  const bad_bytes first{260 * 1024, 8192}, second{700 * 1024, 4096};
  damaged_tree tree({{"disc.img", 1 << 20, {first, second}}});
  tree.options.whole_fail = true;
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  loop_device loop(tree.mount->path() + "/tree/disc.img", true, 512);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
  tree.mount->clear_reads();
  ASSERT_EQ(
      run_cli(tree.dir, {"--normal", "--buffer-size", "65536", "--map", "rescue.map", loop.device(), tree.destination})
          .status,
      3);
  const std::vector<fault_read> reads = tree.mount->reads();
  std::vector<std::int64_t> failed_at;
  for (const fault_read& f : reads) {
    if (f.offset < 272 * 1024) {
      EXPECT_LE(f.size, 65536) << "read at " << f.offset;
    }
    if (f.failed()) failed_at.push_back(f.offset);
  }
  // The slice at 256 KiB and the first area's sector; the rounds read on from the end of its
  // 16 KiB piece (272 KiB) to the end of the disc, which meets the second area.
  EXPECT_EQ(failed_at, (std::vector<std::int64_t>{256 * 1024, first.offset, 272 * 1024, second.offset}));
}

constexpr std::int64_t kib = 1024;

// Single bad sectors spread over a disc, two of them in one 16 KiB piece: a read that fails is read
// again sector by sector, on past each bad sector from the next piece, so that it finds the first
// bad sector of every piece it asked for, and the reads after it ask none of them again; reading
// on asks up to a MiB at once. The first pass holds what the plain order (--no-map) holds, with
// no more failed reads (fewer where slices are shorter than a MiB), each bad sector asked once; the
// trim of --retry 0 then asks only the second sector of the piece and reads every other byte.
struct scattered_case {
  const char* name;
  std::vector<std::string> mode;
  std::vector<std::int64_t> failed_at;  // the first pass's failed reads, in order
  std::int64_t plain_failed;            // those of --no-map
};

class scatteredDisc : public testing::TestWithParam<scattered_case> {};

TEST_P(scatteredDisc, costsOneFailedReadPerBadSectorAndOnePerReadThatFindsThem) {
  REQUIRE_FUSE();
  const scattered_case& c = GetParam();
  const std::vector<std::int64_t> sectors = {100 * kib, 103 * kib, 120 * kib, 200 * kib, 330 * kib, 460 * kib};
  std::vector<bad_bytes> bad;
  for (const std::int64_t at : sectors) bad.push_back({at, 512});
  damaged_tree tree({{"disc.img", 512 * kib, bad}});
  tree.options.whole_fail = true;
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  loop_device loop(tree.mount->path() + "/tree/disc.img", true, 512);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
  const std::string name = loop.device().substr(loop.device().rfind('/') + 1);
  auto failed_reads = [&] {
    std::vector<std::int64_t> failed;
    for (const fault_read& f : tree.mount->reads())
      if (f.failed()) failed.push_back(f.offset);
    return failed;
  };
  const std::string plain = tree.dir.sub("plain");
  std::vector<std::string> args = c.mode;
  args.insert(args.end(), {"--no-map", loop.device(), plain});
  tree.mount->clear_reads();
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  EXPECT_EQ(static_cast<std::int64_t>(failed_reads().size()), c.plain_failed);

  args = c.mode;
  args.insert(args.end(), {"--map", "rescue.map", loop.device(), tree.destination});
  tree.mount->clear_reads();
  child_result first = run_cli(tree.dir, args);
  ASSERT_EQ(first.status, 3) << first.err;
  EXPECT_EQ(failed_reads(), c.failed_at);
  // The same bytes and filler as the plain order, the same damage line.
  EXPECT_TRUE(same_bytes(file_bytes(tree.destination + "/" + name), file_bytes(plain + "/" + name)));
  const std::vector<std::string> lines = lines_of(first.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "the file " + loop.device() + ": 38912 bytes could not be read."), 1)
      << first.out;

  args.insert(args.begin(), {"--retry", "0"});
  tree.mount->clear_reads();
  child_result retry = run_cli(tree.dir, args);
  EXPECT_EQ(retry.status, 3) << retry.err;
  EXPECT_EQ(failed_reads(), (std::vector<std::int64_t>{103 * kib}));
  std::vector<map_block> left;
  for (const std::int64_t at : sectors) left.push_back({at, 512, '-'});
  EXPECT_EQ(load_map(tree.map_path).unreadable_blocks(0), left);
  // Every byte but the bad sectors'.
  std::string want = tree.bytes["disc.img"];
  const std::string copy = file_bytes(tree.destination + "/" + name);
  ASSERT_EQ(copy.size(), want.size());
  for (const std::int64_t at : sectors)
    want.replace(static_cast<std::size_t>(at), 512, copy.substr(static_cast<std::size_t>(at), 512));
  EXPECT_TRUE(same_bytes(copy, want));
}

INSTANTIATE_TEST_SUITE_P(
    , scatteredDisc,
    testing::Values(
        scattered_case{"normal64k",
                       {"--normal", "--buffer-size", "65536"},
                       {64 * kib, 100 * kib, 120 * kib, 128 * kib, 200 * kib, 330 * kib, 460 * kib},
                       9},
        scattered_case{
            "safe", {"--safe"}, {96 * kib, 100 * kib, 112 * kib, 120 * kib, 200 * kib, 330 * kib, 460 * kib}, 10},
        scattered_case{"normal", {"--normal"}, {0, 100 * kib, 120 * kib, 200 * kib, 330 * kib, 460 * kib}, 6}),
    [](const testing::TestParamInfo<scattered_case>& info) { return std::string(info.param.name); });

TEST(cli, aRetryOfAMapThatHoldsNoFillerReadsNothingAndAddsNoLines) {
  REQUIRE_FUSE();
  damaged_tree tree({{"a", 100000, {}}, {"b", 5000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  ASSERT_EQ(run_cli(tree.dir, {"--map", "rescue.map", tree.source(), tree.destination}).status, 0);
  tree.mount->clear_reads();
  child_result result = run_cli(tree.dir, {"--map", "rescue.map", "--retry", "3", tree.source(), tree.destination});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", "continuing from the rescue map " + tree.map_path + ".",
                                      "copying...", "copying finished."}));
  EXPECT_TRUE(tree.mount->reads().empty());
}

TEST(cli, aQuietRetryPrintsOnlyTheDamageLines) {
  REQUIRE_FUSE();
  damaged_tree tree({{"a", 100000, {{50000, 512}}}, {"b", 5000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  const std::vector<std::string> args = {"--quiet", "--map", "rescue.map", tree.source(), tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  std::vector<std::string> retry = args;
  retry.insert(retry.begin(), {"--retry", "2"});
  child_result result = run_cli(tree.dir, retry);
  EXPECT_EQ(result.status, 3);
  // Named once, after the passes, with what is left: [50000, 50688), the parts of the two 512-byte
  // sectors that hold the bad bytes.
  const std::string left = "the file " + tree.source() + "/a: 688 bytes could not be read.";
  EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{left}));
  EXPECT_EQ(result.err, "");
}

// Starts norvessa-cli in the test's directory, as run_cli does, without waiting for its end.
std::unique_ptr<child_process> start_cli(const temp_dir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {cli_program};
  argv.insert(argv.end(), args.begin(), args.end());
  child_setup setup;
  setup.work_dir = dir.path();
  setup.environment = {{"XDG_CONFIG_HOME", dir.path() + "/config"},
                       {"XDG_DATA_HOME", dir.path() + "/data"},
                       {"XDG_STATE_HOME", dir.path() + "/state"}};
  return std::make_unique<child_process>(argv, setup);
}

// Waits (up to a limit) until the map at path shows a file whose copy is part way; true then.
bool wait_for_part_copied(const std::string& path, const std::string& part_file) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    rescue_map map;
    map_file file(platform::posix_filesystem(), path);
    std::string problem;
    if (file.load(map, problem) == map_file::loaded::good) {
      auto r = map.find(part_file);
      if (r && map.at(*r).done > 0 && map.at(*r).done < map.at(*r).size) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class killedRun : public testing::TestWithParam<mode_case> {};

TEST_P(killedRun, continuesFromItsMapToAnExactCopyWithoutReadingWhatTheMapRecordsAgain) {
  REQUIRE_FUSE();
  const mode_case& mode = GetParam();
  damaged_tree tree({{"a", 600000, {}}, {"b", 3000000, {{300 * 1024, 512}}}, {"c", 600000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  std::vector<std::string> args = mode.options;
  for (const char* word : {"--map", "rescue.map"}) args.push_back(word);
  for (const char* name : {"a", "b", "c"}) args.push_back(tree.source() + "/" + name);
  args.push_back(tree.destination);

  std::vector<std::string> paced = args;
  paced.insert(paced.begin(), {"--tick-period", "10"});
  auto child = start_cli(tree.dir, paced);
  ASSERT_TRUE(child->started());
  const bool reached = wait_for_part_copied(tree.map_path, "b");
  child->send_signal(SIGKILL);
  EXPECT_EQ(child->wait().status, 128 + SIGKILL);
  ASSERT_TRUE(reached) << "the map never showed b part way";

  rescue_map killed = load_map(tree.map_path);
  const std::int64_t recorded = killed.at(*killed.find("b")).done;
  ASSERT_GT(recorded, 0);
  const std::vector<bad_bytes> unread_before = unreadable_of(killed, "b");
  tree.mount->clear_reads();
  // Without retries of b's bad sectors: only what the map left untried is read, and the unreadable
  // ranges trimmed and scraped once.
  args.insert(args.begin(), {"--retry", "0"});
  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 3) << result.out << result.err;

  const bad_bytes bad{300 * 1024, 512};
  const expected_copy first = image_of(mode, tree.bytes["b"], {bad});
  const std::vector<bad_bytes> left = left_after_retry(first.filler_ranges, {bad}, 512);
  const std::string copy_root = tree.destination + "/";
  for (const char* name : {"a", "b", "c"}) {
    // Exact but where the trim and the scrape left the first pass's filler.
    std::string want = tree.bytes[name];
    if (std::string(name) == "b") {
      for (const bad_bytes& b : left)
        want.replace(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length),
                     first.bytes.substr(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length)));
    }
    std::string got = file_bytes(copy_root + name);
    EXPECT_TRUE(got == want) << name << ": " << first_difference(got, want);
    EXPECT_TRUE(load_map(tree.map_path).find(name).has_value());
  }
  // a was complete: not read at all; b only from where its map stopped, and where the map had it
  // unreadable; c whole.
  const std::vector<fault_read> reads = tree.mount->reads();
  EXPECT_TRUE(reads_of(reads, "/tree/a").empty());
  std::int64_t bytes_of_b = 0, unread_bytes = 0;
  for (const bad_bytes& b : unread_before) unread_bytes += b.length;
  for (const fault_read& r : reads_of(reads, "/tree/b")) {
    const bool unread = std::any_of(unread_before.begin(), unread_before.end(), [&](const bad_bytes& b) {
      return r.offset >= b.offset && r.offset + r.size <= b.offset + b.length;
    });
    EXPECT_TRUE(r.offset >= recorded || unread) << "read of b at " << r.offset;
    bytes_of_b += std::max<std::int64_t>(0, r.result);
  }
  EXPECT_LE(bytes_of_b, 3000000 - recorded + unread_bytes);
  EXPECT_FALSE(reads_of(reads, "/tree/c").empty());
  rescue_map after = load_map(tree.map_path);
  EXPECT_TRUE(unreadable_of(after, "b") == left) << show(unreadable_of(after, "b"));
}

INSTANTIATE_TEST_SUITE_P(, killedRun,
                         testing::Values(mode_case{"safe", {"--safe"}, true, k},
                                         mode_case{"normal", {"--normal", "--buffer-size", "16384"}, false, k}),
                         mode_name);

// A drive that drops off in the middle of a run: its FUSE daemon dies at the first read after one
// failed. The run ends there with the one line, leaves the files after it untried in the map, and
// once the drive is back a run of the same command ends with the copies of a run that never lost it.
// A run over tree whose medium stops answering (its daemon ends) after a number of failed reads,
// beside a run of the same that never stops; both with --retry 0 (the same passes after the copy),
// so that the copies differ by the stop alone.
struct stopping_run {
  damaged_tree& tree;
  const mode_case& mode;
  std::string whole;

  std::vector<std::string> command(const std::string& map, const std::string& destination) const {
    std::vector<std::string> args = mode.options;
    for (const std::string& word : {std::string("--quiet"), std::string("--retry"), std::string("0"),
                                    std::string("--map"), map, tree.source(), destination})
      args.push_back(word);
    return args;
  }
  // The run that never stops, then the one whose medium dies after failed_reads.
  child_result stopped_after(std::int64_t failed_reads) {
    whole = tree.dir.sub("whole");
    EXPECT_EQ(run_cli(tree.dir, command("whole.map", whole)).status, 3);
    fault_options dying = tree.options;
    dying.die_after = failed_reads;
    dying.dead_exit = true;
    EXPECT_TRUE(tree.mount->remount(dying));
    return run_cli(tree.dir, command("rescue.map", tree.destination));
  }
  // Remounted, the run again ends with the copies of the one that never stopped.
  void goes_on() {
    ASSERT_TRUE(tree.mount->remount(tree.options));
    const child_result resumed = run_cli(tree.dir, command("rescue.map", tree.destination));
    EXPECT_EQ(resumed.status, 3) << resumed.out << resumed.err;
    for (const damaged_file& f : tree.files) {
      const std::string relative = "/tree/" + f.name;
      EXPECT_TRUE(file_bytes(tree.destination + relative) == file_bytes(whole + relative)) << f.name;
    }
  }
};

class stoppedMedium : public testing::TestWithParam<mode_case> {};

TEST_P(stoppedMedium, endsTheRunWithOneLineAndAfterRemountingGoesOnToTheCopiesOfARunThatNeverStopped) {
  REQUIRE_FUSE();
  std::vector<damaged_file> list;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(1000 + i).substr(1);
    list.push_back({name, 20000 + 37 * i, i == 150 ? std::vector<bad_bytes>{{5000, 512}} : std::vector<bad_bytes>{}});
  }
  damaged_tree tree(list);
  ASSERT_TRUE(tree.mount->mounted());
  stopping_run run{tree, GetParam(), {}};
  const child_result stopped = run.stopped_after(1);
  EXPECT_EQ(stopped.status, 1) << stopped.err;
  // The line names the file whose read found the medium gone: the one after f150 in the run's
  // order, since the run leaves the rest of a file after its failed read for later.
  const std::string head = "the medium of " + tree.source() + "/f",
                    tail =
                        " stopped answering; nothing more was read: connect it again and copy again (Copy, "
                        "or the same command) to go on from the rescue map.\n";
  EXPECT_EQ(stopped.out.substr(0, head.size()), head) << stopped.out;
  ASSERT_EQ(stopped.out.size(), head.size() + 3 + tail.size()) << stopped.out;
  EXPECT_EQ(stopped.out.substr(head.size() + 3), tail) << stopped.out;
  // The file it stopped in keeps the bytes before the slice that found it gone; the files after
  // it in the run's order were never begun.
  rescue_map map = load_map(tree.map_path);
  const auto stopped_in = map.find("tree/f150");
  ASSERT_TRUE(stopped_in.has_value());
  EXPECT_LT(map.at(*stopped_in).done, map.at(*stopped_in).size);
  int complete = 0;
  for (const damaged_file& f : tree.files) {
    const auto r = map.find("tree/" + f.name);
    if (r && map.at(*r).done == map.at(*r).size) ++complete;
  }
  EXPECT_LT(complete, 299);

  run.goes_on();
}

// A medium that stops answering while the rounds after the last file read what was left for
// later: the run ends there with the one line, and after remounting the next run ends with the
// copies of a run that never stopped.
TEST_P(stoppedMedium, inTheRoundsEndsTheRunWithOneLineAndAfterRemountingGoesOn) {
  REQUIRE_FUSE();
  std::vector<damaged_file> list;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "g" + std::to_string(100 + i).substr(1);
    list.push_back({name, 60000 + 37 * i, i == 5 ? std::vector<bad_bytes>{{5000, 40000}} : std::vector<bad_bytes>{}});
  }
  damaged_tree tree(list);
  ASSERT_TRUE(tree.mount->mounted());
  stopping_run run{tree, GetParam(), {}};
  // The first failed read leaves the rest of g05 for later; the second, in the rounds, is the last.
  const child_result stopped = run.stopped_after(2);
  EXPECT_EQ(stopped.status, 1) << stopped.err;
  EXPECT_EQ(stopped.out, "the medium of " + tree.source() +
                             "/g05 stopped answering; nothing more was read: connect it again and copy again (Copy, "
                             "or the same command) to go on from the rescue map.\n");
  // Every other file was read whole before the rounds began.
  for (const damaged_file& f : tree.files) {
    if (f.bad.empty()) {
      EXPECT_TRUE(tree.copy_of(f.name) == tree.bytes[f.name]) << f.name;
    }
  }
  run.goes_on();
}

INSTANTIATE_TEST_SUITE_P(, stoppedMedium,
                         testing::Values(mode_case{"safe", {"--safe"}, true, k},
                                         mode_case{"normal", {"--normal", "--buffer-size", "16384"}, false, k}),
                         mode_name);

// A mount that goes away from the mount table in the middle of a run (unmounted lazily, as a
// desktop does when a stick is pulled): the file being read reads on, the next one is no longer
// there, and the run ends at it with the one line instead of naming every later file unreadable.
TEST(cli, aMountGoneFromTheMountTableEndsTheRunWithOneLine) {
  REQUIRE_FUSE();
  std::vector<damaged_file> list;
  for (int i = 0; i < 60; ++i) list.push_back({"f" + std::to_string(100 + i), 100000, {}});
  damaged_tree tree(list);
  ASSERT_TRUE(tree.mount->mounted());
  auto child =
      start_cli(tree.dir, {"--quiet", "--tick-period", "5", "--map", "rescue.map", tree.source(), tree.destination});
  ASSERT_TRUE(child->started());
  // Unmounted once a few files are done.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int complete = 0;
  while (complete < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    rescue_map map;
    map_file file(platform::posix_filesystem(), tree.map_path);
    std::string problem;
    if (file.load(map, problem) != map_file::loaded::good) continue;
    complete = 0;
    for (const damaged_file& f : tree.files) {
      const auto r = map.find("tree/" + f.name);
      if (r && map.at(*r).done == map.at(*r).size) ++complete;
    }
  }
  ASSERT_GE(complete, 3);
  ASSERT_EQ(run_child({"/usr/bin/fusermount3", "-u", "-z", tree.mount->path()}).status, 0);
  child_result result = child->wait();
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 1u) << result.out;
  const std::string head = "the medium of " + tree.source() + "/f";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  EXPECT_TRUE(
      lines[0].ends_with(" stopped answering; nothing more was read: connect it again and copy again "
                         "(Copy, or the same command) to go on from the rescue map."))
      << lines[0];
}

TEST(cli, anInterruptedRunWritesItsMapBeforeItEnds) {
  REQUIRE_FUSE();
  damaged_tree tree({{"big", 3000000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  auto child = start_cli(tree.dir, {"--tick-period", "5", "--map", "rescue.map", tree.source(), tree.destination});
  ASSERT_TRUE(child->started());
  ASSERT_TRUE(wait_for_part_copied(tree.map_path, "tree/big"));
  child->send_signal(SIGINT);
  EXPECT_EQ(child->wait().status, 130);
  // The map holds every slice written: the copy is exactly as long as its read part.
  rescue_map map = load_map(tree.map_path);
  auto r = map.find("tree/big");
  ASSERT_TRUE(r);
  const std::string copy = tree.copy_of("big");
  EXPECT_EQ(map.at(*r).done, static_cast<std::int64_t>(copy.size()));
  EXPECT_TRUE(copy == tree.bytes["big"].substr(0, copy.size()));
}

TEST(cli, aMapWhoseFilesChangedCopiesThoseAfreshWithALineAndLeavesTheOthersUnread) {
  REQUIRE_FUSE();
  damaged_tree tree({{"same", 100000, {}},
                     {"changed", 50000, {}},
                     {"gone", 30000, {}},
                     {"shortened", 40000, {}},
                     {"resized", 20000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  const std::vector<std::string> args = {"--map", "rescue.map", tree.source(), tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 0);

  // New bytes of the same size and another time; a source that grew; two copies that are no longer
  // the ones the map describes.
  const std::string backing = tree.dir.path() + "/backing/tree/";
  tree.bytes["changed"] = pattern_bytes(50000, 99);
  tree.dir.file("backing/tree/changed", tree.bytes["changed"]);
  fs::last_write_time(backing + "changed", fs::last_write_time(backing + "changed") - 48h);
  tree.bytes["resized"] = pattern_bytes(25000, 98);
  tree.dir.file("backing/tree/resized", tree.bytes["resized"]);
  fs::remove(tree.destination + "/tree/gone");
  fs::resize_file(tree.destination + "/tree/shortened", 1000);
  tree.mount->clear_reads();

  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  std::vector<std::string> lines = lines_of(result.out);
  std::set<std::string> said(lines.begin(), lines.end());
  for (const std::string& line :
       {"the file " + tree.source() + "/changed has changed since the map was written; copied afresh.",
        "the file " + tree.source() + "/resized has changed since the map was written; copied afresh.",
        "the file " + tree.destination + "/tree/gone is not the copy the map describes; copied afresh.",
        "the file " + tree.destination + "/tree/shortened is not the copy the map describes; copied afresh."}) {
    EXPECT_EQ(said.count(line), 1u) << line << "\n" << result.out;
  }
  EXPECT_EQ(said.count("continuing from the rescue map " + tree.map_path + "."), 1u) << result.out;
  EXPECT_EQ(lines.size(), 4u + 4u) << result.out;
  for (const damaged_file& f : tree.files) EXPECT_TRUE(tree.copy_of(f.name) == tree.bytes[f.name]) << f.name;
  const std::vector<fault_read> reads = tree.mount->reads();
  EXPECT_TRUE(reads_of(reads, "/tree/same").empty());
  for (const char* name : {"changed", "gone", "shortened", "resized"}) {
    EXPECT_FALSE(reads_of(reads, std::string("/tree/") + name).empty()) << name;
  }
  // A third run finds everything complete and reads nothing.
  tree.mount->clear_reads();
  EXPECT_EQ(run_cli(tree.dir, args).status, 0);
  EXPECT_TRUE(tree.mount->reads().empty());
}

struct bad_map_case {
  const char* name;
  std::string text;     // "@D" stands for the destination, "@S" for the source item
  std::string message;  // what standard error says after "norvessa-cli: the map PATH "
};

void PrintTo(const bad_map_case& c, std::ostream* out) { *out << c.name; }

class unusableMap : public testing::TestWithParam<bad_map_case> {};

TEST_P(unusableMap, isRefusedWithAClearErrorAndChangesNothing) {
  temp_dir dir;
  const std::string source = dir.file("source/a.bin", pattern_bytes(50000, 1));
  const std::string destination = dir.sub("out");
  std::string text = GetParam().text;
  for (auto [mark, value] : {std::pair<std::string, std::string>{"@D", destination + "/"}, {"@S", source}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  const std::string map_path = dir.file("rescue.map", text);
  child_result result = run_cli(dir, {"--map", "rescue.map", "--retry", "1", source, destination});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "norvessa-cli: the map '" + map_path + "' " + GetParam().message + "\n");
  EXPECT_TRUE(file_bytes(map_path) == text);
  EXPECT_TRUE(fs::is_empty(destination));
  // Nothing beside it either: no temporary map was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

const std::string good_head = "# a map\nrescuemap 1\ndestination @D\nitem @S\n";

INSTANTIATE_TEST_SUITE_P(
    , unusableMap,
    testing::Values(
        bad_map_case{"anotherprogramsmap",
                     "# Mapfile. Created by GNU ddrescue version 1.27\n0x00000000     ?               1\n"
                     "0x00000000  0x0000C350  +\n",
                     "cannot be used: it is not a rescue map of norvessa-cli; it is left as it is"},
        bad_map_case{"aphoto", "\xff\xd8\xff\xe0\x01\x10JFIF\x01\x01\n\x89more",
                     "cannot be used: it is not a rescue map of norvessa-cli; it is left as it is"},
        bad_map_case{"alaterformat", "rescuemap 5\n",
                     "cannot be used: it is a rescue map of a later format; it is left as it is"},
        bad_map_case{
            "abrokenblockline",
            good_head + "file @Da.bin\nsource @S\nsize 50000\nmodified 1.000000000\n0x00000000 0x0000C350 +x\n",
            "cannot be used: it is damaged: a block line that cannot be read (line 9); it is left as it is"},
        bad_map_case{
            "blocksthatleaveagap",
            good_head + "file @Da.bin\nsource @S\nsize 50000\nmodified 1.000000000\n0x0 0x100 +\n0x200 0xC250 -\n"
                        "file @Db.bin\n",
            "cannot be used: it is damaged: the blocks do not follow each other (line 11); it is left as it is"},
        bad_map_case{
            "anotherdestination", "# a map\nrescuemap 1\ndestination /elsewhere/\nitem @S\n",
            "cannot be used: it belongs to another run, of other sources or another destination; it is left as it is"},
        bad_map_case{
            "othersources", "# a map\nrescuemap 1\ndestination @D\nitem /some/other/source\n",
            "cannot be used: it belongs to another run, of other sources or another destination; it is left as it is"}),
    [](const testing::TestParamInfo<bad_map_case>& info) { return std::string(info.param.name); });

TEST(cli, aMapThatIsADirectoryCannotBeRead) {
  temp_dir dir;
  const std::string source = dir.file("a.bin", "x");
  const std::string destination = dir.sub("out");
  const std::string map_path = dir.sub("rescue.map");
  child_result result = run_cli(dir, {"--map", map_path, source, destination});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "norvessa-cli: the map '" + map_path + "' cannot be read: it is not a regular file\n");
  EXPECT_TRUE(fs::is_empty(destination));
}

class rerunWithoutAMap : public testing::TestWithParam<mode_case> {};

// The map every run keeps unasked, one per destination, among the user's state files.
std::string shared_map(const temp_dir& dir) {
  const fs::path folder = dir.path() + "/state/norvessa/maps";
  if (!fs::is_directory(folder)) return {};
  for (const auto& entry : fs::directory_iterator(folder)) return entry.path().string();
  return {};
}

// A first run without --map, then the medium loses bytes that read the first time and gives up
// some that did not, then the same run again: the copy only gains.
TEST_P(rerunWithoutAMap, neverReadsOrWritesAgainWhatReadAndReadsTheRestOnce) {
  REQUIRE_FUSE();
  const mode_case& mode = GetParam();
  const std::vector<damaged_file> before = {
      {"photo", 1 << 20, {{300 * 1024, 8192}}}, {"clean", 100000, {}}, {"sub/deep", 70000, {{20480, 30720}}}};
  const std::map<std::string, std::vector<bad_bytes>> after = {
      {"photo", {{300 * 1024 + 2048, 512}, {600 * 1024, 512 * 1024}}},  // shrunk, and a new range
      {"clean", {{0, 100000}}},                                         // read whole, now all bad
      {"sub/deep", {{25600, 1024}}}};
  damaged_tree tree(before);
  ASSERT_TRUE(tree.mount->mounted());
  std::vector<std::string> args = mode.options;
  args.push_back(tree.source());
  args.push_back(tree.destination);
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  const std::string map_path = shared_map(tree.dir);
  ASSERT_FALSE(map_path.empty());
  rescue_map first = load_map(map_path);

  tree.set_bad([&](const damaged_file& f) { return after.at(f.name); });
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  tree.mount->clear_reads();
  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 3) << result.out << result.err;

  const std::vector<fault_read> reads = tree.mount->reads();
  std::set<std::string> damage_lines;
  for (const damaged_file& f : tree.files) {
    const std::vector<bad_bytes> was = unreadable_of(first, "tree/" + f.name);
    const std::vector<bad_bytes> left = left_after_retry(was, after.at(f.name), 512);
    std::string want = tree.bytes[f.name];
    const std::string first_copy = image_of(mode, tree.bytes[f.name], f.bad).bytes;
    std::int64_t file_left = 0;
    for (const bad_bytes& b : left) {
      want.replace(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length),
                   first_copy.substr(static_cast<std::size_t>(b.offset), static_cast<std::size_t>(b.length)));
      file_left += b.length;
    }
    EXPECT_TRUE(tree.copy_of(f.name) == want) << f.name << ": " << first_difference(tree.copy_of(f.name), want);
    if (file_left > 0) {
      damage_lines.insert("the file " + tree.source() + "/" + f.name + ": " + std::to_string(file_left) +
                          " bytes could not be read.");
    }
    // Only what could not be read the first time is read, once, in sectors of 512 bytes.
    const std::vector<fault_read> mine = reads_of(reads, "/tree/" + f.name);
    for (const fault_read& r : mine) {
      EXPECT_TRUE(std::any_of(
          was.begin(), was.end(),
          [&](const bad_bytes& b) { return r.offset >= b.offset && r.offset + r.size <= b.offset + b.length; }))
          << f.name << " read at " << r.offset << " (" << r.size << " bytes) outside " << show(was);
    }
    EXPECT_EQ(static_cast<std::int64_t>(mine.size()), sector_reads(was, 512)) << f.name;
  }
  std::vector<std::string> lines = lines_of(result.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "continuing from the rescue map " + map_path + "."), 1)
      << result.out;
  std::set<std::string> said;
  for (const std::string& line : lines)
    if (line.find(" bytes could not be read.") != std::string::npos) said.insert(line);
  EXPECT_EQ(said, damage_lines) << result.out;
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.find(" bytes could not be read.") != std::string::npos; }),
      static_cast<std::ptrdiff_t>(damage_lines.size()))
      << "one damage line per file: " << result.out;

  // --no-map is the copy as it always was: everything read again, the new damage filled in.
  tree.mount->clear_reads();
  std::vector<std::string> no_map = args;
  no_map.insert(no_map.begin(), "--no-map");
  EXPECT_EQ(run_cli(tree.dir, no_map).status, 3);
  EXPECT_FALSE(reads_of(tree.mount->reads(), "/tree/clean").empty());
  EXPECT_TRUE(tree.copy_of("clean") == image_of(mode, tree.bytes["clean"], after.at("clean")).bytes);
}

INSTANTIATE_TEST_SUITE_P(, rerunWithoutAMap,
                         testing::Values(mode_case{"safe", {"--safe"}, true, k},
                                         mode_case{"normal", {"--normal", "--buffer-size", "65536"}, false, 65536}),
                         mode_name);

// A directory of the destination swapped for a link to one outside: a re-run that would retry a
// copy there, or copy one afresh, writes nothing outside and names the copies.
TEST(cli, aRerunNeverWritesThroughALinkThatTookADestinationDirectorysPlace) {
  REQUIRE_FUSE();
  damaged_tree tree({{"sub/damaged", 100000, {{50000, 512}}}, {"sub/changed", 30000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  const std::vector<std::string> args = {tree.source(), tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  // The victim: a directory outside with files of the copies' names and sizes.
  const std::string outside = tree.dir.sub("outside");
  const std::string victim = pattern_bytes(100000, 77), other = pattern_bytes(30000, 78);
  tree.dir.file("outside/damaged", victim);
  tree.dir.file("outside/changed", other);
  fs::remove_all(tree.destination + "/tree/sub");
  fs::create_directory_symlink(outside, tree.destination + "/tree/sub");
  tree.options.bad.clear();
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  tree.dir.file("backing/tree/sub/changed", pattern_bytes(30000, 79));
  fs::last_write_time(tree.dir.path() + "/backing/tree/sub/changed",
                      fs::last_write_time(tree.dir.path() + "/backing/tree/sub/changed") - 48h);

  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_TRUE(file_bytes(outside + "/damaged") == victim);
  EXPECT_TRUE(file_bytes(outside + "/changed") == other);
  for (const char* name : {"damaged", "changed"}) {
    EXPECT_NE(result.out.find("the file " + tree.destination + "/tree/sub/" + name), std::string::npos) << name << "\n"
                                                                                                        << result.out;
  }
}

// A map named for a run is none of the files the run reads or writes.
struct map_place_case {
  const char* name;
  std::string map;      // below the test's directory; "out/" is the destination
  std::string message;  // after "norvessa-cli: the map PATH "
};

void PrintTo(const map_place_case& c, std::ostream* out) { *out << c.name; }

class mapPlace : public testing::TestWithParam<map_place_case> {};

TEST_P(mapPlace, isRefusedBeforeAnythingIsWritten) {
  temp_dir dir;
  const std::string file = dir.file("a.bin", pattern_bytes(5000, 1));
  dir.file("tree/inside.map", "not a map");
  dir.file("tree/b.bin", pattern_bytes(7000, 2));
  const std::string destination = dir.sub("out");
  const std::string map_path = dir.path() + "/" + GetParam().map;
  const bool existed = fs::exists(map_path);
  const std::string before = existed ? file_bytes(map_path) : std::string();
  child_result result = run_cli(dir, {"--map", map_path, file, dir.path() + "/tree", destination});
  EXPECT_EQ(result.status, 2) << result.out;
  EXPECT_EQ(result.err, "norvessa-cli: the map '" + map_path + "' " + GetParam().message + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(fs::is_empty(destination));
  EXPECT_EQ(fs::exists(map_path), existed);
  if (existed) {
    EXPECT_TRUE(file_bytes(map_path) == before);
  }
  EXPECT_TRUE(file_bytes(file) == pattern_bytes(5000, 1));
}

INSTANTIATE_TEST_SUITE_P(
    , mapPlace,
    testing::Values(
        map_place_case{"asourcefile", "a.bin",
                       "cannot be used: it is a file of the run's sources; it is left as it is"},
        map_place_case{"insideasourcedirectory", "tree/inside.map",
                       "cannot be kept there: it lies inside a directory of the run's sources; it is left as it is"},
        map_place_case{"newinsideasourcedirectory", "tree/new.map",
                       "cannot be kept there: it lies inside a directory of the run's sources"},
        map_place_case{"wherecopygoes", "out/a.bin", "cannot be kept there: it is where a copy of the run goes"},
        map_place_case{"insideacopiedtree", "out/tree/x.map",
                       "cannot be kept there: it is where a copy of the run goes"}),
    [](const testing::TestParamInfo<map_place_case>& info) { return std::string(info.param.name); });

// A disc's files are read-only, and so are their finished copies: a retry by the user who made them,
// who is not root, still writes what now reads into them, and leaves them read-only.
TEST(cli, aRetryByAUserWhoIsNotRootRecoversIntoTheCopiesOfReadOnlyOriginals) {
  REQUIRE_FUSE();
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  constexpr uid_t nobody = 65534;
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string data = pattern_bytes(100000, 5);
  const std::string original = dir.file("backing/disc/a.bin", data);
  ASSERT_EQ(chmod(original.c_str(), 0444), 0);
  fault_options options;
  options.bad = {{"/disc/a.bin", 50000, 512}};
  options.shared = true;
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  const std::string destination = dir.sub("out"), state = dir.sub("state");
  for (const std::string& folder : {destination, state}) ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
  child_setup setup;
  setup.work_dir = dir.path();
  setup.environment = {{"XDG_STATE_HOME", state}};
  const std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534",        "--regid=65534", "--clear-groups",
                                         cli_program,        mount.path() + "/disc", destination};
  ASSERT_EQ(run_child(argv, setup).status, 3);
  const std::string copy = destination + "/disc/a.bin";
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0444));

  options.bad.clear();
  ASSERT_TRUE(mount.reconfigure(options));
  child_result result = run_child(argv, setup);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(file_bytes(copy) == data);
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0444));
}

// The figure of the summary and the report are those of the copies: bytes that came from the
// medium, and the filler the damage lines name; a file whose last slice failed among them.
class summaryCounts : public testing::TestWithParam<mode_case> {};

TEST_P(summaryCounts, agreeWithTheCopiesAndTheLinesThenWithTheRetryAndSayWhenNothingIsLeft) {
  REQUIRE_FUSE();
  const mode_case& mode = GetParam();
  damaged_tree tree({{"big", 100 * k, {{70 * k, 512}}}, {"last", 20000, {{19800, 200}}}, {"clean", 30000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  std::vector<std::string> args = mode.options;
  for (const char* word : {"--report", "run.jsonl", "--map", "rescue.map"}) args.push_back(word);
  args.push_back(tree.source());
  args.push_back(tree.destination);
  auto figures = [&](const child_result& result, std::int64_t& filled_by_lines) {
    filled_by_lines = 0;
    for (const std::string& line : lines_of(result.out)) {
      const std::size_t colon = line.rfind(": ");
      if (line.ends_with(" bytes could not be read.")) filled_by_lines += std::stoll(line.substr(colon + 2));
    }
    const std::vector<std::string> records = lines_of(file_bytes(tree.dir.path() + "/run.jsonl"));
    return records.empty() ? std::string() : records.back();
  };
  const std::int64_t total = 100 * k + 20000 + 30000;

  child_result first = run_cli_wholly(tree.dir, args);
  EXPECT_EQ(first.status, 3) << first.out << first.err;
  std::int64_t filled = 0;
  const std::string record = figures(first, filled);
  const rescue_map map = load_map(tree.map_path);
  std::int64_t in_map = 0;
  for (const char* name : {"big", "last", "clean"}) in_map += map.filled(*map.find(std::string("tree/") + name));
  EXPECT_EQ(filled, in_map);
  EXPECT_GT(filled, 0);
  const std::string copied = std::to_string(total - filled), filler = std::to_string(filled);
  EXPECT_TRUE(take_summary(first.err).starts_with("norvessa-cli: 3 files, " + copied + " bytes copied, " + filler +
                                                  " bytes filled, in "))
      << first.err;
  EXPECT_TRUE(record.starts_with(R"({"kind":"summary","files":3,"bytes":)" + copied + R"(,"filled":)" + filler + ","))
      << record;

  // Healed: the retry reads the filler's places and nothing else.
  tree.set_bad([](const damaged_file&) { return std::vector<bad_bytes>{}; });
  ASSERT_TRUE(tree.mount->reconfigure(tree.options));
  std::vector<std::string> retry = args;
  retry.insert(retry.begin(), {"--retry", "1"});
  child_result second = run_cli_wholly(tree.dir, retry);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  std::int64_t left = 0;
  figures(second, left);
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(
      take_summary(second.err).starts_with("norvessa-cli: 0 files, " + filler + " bytes copied, 0 bytes filled"))
      << second.err;
  const std::vector<std::string> lines = lines_of(second.out);
  for (const char* name : {"big", "last"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "the file " + tree.source() + "/" + name + ": every byte of it read now."),
              1)
        << second.out;
  }

  child_result third = run_cli_wholly(tree.dir, retry);
  EXPECT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_TRUE(
      take_summary(third.err).starts_with("norvessa-cli: nothing left to do: 3 files were complete already, in "))
      << third.err;
}

INSTANTIATE_TEST_SUITE_P(, summaryCounts, modes, mode_name);

// A run stopped during its retry names and counts the filler its copies still hold.
TEST(cli, aRunStoppedDuringItsRetryCountsTheFillerItsCopiesStillHold) {
  REQUIRE_FUSE();
  damaged_tree tree({{"a", 400000, {{100000, 200000}}}});
  ASSERT_TRUE(tree.mount->mounted());
  const std::vector<std::string> args = {"--map", "rescue.map", tree.source(), tree.destination};
  ASSERT_EQ(run_cli(tree.dir, args).status, 3);
  std::vector<std::string> paced = args;
  paced.insert(paced.begin(), {"--tick-period", "10", "--retry", "2"});
  auto child = start_cli(tree.dir, paced);
  ASSERT_TRUE(child->started());
  // Stopped once the first pass trimmed the range and the second scrapes its 390 sectors.
  bool scraping = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !scraping && std::chrono::steady_clock::now() < deadline;) {
    const std::optional<std::string> text = read_file(tree.map_path);
    scraping = text && text->find(" /\n") != std::string::npos;
    if (!scraping) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(scraping);
  std::this_thread::sleep_for(100ms);
  child->send_signal(SIGINT);
  child_result result = child->wait();
  EXPECT_EQ(result.status, 130) << result.out << result.err;
  const rescue_map map = load_map(tree.map_path);
  const std::int64_t still = map.filled(*map.find("tree/a"));
  EXPECT_GT(still, 0);
  const std::vector<std::string> lines = lines_of(result.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "the file " + tree.source() + "/a: " + std::to_string(still) + " bytes could not be read."),
            1)
      << result.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "retrying finished."), 0) << result.out;
  EXPECT_NE(result.err.find(", " + std::to_string(still) + " bytes filled, in "), std::string::npos) << result.err;
}

// A destination drive plugged in again gets another device number: the run finds its map by the
// file system's UUID and goes on from it, reading nothing it read before. Another drive whose
// directory has the same inode numbers is not taken for it.
TEST(cli, aDestinationDriveMountedAgainContinuesFromItsMapAndAnotherDriveDoesNot) {
  REQUIRE_FUSE();
  damaged_tree tree({{"a", 3000000, {}}});
  ASSERT_TRUE(tree.mount->mounted());
  mounted_image drive(tree.dir.path() + "/drive.img", tree.dir.path() + "/drive", "ext4", 32);
  if (!drive.mounted()) GTEST_SKIP() << "no file system can be mounted here (needs root and loop devices)";
  state_folder state(tree.dir.sub("state"));
  const std::string destination = tree.dir.path() + "/drive/out";
  ASSERT_TRUE(fs::create_directory(destination));
  const std::vector<std::string> args = {"--normal", "--retry", "0", tree.source(), destination};
  std::vector<std::string> paced = args;
  paced.insert(paced.begin(), {"--tick-period", "10", "--buffer-size", "65536"});
  auto child = start_cli(tree.dir, paced);
  ASSERT_TRUE(child->started());
  std::string map_path;
  bool reached = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !reached && std::chrono::steady_clock::now() < deadline;) {
    const std::vector<std::string> maps = state.maps();
    if (maps.size() == 1) map_path = maps.front();
    reached = !map_path.empty() && wait_for_part_copied(map_path, "tree/a");
    if (map_path.empty()) std::this_thread::sleep_for(5ms);
  }
  child->send_signal(SIGKILL);
  EXPECT_EQ(child->wait().status, 128 + SIGKILL);
  ASSERT_TRUE(reached) << "the map never showed a part way";
  const std::int64_t recorded = load_map(map_path).at(*load_map(map_path).find("tree/a")).done;

  struct stat before_stat, after_stat;
  ASSERT_EQ(stat(destination.c_str(), &before_stat), 0);
  ASSERT_TRUE(drive.remount());
  ASSERT_EQ(stat(destination.c_str(), &after_stat), 0);
  EXPECT_NE(before_stat.st_dev, after_stat.st_dev);
  tree.mount->clear_reads();
  child_result result = run_cli(tree.dir, args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(said_line(result, "continuing from the rescue map " + map_path + ".")) << result.out;
  for (const fault_read& r : reads_of(tree.mount->reads(), "/tree/a")) EXPECT_GE(r.offset, recorded);
  EXPECT_TRUE(file_bytes(destination + "/tree/a") == tree.bytes["a"]);
  EXPECT_EQ(state.maps().size(), 1u);

  // Another drive at the same place, its directory of the same inode, a file of the same size in it.
  mounted_image other(tree.dir.path() + "/other.img", tree.dir.path() + "/drive", "ext4", 32);
  ASSERT_TRUE(other.mounted());
  ASSERT_TRUE(fs::create_directories(destination + "/tree"));
  tree.dir.file("drive/out/tree/a", pattern_bytes(3000000, 77));
  struct stat other_stat;
  ASSERT_EQ(stat(destination.c_str(), &other_stat), 0);
  EXPECT_EQ(other_stat.st_ino, after_stat.st_ino);
  child_result elsewhere = run_cli(tree.dir, args);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.out << elsewhere.err;
  EXPECT_FALSE(said_line(elsewhere, "continuing from the rescue map " + map_path + ".")) << elsewhere.out;
  EXPECT_TRUE(file_bytes(destination + "/tree/a") == tree.bytes["a"]);
  EXPECT_EQ(state.maps().size(), 2u);
}

// The bit a retry lends a read-only copy is in the map before it is lent: a run killed during the
// retry leaves it to the next run to give back.
TEST(cli, aReadOnlyCopyKilledDuringItsRetryHasItsBitsAgainAfterTheNextRun) {
  REQUIRE_FUSE();
  temp_dir dir;
  const std::string original = dir.file("backing/disc/a.bin", pattern_bytes(400000, 6));
  ASSERT_EQ(chmod(original.c_str(), 0444), 0);
  fault_options options;
  options.bad = {{"/disc/a.bin", 100000, 200000}};
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  const std::string destination = dir.sub("out"), map_path = dir.path() + "/rescue.map";
  const std::vector<std::string> args = {"--map", "rescue.map", mount.path() + "/disc", destination};
  ASSERT_EQ(run_cli(dir, args).status, 3);
  const std::string copy = destination + "/disc/a.bin";
  ASSERT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0444));

  std::vector<std::string> paced = args;
  paced.insert(paced.begin(), {"--tick-period", "10", "--retry", "1"});
  auto child = start_cli(dir, paced);
  ASSERT_TRUE(child->started());
  bool lent = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !lent && std::chrono::steady_clock::now() < deadline;) {
    const std::optional<std::string> text = read_file(map_path);
    lent = text && text->find("\nlent 0444\n") != std::string::npos;
    if (!lent) std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(50ms);
  child->send_signal(SIGKILL);
  EXPECT_EQ(child->wait().status, 128 + SIGKILL);
  ASSERT_TRUE(lent) << "the map never said the copy's bit was lent";

  std::vector<std::string> again = args;
  again.insert(again.begin(), {"--retry", "0"});
  child_result result = run_cli(dir, again);
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0444));
  // The map as it is read back (a later section of a file replaces an earlier one) lends nothing.
  const rescue_map map = load_map(map_path);
  ASSERT_EQ(map.record_count(), 1u);
  EXPECT_EQ(map.lent_bits(0), std::nullopt) << file_bytes(map_path);
}

// The words a shell command printed, its status 0; empty when it failed.
std::string command_output(const std::string& command) {
  child_result result = run_child({"/bin/sh", "-c", command});
  if (result.status != 0) return {};
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

// Another disc in the drive: the loop device's backing file takes its bytes in place, and the
// device's cache is dropped. The device stays attached, so no other test's loop device can take
// its number meanwhile.
bool swap_disc(const temp_dir& dir, const std::string& device, const std::string& backing, const std::string& bytes) {
  dir.file(backing, bytes);
  return command_output("/sbin/blockdev --flushbufs " + device + " && echo flushed") == "flushed";
}

// A disc's path and size say nothing of which disc is in the drive: another image of the same size
// on the same loop device is copied afresh, never taken for the one the map describes.
TEST(cli, anotherMediumOfTheSameSizeOnTheSameDeviceIsCopiedAfresh) {
  if (geteuid() != 0 || access("/sbin/losetup", X_OK) != 0) GTEST_SKIP() << "needs root and losetup";
  temp_dir dir;
  const std::string first = pattern_bytes(1 << 20, 21), second = pattern_bytes(1 << 20, 22);
  const std::string image_a = dir.file("a.img", first);
  const std::string device = command_output("/sbin/losetup --find --show --read-only " + image_a);
  if (device.empty()) GTEST_SKIP() << "no loop device could be attached";
  struct detach {
    std::string device;
    ~detach() { command_output("/sbin/losetup --detach " + device); }
  } attached{device};
  const std::string destination = dir.sub("out");
  const std::string copy = destination + "/" + device.substr(device.rfind('/') + 1);
  ASSERT_EQ(run_cli(dir, {"--normal", device, destination}).status, 0);
  ASSERT_TRUE(file_bytes(copy) == first);

  ASSERT_TRUE(swap_disc(dir, device, "a.img", second));
  child_result result = run_cli(dir, {"--normal", device, destination});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("the file " + device + " has changed since the map was written; copied afresh."),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(file_bytes(copy) == second);
}

// A disc image of 8 MiB: the 32 KiB of zeros every ISO 9660 disc begins with, its primary volume
// descriptor with the time it was made, and bytes of the seed from 4 MiB on (the same below).
std::string disc_image(std::string_view made, unsigned seed) {
  std::string image = pattern_bytes(8 << 20, 31);
  std::fill(image.begin(), image.begin() + 32768, '\0');
  std::string descriptor(2048, '\0');
  descriptor[0] = 1;
  descriptor.replace(1, 5, "CD001");
  descriptor.replace(40, 32, "BACKUP" + std::string(26, ' '));
  descriptor.replace(813, made.size(), made);
  image.replace(32768, descriptor.size(), descriptor);
  const std::string later = pattern_bytes(4 << 20, seed);
  image.replace(4 << 20, later.size(), later);
  return image;
}

// A second disc burnt from a tree of the same layout: what was read of the first (its first MiB)
// is the same on both but for the volume descriptor's time. Never continued into each other.
TEST(cli, aSecondDiscOfTheSameLayoutIsNeverContinuedIntoTheFirstsCopy) {
  if (geteuid() != 0 || access("/sbin/losetup", X_OK) != 0) GTEST_SKIP() << "needs root and losetup";
  temp_dir dir;
  const std::string first = disc_image("2021030415161718", 41), second = disc_image("2021030415162001", 42);
  const std::string image_a = dir.file("a.img", first);
  const std::string device = command_output("/sbin/losetup --find --show --read-only " + image_a);
  if (device.empty()) GTEST_SKIP() << "no loop device could be attached";
  struct detach {
    std::string device;
    ~detach() { command_output("/sbin/losetup --detach " + device); }
  } attached{device};
  const std::string destination = dir.sub("out"), map_path = dir.path() + "/rescue.map";
  const std::string name = device.substr(device.rfind('/') + 1), copy = destination + "/" + name;
  const std::vector<std::string> args = {"--normal", "--map", "rescue.map", device, destination};
  std::vector<std::string> paced = args;
  paced.insert(paced.begin(), {"--tick-period", "10", "--buffer-size", "65536"});
  auto child = start_cli(dir, paced);
  ASSERT_TRUE(child->started());
  bool reached = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !reached && std::chrono::steady_clock::now() < deadline;) {
    rescue_map map;
    std::string problem;
    if (map_file(platform::posix_filesystem(), map_path).load(map, problem) == map_file::loaded::good) {
      auto r = map.find(name);
      reached = r && map.at(*r).done >= (1 << 20) && map.at(*r).done < (4 << 20);
    }
    if (!reached) std::this_thread::sleep_for(5ms);
  }
  child->send_signal(SIGKILL);
  EXPECT_EQ(child->wait().status, 128 + SIGKILL);
  ASSERT_TRUE(reached) << "the map never showed the disc part way";

  ASSERT_TRUE(swap_disc(dir, device, "a.img", second));
  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("the file " + device + " has changed since the map was written; copied afresh."),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(file_bytes(copy) == second);
}

// Where the home folder takes no files, the run is refused before anything is copied: going on
// without the map could make the copies worse. The message names the ways on.
TEST(cli, aStateFolderThatCannotBeMadeRefusesTheRunAndNamesTheWaysOn) {
  temp_dir dir;
  const std::string source = dir.file("a.bin", pattern_bytes(5000, 4));
  const std::string destination = dir.sub("out");
  const std::string blocked = dir.file("state", "a file where the folder would go");
  child_setup setup;
  setup.work_dir = dir.path();
  setup.environment = {{"XDG_STATE_HOME", blocked}};
  child_result result = run_child({cli_program, source, destination}, setup);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "norvessa-cli: the folder of the rescue maps '" + blocked +
                            "/norvessa/maps' cannot be made; --map FILE keeps the map elsewhere, --no-map copies "
                            "without one\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(destination + "/a.bin"));
}

}  // namespace
