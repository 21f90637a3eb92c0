// Normal mode's slice copy, run through the tick loop on real files behind the fault layer.

#include <gtest/gtest.h>

#include "engine/copyroutines.h"
#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

TEST(sliceCopy, crossesDamageInSkipStepsAndResumesWholeSlicesAfterIt) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::string source = dir.file("a.bin", pattern(400 * kib16));
  h.destination = dir.sub("out") + "/";
  h.addfile(source, "a.bin");
  files.failreads(source, 304 * kib16, 304 * kib16 + 512);
  h.plan();
  std::vector<std::int64_t> failedat;
  while (!copyfinished(h.state)) {
    const bool slice = h.state.nextfile == 0;
    const std::int64_t before = h.state.fileoffset;
    h.tick();
    if (slice && h.state.readerror) {
      failedat.push_back(before);
      EXPECT_EQ(h.state.fileoffset, before + kib16);
    }
  }
  ASSERT_EQ(failedat.size(), 49u);
  EXPECT_EQ(failedat.front(), 256 * kib16);
  EXPECT_EQ(failedat.back(), 304 * kib16);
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

}  // namespace
