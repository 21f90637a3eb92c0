// SPDX-License-Identifier: GPL-3.0-or-later
// A run with a map reads damage last: its copies, counts and failed reads against the plain order
// of a run without one, over the same faulty files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/enginetesting.h"
#include "rescue/mapkeeper.h"
#include "support/faultyfiles.h"
#include "support/samebytes.h"

namespace {

struct bad_range {
  std::int64_t from, to;
};
struct tree_file {
  const char* name;
  std::int64_t size;
  std::vector<bad_range> bad;
};

// Source bytes are never 0x00 or 0xFF, so that a byte of a copy that equals its source's was read.
std::string content(std::int64_t size, unsigned seed) {
  std::string s(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>(1 + (i * 131 + i / 4099 + seed) % 254);
  return s;
}

// A small tree with damage of every kind: single sectors, a long bad area, damage at a file's start
// and at its end, a run of files whose starts do not read, and clean files between.
std::vector<tree_file> damaged_tree() {
  return {
      {"a01", 300000, {{100000, 100512}}},
      {"a02", 1048699, {{200000, 330000}, {700000, 700001}}},
      {"a03", 65536, {}},
      {"a04", 50000, {{0, 512}}},
      {"a05", 2 * 1048576, {{10 * kib16, 10 * kib16 + 100}, {1048576, 1048576 + 200000}}},
      {"a06", 5000, {}},
      {"a07", 40000, {{39990, 40000}}},
      {"a08", 70000, {{0, 70000}}},
      {"a09", 90000, {{0, 40000}}},
      {"a10", 30000, {{0, 30000}}},
      {"a11", 33000, {{0, 20000}}},
      {"a12", 200000, {{150000, 150512}, {150000 + 3 * kib16, 150000 + 3 * kib16 + 1}}},
      {"a13", 20000, {}},
  };
}

struct run_result {
  std::map<std::string, std::string> copies;
  std::vector<std::string> lines;
  std::int64_t filled = 0, damaged = 0, failed_reads = 0;
  std::map<std::string, std::multiset<platform::offset>> failed;  // where the reads of each file failed
  bool asked_twice = false;                                       // a position failed twice
  std::vector<int> positions;
  std::map<std::string, std::vector<platform::offset>> failed_in_order;
};

struct run_setup {
  bool safe;
  std::int32_t buffersize;
  bool map;
  std::int64_t dies_after = -1;
  bool again = false;   // goes on from the copies and the map an earlier run left
  int stop_after = -1;  // ticks after which the run is stopped, as a closed dialog stops it; -1: none
  std::optional<std::int32_t> retries = std::nullopt;  // --retry N after the rounds; none: no passes
};

run_result run_tree(const temp_dir& dir, const std::vector<tree_file>& tree, const run_setup& setup) {
  run_result r;
  if (!setup.again) {
    std::filesystem::remove_all(dir.path() + "/out");
    std::filesystem::remove(dir.path() + "/map");
  }
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = setup.safe ? 1 : 0;
  h.settings.buffersize = setup.buffersize;
  h.add_directory(dir.path() + "/src", "src");
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const std::string path = dir.path() + "/src/" + tree[i].name;
    files.fail_reads(path, 0, 0);  // every file is on the medium
    for (const bad_range& b : tree[i].bad) files.fail_reads(path, b.from, b.to);
  }
  if (setup.dies_after >= 0) files.die_after(setup.dies_after);
  std::optional<map_keeper> keeper;
  engine_context ctx = h.context();
  if (setup.map) {
    map_settings mapped;
    mapped.path = dir.path() + "/map";
    mapped.first_line = "# a test";
    mapped.retry_passes = setup.retries;
    keeper.emplace(files, std::move(mapped));
    EXPECT_EQ(keeper->begin(h.sources.sourcepath, h.destination), "");
    ctx.continuation = &*keeper;
  }
  reset_run(ctx);
  plan_copy(ctx, h.view);
  const int ticks_at_most = setup.stop_after >= 0 ? setup.stop_after : 1000000;
  for (int ticks = 0; !copy_finished(h.state) && ticks < ticks_at_most; ++ticks) copytick(ctx, h.view);
  if (keeper) {
    continued_run door(h.state, h.view);
    EXPECT_TRUE(keeper->finish(door));
  }
  for (const tree_file& f : tree) {
    const std::string path = dir.path() + "/src/" + f.name;
    r.copies[f.name] = read_file(h.destination + "src/" + f.name).value_or("(none)");
    const faulty_files::tally t = files.tally_of(path);
    r.failed_reads += t.failed_reads;
    r.failed[f.name] = std::multiset<platform::offset>(t.failed_at.begin(), t.failed_at.end());
    r.failed_in_order[f.name] = t.failed_at;
    if (std::set<platform::offset>(t.failed_at.begin(), t.failed_at.end()).size() != t.failed_at.size())
      r.asked_twice = true;
  }
  r.lines = h.view.lines;
  r.filled = h.state.outcome.filled_bytes;
  r.damaged = h.state.outcome.damaged_files;
  r.positions = h.view.positions;
  return r;
}

void make_tree(const temp_dir& dir, const std::vector<tree_file>& tree) {
  for (std::size_t i = 0; i < tree.size(); ++i)
    dir.file(std::string("src/") + tree[i].name, content(tree[i].size, static_cast<unsigned>(i)));
}

struct order_case {
  const char* name;
  bool safe;
  std::int32_t buffersize;
};

void PrintTo(const order_case& c, std::ostream* os) { *os << c.name; }

class damageLast : public ::testing::TestWithParam<order_case> {};

// On a medium whose bad sectors stay bad, a run that reads damage last ends with exactly the
// copies and counts of the plain order, its failed reads among the plain order's, none of them at
// a position that failed before (in safe mode, a refill that failed whole is narrowed in sectors
// until the medium gives a short count, in either order); only the damage lines move to the end,
// and the bar is full only at completion.
TEST_P(damageLast, endsWithThePlainOrdersCopiesAndCountsAndNoMoreFailedReads) {
  const order_case& c = GetParam();
  const std::vector<tree_file> tree = damaged_tree();
  const temp_dir dir;
  make_tree(dir, tree);
  const run_result plain = run_tree(dir, tree, {c.safe, c.buffersize, false});
  const run_result last = run_tree(dir, tree, {c.safe, c.buffersize, true});
  for (const tree_file& f : tree) {
    EXPECT_EQ(last.copies.at(f.name).size(), static_cast<std::size_t>(f.size)) << f.name;
    EXPECT_TRUE(last.copies.at(f.name) == plain.copies.at(f.name)) << f.name;
    const std::multiset<platform::offset>&a = last.failed.at(f.name), &b = plain.failed.at(f.name);
    EXPECT_TRUE(std::includes(b.begin(), b.end(), a.begin(), a.end()))
        << f.name << ": " << testing::PrintToString(a) << " of " << testing::PrintToString(b);
  }
  EXPECT_EQ(last.filled, plain.filled);
  EXPECT_EQ(last.damaged, plain.damaged);
  EXPECT_GT(plain.damaged, 0);
  EXPECT_LE(last.failed_reads, plain.failed_reads);
  if (!c.safe) {
    EXPECT_FALSE(last.asked_twice);
    EXPECT_FALSE(plain.asked_twice);
  }
  std::vector<std::string> plain_lines = plain.lines, last_lines = last.lines;
  std::sort(plain_lines.begin(), plain_lines.end());
  std::sort(last_lines.begin(), last_lines.end());
  EXPECT_EQ(last_lines, plain_lines);
  ASSERT_FALSE(last.lines.empty());
  EXPECT_EQ(last.lines.back(), res::copying_finished_line);
  ASSERT_GE(last.positions.size(), 2u);
  for (std::size_t i = 1; i < last.positions.size(); ++i) EXPECT_GE(last.positions[i], last.positions[i - 1]);
  EXPECT_EQ(std::count(last.positions.begin(), last.positions.end(), 100), 1);
  EXPECT_EQ(last.positions.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(, damageLast,
                         ::testing::Values(order_case{"safe", true, kib16}, order_case{"normal16k", false, kib16},
                                           order_case{"normal64k", false, 65536},
                                           order_case{"normal1mib", false, 1048576},
                                           order_case{"normal4k", false, 4096}, order_case{"normal512", false, 512},
                                           order_case{"normalother", false, 10000}),
                         [](const auto& info) { return std::string(info.param.name); });

// True when copy holds every byte of source that other holds, and elsewhere source's bytes or
// filler.
bool holds_what_it_holds(const std::string& copy, const std::string& other, const std::string& source, char filler) {
  if (copy.size() != source.size() || other.size() != source.size()) return false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (copy[i] != source[i] && (other[i] == source[i] || copy[i] != filler)) return false;
  }
  return true;
}

// Stopped anywhere, in its jobs or its rounds, and run again, a run ends with every byte a run
// that was never stopped holds (the run again retries what could not be read, and may hold more):
// what it left for later is in the map as not tried.
TEST(damageLastStopped, goesOnFromTheMapToThePlainOrdersCopies) {
  const std::vector<tree_file> tree = damaged_tree();
  const temp_dir dir;
  make_tree(dir, tree);
  const run_result plain = run_tree(dir, tree, {false, 65536, false});
  for (int stop : {5, 20, 40, 70, 120, 200}) {
    run_setup first{false, 65536, true};
    first.stop_after = stop;
    run_tree(dir, tree, first);
    run_setup second{false, 65536, true};
    second.again = true;
    const run_result last = run_tree(dir, tree, second);
    // Its damage lines name every copy that holds filler, with the filler it holds.
    std::int64_t damaged = 0, filled = 0;
    for (std::size_t n = 0; n < tree.size(); ++n) {
      const std::string &ours = last.copies.at(tree[n].name), &theirs = plain.copies.at(tree[n].name);
      const std::string source = content(tree[n].size, static_cast<unsigned>(n));
      EXPECT_TRUE(holds_what_it_holds(ours, theirs, source, 0)) << tree[n].name << " stopped after " << stop;
      std::int64_t differ = 0;
      for (std::size_t i = 0; i < std::min(ours.size(), source.size()); ++i) differ += ours[i] != source[i];
      damaged += differ > 0;
      filled += differ;
    }
    EXPECT_EQ(last.damaged, damaged) << "stopped after " << stop;
    EXPECT_EQ(last.filled, filled) << "stopped after " << stop;
  }
}

// A drive that dies after a few failed reads: the plain order spends them on the first bad area,
// reading damage last saves every file after it and what lies beyond the area.
TEST(damageLastDying, savesTheFilesAfterALargeBadAreaThatThePlainOrderLoses) {
  std::vector<tree_file> tree = {{"b01", 100000, {}},
                                 {"b02", 4 * 1048576, {{300000, 300000 + 40 * kib16}}},
                                 {"b03", 200000, {}},
                                 {"b04", 300000, {{1000, 1512}}},
                                 {"b05", 150000, {}}};
  const temp_dir dir;
  make_tree(dir, tree);
  for (bool safe : {true, false}) {
    const std::int32_t slice = safe ? static_cast<std::int32_t>(kib16) : 1048576;
    const run_result plain = run_tree(dir, tree, {safe, slice, false, 12});
    const run_result last = run_tree(dir, tree, {safe, slice, true, 12});
    std::int64_t plain_saved = 0, last_saved = 0;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const std::string source = content(tree[i].size, static_cast<unsigned>(i));
      const std::string &ours = last.copies.at(tree[i].name), &theirs = plain.copies.at(tree[i].name);
      for (std::size_t p = 0; p < source.size(); ++p) {
        last_saved += p < ours.size() && ours[p] == source[p];
        plain_saved += p < theirs.size() && theirs[p] == source[p];
      }
      if (tree[i].bad.empty()) {
        EXPECT_TRUE(ours == source) << tree[i].name;
      }
    }
    EXPECT_GT(last_saved, plain_saved);
    // Beyond the bad area: the probes skip ahead and read the rest of the file.
    const std::string& video = last.copies.at("b02");
    const std::string source = content(4 * 1048576, 1);
    ASSERT_EQ(video.size(), source.size());
    EXPECT_EQ(video.compare(3 * 1048576, 1048576, source, 3 * 1048576, 1048576), 0);
  }
}

// A re-run whose copies are whole but whose retry has work: its bar starts at 0, grows while the
// retry reads and is full only when it is done.
TEST(damageLastBar, ofARerunGrowsWithTheRetrysWork) {
  const std::vector<tree_file> tree = {{"c01", 300000, {{100000, 100000 + 8 * kib16}}}, {"c02", 5000, {}}};
  const temp_dir dir;
  make_tree(dir, tree);
  run_tree(dir, tree, {true, kib16, true});
  run_setup again{true, kib16, true};
  again.again = true;
  const run_result rerun = run_tree(dir, tree, again);
  ASSERT_GE(rerun.positions.size(), 3u);
  EXPECT_EQ(rerun.positions.front(), 0);
  EXPECT_EQ(rerun.positions.back(), 100);
  EXPECT_GT(rerun.positions[rerun.positions.size() - 2], 50);
  for (std::size_t i = 1; i + 1 < rerun.positions.size(); ++i) {
    EXPECT_GT(rerun.positions[i], rerun.positions[i - 1]);
    EXPECT_LT(rerun.positions[i], 100);
  }
}

}  // namespace

class damageLastRetried : public ::testing::TestWithParam<order_case> {};

// A bad sector the first pass asked alone (a short count up to it) is in the map as bad: the
// passes' trim begins past it and asks none of it again, and --retry 1 still reads it once more.
// The copy holds every other byte, filler where a sector of the trim's could not be read.
TEST_P(damageLastRetried, trimsPastTheSectorsTheFirstPassFoundBadAndRetriesThem) {
  const order_case& c = GetParam();
  // One bad sector that begins a sector, and a spot inside a sector that the trim's sector after
  // it still holds.
  const std::vector<tree_file> tree = {{"s1", 200000, {{33280, 33792}, {100000, 100400}}}, {"s2", 30000, {}}};
  const temp_dir dir;
  make_tree(dir, tree);
  run_setup setup{c.safe, c.buffersize, true};
  setup.retries = 1;
  const run_result r = run_tree(dir, tree, setup);
  EXPECT_EQ(r.failed.at("s1"), (std::multiset<platform::offset>{33280, 33280, 100000, 100000, 100352, 100352}));
  std::string expected = content(200000, 0);
  const char filler = c.safe ? '\xff' : '\0';
  std::fill(expected.begin() + 33280, expected.begin() + 33792, filler);
  std::fill(expected.begin() + 100000, expected.begin() + 100864, filler);
  EXPECT_TRUE(r.copies.at("s1") == expected);
  EXPECT_TRUE(r.copies.at("s2") == content(30000, 1));
  EXPECT_EQ(r.damaged, 1);
}

INSTANTIATE_TEST_SUITE_P(, damageLastRetried,
                         ::testing::Values(order_case{"safe", true, kib16}, order_case{"normal16k", false, kib16},
                                           order_case{"normal64k", false, 65536},
                                           order_case{"normal1mib", false, 1048576},
                                           order_case{"normalother", false, 10000}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A source replaced by another file of the same size and time after its first slices left its
// rest for later: the rounds read nothing of the new file into the old one's copy, and say so.
TEST(damageLastReplaced, aSourceReplacedBeforeItsRoundIsNotSplicedIntoItsCopy) {
  temp_dir dir;
  const std::string path = dir.path() + "/src/a01";
  const std::string first = content(300000, 1), second = content(300000, 7);
  dir.file("src/a01", first);
  faulty_files files(platform::posix_filesystem());
  engine_harness h(files);
  h.destination = dir.sub("out") + "/";
  h.settings.buffersize = kib16;
  h.add_directory(dir.path() + "/src", "src");
  files.fail_reads(path, 100000, 100512);
  map_settings mapped;
  mapped.path = dir.path() + "/map";
  mapped.first_line = "# a test";
  map_keeper keeper(files, std::move(mapped));
  ASSERT_EQ(keeper.begin(h.sources.sourcepath, h.destination), "");
  engine_context ctx = h.context();
  ctx.continuation = &keeper;
  reset_run(ctx);
  plan_copy(ctx, h.view);
  // Up to the end of the only job, whose failed slice left the rest of the file for later.
  while (!copy_finished(h.state) && !(h.state.job.currentjob == 1 && h.state.job.nextfile == 1)) copytick(ctx, h.view);
  // Another file (made while the first is there: another inode) of the same size and time, put in
  // its place.
  dir.file("a01.new", second);
  std::filesystem::last_write_time(dir.path() + "/a01.new", std::filesystem::last_write_time(path));
  std::filesystem::rename(dir.path() + "/a01.new", path);
  for (int ticks = 0; !copy_finished(h.state) && ticks < 100000; ++ticks) copytick(ctx, h.view);
  continued_run door(h.state, h.view);
  EXPECT_TRUE(keeper.finish(door));
  const std::string copy = read_file(h.destination + "src/a01").value_or("(none)");
  // The copy keeps what its slices wrote of the first file, as a job whose source changed does.
  ASSERT_EQ(copy.size(), 7 * kib16);
  EXPECT_TRUE(same_bytes(copy.substr(0, 100000), first.substr(0, 100000)));
  EXPECT_NE(std::find(h.view.lines.begin(), h.view.lines.end(), "the file " + path + " changed during the copy."),
            h.view.lines.end())
      << testing::PrintToString(h.view.lines);
}

}  // namespace

namespace {

struct tail_case {
  const char* name;
  tree_file file;
  std::multiset<platform::offset> tails;  // the failed reads of the rounds' tails, in normal mode
};

// What a failed read leaves in the blocks after it, damage last under --retry: the tail of its
// block read back from its end in sectors until a failed read or the sector that failed, so that
// a bad area's last sector costs its one failed read before the insides of the run's long areas
// (a sector alone, none at all). A file bad to its end has no tail unless its damage began in its
// last block.
const tail_case tail_cases[] = {
    {"onesector", {"t1", 100000, {{40960, 41472}}}, {}},
    {"foursectors", {"t2", 100000, {{40960, 45056}}}, {44544}},
    {"acrossblocks", {"t3", 100000, {{30000, 52000}}}, {51712}},
    {"lastblock", {"t4", 100000, {{98816, 99328}}}, {}},
    {"badtoitsend", {"t5", 100000, {{60000, 100000}}}, {}},
};

std::vector<tree_file> tail_tree() {
  std::vector<tree_file> tree;
  for (const tail_case& c : tail_cases) tree.push_back(c.file);
  return tree;
}

// Under --retry 0, the rounds read the tails that the passes' trim would read after them: the run
// ends with the copies of a first run without passes followed by a re-run with --retry 0 (every
// sector that holds no bad byte read) and the very failed reads of those two runs together, none
// at a position that failed before: the tails' last bad sectors only fail earlier, right after
// the first run's failures.
TEST(damageLastTails, underRetryAreReadBackFromTheirBlocksEndsForNoMoreFailedReads) {
  const std::vector<tree_file> tree = tail_tree();
  const temp_dir dir;
  make_tree(dir, tree);
  for (const order_case& mode : {order_case{"safe", true, kib16}, order_case{"normal64k", false, 65536},
                                 order_case{"normal1mib", false, 1048576}}) {
    run_setup retried{mode.safe, mode.buffersize, true};
    retried.retries = 0;
    const run_result once = run_tree(dir, tree, retried);
    const run_result first = run_tree(dir, tree, {mode.safe, mode.buffersize, true});
    retried.again = true;
    const run_result again = run_tree(dir, tree, retried);
    for (std::size_t n = 0; n < tree.size(); ++n) {
      const tail_case& c = tail_cases[n];
      std::string expected = content(c.file.size, static_cast<unsigned>(n));
      for (const bad_range& b : c.file.bad)
        std::fill(expected.begin() + b.from, expected.begin() + std::min(c.file.size, (b.to + 511) / 512 * 512),
                  mode.safe ? '\xff' : '\0');
      EXPECT_TRUE(once.copies.at(c.file.name) == expected) << mode.name << " " << c.name;
      EXPECT_TRUE(again.copies.at(c.file.name) == expected) << mode.name << " " << c.name;
      const std::multiset<platform::offset>& ours = once.failed.at(c.file.name);
      std::multiset<platform::offset> theirs = first.failed.at(c.file.name);
      theirs.insert(again.failed.at(c.file.name).begin(), again.failed.at(c.file.name).end());
      EXPECT_EQ(ours, theirs) << mode.name << " " << c.name;
      // The first run's failed reads, then the tail's, before the passes' others.
      const std::vector<platform::offset>& order = once.failed_in_order.at(c.file.name);
      std::multiset<platform::offset> rounds = first.failed.at(c.file.name);
      rounds.insert(c.tails.begin(), c.tails.end());
      ASSERT_GE(order.size(), rounds.size()) << mode.name << " " << c.name;
      EXPECT_EQ(
          std::multiset<platform::offset>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(rounds.size())),
          rounds)
          << mode.name << " " << c.name << ": " << testing::PrintToString(order);
    }
    EXPECT_EQ(once.failed_reads, first.failed_reads + again.failed_reads) << mode.name;
    if (!mode.safe) {
      EXPECT_FALSE(once.asked_twice) << mode.name;
    }
  }
}

}  // namespace
