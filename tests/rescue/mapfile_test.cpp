// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map on disk: what a run appends is there at once, also for a run that is killed
// before it closes the map; a full disk or a map that cannot be replaced never leaves it unreadable.

#include "rescue/mapfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/posixplatform.h"
#include "rescuetesting.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

const std::string first_line = "# a test's map";

// A map of the run that copies /s into /backup/ with a file read whole and one part way.
void fill(rescue_map& map) {
  map.destination = "/backup/";
  map.items = {"/s/"};
  const std::size_t whole = map.add("s/whole", "/s/whole");
  map.restart(whole, 5000, {7, 0});
  map.add_slice(whole, 0, 4000, 5000);
  const std::size_t part = map.add("s/part", "/s/part");
  map.restart(part, 100000, {8, 0});
  map.add_slice(part, 0, 16384, 16384);
}

rescue_map loaded(platform::filesystem& files, const std::string& path,
                  map_file::loaded expect = map_file::loaded::good) {
  rescue_map map;
  map_file file(files, path);
  std::string problem;
  EXPECT_EQ(file.load(map, problem), expect) << problem;
  return map;
}

TEST(mapFile, whatIsAppendedIsInTheFileAtOnceBeforeTheMapIsClosed) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  const std::string path = dir.path() + "/rescue.map";
  rescue_map map;
  fill(map);
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  // Section after section, each read back as the file stands.
  const std::size_t part = 1;
  for (int slice = 1; slice <= 5; ++slice) {
    ASSERT_TRUE(map.add_slice(part, slice * 16384, slice * 16384, (slice + 1) * 16384));
    ASSERT_TRUE(file.append(map, part, first_line));
    rescue_map now = loaded(files, path);
    EXPECT_EQ(now.blocks(*now.find("s/part")), map.blocks(part)) << slice;
    EXPECT_EQ(now.blocks(*now.find("s/whole")), map.blocks(0));
  }
  const std::string big(300000, 'x');
  for (int i = 0; i < 400; ++i) {
    const std::size_t r = map.add("s/long" + std::to_string(i) + big.substr(0, 3000),
                                  "/s/long" + std::to_string(i) + big.substr(0, 3000));
    map.restart(r, 1, {1, 0});
    map.add_slice(r, 0, 1, 1);
    ASSERT_TRUE(file.append(map, r, first_line));
  }
  EXPECT_EQ(loaded(files, path).record_count(), map.record_count());
  ASSERT_TRUE(file.close(map, first_line));
  rescue_map closed = loaded(files, path);
  EXPECT_EQ(closed.record_count(), map.record_count());
  EXPECT_EQ(closed.blocks(*closed.find("s/part")), map.blocks(part));
}

// The text of map as it is written whole.
std::string whole_text(const rescue_map& map, const std::string& line) {
  std::string text;
  map.append_header(text, line);
  rescue_map::text_place place;
  for (std::size_t r = 0; r < map.record_count(); ++r) map.append_section(text, r, place);
  return text;
}

// At its close a map whose replaced sections have grown past the rest of it is written whole, the
// text of the map and nothing after it; one with fewer stands as it is, and reads the same.
struct close_case {
  const char* name;
  int files;   // records of one slice each
  int slices;  // later slices of the one file read part way, each a section that replaces one
  bool whole;
};

class mapClosed : public ::testing::TestWithParam<close_case> {};

TEST_P(mapClosed, isWrittenWholeOnlyWhenItsReplacedSectionsOutweighTheRest) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  const std::string path = dir.path() + "/rescue.map";
  rescue_map map;
  fill(map);
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  std::string appended = whole_text(map, first_line);
  for (int i = 0; i < GetParam().files; ++i) {
    const std::size_t r = map.add("s/f" + std::to_string(i), "/s/f" + std::to_string(i));
    map.restart(r, i, {i, 0});
    ASSERT_TRUE(map.add_slice(r, 0, i, i));
    ASSERT_TRUE(file.append(map, r, first_line));
    map.append_section(appended, r);
  }
  for (int slice = 1; slice <= GetParam().slices; ++slice) {
    const platform::offset start = 16384 + (slice - 1) * 1000;
    ASSERT_TRUE(map.add_slice(1, start, start + 1000, start + 1000));
    ASSERT_TRUE(file.append(map, 1, first_line));
    map.append_section(appended, 1);
  }
  ASSERT_TRUE(file.close(map, first_line));
  EXPECT_TRUE(file_bytes(path) == (GetParam().whole ? whole_text(map, first_line) : appended));
  rescue_map closed = loaded(files, path);
  EXPECT_EQ(closed.record_count(), map.record_count());
  for (std::size_t r = 0; r < map.record_count(); ++r) EXPECT_EQ(closed.blocks(r), map.blocks(r)) << r;
}

INSTANTIATE_TEST_SUITE_P(, mapClosed,
                         ::testing::Values(close_case{"fewreplaced", 200, 5, false},
                                           close_case{"manyreplaced", 2, 50, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(mapFile, anAppendThatAFullDiskCutShortIsPassedOverAndTheNextChangeMendsTheMap) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  const std::string path = dir.path() + "/rescue.map";
  rescue_map map;
  fill(map);
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  // Room for the first section, and a part of the second.
  files.fail_writes_after(path, 150);
  ASSERT_TRUE(map.add_slice(1, 16384, 20000, 32768));
  EXPECT_TRUE(file.append(map, 1, first_line));
  EXPECT_EQ(loaded(files, path).blocks(1), map.blocks(1));
  ASSERT_TRUE(map.add_slice(1, 32768, 32768, 49152));
  EXPECT_FALSE(file.append(map, 1, first_line));
  rescue_map cut = loaded(files, path);
  EXPECT_EQ(cut.blocks(*cut.find("s/part")),
            (std::vector<map_block>{{0, 20000, '+'}, {20000, 12768, '*'}, {32768, 67232, '?'}}));
  // The next change writes the map whole, which mends it.
  files.clear();
  EXPECT_TRUE(file.append(map, 1, first_line));
  rescue_map mended = loaded(files, path);
  EXPECT_EQ(mended.blocks(*mended.find("s/part")), map.blocks(1));
}

TEST(mapFile, aMapThatCannotBeReplacedStaysAsItWasAndNoTemporaryIsLeft) {
  temp_dir dir;
  faulty_files files(platform::posix_filesystem());
  const std::string path = dir.path() + "/rescue.map";
  rescue_map map;
  fill(map);
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  const std::string before = file_bytes(path);
  files.fail_writes_after(dir.path() + "/.rescue.map.new", 100);
  ASSERT_TRUE(map.add_slice(1, 16384, 16384, 32768));
  EXPECT_FALSE(file.rewrite(map, first_line));
  EXPECT_TRUE(file_bytes(path) == before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/.rescue.map.new"));
}

TEST(mapFile, aMapWithOneSectionPerFileIsClosedAsItStands) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  const std::string path = dir.path() + "/rescue.map";
  rescue_map map;
  map.destination = "/backup/";
  map.items = {"/s/"};
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  std::string text;
  map.append_header(text, first_line);
  for (int i = 0; i < 1000; ++i) {
    const std::size_t r = map.add("s/f" + std::to_string(i), "/s/f" + std::to_string(i));
    map.restart(r, i, {i, 0});
    ASSERT_TRUE(map.add_slice(r, 0, i, i));
    ASSERT_TRUE(file.append(map, r, first_line));
    map.append_section(text, r);
  }
  ASSERT_TRUE(file.close(map, first_line));
  EXPECT_TRUE(file_bytes(path) == text);
}

// A map's first write is whole, so an empty file is somebody else's; a link would be replaced by
// the rename while its target stayed as it was.
TEST(mapFile, aMissingFileIsANewMapAndAnEmptyFileOrALinkIsNone) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  loaded(files, dir.path() + "/none.map", map_file::loaded::missing);
  loaded(files, dir.file("empty.map", ""), map_file::loaded::foreign);
  std::filesystem::create_symlink(dir.path() + "/none.map", dir.path() + "/link.map");
  loaded(files, dir.path() + "/link.map", map_file::loaded::foreign);
}

// Whatever stands at the temporary's name is passed over, never written into or cut.
TEST(mapFile, aFileAtTheTemporarysNameIsNeitherWrittenNorCut) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  const std::string path = dir.path() + "/rescue.map";
  const std::string taken = dir.file(".rescue.map.new", "somebody's");
  rescue_map map;
  fill(map);
  map_file file(files, path);
  ASSERT_TRUE(file.rewrite(map, first_line));
  EXPECT_EQ(file_bytes(taken), "somebody's");
  EXPECT_EQ(loaded(files, path).record_count(), map.record_count());
}

// A run that finds its map as it would write it writes nothing: the file stays the one it was
// (its inode, its bytes) and takes the run's appends; a map that differs in any byte, or one whose
// first line is another, is written whole.
struct kept_case {
  const char* name;
  std::string line;    // the first line the loading run writes
  std::string suffix;  // what stands after the map's text in the file
  bool kept;
};

class mapLoaded : public ::testing::TestWithParam<kept_case> {};

TEST_P(mapLoaded, isKeptUnwrittenOnlyWhenItHoldsTheVeryTextOfTheMap) {
  temp_dir dir;
  platform::filesystem& files = platform::posix_filesystem();
  const std::string path = dir.path() + "/rescue.map";
  {
    rescue_map map;
    fill(map);
    map_file file(files, path);
    ASSERT_TRUE(file.rewrite(map, first_line));
    ASSERT_TRUE(file.close(map, first_line));
  }
  if (!GetParam().suffix.empty()) {
    std::ofstream(path, std::ios::app) << GetParam().suffix;
  }
  const std::string before = file_bytes(path);
  const std::uint64_t inode = files.status(path, false)->inode;
  rescue_map map;
  map_file file(files, path);
  std::string problem;
  ASSERT_EQ(file.load(map, problem), map_file::loaded::good) << problem;
  ASSERT_TRUE(file.rewrite(map, GetParam().line));
  EXPECT_EQ(files.status(path, false)->inode == inode, GetParam().kept);
  EXPECT_EQ(file_bytes(path) == before, GetParam().kept);
  // Appended to as a map written whole is.
  ASSERT_TRUE(map.add_slice(1, 16384, 16384, 32768));
  ASSERT_TRUE(file.append(map, 1, GetParam().line));
  ASSERT_TRUE(file.close(map, GetParam().line));
  rescue_map closed = loaded(files, path);
  EXPECT_EQ(closed.blocks(1), map.blocks(1));
}

INSTANTIATE_TEST_SUITE_P(, mapLoaded,
                         ::testing::Values(kept_case{"same", first_line, "", true},
                                           kept_case{"otherline", "# another run's map", "", false},
                                           kept_case{"cutline", first_line, "# a comment\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
