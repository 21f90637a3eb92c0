#include "settings/presets.h"

#include <gtest/gtest.h>

#include "resourceids.h"

namespace {

struct presetcase {
  int command;
  std::int32_t buffersize;
  std::int32_t tickperiod;
};

class menupreset : public testing::TestWithParam<presetcase> {};

// Starting from values no preset sets, so that "left unchanged" shows.
TEST_P(menupreset, setsexactlyitsvalues) {
  copysettings s;
  s.buffersize = 777;
  s.tickperiod = 77;
  ASSERT_TRUE(applypreset(s, GetParam().command));
  EXPECT_EQ(s.buffersize, GetParam().buffersize);
  EXPECT_EQ(s.tickperiod, GetParam().tickperiod);
  EXPECT_EQ(s.skipstep, 16384);
  EXPECT_EQ(s.safemode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    table, menupreset,
    testing::Values(presetcase{res::buffer1byte, 1, 77}, presetcase{res::buffer512, 512, 77},
                    presetcase{res::buffer1024, 1024, 77}, presetcase{res::buffer1mb, 1048576, 77},
                    presetcase{res::speedmaxoptimized, 1048576, 1}, presetcase{res::speedmax, 6291456, 1},
                    presetcase{res::speednormal, 1048576, 5}, presetcase{res::speedlow, 262144, 5},
                    presetcase{res::speedslowest, 1024, 10}, presetcase{res::time5, 777, 5},
                    presetcase{res::time10, 777, 10}, presetcase{res::timeautomatic, 777, 5}));

TEST(menupreset, bufferautomaticisnopresetandchangesnothing) {
  copysettings s;
  EXPECT_FALSE(applypreset(s, res::bufferautomatic));
  EXPECT_EQ(s.buffersize, 1048576);
  EXPECT_EQ(s.tickperiod, 5);
}

TEST(menupreset, laterpresetsoverrideonlytheirownvalues) {
  copysettings s;
  applypreset(s, res::speedmax);
  applypreset(s, res::time10);
  EXPECT_EQ(s.buffersize, 6291456);
  EXPECT_EQ(s.tickperiod, 10);
}

}  // namespace
