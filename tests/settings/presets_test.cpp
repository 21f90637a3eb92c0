// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/presets.h"

#include <gtest/gtest.h>

#include "resourceids.h"
#include "support/copysizes.h"

namespace {

// Checks which settings a menu command changes. Each row pairs a command with the buffer size and
// tick period expected after apply_preset() ran on marker values, so 777 or 77 in a row means the
// preset leaves that field alone. Two further tests start from default settings, for a command
// that is refused and for two presets in turn.
struct preset_case {
  const char* name;
  int command;
  std::int32_t buffersize;
  std::int32_t tickperiod;
};

// A failing row shows by its name, not as bytes.
void PrintTo(const preset_case& c, std::ostream* out) { *out << c.name; }

class menuPreset : public testing::TestWithParam<preset_case> {};

// Starting from values no preset sets, so that "left unchanged" shows.
TEST_P(menuPreset, setsExactlyItsValues) {
  copysettings s;
  s.buffersize = 777;
  s.tickperiod = 77;
  ASSERT_TRUE(apply_preset(s, GetParam().command));
  EXPECT_EQ(s.buffersize, GetParam().buffersize);
  EXPECT_EQ(s.tickperiod, GetParam().tickperiod);
  // The test never sets these two, so they must still hold their defaults.
  EXPECT_EQ(s.skipstep, kib16);
  EXPECT_EQ(s.safemode, 0);
}

// buffer512 expects 512 and 77, time10 expects 777 and 10, and speedlow replaces both markers.
INSTANTIATE_TEST_SUITE_P(, menuPreset,
                         testing::Values(preset_case{"buffer1byte", res::buffer_1_byte, 1, 77},
                                         preset_case{"buffer512", res::buffer_512, 512, 77},
                                         preset_case{"buffer1024", res::buffer_1024, 1024, 77},
                                         preset_case{"buffer1mb", res::buffer_1_mb, 1048576, 77},
                                         preset_case{"speedmaxoptimized", res::speed_max_optimized, 1048576, 1},
                                         preset_case{"speedmax", res::speed_max, 6291456, 1},
                                         preset_case{"speednormal", res::speed_normal, 1048576, 5},
                                         preset_case{"speedlow", res::speed_low, 262144, 5},
                                         preset_case{"speedslowest", res::speed_slowest, 1024, 10},
                                         preset_case{"time5", res::time_5, 777, 5},
                                         preset_case{"time10", res::time_10, 777, 10},
                                         preset_case{"timeautomatic", res::time_automatic, 777, 5}),
                         [](const testing::TestParamInfo<preset_case>& info) { return std::string(info.param.name); });

TEST(applyPreset, bufferAutomaticIsNoPresetAndChangesNothing) {
  copysettings s;
  // The result matters here: speed_normal sets the same two numbers a fresh copysettings holds,
  // but returns true.
  EXPECT_FALSE(apply_preset(s, res::buffer_automatic));
  EXPECT_EQ(s.buffersize, 1048576);
  EXPECT_EQ(s.tickperiod, 5);
}

TEST(applyPreset, laterPresetsOverrideOnlyTheirOwnValues) {
  copysettings s;
  apply_preset(s, res::speed_max);
  // Replaces the tick period 1 from speed_max; in the reverse order it would end as 1.
  apply_preset(s, res::time_10);
  EXPECT_EQ(s.buffersize, 6291456);
  EXPECT_EQ(s.tickperiod, 10);
}

}  // namespace
