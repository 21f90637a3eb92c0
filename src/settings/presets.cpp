// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/presets.h"

#include <array>
#include <optional>

#include "resourceids.h"

namespace {

// Maps menu command ids to buffer and tick values through one constant table. Applying a command
// writes just the values its row sets, and the list of ids is built from the same table at compile
// time, so the two cannot drift apart.
struct preset {
  int command;
  std::optional<std::int32_t> buffersize;
  std::optional<std::int32_t> tickperiod;
};

constexpr preset presets[] = {
    {res::buffer_1_byte, 1, std::nullopt},
    {res::buffer_512, 512, std::nullopt},
    {res::buffer_1024, 1024, std::nullopt},
    {res::buffer_1_mb, default_buffersize, std::nullopt},
    {res::speed_max_optimized, default_buffersize, 1},
    {res::speed_max, max_buffersize, 1},
    {res::speed_normal, default_buffersize, 5},
    {res::speed_low, 262144, 5},
    {res::speed_slowest, 1024, 10},
    {res::time_5, std::nullopt, 5},
    {res::time_10, std::nullopt, 10},
    {res::time_automatic, std::nullopt, 5},
};

constexpr auto command_ids = [] {
  std::array<int, std::size(presets)> ids{};
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = presets[k].command;
  return ids;
}();

}  // namespace

bool apply_preset(copysettings& settings, int command_id) {
  for (const auto& p : presets) {
    if (p.command != command_id) continue;
    // An unset value keeps the current setting: speedslowest followed by time5 leaves 1024 bytes
    // and changes the tick from 10 to 5 ms.
    if (p.buffersize) settings.buffersize = *p.buffersize;
    if (p.tickperiod) settings.tickperiod = *p.tickperiod;
    return true;
  }
  return false;
}

std::span<const int> preset_commands() { return command_ids; }
