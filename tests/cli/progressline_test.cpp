// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line's layout at terminal widths from wide to none, its figures' short forms,
// the name shortened without cutting a character, and the rate over the last seconds.

#include "cli/progressline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the progress line by calling its functions directly, without running the program or
// needing a terminal. The layout tests start from the figures of mid_copy and compare whole
// strings, so a change to those figures changes the expected lines of several tests. The helpers
// that shape the line's parts, for byte counts, durations, display widths and shortened names, are
// then tested alone with their edge values. The rate meter is fed made-up times, so its results do
// not depend on a clock.
constexpr std::int64_t gib = std::int64_t{1} << 30;

progress_figures mid_copy() {
  progress_figures f;
  // Agrees with the byte counts below: 1.5 of 3.5 GiB is 42.8 percent, rounded down.
  f.percent = 42;
  f.bytesdone = gib + gib / 2;
  f.totalbytes = 3 * gib + gib / 2;
  // 12.5 MiB a second, shown as 12M, because the decimal is dropped from ten units up.
  f.rate = 12 * 1048576 + 524288;
  f.seconds_left = 165;
  f.files_done = 17;
  f.files_total = 250;
  f.filled_bytes = 49152;
  f.filename = "holiday photos 2019.tar";
  return f;
}

struct width_case {
  const char* name;
  // The terminal's width; the line may fill one column less.
  int columns;
  std::string line;
};

void PrintTo(const width_case& c, std::ostream* out) { *out << c.name; }

// Everything fits at 80 columns with the name shortened and the bar at its narrowest; one
// column less and the bar goes; narrower, the rate, the files, the time left, the bytes filled,
// the bytes and the name go in turn; the percentage goes last.
const width_case width_cases[] = {
    {"wide", 200,
     "[" + std::string(15, '#') + std::string(23, '-') +
         "]  42% 1.5G/3.5G 12M/s 2:45 left 17/250 files 48K filled holiday photos 2019.tar"},
    {"eighty", 80, "[###-----]  42% 1.5G/3.5G 12M/s 2:45 left 17/250 files 48K filled holid...9.tar"},
    {"seventyeight", 78, " 42% 1.5G/3.5G 12M/s 2:45 left 17/250 files 48K filled holiday p...s 2019.tar"},
    {"sixty", 60, " 42% 1.5G/3.5G 2:45 left 48K filled holiday photos 2019.tar"},
    {"forty", 40, " 42% 1.5G/3.5G 48K filled holid...9.tar"},
    {"thirty", 30, " 42% 1.5G/3.5G holid...19.tar"},
    {"eighteen", 18, " 42% holi...9.tar"},
    {"seventeen", 17, " 42%"},
    {"five", 5, " 42%"},
    {"four", 4, "42%"},
    {"two", 2, "4"},
    {"one", 1, ""},
    {"none", 0, ""},
};

class progressLineWidths : public testing::TestWithParam<width_case> {};

// At 80 columns the wanted line is 79 wide: 10 for the bar with its brackets, 55 for the figures
// and 14 for the name with its space. Of the bar's 8 cells, 42 percent is 3.36, so 3 are filled.
// At 4 columns the percentage gives up its padding, and at 2 it is cut to one digit.
TEST_P(progressLineWidths, showWhatFitsInTheirOrderOneColumnShortOfTheWidth) {
  EXPECT_EQ(progress_line(mid_copy(), GetParam().columns), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(, progressLineWidths, testing::ValuesIn(width_cases),
                         [](const testing::TestParamInfo<width_case>& info) { return std::string(info.param.name); });

TEST(progressLine, neverTakesTheLastColumnAtAnyWidthWhateverTheName) {
  std::vector<progress_figures> cases = {mid_copy(), mid_copy(), mid_copy(), mid_copy()};
  cases[1].filename = "";
  // A raw line feed or escape sequence would move the cursor or clear the screen, and the three
  // wide characters take two columns each but three bytes.
  cases[2].filename =
      std::string(100, 'x') + "\n\x1b[2J" + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" + std::string(100, 'y');
  // Stretches the figures: the largest byte count, seven-digit file counts, and a rate and time
  // left that are unknown.
  cases[3].percent = 100;
  cases[3].bytesdone = std::numeric_limits<std::int64_t>::max();
  cases[3].rate = -1;
  cases[3].seconds_left = -1;
  cases[3].files_done = 999999;
  cases[3].files_total = 1000000;
  for (const progress_figures& f : cases) {
    for (int columns = 0; columns <= 200; ++columns) {
      const std::string line = progress_line(f, columns);
      // Without the max, width 0 would give -1, which becomes a huge size_t and lets a line of any
      // length pass.
      EXPECT_LE(display_columns(line), static_cast<std::size_t>(std::max(0, columns - 1))) << columns << ": " << line;
      // The cast matters where char is signed: bytes of UTF-8 characters would be negative and
      // fail the comparison with 0x20.
      for (char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << columns << ": " << line;
      // Five columns leave four to use, just enough for "100%".
      if (columns >= 5) {
        EXPECT_NE(line.find(std::to_string(f.percent) + "%"), std::string::npos) << line;
      }
    }
  }
}

// Negative rate and time left mean unknown and show as dashes. The text takes 71 of the 99 usable
// columns, so the bar gets 26 cells and two brackets; 42 percent of 26 is 10.92, hence 10 filled.
TEST(progressLine, escapesTheNamesControlCharactersAndSaysWhatIsNotKnownYet) {
  progress_figures f = mid_copy();
  f.filename = "bad\nname.bin";
  f.rate = -1;
  f.seconds_left = -1;
  EXPECT_EQ(progress_line(f, 100), "[" + std::string(10, '#') + std::string(16, '-') +
                                       "]  42% 1.5G/3.5G --/s --:-- left 17/250 files 48K filled bad\\012name.bin");
}

// With no name to show, the bar takes the room left over: 25 cells bring the line to 79 columns.
// filled_bytes keeps its default, which must show as 0B.
TEST(progressLine, aFinishedRunShowsAFullBarAndNoName) {
  progress_figures f;
  f.percent = 100;
  f.bytesdone = f.totalbytes = 200000;
  f.rate = 5000000;
  f.seconds_left = 0;
  f.files_done = f.files_total = 3;
  f.filename = "";
  EXPECT_EQ(progress_line(f, 80), "[" + std::string(25, '#') + "] 100% 195K/195K 4.7M/s 0:00 left 3/3 files 0B filled");
}

struct bytes_case {
  std::int64_t bytes;
  const char* text;
};

// The pairs sit on either side of a change of form: 10239 is 9.99K and gives 9.9K, while 10240
// drops the decimal. Rounding down keeps 1048575 at 1023K, so "1024K" never appears, and a
// negative count shows as 0B.
TEST(shortBytes, roundsDownInPowersOf1024WithinFiveColumns) {
  const bytes_case cases[] = {
      {-5, "0B"},           {0, "0B"},
      {1023, "1023B"},      {1024, "1.0K"},
      {1535, "1.4K"},       {1536, "1.5K"},
      {10239, "9.9K"},      {10240, "10K"},
      {1048575, "1023K"},   {1048576, "1.0M"},
      {5 * gib, "5.0G"},    {1023 * gib, "1023G"},
      {1024 * gib, "1.0T"}, {std::numeric_limits<std::int64_t>::max(), "7.9E"},
  };
  for (const bytes_case& c : cases) {
    EXPECT_EQ(short_bytes(c.bytes), c.text) << c.bytes;
    EXPECT_LE(short_bytes(c.bytes).size(), 5u) << c.bytes;
  }
}

// Minutes are padded to two digits only once hours stand before them. 359999 seconds is the last
// value written out; one more gives ">100h", which also bounds the width for huge estimates.
TEST(shortDuration, givesMinutesAndSecondsThenHoursUpTo100) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "0:00"},      {0, "0:00"},
      {59, "0:59"},      {60, "1:00"},
      {3599, "59:59"},   {3600, "1:00:00"},
      {3661, "1:01:01"}, {359999, "99:59:59"},
      {360000, ">100h"}, {std::numeric_limits<std::int64_t>::max(), ">100h"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(short_duration(seconds), text) << seconds;
}

TEST(displayColumns, countsEscapesWideCharactersCombiningMarksAndStrayBytes) {
  EXPECT_EQ(display_columns("abc"), 3u);
  // An escape is plain text by now, so its backslash and three digits count as four columns.
  EXPECT_EQ(display_columns("a\\012b"), 6u);
  EXPECT_EQ(display_columns("\xe6\x97\xa5\xe6\x9c\xac"), 4u);  // two CJK characters
  EXPECT_EQ(display_columns("e\xcc\x81"), 1u);                 // e and a combining acute accent
  EXPECT_EQ(display_columns("caf\xe9"), 4u);                   // a Latin-1 byte outside UTF-8
  EXPECT_EQ(display_columns("\xf0\x9f\x98\x80"), 2u);          // an emoji
}

struct shorten_case {
  const char* name;
  std::string text;
  // Counted as display_columns does, not in bytes.
  std::size_t columns;
  std::string shortened;
};

void PrintTo(const shorten_case& c, std::ostream* out) { *out << c.name; }

// The ellipsis takes three columns and the rest is halved: of 10 columns 7 remain, 3 for the
// beginning and 4 for the end. In the escape case each half has 3, but "\012" would not fit whole
// after "ab", so the result is 8 wide, not 9. At 4 columns the text is simply cut.
const shorten_case shorten_cases[] = {
    {"fitsasitis", "photo.jpg", 9, "photo.jpg"},
    {"theendgetstheoddcolumn", "abcdefghijklmnopqrstuvwxyz", 10, "abc...wxyz"},
    {"anescapeisnevercut", "ab\\012cdefghij", 9, "ab...hij"},
    {"awidecharacterisnevercut", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe5\x90\x8d.txt", 11,
     "\xe6\x97\xa5\xe6\x9c\xac....txt"},
    {"amultibytecharacterisnevercut", "\xc3\xa9t\xc3\xa9 \xc3\xa0 la plage \xc3\xa9t\xc3\xa9", 9,
     "\xc3\xa9t\xc3\xa9...\xc3\xa9t\xc3\xa9"},
    {"toonarrowforanellipsis", "abcdefgh", 4, "abcd"},
};

class shortenMiddle : public testing::TestWithParam<shorten_case> {};

TEST_P(shortenMiddle, keepsTheBeginningAndTheEndWithinTheColumns) {
  const shorten_case& c = GetParam();
  const std::string shortened = shorten_middle(c.text, c.columns);
  EXPECT_EQ(shortened, c.shortened);
  EXPECT_LE(display_columns(shortened), c.columns);
}

INSTANTIATE_TEST_SUITE_P(, shortenMiddle, testing::ValuesIn(shorten_cases),
                         [](const testing::TestParamInfo<shorten_case>& info) { return std::string(info.param.name); });

TEST(rateMeter, isUnknownUntilTwoMomentsAreKnown) {
  rate_meter meter;
  EXPECT_LT(meter.rate(), 0);
  meter.add(1.0, 500);
  EXPECT_LT(meter.rate(), 0);
  // A second sample at the same moment gives no elapsed time to divide by, so the rate stays
  // unknown.
  meter.add(1.0, 700);
  EXPECT_LT(meter.rate(), 0);
  meter.add(2.0, 1700);
  // Measured from the first sample at 1.0: (1700 - 500) bytes in one second. Counting from the 700
  // would give 1000.
  EXPECT_EQ(meter.rate(), 1200);
  meter.clear();
  EXPECT_LT(meter.rate(), 0);
}

TEST(rateMeter, followsACopyThatStallsAtADamagedSpotWithinTheWindow) {
  rate_meter meter;
  // 1000 bytes a second for ten seconds, sampled ten times a second, then nothing more.
  for (int tenth = 0; tenth <= 100; ++tenth) meter.add(tenth / 10.0, tenth * 100);
  EXPECT_EQ(meter.rate(), 1000);
  for (int tenth = 101; tenth <= 120; ++tenth) meter.add(tenth / 10.0, 10000);
  // From 7 s to 12 s: 3000 bytes in 5 seconds.
  EXPECT_EQ(meter.rate(), 600);
  // By 16 s the window holds only samples taken after the last byte came at 10 s. The rate is then
  // a known 0, distinct from the negative value for unknown.
  for (int tenth = 121; tenth <= 160; ++tenth) meter.add(tenth / 10.0, 10000);
  EXPECT_EQ(meter.rate(), 0);
}

}  // namespace
