// SPDX-License-Identifier: GPL-3.0-or-later
// The copy engine: planning, the tick-driven copy loop and the two copy routines, driven by a
// view (the copy dialog or the command-line front end).
//
//   copyview& view = ...;
//   enginecontext ctx{settings, sources, copydestination, jobs, state, files};
//   if (claimdestination(state, files, copydestination) == destinationclaim::inuse) ...  // refuse
//   resetrun(ctx);                  // what the copy dialog's creation does
//   plancopy(ctx, view);            // starts the view's timer at its end
//   while (!copyfinished(state)) copytick(ctx, view);  // one call per timer expiry
//   state.outcome says what the run met.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/copystate.h"
#include "engine/copyview.h"
#include "engine/jobcontinuation.h"
#include "engine/joblist.h"
#include "platform/files/filesystem.h"
#include "settings/copysettings.h"
#include "sourcelist/sourcelist.h"

struct enginecontext {
  const copysettings& settings;
  const sourcelist& sources;
  const std::string& copydestination;  // the destination directory as given; never changed here
  joblist& jobs;
  copystate& state;
  platform::filesystem& files;
  jobcontinuation* continuation = nullptr;  // a run that continues an earlier one; none: a fresh run
  // Asked by planning at every item, directory entry and candidate, from the thread it runs on:
  // true stops it there (see plancopy). None: planning runs to its end.
  std::function<bool()> stopped = nullptr;
};

// The creation handler's reset: paintcount, totalbytes, bytesdone and jobcount to 0.
void resetrun(enginecontext& ctx);

// The whole planning of a run, in one go: the joblist, the destination tree with an empty file
// per job, the lines for missing and refused items, the totals, the slice buffer; starts the
// view's timer with tickperiod at its end. When ctx.stopped says so it stops where it is, as a close
// between ticks leaves a run: the candidates settled so far are jobs whose copies are empty, the
// rest are none, no "copying..." and no timer; stoppedplanning then tells.
void plancopy(enginecontext& ctx, copyview& view);
bool stoppedplanning(const copystate& state);

// The paint handler's work: planning on the first paint after creation, then the paint
// counter (1, 2, ..., 9999, 2, 3, ...).
void paintcopy(enginecontext& ctx, copyview& view);
// The paint counter alone, for a view that plans elsewhere when paintcount is 0.
void countpaint(copystate& state);

// One tick: brings the progress bar up to date and takes the next job, copies one slice, or
// completes the run (bar at 100, "copying finished.", timer stopped).
void copytick(enginecontext& ctx, copyview& view);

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

// True once a tick has completed the run.
bool copyfinished(const copystate& state);

enum class destinationclaim {
  held,         // the run may go on: the directory is held, and locked where the file system can
  inuse,        // another run is copying into it, or into a directory inside it or around it
  unavailable,  // it cannot be opened as a directory (planning then creates nothing in it)
};

// Takes the destination directory for the coming run and keeps it in state until the run completes
// or releasedestination: its files are reached from it, and other runs are kept out of it by an
// advisory lock. Whatever state held before is let go first. Planning claims the directory itself
// when no front end did.
destinationclaim claimdestination(copystate& state, platform::filesystem& files, const std::string& destination);
// Lets the destination go (for a run closed before its end; the tick that completes a run does it).
void releasedestination(copystate& state);

// The job a run was stopped in: its destination, the bytes the copy holds and its source's size.
struct partialcopy {
  std::string destination;
  std::int64_t held = 0;
  std::int64_t size = 0;
};

// The job in progress, which the stop leaves partial; nothing between jobs or once the run completed.
std::optional<partialcopy> stoppedjob(const enginecontext& ctx);
