// SPDX-License-Identifier: GPL-3.0-or-later
// The face a run is set up by: the way on that its map's first line and its refusals name.
#pragma once

enum class run_face { command_line, window };
