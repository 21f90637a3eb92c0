// Safe mode's byte-by-byte copy, run through the tick loop on real files behind the fault layer.

#include <gtest/gtest.h>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace {

TEST(safeCopy, bytesdoneGrowsByExactlyTheSizeEvenWithDamage) {
  tempdir dir;
  faultyfiles files(platform::posixfilesystem());
  engineharness h(files);
  const std::int64_t size = 3 * kib16 + 77;
  const std::string source = dir.file("a.bin", pattern(size));
  h.addfile(source, "a.bin");
  h.destination = dir.sub("out") + "/";
  h.settings.safemode = 1;
  h.settings.buffersize = kib16;
  files.failreads(source, 5, 6);
  h.plan();
  do h.tick();
  while (h.state.nextfile == 0 || h.state.currentjob == 0);
  EXPECT_EQ(h.state.bytesdone, size);
  EXPECT_EQ(h.state.fileoffset, 4 * kib16);
}

}  // namespace
