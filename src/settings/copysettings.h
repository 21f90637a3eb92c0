// SPDX-License-Identifier: GPL-3.0-or-later
// The values that steer a copy: slice length, tick period, the safe-mode choice, the skip step.
#pragma once

#include <cstdint>

// Every start begins with 1 MiB slices.
inline constexpr std::int32_t default_buffersize = 1048576;

struct copysettings {
  std::int32_t buffersize = default_buffersize;  // bytes per slice, 1..6291456
  std::int32_t tickperiod = 5;                   // milliseconds between ticks, 1..1000
  std::uint8_t safemode = 0;                     // 1 when the last Copy was given with "Safe mode" ticked
  std::int32_t skipstep = 16384;                 // filler written and bytes stepped over after a failed read
};

// The slice length of every safe-mode run.
inline constexpr std::int32_t safemode_buffersize = 16384;
inline constexpr std::int32_t max_buffersize = 6291456;
inline constexpr std::int32_t max_tickperiod = 1000;
