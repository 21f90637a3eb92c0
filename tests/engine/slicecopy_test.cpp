// Normal mode's slice copy, run through the tick loop on real files behind the fault layer.

#include <gtest/gtest.h>

#include "engine/copyroutines.h"
#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

struct zerorange {
  std::int64_t from, to;
};

struct slicecase {
  const char* name;
  std::int64_t size;
  std::int32_t buffersize;
  std::vector<zerorange> bad;       // unreadable source bytes
  std::vector<zerorange> zeros;     // where the copy must hold zeros instead of the source
  int ticks;                        // the whole run: measuring, slices, completion
};

void PrintTo(const slicecase& c, std::ostream* os) { *os << c.name; }

class sliceCopyCases : public ::testing::TestWithParam<slicecase> {};

TEST_P(sliceCopyCases, copyHoldsTheSourceWithZerosOnlyWhereABlockCouldNotBeRead) {
  const slicecase& c = GetParam();
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(c.size);
  const std::string source = dir.file("src/a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  h.settings.buffersize = c.buffersize;
  for (auto r : c.bad) files.failreads(source, r.from, r.to);

  EXPECT_EQ(h.copyall(), c.ticks);

  std::string expected = content;
  std::int64_t filled = 0;
  for (auto z : c.zeros) {
    std::fill(expected.begin() + z.from, expected.begin() + z.to, '\0');
    filled += z.to - z.from;
  }
  auto copy = readfile(h.destination + "a.bin");
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), content.size());  // every copy keeps its source's length
  EXPECT_TRUE(*copy == expected);
  std::vector<std::string> lines{std::string(res::processinglistline), std::string(res::copyingline)};
  if (filled > 0) lines.push_back(damageline(source, filled));
  lines.emplace_back(res::copyingfinishedline);
  EXPECT_EQ(h.view.lines, lines);
  EXPECT_EQ(h.state.outcome.filledbytes, filled);
  EXPECT_EQ(h.state.slicebuffer.size(), static_cast<std::size_t>(c.buffersize));
}

constexpr std::int64_t k = kib16;

INSTANTIATE_TEST_SUITE_P(, sliceCopyCases,
    ::testing::Values(
        // One bad 512-byte sector at 304 K with 1 MiB slices: the slices at 256 K .. 304 K fail
        // (49 ticks), the first 48 write true bytes, the one at 304 K obtains nothing.
        slicecase{"sectorat304k", 400 * k, 64 * 16384, {{304 * k, 304 * k + 512}}, {{304 * k, 305 * k}}, 57},
        // A failed last slice: the bytes before the damage, then zeros up to the source's end.
        slicecase{"failedlastslice", 70000, 65536, {{66000, 66512}}, {{66000, 70000}}, 4},
        // Slices shorter than the skip step: the filler block still covers 16384 positions.
        slicecase{"smallbuffer", 50000, 1000, {{20500, 20600}}, {{20500, 20000 + k}}, 37},
        slicecase{"onebyteslices", 20000, 1, {{5, 6}}, {{5, 5 + k}}, 3619},
        slicecase{"exactmultiple", 3 * 65536, 65536, {}, {}, 5},
        slicecase{"smallerthanslice", 1000, 65536, {}, {}, 3},
        slicecase{"empty", 0, 65536, {}, {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(sliceCopy, crossesDamageInSkipStepsAndResumesWholeSlicesAfterIt) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string source = dir.file("a.bin", pattern(400 * k));
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  files.failreads(source, 304 * k, 304 * k + 512);
  h.plan();
  std::vector<std::int64_t> failedat;
  while (!copyfinished(h.state)) {
    const bool slice = h.state.nextfile == 0;
    const std::int64_t before = h.state.fileoffset;
    h.tick();
    if (slice && h.state.readerror) {
      failedat.push_back(before);
      EXPECT_EQ(h.state.fileoffset, before + k);
    }
  }
  ASSERT_EQ(failedat.size(), 49u);
  EXPECT_EQ(failedat.front(), 256 * k);
  EXPECT_EQ(failedat.back(), 304 * k);
}

TEST(sliceCopy, bytesdoneGrowsByExactlyTheSizeOfAnUndamagedFile) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::int64_t size = 5 * 65536 + 123;
  h.addfile(dir.file("a.bin", pattern(size)), "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.buffersize = 65536;
  h.plan();
  do h.tick();
  while (h.state.nextfile == 0 || h.state.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
}

TEST(sliceCopy, anEmptyFileCostsOneCallThatFinishesIt) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string source = dir.file("e.bin");
  const std::string out = dir.sub("out");
  h.destination = out + "/";
  h.addfile(source, "e.bin");
  h.settings.buffersize = 4096;
  h.plan();
  h.tick();  // measures
  enginecontext c = h.context();
  EXPECT_TRUE(slicecopy(c, source, out + "/e.bin", 0));
  EXPECT_EQ(h.state.fileoffset, 4096);
  EXPECT_EQ(h.state.bytesdone, 0);
  EXPECT_EQ(readfile(out + "/e.bin"), "");
}

TEST(sliceCopy, aLastSliceFailureDoesNotDisturbTheNextJobsSlices) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string first = pattern(70000, 1), second = pattern(3 * 65536 + 10, 2);
  const std::string a = dir.file("a.bin", first), b = dir.file("b.bin", second);
  h.destination = dir.sub("out") + "/";
  h.addfile(a, "a.bin");
  h.addfile(b, "b.bin");
  h.settings.buffersize = 65536;
  files.failreads(a, 69000, 70000);
  h.copyall();
  std::string expected = first;
  std::fill(expected.begin() + 69000, expected.end(), '\0');
  EXPECT_EQ(readfile(h.destination + "a.bin"), expected);
  EXPECT_EQ(readfile(h.destination + "b.bin"), second);
}

TEST(sliceCopy, aSourceThatCannotBeOpenedMidFileIsFilledInSkipSteps) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string content = pattern(4 * k);
  const std::string source = dir.file("a.bin", content);
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  h.settings.buffersize = static_cast<std::int32_t>(2 * k);
  h.plan();
  h.tick();
  h.tick();  // the first slice
  files.failopens(source);
  h.finish();
  std::string expected = content.substr(0, 2 * k) + std::string(2 * k, '\0');
  EXPECT_EQ(readfile(h.destination + "a.bin"), expected);
  EXPECT_EQ(h.view.lines.at(2), damageline(source, 2 * k));
}

}  // namespace
