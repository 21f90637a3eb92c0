// SPDX-License-Identifier: GPL-3.0-or-later
// norvessa-cli on real faults: a source that fails reads with EIO over known ranges, a listing
// that fails, and a destination that fills up, all through faultfs.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/clitesting.h"
#include "support/faultmount.h"

namespace {

namespace fs = std::filesystem;

// One source file of the damaged tree. The tests write its bytes below a backing directory, mount
// faultfs over that directory with the bad ranges registered, and run the command on the mount, so
// the source's true bytes stay known while reads of the bad ranges fail.
struct damaged_file {
  std::string name;  // below the tree
  std::int64_t size;
  // Ranges are {offset, length} in bytes from the start of the file; an empty list means that the
  // file must be copied whole, with no damage line.
  std::vector<bad_bytes> bad;
};

// A sector crossed in steps of 16384, damage in a last slice shorter than 16384, at the very
// start, over several slices, a file that cannot be read at all, and clean ones.
const std::vector<damaged_file> damaged_tree = {
    {"big", 100 * kib16, {{70 * kib16, 512}}},
    {"tail", (1 << 20) + 5000, {{(1 << 20) + 3000, 100}}},
    {"head", 50000, {{0, 10}}},
    {"sub/deep", 70000, {{20000, 30000}, {65000, 1}}},
    {"sub/whole", 40000, {{0, 40000}}},
    {"clean", 123457, {}},
    {"empty", 0, {}},
};

// A medium that fails a request as a whole (whole_fail) gives no byte of the sector a bad spot
// begins in, and every byte before it.
struct damaged_case {
  // Gives the command's options, the name of the test instance, and what image_of needs to work
  // out the expected copy.
  mode_case mode;
  // Goes into the mount's options and also selects the expected bytes, so the simulated medium and
  // the expectation change together.
  bool whole_fail;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the mode's name for a
// parameter, not a dump of the struct's bytes.
void PrintTo(const damaged_case& c, std::ostream* out) { *out << c.mode.name; }

// Moves the start of each range down to its 512-byte sector and leaves its end where it was. For
// {20000, 30000} the start becomes 39 * 512 = 19968 and the length 30032; {65000, 1} becomes
// {64512, 489}. A range that already starts on a sector boundary is unchanged.
std::vector<bad_bytes> in_sectors(std::vector<bad_bytes> bad) {
  for (bad_bytes& b : bad) {
    const std::int64_t start = b.offset / 512 * 512;
    b.length += b.offset - start;
    b.offset = start;
  }
  // The parameter is a copy, so the ranges in the shared damaged_tree keep their values for the
  // other test instances.
  return bad;
}

// Each instance copies the whole damaged_tree once, with one mode and one way of failing reads.
class damagedSource : public testing::TestWithParam<damaged_case> {};

// Builds the tree, copies it through the faulty mount in one run, then checks every copy byte for
// byte against image_of, and the output against damage lines derived from the same expected
// copies.
TEST_P(damagedSource, givesExactlyTheBytesOfTheCopyAlgorithmWithADamageLinePerFileAndStatus3) {
  REQUIRE_FUSE();
  const mode_case& mode = GetParam().mode;
  temp_dir dir;
  std::map<std::string, std::string> sources;
  fault_options options;
  options.whole_fail = GetParam().whole_fail;
  for (const damaged_file& f : damaged_tree) {
    // The bytes are kept by name because image_of needs the undamaged source later, when reading
    // it through the mount would fail. The size also serves as the pattern's second argument, so
    // damageLastOnFuse can build the same tree.
    sources[f.name] = pattern_bytes(static_cast<std::size_t>(f.size), static_cast<unsigned>(f.size));
    dir.file("backing/tree/" + f.name, sources[f.name]);
    // Paths given to faultfs start at the backing directory, which the mount shows as its root,
    // hence "/tree/" and not the full path.
    for (const bad_bytes& b : f.bad) options.bad.push_back({"/tree/" + f.name, b.offset, b.length});
  }
  // The files are written straight into the backing directory before this point; the mount is only
  // read from here, as options.writable is not set.
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  std::string destination = dir.sub("out");

  std::vector<std::string> args = mode.options;
  args.push_back(mount.path() + "/tree");
  args.push_back(destination);
  child_result result = run_cli(dir, args);
  // Status 3 stands for a run that finished with some bytes filled in because they could not be
  // read.
  EXPECT_EQ(result.status, 3) << result.err;

  std::set<std::string> damage_lines;
  for (const damaged_file& f : damaged_tree) {
    // With whole_fail a failing request also loses the bytes between the start of the sector and
    // the bad spot, so the expectation has to be computed from the widened ranges.
    expected_copy want = image_of(mode, sources[f.name], GetParam().whole_fail ? in_sectors(f.bad) : f.bad);
    std::string got = file_bytes(destination + "/tree/" + f.name);
    EXPECT_TRUE(got == want.bytes) << f.name << ": " << first_difference(got, want.bytes);
    // Checks the expectation itself: bytes are filled exactly in the files that have bad ranges.
    // Without it, a range that never took effect would go unnoticed, as both sides would show a
    // clean file.
    EXPECT_EQ(want.filled > 0, !f.bad.empty()) << f.name;
    if (want.filled > 0) {
      // The count is of filled bytes, which can exceed the bad ones, because a failed read gives
      // up more than the bad spot.
      damage_lines.insert("the file " + mount.path() + "/tree/" + f.name + ": " + std::to_string(want.filled) +
                          " bytes could not be read.");
    }
  }
  // Jobs follow the listing's order, which the backing file system chooses.
  std::vector<std::string> lines = lines_of(result.out);
  // Three fixed lines frame the damage lines, so the five damaged files give 8 lines. It has to be
  // an ASSERT, since the checks below index into the list. It also catches a line printed twice,
  // which the set comparison at the end would hide.
  ASSERT_EQ(lines.size(), damage_lines.size() + 3) << result.out;
  EXPECT_EQ(lines.front(), "processing list...");
  EXPECT_EQ(lines[1], "copying...");
  EXPECT_EQ(lines.back(), "copying finished.");
  // Skips the first two lines and the last one, and compares the rest without regard to order.
  EXPECT_EQ(std::set<std::string>(lines.begin() + 2, lines.end() - 1), damage_lines);
}

// The last normal case reads in slices of 5000 bytes, smaller than the 16384-byte step, so that a
// skip after a failed read spans several slices.
INSTANTIATE_TEST_SUITE_P(
    , damagedSource,
    testing::Values(damaged_case{mode_case{"safe", {"--safe"}, true, kib16}, false},
                    damaged_case{mode_case{"safereadsfailingwhole", {"--safe"}, true, kib16}, true},
                    damaged_case{mode_case{"normal", {"--normal"}, false, 1 << 20}, false},
                    damaged_case{
                        mode_case{"normalslicesbelowtheskipstep", {"--normal", "--buffer-size", "5000"}, false, 5000},
                        false}),
    [](const testing::TestParamInfo<damaged_case>& info) { return std::string(info.param.mode.name); });

// Each instance copies the same damaged tree twice through one mount, and compares the two runs
// with each other instead of with a computed image.
class damageLastOnFuse : public testing::TestWithParam<mode_case> {};

// Through a real file system: the run with its map (damage last) and the plain order (--no-map)
// leave the same copies and damage lines; every read that failed with the map also failed in the
// plain order, and in normal mode no position failed twice in either.
TEST_P(damageLastOnFuse, leavesThePlainOrdersCopiesWithItsFailedReadsAmongThePlainOrders) {
  REQUIRE_FUSE();
  const mode_case& mode = GetParam();
  temp_dir dir;
  fault_options options;
  options.log = dir.path() + "/reads.log";
  for (const damaged_file& f : damaged_tree) {
    dir.file("backing/tree/" + f.name, pattern_bytes(static_cast<std::size_t>(f.size), static_cast<unsigned>(f.size)));
    for (const bad_bytes& b : f.bad) options.bad.push_back({"/tree/" + f.name, b.offset, b.length});
  }
  // Covers bytes 491520 to 819200 of big, well before its other bad sector at 1146880, so the file
  // has two separate damaged areas with readable data between them.
  options.bad.push_back({"/tree/big", 30 * kib16, 20 * kib16});  // a long bad area, probed across
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  // Collects path and offset of the failed reads from index from onward. A multiset keeps repeats,
  // which the checks for a position failing twice depend on; the length of a read is not part of
  // the key.
  auto failed_reads = [](const std::vector<fault_read>& reads, std::size_t from) {
    std::multiset<std::pair<std::string, std::int64_t>> failed;
    for (std::size_t i = from; i < reads.size(); ++i)
      if (reads[i].failed()) failed.insert({reads[i].path, reads[i].offset});
    return failed;
  };
  // Each run gets its own destination, so the second cannot find the copies of the first. With map
  // set no option is added, as keeping a map is the default.
  auto run = [&](const std::string& out, bool map) {
    std::vector<std::string> args = mode.options;
    if (!map) args.push_back("--no-map");
    args.push_back(mount.path() + "/tree");
    args.push_back(dir.sub(out));
    return run_cli(dir, args);
  };
  const child_result plain = run("plain", false);
  // The read log goes on growing over both runs. Its length at this moment is the border between
  // them, so the count must be taken after the first run and before the second.
  const std::size_t plain_reads = mount.reads().size();
  const child_result last = run("last", true);
  const std::vector<fault_read> reads = mount.reads();
  EXPECT_EQ(plain.status, 3) << plain.err;
  EXPECT_EQ(last.status, 3) << last.err;
  for (const damaged_file& f : damaged_tree) {
    // Both copies are read from the destinations, outside the faulty mount.
    EXPECT_TRUE(file_bytes(dir.path() + "/last/tree/" + f.name) == file_bytes(dir.path() + "/plain/tree/" + f.name))
        << f.name;
  }
  // The two orders may report the files in a different sequence, so the lines are sorted before
  // they are compared.
  std::vector<std::string> plain_lines = lines_of(plain.out), last_lines = lines_of(last.out);
  std::sort(plain_lines.begin(), plain_lines.end());
  std::sort(last_lines.begin(), last_lines.end());
  EXPECT_EQ(last_lines, plain_lines);
  const auto plain_failed = failed_reads(std::vector<fault_read>(reads.begin(), reads.begin() + plain_reads), 0);
  const auto last_failed = failed_reads(reads, plain_reads);
  // An empty set is included in any other, so without this check the next one would pass even if
  // no read had failed.
  EXPECT_FALSE(last_failed.empty());
  // std::includes needs sorted ranges, which a multiset gives. It also respects repeats: a
  // position that failed twice with the map must have failed at least twice in the plain order.
  EXPECT_TRUE(std::includes(plain_failed.begin(), plain_failed.end(), last_failed.begin(), last_failed.end()));
  using positions = std::set<std::pair<std::string, std::int64_t>>;
  // Turning the multiset into a set drops repeats, so equal sizes mean that no position failed
  // twice. Safe mode is left out of this rule.
  if (!mode.safe) {
    EXPECT_EQ(positions(last_failed.begin(), last_failed.end()).size(), last_failed.size());
    EXPECT_EQ(positions(plain_failed.begin(), plain_failed.end()).size(), plain_failed.size());
  }
}

// The two normal cases differ in buffer size, 1 MiB against 64 KiB, so the bad areas fall
// differently across the slices.
INSTANTIATE_TEST_SUITE_P(, damageLastOnFuse,
                         testing::Values(mode_case{"safe", {"--safe"}, true, kib16},
                                         mode_case{"normal", {"--normal"}, false, 1 << 20},
                                         mode_case{"normal64k", {"--normal", "--buffer-size", "65536"}, false, 65536}),
                         [](const testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

// One bad sector of 512 bytes costs a whole 16384-byte block in normal mode. The three
// comparisons, before, inside and after block 304, together cover every byte of the copy.
TEST(cli, theSpecimenSectorAt304BlocksIsZeroInNormalModeAndTheRestIsTheSource) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string bytes = pattern_bytes(400 * kib16, 9);
  dir.file("backing/disc.img", bytes);
  fault_options options;
  options.bad = {{"/disc.img", 304 * kib16, 512}};
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {"--normal", mount.path() + "/disc.img", destination});
  EXPECT_EQ(result.status, 3);
  std::string got = file_bytes(destination + "/disc.img");
  ASSERT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got.substr(0, 304 * kib16) == bytes.substr(0, 304 * kib16));
  EXPECT_EQ(got.substr(304 * kib16, kib16), std::string(kib16, '\0'));
  EXPECT_TRUE(got.substr(305 * kib16) == bytes.substr(305 * kib16));
  // The line reports the 16384 bytes that were filled, not the 512 that are bad.
  EXPECT_NE(result.out.find("the file " + mount.path() + "/disc.img: 16384 bytes could not be read.\n"),
            std::string::npos)
      << result.out;
}

// The damaged file alone would give status 3. The second source was never created, and its failure
// decides the status, yet the first is still processed and its damage reported.
TEST(cli, aMissingItemOutranksFilledBytesWithStatus1) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("backing/head", pattern_bytes(30000, 7));
  fault_options options;
  options.bad = {{"/head", 0, 100}};
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {mount.path() + "/head", dir.path() + "/gone", destination});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("the file " + mount.path() + "/head: 16384 bytes could not be read.\n"), std::string::npos)
      << result.out;
}

// Only the listing of tree/bad fails; its sibling and the file at the top stay readable, which
// shows that the walk goes on past the failure.
TEST(cli, aDirectoryWhoseListingFailsIsNamedMadeEmptyAndTheRestOfTheTreeIsCopiedWithStatus1) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("backing/tree/top", "top");
  dir.file("backing/tree/bad/unseen", "never listed");
  dir.file("backing/tree/good/seen", "listed");
  fault_options options;
  options.fail_listing = {"/tree/bad"};
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {mount.path() + "/tree", destination});
  // The files the listing hid are not copied, so the run is not a success.
  EXPECT_EQ(result.status, 1) << result.err;
  // The failure is reported between the two headings, so it belongs to planning, before any copy
  // starts.
  EXPECT_EQ(
      lines_of(result.out),
      (std::vector<std::string>{"processing list...", "the directory " + mount.path() + "/tree/bad/ cannot be listed.",
                                "copying...", "copying finished."}));
  // bad/ is present but has no entry for unseen, the file the command could not learn about.
  EXPECT_EQ(tree_content(destination + "/tree"),
            (std::vector<std::pair<std::string, std::string>>{
                {"bad/", ""}, {"good/", ""}, {"good/seen", "listed"}, {"top", "top"}}));
}

// The source is the mount point itself, not a directory on it, so the copy gets a folder named
// "drive (mount)" and the tree below it keeps its shape.
TEST(cli, aDriveRootIsCopiedUnderTheDrivesName) {
  REQUIRE_FUSE();
  temp_dir dir;
  dir.file("backing/inside/f", "on the drive");
  fault_mount mount(dir.path() + "/backing");
  ASSERT_TRUE(mount.mounted());
  std::string destination = dir.sub("out");
  child_result result = run_cli(dir, {mount.path(), destination});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(file_bytes(destination + "/drive (mount)/inside/f"), "on the drive");
}

// Each instance writes the same four files to a destination of fixed capacity, with a different
// slice size.
class fullDestination : public testing::TestWithParam<mode_case> {};

// The capacity of 30000 is used up in order: a takes 10000, b gets the remaining 20000 of its
// 50000, and c gets nothing. The empty e needs no room and still has to be created after the two
// failures.
TEST_P(fullDestination, reportsEveryFileNotWrittenCompletelyAndGoesOn) {
  REQUIRE_FUSE();
  temp_dir dir;
  std::string a = pattern_bytes(10000, 1), b = pattern_bytes(50000, 2), c = pattern_bytes(3000, 3);
  std::vector<std::string> args = GetParam().options;
  for (auto [name, bytes] : {std::pair{"a", a}, {"b", b}, {"c", c}, {"e", std::string()}}) {
    std::string path = dir.file(std::string("source/") + name, bytes);
    // Sets the source 400 days back, so that an equal time on the copy can only come from the
    // source and not from the moment of writing.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 400));
    args.push_back(path);
  }
  // No file is put into the backing directory here, so nothing else would create it before the
  // mount.
  dir.sub("backing");
  fault_options options;
  options.writable = true;
  options.capacity = 30000;
  fault_mount mount(dir.path() + "/backing", options);
  ASSERT_TRUE(mount.mounted());
  // The destination must be the last argument, after the four sources added in the loop.
  args.push_back(mount.path());
  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out),
            (std::vector<std::string>{"processing list...", maps_line(dir), "copying...",
                                      "the file " + mount.path() + "/b could not be written completely.",
                                      "the file " + mount.path() + "/c could not be written completely.",
                                      "copying finished."}));
  // Looks beneath the mount, at what really reached the backing directory.
  const std::string backing = dir.path() + "/backing/";
  EXPECT_TRUE(file_bytes(backing + "a") == a);
  EXPECT_EQ(fs::last_write_time(backing + "a"), fs::last_write_time(dir.path() + "/source/a"));
  // What did land is the source's own bytes, with nothing after them.
  std::string part_b = file_bytes(backing + "b");
  // In both modes 16384 bytes land in whole slices, one of 16384 or four of 4096, and 3616 bytes
  // of the next slice fill the rest, so a slice that was written only in part is kept.
  EXPECT_EQ(part_b.size(), 20000u);
  EXPECT_TRUE(part_b == b.substr(0, part_b.size()));
  EXPECT_EQ(file_bytes(backing + "c"), "");
  EXPECT_TRUE(fs::exists(backing + "e"));
}

// Both slice sizes leave the end of the capacity inside a slice, which is the case of a short
// write.
INSTANTIATE_TEST_SUITE_P(, fullDestination,
                         testing::Values(mode_case{"safe", {"--safe"}, true, kib16},
                                         mode_case{"normal", {"--normal", "--buffer-size", "4096"}, false, 4096}),
                         [](const testing::TestParamInfo<mode_case>& info) { return std::string(info.param.name); });

// A walk through the mirror takes a while: a signal during it stops planning at the next entry,
// before a single copy is made, and the run ends by that signal as a stop between ticks does.
TEST(cli, aSignalDuringPlanningStopsItWithNoCopyMadeAndEndsByThatSignal) {
  REQUIRE_FUSE();
  temp_dir dir;
  // 3000 directories, each with one file, make the walk long enough for the signal to arrive while
  // it is still under way.
  for (int i = 0; i < 3000; ++i) dir.file("backing/tree/d" + std::to_string(i) + "/f", "x");
  fault_mount mount(dir.path() + "/backing");
  ASSERT_TRUE(mount.mounted());
  const std::string out = dir.sub("out");
  child_setup setup;
  setup.work_dir = dir.path();
  // Keeps the child's configuration, data and maps inside the temporary directory, away from those
  // of the user who runs the tests.
  setup.environment = {{"XDG_CONFIG_HOME", dir.path() + "/config"},
                       {"XDG_DATA_HOME", dir.path() + "/data"},
                       {"XDG_STATE_HOME", dir.path() + "/state"}};
  // Started directly and not through run_cli, because the test has to act while the child is still
  // running.
  child_process child({cli_program, mount.path() + "/tree", out}, setup);
  ASSERT_TRUE(child.started());
  // The walk makes the destination directories as it goes; the copies come only after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // d0 appearing proves that planning has begun. The deadline only keeps the test from hanging;
  // the signal is sent either way.
  while (!std::filesystem::exists(out + "/tree/d0") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  child.send_signal(SIGTERM);
  child_result result = child.wait();
  // The process has to die by the signal itself, which its parent can tell from an ordinary exit
  // status.
  EXPECT_EQ(result.signal, SIGTERM);
  // After the line that sums the run up, as standard error is no terminal here.
  EXPECT_TRUE(result.err.ends_with("; stopped\nnorvessa-cli: stopped; no file was left partial.\n")) << result.err;
  // "copying..." is missing, so the run ended before the copying phase.
  EXPECT_EQ(lines_of(result.out), std::vector<std::string>{"processing list..."});
  std::size_t copies = 0;
  // Directories made by the walk are allowed to remain; only regular files count as copies.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) copies += entry.is_regular_file();
  EXPECT_EQ(copies, 0u);
}

}  // namespace
