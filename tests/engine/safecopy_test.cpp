// Safe mode's byte-by-byte copy, run through the tick loop on real files behind the fault layer.

#include <gtest/gtest.h>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

constexpr std::int64_t b = safemodebuffersize;

struct byterange {
  std::int64_t from, to;
};

struct safecase {
  const char* name;
  std::int64_t size;
  std::vector<byterange> bad;   // unreadable source bytes
  std::vector<byterange> ffs;   // where the copy must hold 0xFF instead of the source
  int ticks;
};

void PrintTo(const safecase& c, std::ostream* os) { *os << c.name; }

class safeCopyCases : public ::testing::TestWithParam<safecase> {};

TEST_P(safeCopyCases, copyHoldsTheSourceWithFfsFromEachUnreadableByteToItsSliceEnd) {
  const safecase& c = GetParam();
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(c.size);
  const std::string source = dir.file("src/a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  for (auto r : c.bad) files.failreads(source, r.from, r.to);

  EXPECT_EQ(h.copyall(), c.ticks);

  std::string expected = content;
  std::int64_t filled = 0;
  for (auto f : c.ffs) {
    std::fill(expected.begin() + f.from, expected.begin() + f.to, '\xff');
    filled += f.to - f.from;
  }
  auto copy = readfile(h.destination + "a.bin");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), content.size());
  EXPECT_TRUE(*copy == expected);
  std::vector<std::string> lines{std::string(res::processinglistline), std::string(res::copyingline)};
  if (filled > 0) lines.push_back(damageline(source, filled));
  lines.emplace_back(res::copyingfinishedline);
  EXPECT_EQ(h.view.lines, lines);
}

INSTANTIATE_TEST_SUITE_P(, safeCopyCases,
    ::testing::Values(safecase{"empty", 0, {}, {}, 3}, safecase{"withinoneslice", 1000, {}, {}, 3},
                      safecase{"twoslicesandabit", 2 * b + 100, {}, {}, 5},
                      // The second slice's 100th position cannot be read: 99 true bytes, then 0xFF.
                      safecase{"failsatthe100thposition", 2 * b + 100, {{b + 99, b + 100}}, {{b + 99, 2 * b}}, 5},
                      // Damage across a slice boundary: each slice fills from its first bad byte.
                      safecase{"acrossaboundary", 3 * b, {{b - 10, b + 10}}, {{b - 10, 2 * b}}, 5},
                      safecase{"inthelastshortslice", b + 500, {{b + 400, b + 401}}, {{b + 400, b + 500}}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(safeCopy, bytesdoneGrowsByExactlyTheSizeEvenWithDamage) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::int64_t size = 3 * b + 77;
  const std::string source = dir.file("a.bin", pattern(size));
  h.addfile(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  files.failreads(source, 5, 6);
  h.plan();
  do h.tick();
  while (h.state.nextfile == 0 || h.state.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
  EXPECT_EQ(h.state.fileoffset, 4 * b);
}

TEST(safeCopy, aSourceThatCannotBeOpenedMidFileGivesFfSlicesCountedAsDamage) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(3 * b);
  const std::string source = dir.file("a.bin", content);
  h.addfile(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = safemodebuffersize;
  h.plan();
  h.tick();
  h.tick();  // the first slice
  files.failopens(source);
  h.finish();
  EXPECT_EQ(readfile(h.destination + "a.bin"), content.substr(0, b) + std::string(2 * b, '\xff'));
  EXPECT_EQ(h.view.lines.at(2), damageline(source, 2 * b));
}

}  // namespace
