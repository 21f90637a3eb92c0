// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a job and of the run: what planning recorded for them is applied here, once a job's
// last slice is copied and once the last job is done.
#pragma once

#include "engine/copyengine.h"

// The end of the current job for its copy's permission bits: a copy that the run made wider than
// its source allows (the owner's bits a read-only source lacks) takes the source's bits.
void endjobpermissions(enginecontext& ctx);

// True when the current job's source is a file the walk typed as regular: it is opened without a
// look first (filesystem::openregular).
bool jobsourcetyped(const enginecontext& ctx);

// The end of a completed run: every copied directory takes its source's modification time (and
// its permission bits where the run made it wider), deepest first. One that is no longer the
// directory planning made is left alone; a failure is passed over.
void finishdirectories(enginecontext& ctx);
