// SPDX-License-Identifier: GPL-3.0-or-later
// What a run that continues an earlier one decides for each of its jobs, and what it is told of
// them: planning asks before it creates a destination, the tick when it takes the job, and every
// slice says where its bytes went. After the last job it may go on with work of its own (a pass
// over what could not be read) before the run completes. A run without one (--no-map) creates
// every destination empty, starts every job at offset 0 and completes after its last job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/continuedrun.h"
#include "platform/files/filesystem.h"

class jobcontinuation {
 public:
  enum class plan {
    fresh,      // the destination is created empty, as without a continuation
    keep,       // the destination keeps its first keep_bytes bytes and is cut there
    leave_out,  // nothing is created and no job appended: the copy is complete already
  };
  struct planned {
    plan how = plan::fresh;
    platform::offset keep_bytes = 0;
  };
  struct start {
    platform::offset offset = 0;  // where the copy of the job goes on
    std::int64_t filled = 0;      // positions below offset that hold filler
  };

  virtual ~jobcontinuation() = default;

  // Planning, after its first line: the lines the continuation says of the run's course.
  virtual void planning_begins(continued_run& run) { (void)run; }
  // A directory that holds the continuation's own state, which changes while the run reads it:
  // wherever the walk meets it (an item, or a directory in an item's tree), planning leaves it out
  // of the copy with its line. None: nothing is left out.
  virtual std::optional<platform::file_identity> own_directory() const { return std::nullopt; }

  // Every call that reaches the run's copies or adds a line is handed run, the run's door for the
  // step under way: what it opens, sets and counts goes through it.
  //
  // Planning, for the job that would become number job: its source (status when it could be
  // taken) and size as measured, its destination and what stands there now (a regular file, or
  // nothing). Asked after the refusals (onto itself, same place). Where nothing stands, the
  // destination has been created empty already and only fresh can be planned for it.
  virtual planned plan_job(continued_run& run, std::int64_t job, const std::string& source,
                           const platform::fileinfo* source_info, const std::string& destination,
                           const std::optional<platform::fileinfo>& existing, platform::offset size) = 0;
  // The tick, once job's source was measured (source), its copy being the file copy:
  // where the copy starts.
  virtual start start_job(continued_run& run, std::int64_t job, const platform::fileinfo& source,
                          const platform::file_identity& copy) = 0;
  // A slice of job was copied: [start, end) written, filler from filled_from on (end when none;
  // end is start when its write failed); finished: it was the job's last.
  virtual void sliced(continued_run& run, std::int64_t job, platform::offset start, platform::offset filled_from,
                      platform::offset end, bool finished) = 0;
  // Asked once the tick has taken job and its continuation's start, before anything is read: true
  // leaves all of it for later (after_jobs), the job then ending at once with its copy as it is.
  virtual bool defer_job(std::int64_t job) {
    (void)job;
    return false;
  }
  // True when a failed slice of the run is to keep every byte it read, to the end of the filler
  // block it failed in (a run that leaves the rest for later: defer_rest says yes then).
  virtual bool keeps_failed_slice() { return false; }
  // The read of job's latest slice failed at failed_at (told before sliced). True leaves the rest
  // of the job for later (after_jobs): the job ends after this slice with its copy as it is. Not
  // asked for the job's last slice.
  virtual bool defer_rest(std::int64_t job, platform::offset failed_at) {
    (void)job;
    (void)failed_at;
    return false;
  }
  // The slice's read failed at at, narrowed to the sector [at, at + size) where size is not 0
  // (told before sliced, after defer_rest): a sector of the medium known bad, which no later read
  // need ask again; told once for the position it failed at, then for each further bad sector its
  // narrowing found past it.
  virtual void failed_sector(std::int64_t job, platform::offset at, std::int32_t size) {
    (void)job;
    (void)at;
    (void)size;
  }
  // How the run reads: its mode, its slice and the filler block a failed slice steps over.
  struct run_reads {
    bool safe = true;
    std::int64_t slice = 16384;
    std::int64_t block = 16384;
  };
  // The bytes of work after the last job (reads of what was left for later, passes over what
  // could not be read) that the run's bar counts beside the jobs' sizes (continued_run::count_done
  // counts what is done of it); asked at planning's end, with how the run reads.
  virtual platform::offset work_after_jobs(const run_reads& reads) {
    (void)reads;
    return 0;
  }
  // True when job's damage line waits for the end of the run, its unreadable ranges being read
  // again first: the end of the job then adds no line and counts no filler.
  virtual bool defers_damage(std::int64_t job) {
    (void)job;
    return false;
  }
  // After the last job, one tick's step of further work: one read of a pass over what could not be
  // read, or the lines that end the passes. False when nothing is left: the run completes in this
  // tick.
  virtual bool after_jobs(continued_run& run) {
    (void)run;
    return false;
  }
};
