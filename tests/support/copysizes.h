// SPDX-License-Identifier: GPL-3.0-or-later
// The one size the copy tests are written in.
#pragma once

#include <cstdint>

// 16384 bytes: safe mode's slice, and the step (filled with zeros) by which normal mode's slice
// copy goes on after a failed read.
inline constexpr std::int64_t kib16 = 16384;
