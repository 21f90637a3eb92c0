// SPDX-License-Identifier: GPL-3.0-or-later
// A medium that stops answering (a drive taken away, its mount gone, the daemon of a FUSE file
// system dead) ends the run at once with one line: nothing more is read, filled or reported as
// damaged, and the rescue map keeps every range not tried as not tried, so that the same run
// started again once the medium is back goes on where this one stopped. Every read of a source
// that fails, by the slices, the taking of a job and the retry passes, asks medium_stopped.
//
//   if (!whole && medium_stopped(ctx.files, s, source, s.job.source_id.device, stream.medium_gone())) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/copystate.h"
#include "engine/copyview.h"
#include "platform/files/filesystem.h"

struct engine_context;

// Whether the failed open or read of source, which lay on device (0: not known), was its medium
// stopping: the failure said so (gone), or, asked now, its file system or device is gone. When it
// was, state.medium_stopped_at holds source from then on, and the caller reads nothing more, keeps
// nothing of what the failure touched and reports nothing of it. True at once when it was set.
bool medium_stopped(platform::filesystem& files, copystate& state, std::string_view source, std::uint64_t device,
                    bool gone);

// Ends the run whose medium stopped: its one line (the map's way on where a map is kept), the timer
// stopped, the destination released.
void end_stopped_run(engine_context& ctx, copy_view& view);
