// SPDX-License-Identifier: GPL-3.0-or-later
// A map is applied only to the destination, the copies and the sources it was made for: what
// shares their numbers, sizes and times but is another file is copied afresh or refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/clitesting.h"
#include "platform/posix/posixplatform.h"
#include "rescue/copyfingerprint.h"
#include "rescue/mapfile.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// The first run writes both the copy and the map. The source is then swapped for a file with other
// bytes but equal size and time, so the second run has to notice the change by the file's identity
// and not trust the finished entry.
TEST(mapIdentity, aSourceReplacedByAnotherOfTheSameSizeAndTimeIsCopiedAfresh) {
  temp_dir dir;
  const std::string source = dir.file("src/a", pattern_bytes(300000, 1));
  const std::string destination = dir.sub("out");
  const std::vector<std::string> args = {"--map", "rescue.map", source, destination};
  ASSERT_EQ(run_cli(dir, args).status, 0);
  // Another file of the same size put in its place, with the time the first had.
  const auto time = fs::last_write_time(source);
  const std::string other = pattern_bytes(300000, 2);
  // Written under another name and then renamed over the source, so the path leads to a different
  // inode. Writing into the old file would have kept its inode.
  dir.file("src/a.new", other);
  fs::last_write_time(dir.path() + "/src/a.new", time);
  fs::rename(dir.path() + "/src/a.new", source);
  // Where inode numbers do not last, they cannot tell the two files apart, and the expectation
  // below would not hold.
  auto volume = platform::posix_filesystem().volume_of(source);
  if (!volume || !volume->lasting_inodes) GTEST_SKIP() << "the temporary folder's file system keeps no inode numbers";

  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(said_line(result, "the file " + source + " has changed since the map was written; copied afresh."))
      << result.out;
  // Comparing with the new bytes matters, as a copy left over from the first run would have the
  // same size.
  EXPECT_TRUE(file_bytes(destination + "/a") == other);
}

// Only the identity in the map's volume line is changed, so everything else in the map still fits
// the destination. The run must refuse it and not overwrite it.
TEST(mapIdentity, madeForAnotherFileSystemIsRefusedAndLeftAsItIs) {
  temp_dir dir;
  const std::string source = dir.file("src/a", pattern_bytes(1000, 1));
  const std::string destination = dir.sub("out");
  const std::vector<std::string> args = {"--map", "rescue.map", source, destination};
  ASSERT_EQ(run_cli(dir, args).status, 0);
  const std::string map_path = dir.path() + "/rescue.map";
  std::string text = file_bytes(map_path);
  // The leading newline makes the match start at the beginning of a line, not inside some path.
  const std::size_t volume = text.find("\nvolume ");
  ASSERT_NE(volume, std::string::npos) << text;
  // "\nvolume " has 8 characters, so volume + 8 is where the identity starts; it ends before the
  // next space. The path after that space stays as it was.
  text.replace(volume + 8, text.find(' ', volume + 8) - volume - 8, "0a1b2c3d-0000-4000-8000-00000000abcd");
  dir.file("rescue.map", text);

  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_EQ(result.err, "norvessa-cli: the map '" + map_path +
                            "' cannot be used: it was made for a destination on another file system; it is left as "
                            "it is\n");
  // A refused map must keep its exact bytes, since it may still be needed for the file system it
  // was made for.
  EXPECT_EQ(file_bytes(map_path), text);
}

// A map of a copy half made, with the fingerprint of what the copy holds.
void write_half_map(const temp_dir& dir, const std::string& source, const std::string& destination,
                    platform::offset size) {
  // Uses the program's own map and file system classes, so the map has the form a real run reads.
  // The copy must already be at the destination, because its identity and fingerprint are taken
  // from it.
  platform::filesystem& files = platform::posix_filesystem();
  rescue_map map;
  map.destination = platform::with_separator(destination);
  map.destination_volume = files.volume_of(map.destination).value();
  map.items = {source};
  const std::size_t r = map.add("a", source);
  const auto source_info = files.status(source, true);
  // Records the source's present size and time, so the next run sees an unchanged source and its
  // decision rests on the copy alone.
  map.restart(r, size, source_info->modified);
  // Marks the first half as read, 100000 of 200000 bytes. A failed ASSERT in this helper ends only
  // the helper, not the test that calls it, though the test is still marked as failed.
  ASSERT_TRUE(map.add_slice(r, 0, size / 2, size / 2));
  const auto copy_info = files.status(destination + "/a", false);
  map.set_copy_identity(r, platform::identity_of(copy_info.value()));
  auto copy = files.open(destination + "/a", platform::openmode::read);
  // Must follow add_slice: the fingerprint samples what the map says was read, so it needs the
  // slice recorded first.
  map.set_fingerprint(r, copy_fingerprint(*copy, map, r));
  copy->close();
  map_file file(files, dir.path() + "/rescue.map");
  ASSERT_TRUE(file.rewrite(map, "# a test wrote this"));
  ASSERT_TRUE(file.close(map, "# a test wrote this"));
}

// Both rounds start from the same half copy and a fresh map; only the second spoils the copy after
// the map is written. A continued run and a fresh one must end with the same full copy.
TEST(mapIdentity, aCopyThatHoldsWhatTheMapWroteGoesOnAndOneThatDoesNotIsCopiedAfresh) {
  temp_dir dir;
  const platform::offset size = 200000;
  const std::string bytes = pattern_bytes(static_cast<std::size_t>(size), 3);
  const std::string source = dir.file("src/a", bytes);
  const std::string destination = dir.sub("out");
  const std::vector<std::string> args = {"--map", "rescue.map", source, destination};
  for (const bool altered : {false, true}) {
    std::string half = bytes.substr(0, static_cast<std::size_t>(size / 2));
    dir.file("out/a", half);
    write_half_map(dir, source, destination, size);
    // The same inode and length, another byte in what the map says was read (in its last sector,
    // which the fingerprint samples).
    if (altered) {
      // Flips one bit of byte 99900. The half ends at 100000 and its last sector starts at 195 *
      // 512 = 99840, so the byte lies in that sector.
      half[size / 2 - 100] ^= 1;
      dir.file("out/a", half);
    }
    child_result result = run_cli(dir, args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(said_line(result, "the file " + destination + "/a is not the copy the map describes; copied afresh."),
              altered)
        << result.out;
    // Exactly one of the two messages may appear in each round: an intact copy is continued, an
    // altered one is not.
    EXPECT_EQ(said_line(result, "continuing from the rescue map " + dir.path() + "/rescue.map."), !altered)
        << result.out;
    EXPECT_TRUE(file_bytes(destination + "/a") == bytes) << altered;
  }
}

// The outside file has the size of the copy but other bytes. Writing to the destination path in
// place would write through the link into that file, so the copy has to become a file of its own.
TEST(mapIdentity, aHardLinkPutInACopysPlaceIsReplacedAndTheFileOutsideKeepsItsBytes) {
  temp_dir dir;
  const std::string bytes = pattern_bytes(50000, 4);
  const std::string source = dir.file("src/a", bytes);
  const std::string destination = dir.sub("out");
  const std::vector<std::string> args = {"--map", "rescue.map", source, destination};
  ASSERT_EQ(run_cli(dir, args).status, 0);
  const std::string outside_bytes = pattern_bytes(50000, 5);
  const std::string outside = dir.file("outside", outside_bytes);
  fs::remove(destination + "/a");
  fs::create_hard_link(outside, destination + "/a");

  child_result result = run_cli(dir, args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(said_line(result, "the file " + destination + "/a is not the copy the map describes; copied afresh."))
      << result.out;
  EXPECT_TRUE(file_bytes(outside) == outside_bytes);
  EXPECT_TRUE(file_bytes(destination + "/a") == bytes);
  // The count was 2 after the link was made; 1 means that the destination's name no longer leads
  // to the outside file.
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

// tmpfs keeps no identity across mounts: the map says so, and the copies' own checks decide alone.
TEST(mapIdentity, onAFileSystemWithoutALastingIdentitySaysSo) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) GTEST_SKIP() << "no /dev/shm here";
  temp_dir dir;
  const std::string source = dir.file("src/a", pattern_bytes(1000, 1));
  // Borrows the temporary directory's own name for the folder in /dev/shm, so it does not need a
  // second scheme for unique names.
  const std::string destination = fs::path(dir.path()).filename().string();
  const std::string out = "/dev/shm/" + destination;
  ASSERT_TRUE(fs::create_directory(out));
  // temp_dir does not cover /dev/shm. The destructor runs when the test returns, also after a
  // failed ASSERT, and removes the folder there.
  struct remove {
    std::string path;
    ~remove() { fs::remove_all(path); }
  } removed{out};
  ASSERT_EQ(run_cli(dir, {"--map", "rescue.map", source, out}).status, 0);
  const std::vector<std::string> lines = lines_of(file_bytes(dir.path() + "/rescue.map"));
  // The dash stands where an identity would be, and the path is given from the root of the tmpfs,
  // so /dev/shm is not part of it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "volume - /" + destination + "/"), 1)
      << file_bytes(dir.path() + "/rescue.map");
  child_result again = run_cli(dir, {"--map", "rescue.map", source, out});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  // A missing identity does not block the map: the second run still continues from it.
  EXPECT_TRUE(said_line(again, "continuing from the rescue map " + dir.path() + "/rescue.map.")) << again.out;
}

// A map kept under the name maps had before (the directory's device and inode) goes on under the
// name of its file system's UUID.
TEST(mapIdentity, keptUnderTheEarlierNameGoesOnUnderTheNewOne) {
  // A first run without --map puts the map into the state folder under its present name. The test
  // renames it to the earlier form, runs again, and expects the map to be found and moved back.
  temp_dir dir;
  state_folder state(dir.sub("state"));
  const std::string source = dir.file("src/a", pattern_bytes(1000, 1));
  const std::string destination = dir.sub("out");
  ASSERT_EQ(run_cli(dir, {source, destination}).status, 0);
  const std::vector<std::string> maps = state.maps();
  ASSERT_EQ(maps.size(), 1u);
  // Without a lasting identity there is no name made from one, so the change of names cannot be
  // tested.
  auto volume = platform::posix_filesystem().volume_of(destination + "/");
  if (!volume || !volume->lasting()) GTEST_SKIP() << "the temporary folder's file system has no lasting identity";
  struct stat out;
  ASSERT_EQ(stat(destination.c_str(), &out), 0);
  // Rebuilds the earlier name from the destination's device and inode numbers, so it must describe
  // the same directory the second run is given.
  const std::string earlier = dir.path() + "/state/norvessa/maps/destination-" + std::to_string(out.st_dev) + "-" +
                              std::to_string(out.st_ino) + ".map";
  fs::rename(maps.front(), earlier);

  child_result result = run_cli(dir, {source, destination});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(said_line(result, "continuing from the rescue map " + maps.front() + ".")) << result.out;
  // The list is the same as before the rename: the map has its new name again, and none is left
  // under the earlier one.
  EXPECT_EQ(state.maps(), maps);
}

}  // namespace
