// SPDX-License-Identifier: GPL-3.0-or-later
// The presets of the Buffer, Speed / Data and Priority time menus: one table, by command id.
#pragma once

#include <span>

#include "settings/copysettings.h"

// Applies the menu preset with this command id: Buffer, Speed / Data and Priority time items
// set their values and nothing else. Returns false for an id that is no preset ("Automatic"
// under Buffer is none: it changes nothing).
bool apply_preset(copysettings& settings, int command_id);

// The command ids of every preset, in menu order: what the main dialog's message map routes here.
std::span<const int> preset_commands();
