// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map alone: its records as slices and retries change them, and its text form, read
// back exactly, with damaged and foreign texts refused.

#include "rescue/rescuemap.h"
#include "rescue/mapparser.h"
#include "rescuetesting.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The nanoseconds fill all nine digits, so the expected texts below can hold this time literally
// as 1700000000.123456789.
const platform::file_time sometime{1700000000, 123456789};

// EXPECT_EQ is a macro, and the commas inside bare braces would split its arguments. The
// parentheses of this call keep the list together and give it its type.
std::vector<map_block> blocks_of(std::initializer_list<map_block> list) { return list; }

// The map's text given line by line; the verdict at its end.
map_parser::verdict parse(const std::string& text, rescue_map& into, map_parser* keep = nullptr) {
  // A caller that wants problem() or problem_line() afterwards passes its own parser in keep. That
  // parser must have been built on the same map as into, since the lines then go to it and the
  // local one receives none.
  map_parser local(into);
  map_parser& parser = keep ? *keep : local;
  std::istringstream in(text);
  // getline takes off the newline but keeps NUL bytes, which the test with zeros in the text
  // depends on.
  for (std::string line; std::getline(in, line);) {
    // Reading stops at the first line refused, and the verdict still comes from end(): the parser
    // has to remember the refusal.
    if (!parser.line(line)) break;
  }
  return parser.end();
}

const std::string header =
    "# written by a test\n"
    "rescuemap 1\n"
    "destination /backup/\n"
    "item /media/disc/photos/\n";

// The three offsets given to add_slice are the slice's start, the end of what was read, and the
// slice's end; what lies between the last two is filler. The second slice leaves 32768 - 20000 =
// 12768 bytes of filler and the third is 16384 bytes of it, which join into one block of 29152.
// The 40000 bytes after the last slice stay '?'.
TEST(rescueMap, slicesInOrderMakeReadAndUntrimmedBlocksAndFillerThatFollowsFillerIsOneRange) {
  rescue_map map;
  const std::size_t r = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
  // The size given here is the limit the slices are checked against, and the blocks add up to it.
  map.restart(r, 100000, sometime);
  EXPECT_TRUE(map.add_slice(r, 0, 16384, 16384));
  EXPECT_TRUE(map.add_slice(r, 16384, 20000, 32768));
  EXPECT_TRUE(map.add_slice(r, 32768, 32768, 49152));  // a slice that is filler from its start
  EXPECT_TRUE(map.add_slice(r, 49152, 60000, 60000));
  EXPECT_EQ(map.blocks(r), blocks_of({{0, 20000, '+'}, {20000, 29152, '*'}, {49152, 10848, '+'}, {60000, 40000, '?'}}));
  EXPECT_EQ(map.filled(r), 29152);
  EXPECT_EQ(map.at(r).done, 60000);
  // A slice that does not start where the tried part ends, or reaches past the file, is refused.
  EXPECT_FALSE(map.add_slice(r, 70000, 70000, 80000));
  // The start is right, but the end is one byte past the size of 100000.
  EXPECT_FALSE(map.add_slice(r, 60000, 60000, 100001));
  // What was read cannot end before the slice begins: 50000 lies below 60000.
  EXPECT_FALSE(map.add_slice(r, 60000, 50000, 70000));
  EXPECT_EQ(map.at(r).done, 60000);
}

// Unlike add_slice, add_range may start beyond the tried part. It accepts a range only if all of
// it is still untried, wherever it lies in the file.
TEST(rescueMap, rangesReadAheadLeaveWhatLiesBetweenNotTriedAndItsTextIsReadBack) {
  rescue_map map;
  map.destination = "/backup/";
  map.items = {"/media/disc/v.mkv"};
  const std::size_t r = map.add("v.mkv", "/media/disc/v.mkv");
  map.restart(r, 200000, sometime);
  ASSERT_TRUE(map.add_slice(r, 0, 16000, 16384));
  // Read ahead: what lies between is left for later.
  ASSERT_TRUE(map.add_range(r, 65536, 81920, 81920));
  ASSERT_TRUE(map.add_range(r, 131072, 140000, 147456));
  // After a jump ahead, done is the end of the furthest range tried, not a count of bytes tried:
  // it is 147456 although two gaps lie below it. Code that needs the gaps has to ask untried().
  EXPECT_EQ(map.at(r).done, 147456);
  EXPECT_EQ(map.untried(r), (std::vector<map_span>{{16384, 65536}, {81920, 131072}, {147456, 200000}}));
  // Inside a range left for later; a range that was tried, in part or whole, is refused.
  ASSERT_TRUE(map.add_range(r, 16384, 20000, 32768));
  // The three refusals differ in where the tried bytes lie: here the range runs into the one that
  // starts at 65536, the next lies wholly in bytes already read, and the last starts in the filler
  // before 147456 and ends in untried bytes.
  EXPECT_FALSE(map.add_range(r, 60000, 60000, 70000));
  EXPECT_FALSE(map.add_range(r, 0, 0, 100));
  EXPECT_FALSE(map.add_range(r, 140000, 140000, 150000));
  EXPECT_EQ(map.blocks(r), blocks_of({{0, 16000, '+'},
                                      {16000, 384, '*'},
                                      {16384, 3616, '+'},
                                      {20000, 12768, '*'},
                                      {32768, 32768, '?'},
                                      {65536, 16384, '+'},
                                      {81920, 49152, '?'},
                                      {131072, 8928, '+'},
                                      {140000, 7456, '*'},
                                      {147456, 52544, '?'}}));
  EXPECT_EQ(map.filled(r), 384 + 12768 + 7456);
  // A range left for later that is read whole joins its neighbours.
  ASSERT_TRUE(map.add_range(r, 32768, 65536, 65536));
  EXPECT_EQ(map.untried(r), (std::vector<map_span>{{81920, 131072}, {147456, 200000}}));

  // The header is written from the destination and items set at the top of the test; the parser
  // needs both before it takes a section.
  std::string text;
  map.append_header(text, "# a test wrote this");
  map.append_section(text, r);
  rescue_map back;
  map_parser parser(back);
  std::size_t from = 0;
  // The text is cut by hand here to give the parser string views, without their newlines. The loop
  // needs a text that ends in a newline: otherwise find would give npos, and npos + 1 wraps round
  // to 0.
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    parser.line(std::string_view(text).substr(from, end - from));
    from = end + 1;
  }
  ASSERT_EQ(parser.end(), map_parser::verdict::good) << parser.problem();
  ASSERT_EQ(back.record_count(), 1u);
  EXPECT_EQ(back.blocks(0), map.blocks(r));
  EXPECT_EQ(back.untried(0), map.untried(r));
  // The text has no field for done: it follows from the blocks, here from the last '?' block,
  // which starts at 147456.
  EXPECT_EQ(back.at(0).done, 147456);
  EXPECT_EQ(back.filled(0), map.filled(r));
}

TEST(rescueMap, aFileReadWholeIsOneReadBlockAndAnEmptyOneIsABlockOfNoBytes) {
  rescue_map map;
  const std::size_t whole = map.add("a", "/s/a");
  map.restart(whole, 5000, sometime);
  ASSERT_TRUE(map.add_slice(whole, 0, 5000, 5000));
  EXPECT_EQ(map.blocks(whole), blocks_of({{0, 5000, '+'}}));
  // An empty file still needs its slice of no bytes, and that slice is accepted because it starts
  // at 0, where the tried part ends. The result is one '+' block of length 0 and not an empty
  // list, so a finished empty file has a block to show for it.
  const std::size_t empty = map.add("e", "/s/e");
  map.restart(empty, 0, sometime);
  ASSERT_TRUE(map.add_slice(empty, 0, 0, 0));
  EXPECT_EQ(map.blocks(empty), blocks_of({{0, 0, '+'}}));
  const std::size_t begun = map.add("b", "/s/b");
  map.restart(begun, 5000, sometime);
  EXPECT_EQ(map.blocks(begun), blocks_of({{0, 5000, '?'}}));
}

struct heal_case {
  const char* name;
  std::vector<map_span> read;  // mark_read calls, in order
  std::vector<map_span> left;  // the '-' ranges afterwards
};

void PrintTo(const heal_case& c, std::ostream* os) { *os << c.name; }

class healing : public testing::TestWithParam<heal_case> {};

// Starting from '-' ranges [1000, 2000) and [3000, 5000) of a file read up to 8000.
TEST_P(healing, takesExactlyTheBytesReadOutOfTheUnreadableRanges) {
  // The three slices leave 1000 and 2000 bytes of filler, and the last 2000 bytes of the file
  // untried.
  rescue_map map;
  const std::size_t r = map.add("a", "/s/a");
  map.restart(r, 10000, sometime);
  ASSERT_TRUE(map.add_slice(r, 0, 1000, 2000));
  ASSERT_TRUE(map.add_slice(r, 2000, 3000, 5000));
  ASSERT_TRUE(map.add_slice(r, 5000, 8000, 8000));
  for (const map_span& s : GetParam().read) map.mark_read(r, s.from, s.to);
  EXPECT_EQ(map.unreadable(r), GetParam().left);
  // The expected count is summed from the expected ranges, so filled() and unreadable() have to
  // agree. When the middle is read, 1000 + 512 + 976 = 2488 bytes are left, which is 3000 less the
  // 512 read.
  platform::offset filled = 0;
  for (const map_span& s : GetParam().left) filled += s.to - s.from;
  EXPECT_EQ(map.filled(r), filled);
  // What was read stays read, and nothing past the tried part changes.
  EXPECT_EQ(map.at(r).done, 8000);
  EXPECT_EQ(map.blocks(r).back(), (map_block{8000, 2000, '?'}));
}

// Ends are exclusive: reads that only touch a range at 1000, 2000, 3000 or 5000 take nothing from
// it. The read from 1500 to 3500 takes 500 bytes from each range and passes over the read bytes
// between them. The last case reaches into the untried part, which must stay untried. GoogleTest
// accepts only letters, digits and underscores in the names, hence the words run together.
INSTANTIATE_TEST_SUITE_P(
    , healing,
    testing::Values(heal_case{"nothing", {}, {{1000, 2000}, {3000, 5000}}},
                    heal_case{"thestartofarange", {{1000, 1512}}, {{1512, 2000}, {3000, 5000}}},
                    heal_case{"theendofarange", {{4488, 5000}}, {{1000, 2000}, {3000, 4488}}},
                    heal_case{"themiddlesplitsit", {{3512, 4024}}, {{1000, 2000}, {3000, 3512}, {4024, 5000}}},
                    heal_case{"acrossbothranges", {{1500, 3500}}, {{1000, 1500}, {3500, 5000}}},
                    heal_case{"readbytesaround", {{0, 1000}, {2000, 3000}, {5000, 8000}}, {{1000, 2000}, {3000, 5000}}},
                    heal_case{"sectorbysector",
                              {{1000, 1512}, {1512, 2000}, {3000, 3512}, {3512, 4024}, {4024, 4536}, {4536, 5000}},
                              {}},
                    heal_case{"allatonce", {{0, 10000}}, {}}),
    [](const testing::TestParamInfo<heal_case>& info) { return std::string(info.param.name); });

TEST(rescueMap, itsTextIsReadBackExactlyWithPathsThatHoldControlCharactersAndBackslashes) {
  rescue_map map;
  map.destination = "/backup/";
  // The second item holds a real newline and also a backslash followed by 012. In the text the
  // newline becomes \012 and the backslash \134, so the two cannot be confused when read back.
  map.items = {"/media/disc/photos/", "/media/disc/odd\nname\\012"};
  const std::size_t damaged = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
  map.restart(damaged, 100000, sometime);
  ASSERT_TRUE(map.add_slice(damaged, 0, 16000, 16384));
  ASSERT_TRUE(map.add_slice(damaged, 16384, 50000, 50000));
  // The two marks divide the 384 bytes of filler completely, 100 as '-' and 284 as '/', so no '*'
  // block is left in the text.
  map.mark_state(damaged, 16000, 16100, '-');
  map.mark_state(damaged, 16100, 16384, '/');
  const std::size_t odd = map.add("odd\nname\\012", "/media/disc/odd\nname\\012");
  // Seconds and nanoseconds are written as two separate fields: -5 and 7 give -5.000000007, which
  // is not to be read as one decimal number.
  map.restart(odd, 0, {-5, 7});
  ASSERT_TRUE(map.add_slice(odd, 0, 0, 0));
  map.set_copy_identity(odd, {2049, 1234567});

  std::string text;
  map.append_header(text, "# a test wrote this");
  map.append_section(text, damaged);
  map.append_section(text, odd);
  // A directory stands on its own lines, "in" for the copy and "from" for the source, and the
  // file's line holds just its name. '~' begins a file with blocks below it; '+' begins one read
  // whole, which needs none. A '-' stands for an identity that was not set. Offsets and lengths
  // are hexadecimal: 0x4000 + 0x8350 = 0xC350, the 50000 bytes tried.
  EXPECT_EQ(text,
            "# a test wrote this\n"
            "rescuemap 4\n"
            "destination /backup/\n"
            "volume - /backup/\n"
            "item /media/disc/photos/\n"
            "item /media/disc/odd\\012name\\134012\n"
            "in /backup/photos/\n"
            "from - /media/disc/photos/\n"
            "~ 100000 1700000000.123456789 - - a.jpg\n"
            "0x00000000 0x00003E80 +\n"
            "0x00003E80 0x00000064 -\n"
            "0x00003EE4 0x0000011C /\n"
            "0x00004000 0x00008350 +\n"
            "0x0000C350 0x0000C350 ?\n"
            "in /backup/\n"
            "from - /media/disc/\n"
            "+ 0 -5.000000007 1234567 - odd\\012name\\134012\n");

  rescue_map back;
  ASSERT_EQ(parse(text, back), map_parser::verdict::good);
  EXPECT_EQ(back.destination, map.destination);
  EXPECT_EQ(back.items, map.items);
  ASSERT_EQ(back.record_count(), 2u);
  // Records are found by the copy's path relative to the destination, the first argument of add,
  // and not by the source's path.
  auto a = back.find("photos/a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ(back.sourcepath(*a), "/media/disc/photos/a.jpg");
  EXPECT_EQ(back.blocks(*a), map.blocks(damaged));
  EXPECT_EQ(back.filled(*a), 384);
  EXPECT_EQ(back.at(*a).done, 50000);
  EXPECT_EQ(back.modified(*a).nanoseconds, 123456789);
  auto o = back.find("odd\nname\\012");
  ASSERT_TRUE(o);
  EXPECT_EQ(back.modified(*o).seconds, -5);
  EXPECT_EQ(back.blocks(*o), blocks_of({{0, 0, '+'}}));
  // The device is the destination's as the map's volume names it: its number changes at a replug.
  EXPECT_EQ(back.copy_identity(*o), (platform::file_identity{0, 1234567}));
  EXPECT_FALSE(back.copy_identity(*a));
}

// This format gives each path in full and each property on its own line. Its copy line holds the
// device as well, so the identity comes back as 2049 and 1234567, where the newer text gives a
// device of 0.
TEST(rescueMap, ofTheFormatBeforeIsReadWithTheCopysDeviceAndNoIdentitiesOfFileSystems) {
  rescue_map back;
  ASSERT_EQ(parse("# a test wrote this\n"
                  "rescuemap 3\n"
                  "destination /backup/\n"
                  "item /media/disc/photos/\n"
                  "file /backup/photos/a.jpg\n"
                  "source /media/disc/photos/a.jpg\n"
                  "size 100000\n"
                  "modified 1700000000.123456789\n"
                  "copy 2049 1234567\n"
                  "0x00000000 0x00003E80 +\n"
                  "0x00003E80 0x00000064 -\n"
                  "0x00003EE4 0x0000011C /\n"
                  "0x00004000 0x00008350 +\n"
                  "0x0000C350 0x0000C350 ?\n",
                  back),
            map_parser::verdict::good);
  EXPECT_FALSE(back.destination_volume);
  auto a = back.find("photos/a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ(back.copy_identity(*a), (platform::file_identity{2049, 1234567}));
  EXPECT_EQ(back.filled(*a), 384);
  EXPECT_EQ(back.source_volume(*a), "");
  EXPECT_EQ(back.at(*a).source_inode, 0u);
  EXPECT_EQ(back.fingerprint(*a), 0u);
}

TEST(rescueMap, keepsTheIdentitiesOfTheFileSystemsTheFingerprintAndLentBitsThroughItsText) {
  rescue_map map;
  map.destination = "/media/stick/backup/";
  map.destination_volume = platform::volume_identity{"0a1b2c3d-0000-4000-8000-00000000abcd", "/backup/", false};
  map.items = {"/media/disc/photos/"};
  const std::size_t partial = map.add("photos/2020/a.jpg", "/media/disc/photos/2020/a.jpg");
  map.restart(partial, 100000, sometime);
  ASSERT_TRUE(map.add_slice(partial, 0, 16000, 16384));
  map.set_source_identity(partial, "2020-01-01-12-00-00-00", 1234);
  // The top bit is set, so the value needs all sixteen hexadecimal digits and an unsigned 64-bit
  // type on the way back.
  map.set_fingerprint(partial, 0xfedcba9876543210u);
  map.set_lent_bits(partial, 0444);
  // The name comes last on its line, so its blanks need no escape.
  const std::size_t whole = map.add("photos/2020/b with blanks .jpg", "/media/disc/photos/2020/b with blanks .jpg");
  map.restart(whole, 5, sometime);
  ASSERT_TRUE(map.add_slice(whole, 0, 5, 5));
  map.set_source_identity(whole, "2020-01-01-12-00-00-00", 1235);
  map.set_copy_identity(whole, {2049, 77});
  // The source is named differently from its copy here, and the file's line then holds both names
  // with a tab between them, the copy's first.
  const std::size_t renamed = map.add("photos/2020/c", "/media/disc/photos/2020/c.orig");
  map.restart(renamed, 1, sometime);
  ASSERT_TRUE(map.add_slice(renamed, 0, 1, 1));

  std::string text;
  map.append_header(text, "# a test wrote this");
  // The same place is passed to each call so that a section can leave out directory lines that
  // still hold. The second file follows with neither "in" nor "from". The third has no source
  // volume set, so its "from" differs and both lines are written again. The sections of the
  // earlier test, written without a shared place, each carry their own.
  rescue_map::text_place place;
  for (std::size_t r : {partial, whole, renamed}) map.append_section(text, r, place);
  EXPECT_EQ(text,
            "# a test wrote this\n"
            "rescuemap 4\n"
            "destination /media/stick/backup/\n"
            "volume 0a1b2c3d-0000-4000-8000-00000000abcd /backup/\n"
            "item /media/disc/photos/\n"
            "in /media/stick/backup/photos/2020/\n"
            "from 2020-01-01-12-00-00-00 /media/disc/photos/2020/\n"
            "~ 100000 1700000000.123456789 - 1234 a.jpg\n"
            "fingerprint fedcba9876543210\n"
            "lent 0444\n"
            "0x00000000 0x00003E80 +\n"
            "0x00003E80 0x00000180 *\n"
            "0x00004000 0x000146A0 ?\n"
            "+ 5 1700000000.123456789 77 1235 b with blanks .jpg\n"
            "in /media/stick/backup/photos/2020/\n"
            "from - /media/disc/photos/2020/\n"
            "+ 1 1700000000.123456789 - - c\tc.orig\n");

  rescue_map back;
  ASSERT_EQ(parse(text, back), map_parser::verdict::good);
  EXPECT_EQ(back.destination_volume, map.destination_volume);
  auto a = back.find("photos/2020/a.jpg");
  auto b = back.find("photos/2020/b with blanks .jpg");
  auto c = back.find("photos/2020/c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(back.blocks(*a), map.blocks(partial));
  EXPECT_EQ(back.source_volume(*a), "2020-01-01-12-00-00-00");
  EXPECT_EQ(back.at(*a).source_inode, 1234u);
  EXPECT_EQ(back.fingerprint(*a), 0xfedcba9876543210u);
  EXPECT_EQ(back.lent_bits(*a), 0444u);
  EXPECT_EQ(back.sourcepath(*b), "/media/disc/photos/2020/b with blanks .jpg");
  EXPECT_EQ(back.copy_identity(*b), (platform::file_identity{0, 77}));
  EXPECT_FALSE(back.lent_bits(*b));
  EXPECT_EQ(back.sourcepath(*c), "/media/disc/photos/2020/c.orig");
  EXPECT_EQ(back.source_volume(*c), "");
}

// Maps of formats 1 and 2 knew one state of an unreadable range: it is read as not trimmed.
TEST(rescueMap, aLaterSectionOfACopyReplacesTheEarlierOneAndAnEarlierFormatsUnreadableRangeIsNotTrimmed) {
  rescue_map map;
  ASSERT_EQ(
      parse(header + "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
                     "0x0 0x400 +\n0x400 0xC00 ?\n"
                     "file /backup/photos/b.jpg\nsource /media/disc/photos/b.jpg\nsize 10\nmodified 1.000000000\n"
                     "0x0 0xA +\n"
                     "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
                     "0x0 0x200 +\n0x200 0x200 -\n0x400 0x400 +\n0x800 0x800 ?\n",
            map),
      map_parser::verdict::good);
  // The third section takes over the record of a.jpg instead of adding another, and none of the
  // first section's blocks remain in it.
  EXPECT_EQ(map.record_count(), 2u);
  EXPECT_EQ(map.blocks(*map.find("photos/a.jpg")),
            blocks_of({{0, 0x200, '+'}, {0x200, 0x200, '*'}, {0x400, 0x400, '+'}, {0x800, 0x800, '?'}}));
}

TEST(rescueMap, theStatesOfUnreadableRangesAreReadFromTheThirdFormatAndRefusedFromEarlierOnes) {
  // The text lacks its format line so that the same section can be read under two formats.
  const std::string section =
      "destination /backup/\nitem /media/disc/photos/\n"
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x200 *\n0x200 0x200 /\n0x400 0x200 -\n0x600 0xA00 +\n";
  rescue_map third;
  ASSERT_EQ(parse("rescuemap 3\n" + section, third), map_parser::verdict::good);
  const std::size_t r = *third.find("photos/a.jpg");
  EXPECT_EQ(third.blocks(r),
            blocks_of({{0, 0x200, '*'}, {0x200, 0x200, '/'}, {0x400, 0x200, '-'}, {0x600, 0xA00, '+'}}));
  // unreadable() looks past the states: three adjoining blocks in three states are one span here,
  // while blocks() keeps them apart.
  EXPECT_EQ(third.unreadable(r), (std::vector<map_span>{{0, 0x600}}));
  EXPECT_EQ(third.filled(r), 0x600);
  rescue_map second;
  map_parser parser(second);
  EXPECT_EQ(parse("rescuemap 2\n" + section, second, &parser), map_parser::verdict::damaged);
  EXPECT_EQ(parser.problem_line(), 8);
}

struct state_case {
  const char* name;
  map_span marked;
  char status;
  std::vector<map_block> after;  // the unreadable blocks
};

void PrintTo(const state_case& c, std::ostream* os) { *os << c.name; }

class rangeStates : public testing::TestWithParam<state_case> {};

// Starting from the untrimmed ranges [1000, 2000) and [3000, 5000) of a file read up to 8000.
TEST_P(rangeStates, changeOnlyTheUnreadableBytesMarkedAndJoinNeighboursOfOneState) {
  rescue_map map;
  const std::size_t r = map.add("a", "/s/a");
  map.restart(r, 10000, sometime);
  ASSERT_TRUE(map.add_slice(r, 0, 1000, 2000));
  ASSERT_TRUE(map.add_slice(r, 2000, 3000, 5000));
  ASSERT_TRUE(map.add_slice(r, 5000, 8000, 8000));
  map.mark_state(r, GetParam().marked.from, GetParam().marked.to, GetParam().status);
  EXPECT_EQ(map.unreadable_blocks(r), GetParam().after);
  // A mark changes the state of filler but not its amount, so the count is 1000 + 2000 in every
  // case.
  EXPECT_EQ(map.filled(r), 3000);
}

// A mark may cover read or untried bytes and leaves them alone: in "thestart" the bytes from 2500
// to 3000 are passed over and 3000 to 3512 change. Two ranges in one state stay two blocks when
// read bytes lie between them. A mark with '+' changes nothing, as bytes become read through
// mark_read, and a mark with the state a range already has does not split it.
INSTANTIATE_TEST_SUITE_P(
    , rangeStates,
    testing::Values(state_case{"awholerange", {3000, 5000}, '/', {{1000, 1000, '*'}, {3000, 2000, '/'}}},
                    state_case{"readbytesaround", {0, 10000}, '-', {{1000, 1000, '-'}, {3000, 2000, '-'}}},
                    state_case{"themiddle",
                               {3512, 4024},
                               '/',
                               {{1000, 1000, '*'}, {3000, 512, '*'}, {3512, 512, '/'}, {4024, 976, '*'}}},
                    state_case{"thestart", {2500, 3512}, '-', {{1000, 1000, '*'}, {3000, 512, '-'}, {3512, 1488, '*'}}},
                    state_case{"astatusthatisnotunreadable", {3000, 5000}, '+', {{1000, 1000, '*'}, {3000, 2000, '*'}}},
                    state_case{"itsownstate", {3100, 3200}, '*', {{1000, 1000, '*'}, {3000, 2000, '*'}}}),
    [](const testing::TestParamInfo<state_case>& info) { return std::string(info.param.name); });

TEST(rescueMap, aLastSectionCutShortIsPassedOverAndTheEarlierStateOfItsCopyStands) {
  const std::string earlier =
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x400 +\n0x400 0xC00 ?\n";
  const std::string later =
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x800 +\n0x800 0x800 ?\n";
  // Cut after every line of the later section but its last: each leaves the earlier state.
  std::size_t cut = 0;
  // The condition leaves out the last newline, so there are five cuts, after each of the four
  // lines of the file and after the first block. That last cut has valid blocks, but they cover
  // 0x800 of 0x1000 bytes, which is why the section does not count as complete.
  while ((cut = later.find('\n', cut)) != std::string::npos && cut + 1 < later.size()) {
    // The step past the newline keeps it in the text that is cut off and lets the next find move
    // on.
    ++cut;
    rescue_map map;
    ASSERT_EQ(parse(header + earlier + later.substr(0, cut), map), map_parser::verdict::good) << cut;
    EXPECT_EQ(map.blocks(*map.find("photos/a.jpg")), blocks_of({{0, 0x400, '+'}, {0x400, 0xC00, '?'}})) << cut;
  }
  rescue_map whole;
  ASSERT_EQ(parse(header + earlier + later, whole), map_parser::verdict::good);
  EXPECT_EQ(whole.blocks(*whole.find("photos/a.jpg")), blocks_of({{0, 0x800, '+'}, {0x800, 0x800, '?'}}));
}

TEST(rescueMap, zerosThatAPowerCutLeftLoseOnlyTheSectionTheyFallIn) {
  const std::string a = "file /backup/a\nsource /s/a\nsize 10\nmodified 1.000000000\n0x0 0xA +\n";
  const std::string b = "file /backup/b\nsource /s/b\nsize 10\nmodified 1.000000000\n0x0 0x5 +\n0x5 0x5 ?\n";
  const std::string later_b = "file /backup/b\nsource /s/b\nsize 10\nmodified 1.000000000\n0x0 0xA +\n";
  const std::string c = "file /backup/c\nsource /s/c\nsize 20\nmodified 1.000000000\n0x0 0x14 +\n";
  // Zeros in place of the middle of the later section of b: from its source line to its block.
  std::string holed = later_b;
  // "file /backup/b" and its newline are 15 bytes, and the 40 after them end just before the
  // newline of the modified line. The parser therefore sees one line of 40 NULs and then a block
  // line that belongs to no readable section. The length does not change, so c follows intact.
  holed.replace(15, 40, std::string(40, '\0'));
  rescue_map map;
  map_parser parser(map);
  ASSERT_EQ(parse(header + a + b + holed + c, map, &parser), map_parser::verdict::good) << parser.problem();
  EXPECT_EQ(map.record_count(), 3u);
  // The damaged section is dropped as a whole and b keeps the state of its earlier one; its
  // surviving block line must not be applied to that record.
  EXPECT_EQ(map.blocks(*map.find("b")), blocks_of({{0, 5, '+'}, {5, 5, '?'}}));
  EXPECT_EQ(map.blocks(*map.find("c")), blocks_of({{0, 20, '+'}}));
  // Zeros in the head leave nothing to go on with.
  rescue_map head;
  // The string is built from a count because a literal would end at its first NUL.
  EXPECT_EQ(parse("rescuemap 1\ndestination /backup/\n" + std::string(10, '\0') + "\n", head),
            map_parser::verdict::damaged);
}

struct bad_text_case {
  const char* name;
  std::string text;
  map_parser::verdict verdict;
  std::int64_t line;  // where the problem is reported
};

void PrintTo(const bad_text_case& c, std::ostream* os) { *os << c.name; }

class badText : public testing::TestWithParam<bad_text_case> {};

TEST_P(badText, isRefusedWithTheLineItGoesWrongOn) {
  rescue_map map;
  map_parser parser(map);
  EXPECT_EQ(parse(GetParam().text, map, &parser), GetParam().verdict);
  // The line is checked as well as the verdict, since a text could be refused for another reason
  // than the one its case is about.
  EXPECT_EQ(parser.problem_line(), GetParam().line);
  EXPECT_FALSE(parser.problem().empty());
}

const std::string section_start =
    "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n";

// A text is foreign until a format line that the parser knows, and damaged if it goes wrong after
// that; format 5 is therefore foreign. A block past the size is reported on its own line, 9. A
// section whose blocks leave a gap or stop early is reported on the "file" line that follows it,
// 11 and 10 here: at the end of the text, blocks that stop early are a section cut short, which is
// passed over.
INSTANTIATE_TEST_SUITE_P(
    , badText,
    testing::Values(
        bad_text_case{"photo", "\xff\xd8\xff\xe0 JFIF\n", map_parser::verdict::foreign, 1},
        bad_text_case{"anotherprogramsmap", "# Mapfile. Created by some tool\n0x00000000 ? 1\n0x0 0x1000 +\n",
                      map_parser::verdict::foreign, 2},
        bad_text_case{"onlycomments", "# nothing here\n", map_parser::verdict::foreign, 1},
        bad_text_case{"alaterformat", "rescuemap 5\n", map_parser::verdict::foreign, 1},
        bad_text_case{"acopyidentitythatcannotberead",
                      "rescuemap 2\ndestination /backup/\nitem /a\nfile /backup/a\nsource /a\nsize 1\n"
                      "modified 1.000000000\ncopy 12 x\n0x0 0x1 +\n",
                      map_parser::verdict::damaged, 8},
        bad_text_case{"nodestination", "rescuemap 1\nitem /a\n", map_parser::verdict::damaged, 2},
        bad_text_case{"noitems", "rescuemap 1\ndestination /backup/\nfile /backup/a\n", map_parser::verdict::damaged,
                      3},
        bad_text_case{"arelativeitem", "rescuemap 1\ndestination /backup/\nitem a\n", map_parser::verdict::damaged, 3},
        bad_text_case{"amalformedescape", header + "file /backup/a\\9\n", map_parser::verdict::damaged, 5},
        bad_text_case{"afileoutsidethedestination", header + "file /elsewhere/a\n", map_parser::verdict::damaged, 5},
        bad_text_case{"nosize", header + "file /backup/a\nsource /s/a\nmodified 1.000000000\n",
                      map_parser::verdict::damaged, 7},
        bad_text_case{"asizenotinwholedigits", header + "file /backup/a\nsource /s/a\nsize 0x10\n",
                      map_parser::verdict::damaged, 7},
        bad_text_case{"atimewithoutnanoseconds", header + "file /backup/a\nsource /s/a\nsize 1\nmodified 5\n",
                      map_parser::verdict::damaged, 8},
        bad_text_case{"ablockthatcannotberead", header + section_start + "0x0 0x1000 *\n", map_parser::verdict::damaged,
                      9},
        bad_text_case{"ablocklinewithoutitsstatus", header + section_start + "0x0 0x1000\n",
                      map_parser::verdict::damaged, 9},
        bad_text_case{"agapbetweenblocks", header + section_start + "0x0 0x400 +\n0x800 0xC00 +\nfile /backup/b\n",
                      map_parser::verdict::damaged, 11},
        bad_text_case{"blocksbeyondthesize", header + section_start + "0x0 0x2000 +\n", map_parser::verdict::damaged,
                      9},
        bad_text_case{"asectioncutshortinthemiddle", header + section_start + "0x0 0x400 +\n" + section_start,
                      map_parser::verdict::damaged, 10},
        bad_text_case{"anemptyline", header + "\n", map_parser::verdict::damaged, 5}),
    [](const testing::TestParamInfo<bad_text_case>& info) { return std::string(info.param.name); });

}  // namespace
