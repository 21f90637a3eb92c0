// SPDX-License-Identifier: GPL-3.0-or-later
// The rescue map alone: its records as slices and retries change them, and its text form, read
// back exactly, with damaged and foreign texts refused.

#include "rescue/rescuemap.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const platform::file_time sometime{1700000000, 123456789};

std::vector<mapblock> blocksof(std::initializer_list<mapblock> list) { return list; }

// The map's text given line by line; the verdict at its end.
mapparser::verdict parse(const std::string& text, rescuemap& into, mapparser* keep = nullptr) {
  mapparser local(into);
  mapparser& parser = keep ? *keep : local;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!parser.line(line)) break;
  }
  return parser.end();
}

const std::string header =
    "# written by a test\n"
    "rescuemap 1\n"
    "destination /backup/\n"
    "item /media/disc/photos/\n";

TEST(rescueMap, slicesInOrderMakeReadAndUntrimmedBlocksAndFillerThatFollowsFillerIsOneRange) {
  rescuemap map;
  const std::size_t r = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
  map.restart(r, 100000, sometime);
  EXPECT_TRUE(map.addslice(r, 0, 16384, 16384));
  EXPECT_TRUE(map.addslice(r, 16384, 20000, 32768));
  EXPECT_TRUE(map.addslice(r, 32768, 32768, 49152));  // a slice that is filler from its start
  EXPECT_TRUE(map.addslice(r, 49152, 60000, 60000));
  EXPECT_EQ(map.blocks(r), blocksof({{0, 20000, '+'}, {20000, 29152, '*'}, {49152, 10848, '+'}, {60000, 40000, '?'}}));
  EXPECT_EQ(map.filled(r), 29152);
  EXPECT_EQ(map.at(r).done, 60000);
  // A slice that does not start where the tried part ends, or reaches past the file, is refused.
  EXPECT_FALSE(map.addslice(r, 70000, 70000, 80000));
  EXPECT_FALSE(map.addslice(r, 60000, 60000, 100001));
  EXPECT_FALSE(map.addslice(r, 60000, 50000, 70000));
  EXPECT_EQ(map.at(r).done, 60000);
}

TEST(rescueMap, aFileReadWholeIsOneReadBlockAndAnEmptyOneIsABlockOfNoBytes) {
  rescuemap map;
  const std::size_t whole = map.add("a", "/s/a");
  map.restart(whole, 5000, sometime);
  ASSERT_TRUE(map.addslice(whole, 0, 5000, 5000));
  EXPECT_EQ(map.blocks(whole), blocksof({{0, 5000, '+'}}));
  const std::size_t empty = map.add("e", "/s/e");
  map.restart(empty, 0, sometime);
  ASSERT_TRUE(map.addslice(empty, 0, 0, 0));
  EXPECT_EQ(map.blocks(empty), blocksof({{0, 0, '+'}}));
  const std::size_t begun = map.add("b", "/s/b");
  map.restart(begun, 5000, sometime);
  EXPECT_EQ(map.blocks(begun), blocksof({{0, 5000, '?'}}));
}

struct healcase {
  const char* name;
  std::vector<mapspan> read;  // markread calls, in order
  std::vector<mapspan> left;  // the '-' ranges afterwards
};

void PrintTo(const healcase& c, std::ostream* os) { *os << c.name; }

class healing : public testing::TestWithParam<healcase> {};

// Starting from '-' ranges [1000, 2000) and [3000, 5000) of a file read up to 8000.
TEST_P(healing, takesExactlyTheBytesReadOutOfTheUnreadableRanges) {
  rescuemap map;
  const std::size_t r = map.add("a", "/s/a");
  map.restart(r, 10000, sometime);
  ASSERT_TRUE(map.addslice(r, 0, 1000, 2000));
  ASSERT_TRUE(map.addslice(r, 2000, 3000, 5000));
  ASSERT_TRUE(map.addslice(r, 5000, 8000, 8000));
  for (const mapspan& s : GetParam().read) map.markread(r, s.from, s.to);
  EXPECT_EQ(map.unreadable(r), GetParam().left);
  platform::offset filled = 0;
  for (const mapspan& s : GetParam().left) filled += s.to - s.from;
  EXPECT_EQ(map.filled(r), filled);
  // What was read stays read, and nothing past the tried part changes.
  EXPECT_EQ(map.at(r).done, 8000);
  EXPECT_EQ(map.blocks(r).back(), (mapblock{8000, 2000, '?'}));
}

INSTANTIATE_TEST_SUITE_P(
    , healing,
    testing::Values(healcase{"nothing", {}, {{1000, 2000}, {3000, 5000}}},
                    healcase{"thestartofarange", {{1000, 1512}}, {{1512, 2000}, {3000, 5000}}},
                    healcase{"theendofarange", {{4488, 5000}}, {{1000, 2000}, {3000, 4488}}},
                    healcase{"themiddlesplitsit", {{3512, 4024}}, {{1000, 2000}, {3000, 3512}, {4024, 5000}}},
                    healcase{"acrossbothranges", {{1500, 3500}}, {{1000, 1500}, {3500, 5000}}},
                    healcase{"readbytesaround", {{0, 1000}, {2000, 3000}, {5000, 8000}}, {{1000, 2000}, {3000, 5000}}},
                    healcase{"sectorbysector",
                             {{1000, 1512}, {1512, 2000}, {3000, 3512}, {3512, 4024}, {4024, 4536}, {4536, 5000}},
                             {}},
                    healcase{"allatonce", {{0, 10000}}, {}}),
    [](const testing::TestParamInfo<healcase>& info) { return std::string(info.param.name); });

TEST(rescueMap, itsTextIsReadBackExactlyWithPathsThatHoldControlCharactersAndBackslashes) {
  rescuemap map;
  map.destination = "/backup/";
  map.items = {"/media/disc/photos/", "/media/disc/odd\nname\\012"};
  const std::size_t damaged = map.add("photos/a.jpg", "/media/disc/photos/a.jpg");
  map.restart(damaged, 100000, sometime);
  ASSERT_TRUE(map.addslice(damaged, 0, 16000, 16384));
  ASSERT_TRUE(map.addslice(damaged, 16384, 50000, 50000));
  map.markstate(damaged, 16000, 16100, '-');
  map.markstate(damaged, 16100, 16384, '/');
  const std::size_t odd = map.add("odd\nname\\012", "/media/disc/odd\nname\\012");
  map.restart(odd, 0, {-5, 7});
  ASSERT_TRUE(map.addslice(odd, 0, 0, 0));
  map.setcopyidentity(odd, {2049, 1234567});

  std::string text;
  map.appendheader(text, "# a test wrote this");
  map.appendsection(text, damaged);
  map.appendsection(text, odd);
  EXPECT_EQ(text,
            "# a test wrote this\n"
            "rescuemap 3\n"
            "destination /backup/\n"
            "item /media/disc/photos/\n"
            "item /media/disc/odd\\012name\\134012\n"
            "file /backup/photos/a.jpg\n"
            "source /media/disc/photos/a.jpg\n"
            "size 100000\n"
            "modified 1700000000.123456789\n"
            "0x00000000 0x00003E80 +\n"
            "0x00003E80 0x00000064 -\n"
            "0x00003EE4 0x0000011C /\n"
            "0x00004000 0x00008350 +\n"
            "0x0000C350 0x0000C350 ?\n"
            "file /backup/odd\\012name\\134012\n"
            "source /media/disc/odd\\012name\\134012\n"
            "size 0\n"
            "modified -5.000000007\n"
            "copy 2049 1234567\n"
            "0x00000000 0x00000000 +\n");

  rescuemap back;
  ASSERT_EQ(parse(text, back), mapparser::verdict::good);
  EXPECT_EQ(back.destination, map.destination);
  EXPECT_EQ(back.items, map.items);
  ASSERT_EQ(back.recordcount(), 2u);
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
  EXPECT_EQ(back.blocks(*o), blocksof({{0, 0, '+'}}));
  EXPECT_EQ(back.copyidentity(*o), (platform::file_identity{2049, 1234567}));
  EXPECT_FALSE(back.copyidentity(*a));
}

// Maps of formats 1 and 2 knew one state of an unreadable range: it is read as not trimmed.
TEST(rescueMap, aLaterSectionOfACopyReplacesTheEarlierOneAndAnEarlierFormatsUnreadableRangeIsNotTrimmed) {
  rescuemap map;
  ASSERT_EQ(
      parse(header + "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
                     "0x0 0x400 +\n0x400 0xC00 ?\n"
                     "file /backup/photos/b.jpg\nsource /media/disc/photos/b.jpg\nsize 10\nmodified 1.000000000\n"
                     "0x0 0xA +\n"
                     "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
                     "0x0 0x200 +\n0x200 0x200 -\n0x400 0x400 +\n0x800 0x800 ?\n",
            map),
      mapparser::verdict::good);
  EXPECT_EQ(map.recordcount(), 2u);
  EXPECT_EQ(map.blocks(*map.find("photos/a.jpg")),
            blocksof({{0, 0x200, '+'}, {0x200, 0x200, '*'}, {0x400, 0x400, '+'}, {0x800, 0x800, '?'}}));
}

TEST(rescueMap, theStatesOfUnreadableRangesAreReadFromTheThirdFormatAndRefusedFromEarlierOnes) {
  const std::string section =
      "destination /backup/\nitem /media/disc/photos/\n"
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x200 *\n0x200 0x200 /\n0x400 0x200 -\n0x600 0xA00 +\n";
  rescuemap third;
  ASSERT_EQ(parse("rescuemap 3\n" + section, third), mapparser::verdict::good);
  const std::size_t r = *third.find("photos/a.jpg");
  EXPECT_EQ(third.blocks(r),
            blocksof({{0, 0x200, '*'}, {0x200, 0x200, '/'}, {0x400, 0x200, '-'}, {0x600, 0xA00, '+'}}));
  EXPECT_EQ(third.unreadable(r), (std::vector<mapspan>{{0, 0x600}}));
  EXPECT_EQ(third.filled(r), 0x600);
  rescuemap second;
  mapparser parser(second);
  EXPECT_EQ(parse("rescuemap 2\n" + section, second, &parser), mapparser::verdict::damaged);
  EXPECT_EQ(parser.problem_line(), 8);
}

struct statecase {
  const char* name;
  mapspan marked;
  char status;
  std::vector<mapblock> after;  // the unreadable blocks
};

void PrintTo(const statecase& c, std::ostream* os) { *os << c.name; }

class rangeStates : public testing::TestWithParam<statecase> {};

// Starting from the untrimmed ranges [1000, 2000) and [3000, 5000) of a file read up to 8000.
TEST_P(rangeStates, changeOnlyTheUnreadableBytesMarkedAndJoinNeighboursOfOneState) {
  rescuemap map;
  const std::size_t r = map.add("a", "/s/a");
  map.restart(r, 10000, sometime);
  ASSERT_TRUE(map.addslice(r, 0, 1000, 2000));
  ASSERT_TRUE(map.addslice(r, 2000, 3000, 5000));
  ASSERT_TRUE(map.addslice(r, 5000, 8000, 8000));
  map.markstate(r, GetParam().marked.from, GetParam().marked.to, GetParam().status);
  EXPECT_EQ(map.unreadableblocks(r), GetParam().after);
  EXPECT_EQ(map.filled(r), 3000);
}

INSTANTIATE_TEST_SUITE_P(
    , rangeStates,
    testing::Values(statecase{"awholerange", {3000, 5000}, '/', {{1000, 1000, '*'}, {3000, 2000, '/'}}},
                    statecase{"readbytesaround", {0, 10000}, '-', {{1000, 1000, '-'}, {3000, 2000, '-'}}},
                    statecase{"themiddle",
                              {3512, 4024},
                              '/',
                              {{1000, 1000, '*'}, {3000, 512, '*'}, {3512, 512, '/'}, {4024, 976, '*'}}},
                    statecase{"thestart", {2500, 3512}, '-', {{1000, 1000, '*'}, {3000, 512, '-'}, {3512, 1488, '*'}}},
                    statecase{"astatusthatisnotunreadable", {3000, 5000}, '+', {{1000, 1000, '*'}, {3000, 2000, '*'}}},
                    statecase{"itsownstate", {3100, 3200}, '*', {{1000, 1000, '*'}, {3000, 2000, '*'}}}),
    [](const testing::TestParamInfo<statecase>& info) { return std::string(info.param.name); });

TEST(rescueMap, aLastSectionCutShortIsPassedOverAndTheEarlierStateOfItsCopyStands) {
  const std::string earlier =
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x400 +\n0x400 0xC00 ?\n";
  const std::string later =
      "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n"
      "0x0 0x800 +\n0x800 0x800 ?\n";
  // Cut after every line of the later section but its last: each leaves the earlier state.
  std::size_t cut = 0;
  while ((cut = later.find('\n', cut)) != std::string::npos && cut + 1 < later.size()) {
    ++cut;
    rescuemap map;
    ASSERT_EQ(parse(header + earlier + later.substr(0, cut), map), mapparser::verdict::good) << cut;
    EXPECT_EQ(map.blocks(*map.find("photos/a.jpg")), blocksof({{0, 0x400, '+'}, {0x400, 0xC00, '?'}})) << cut;
  }
  rescuemap whole;
  ASSERT_EQ(parse(header + earlier + later, whole), mapparser::verdict::good);
  EXPECT_EQ(whole.blocks(*whole.find("photos/a.jpg")), blocksof({{0, 0x800, '+'}, {0x800, 0x800, '?'}}));
}

TEST(rescueMap, zerosThatAPowerCutLeftLoseOnlyTheSectionTheyFallIn) {
  const std::string a = "file /backup/a\nsource /s/a\nsize 10\nmodified 1.000000000\n0x0 0xA +\n";
  const std::string b = "file /backup/b\nsource /s/b\nsize 10\nmodified 1.000000000\n0x0 0x5 +\n0x5 0x5 ?\n";
  const std::string laterb = "file /backup/b\nsource /s/b\nsize 10\nmodified 1.000000000\n0x0 0xA +\n";
  const std::string c = "file /backup/c\nsource /s/c\nsize 20\nmodified 1.000000000\n0x0 0x14 +\n";
  // Zeros in place of the middle of the later section of b: from its source line to its block.
  std::string holed = laterb;
  holed.replace(15, 40, std::string(40, '\0'));
  rescuemap map;
  mapparser parser(map);
  ASSERT_EQ(parse(header + a + b + holed + c, map, &parser), mapparser::verdict::good) << parser.problem();
  EXPECT_EQ(map.recordcount(), 3u);
  EXPECT_EQ(map.blocks(*map.find("b")), blocksof({{0, 5, '+'}, {5, 5, '?'}}));
  EXPECT_EQ(map.blocks(*map.find("c")), blocksof({{0, 20, '+'}}));
  // Zeros in the head leave nothing to go on with.
  rescuemap head;
  EXPECT_EQ(parse("rescuemap 1\ndestination /backup/\n" + std::string(10, '\0') + "\n", head),
            mapparser::verdict::damaged);
}

struct badtextcase {
  const char* name;
  std::string text;
  mapparser::verdict verdict;
  std::int64_t line;  // where the problem is reported
};

void PrintTo(const badtextcase& c, std::ostream* os) { *os << c.name; }

class badText : public testing::TestWithParam<badtextcase> {};

TEST_P(badText, isRefusedWithTheLineItGoesWrongOn) {
  rescuemap map;
  mapparser parser(map);
  EXPECT_EQ(parse(GetParam().text, map, &parser), GetParam().verdict);
  EXPECT_EQ(parser.problem_line(), GetParam().line);
  EXPECT_FALSE(parser.problem().empty());
}

const std::string sectionstart =
    "file /backup/photos/a.jpg\nsource /media/disc/photos/a.jpg\nsize 4096\nmodified 1.000000000\n";

INSTANTIATE_TEST_SUITE_P(
    , badText,
    testing::Values(
        badtextcase{"photo", "\xff\xd8\xff\xe0 JFIF\n", mapparser::verdict::foreign, 1},
        badtextcase{"anotherprogramsmap", "# Mapfile. Created by some tool\n0x00000000 ? 1\n0x0 0x1000 +\n",
                    mapparser::verdict::foreign, 2},
        badtextcase{"onlycomments", "# nothing here\n", mapparser::verdict::foreign, 1},
        badtextcase{"alaterformat", "rescuemap 4\n", mapparser::verdict::foreign, 1},
        badtextcase{"acopyidentitythatcannotberead",
                    "rescuemap 2\ndestination /backup/\nitem /a\nfile /backup/a\nsource /a\nsize 1\n"
                    "modified 1.000000000\ncopy 12 x\n0x0 0x1 +\n",
                    mapparser::verdict::damaged, 8},
        badtextcase{"nodestination", "rescuemap 1\nitem /a\n", mapparser::verdict::damaged, 2},
        badtextcase{"noitems", "rescuemap 1\ndestination /backup/\nfile /backup/a\n", mapparser::verdict::damaged, 3},
        badtextcase{"arelativeitem", "rescuemap 1\ndestination /backup/\nitem a\n", mapparser::verdict::damaged, 3},
        badtextcase{"amalformedescape", header + "file /backup/a\\9\n", mapparser::verdict::damaged, 5},
        badtextcase{"afileoutsidethedestination", header + "file /elsewhere/a\n", mapparser::verdict::damaged, 5},
        badtextcase{"nosize", header + "file /backup/a\nsource /s/a\nmodified 1.000000000\n",
                    mapparser::verdict::damaged, 7},
        badtextcase{"asizenotinwholedigits", header + "file /backup/a\nsource /s/a\nsize 0x10\n",
                    mapparser::verdict::damaged, 7},
        badtextcase{"atimewithoutnanoseconds", header + "file /backup/a\nsource /s/a\nsize 1\nmodified 5\n",
                    mapparser::verdict::damaged, 8},
        badtextcase{"ablockthatcannotberead", header + sectionstart + "0x0 0x1000 *\n", mapparser::verdict::damaged, 9},
        badtextcase{"ablocklinewithoutitsstatus", header + sectionstart + "0x0 0x1000\n", mapparser::verdict::damaged,
                    9},
        badtextcase{"agapbetweenblocks", header + sectionstart + "0x0 0x400 +\n0x800 0xC00 +\nfile /backup/b\n",
                    mapparser::verdict::damaged, 11},
        badtextcase{"blocksbeyondthesize", header + sectionstart + "0x0 0x2000 +\n", mapparser::verdict::damaged, 9},
        badtextcase{"notriedafteruntried", header + sectionstart + "0x0 0x400 ?\n0x400 0xC00 +\nfile /backup/b\n",
                    mapparser::verdict::damaged, 11},
        badtextcase{"asectioncutshortinthemiddle", header + sectionstart + "0x0 0x400 +\n" + sectionstart,
                    mapparser::verdict::damaged, 10},
        badtextcase{"anemptyline", header + "\n", mapparser::verdict::damaged, 5}),
    [](const testing::TestParamInfo<badtextcase>& info) { return std::string(info.param.name); });

}  // namespace
