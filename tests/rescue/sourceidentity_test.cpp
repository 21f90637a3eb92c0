// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/sourceidentity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks when a source still counts as the one the map recorded. Each test stores size and time
// through restart(), hands the inode and volume to record_source(), then asks source_unchanged()
// about a second reading. The table varies that reading against a fully recorded identity; the
// last test covers records that hold no inode.
const platform::file_time then{1700000000, 5};
const std::string disc_one = "2020-01-01-12-00-00-00", disc_two = "2020-01-01-12-00-00-01";

// The source as the map recorded it: 1000 bytes, then, inode 77 on disc one's ISO 9660 file system.
struct unchanged_case {
  const char* name;
  platform::offset size;
  platform::file_time modified;
  std::uint64_t inode;
  platform::volume_identity volume;
  bool unchanged;
};

class sourceUnchanged : public testing::TestWithParam<unchanged_case> {};

TEST_P(sourceUnchanged, takesSizeTimeFileSystemAndInodeWhereItKeepsThem) {
  const unchanged_case& c = GetParam();
  rescue_map map;
  const std::size_t r = map.add("a", "/media/disc/a");
  map.restart(r, 1000, then);
  platform::fileinfo recorded;
  // Only the inode is filled in: the size and time to compare with are those restart() stored.
  recorded.inode = 77;
  record_source(map, r, recorded, {disc_one, "/", true});
  platform::fileinfo now;
  now.size = c.size;
  now.modified = c.modified;
  now.inode = c.inode;
  EXPECT_EQ(source_unchanged(map, r, now, c.volume), c.unchanged);
}

// Each row after the first departs from the record in one respect, so its name tells which check
// failed. otherTime differs by a single unit in the second field, 6 against 5.
INSTANTIATE_TEST_SUITE_P(
    all, sourceUnchanged,
    testing::Values(unchanged_case{"same", 1000, then, 77, {disc_one, "/", true}, true},
                    unchanged_case{"otherSize", 1001, then, 77, {disc_one, "/", true}, false},
                    unchanged_case{"otherTime", 1000, {1700000000, 6}, 77, {disc_one, "/", true}, false},
                    unchanged_case{"otherDiscOfTheSameLayout", 1000, then, 77, {disc_two, "/", true}, false},
                    unchanged_case{"replacedOnTheSameDisc", 1000, then, 78, {disc_one, "/", true}, false},
                    unchanged_case{"noLastingIdentityNow", 1000, then, 77, {"", "/", false}, false}),
    [](const testing::TestParamInfo<unchanged_case>& info) { return info.param.name; });

TEST(sourceIdentity, withoutInodesThatLastOrFromAnEarlierMapIsSizeAndTimeAlone) {
  rescue_map map;
  const std::size_t fat = map.add("a", "/media/stick/a");
  map.restart(fat, 1000, then);
  platform::fileinfo recorded;
  recorded.inode = 77;
  record_source(map, fat, recorded, {"1234-ABCD", "/", false});
  // The volume's false flag keeps inode 77 out of the record, so 4242 below cannot count as a
  // change.
  EXPECT_EQ(map.at(fat).source_inode, 0u);
  platform::fileinfo now;
  now.size = 1000;
  now.modified = then;
  now.inode = 4242;  // FAT makes them up at each mount
  EXPECT_TRUE(source_unchanged(map, fat, now, {"1234-ABCD", "/", false}));

  // Here the volume now has the true flag, but with no inode recorded size and time still decide.
  const std::size_t earlier = map.add("b", "/media/disc/b");
  map.restart(earlier, 1000, then);  // no identity recorded, as in a map of format 3
  EXPECT_TRUE(source_unchanged(map, earlier, now, {disc_one, "/", true}));
}

}  // namespace
