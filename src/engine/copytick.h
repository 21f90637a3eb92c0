// SPDX-License-Identifier: GPL-3.0-or-later
// The tick of the copy loop, one per expiry of the view's timer.
#pragma once

#include "engine/copyengine.h"
#include "engine/copyview.h"

// One tick: brings the progress bar up to date and takes the next job, copies one slice, or
// completes the run (bar at 100, "copying finished.", timer stopped).
void copytick(engine_context& ctx, copy_view& view);
