// SPDX-License-Identifier: GPL-3.0-or-later
// Planning: the sourcelist becomes the joblist and the destination tree is made, before the first
// tick.
#pragma once

#include "engine/copyengine.h"
#include "engine/copyview.h"

// The whole planning of a run, in one go: the joblist, the destination tree with an empty file
// per job, the lines for missing and refused items, the totals, the slice buffer; starts the
// view's timer with tickperiod at its end. When ctx.stopped says so it stops where it is, as a close
// between ticks leaves a run: the candidates settled so far are jobs whose copies are empty, the
// rest are none, no "copying..." and no timer; stopped_planning then tells.
void plan_copy(engine_context& ctx, copy_view& view);
bool stopped_planning(const copystate& state);
