// SPDX-License-Identifier: GPL-3.0-or-later
// What a run that continues an earlier one decides for each of its jobs: planning asks before it
// creates a destination, the tick when it takes the job. A run without one (the copy dialog's)
// creates every destination empty and starts every job at offset 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/filesystem.h"

class jobcontinuation {
 public:
  enum class plan {
    fresh,     // the destination is created empty, as without a continuation
    keep,      // the destination keeps its first keepbytes bytes and is cut there
    leaveout,  // nothing is created and no job appended: the copy is complete already
  };
  struct planned {
    plan how = plan::fresh;
    platform::offset keepbytes = 0;
  };
  struct start {
    platform::offset offset = 0;  // where the copy of the job goes on
    std::int64_t filled = 0;      // positions below offset that hold filler
  };

  virtual ~jobcontinuation() = default;

  // Planning, for the job that would become number job: its source (status when it could be
  // taken) and size as measured, its destination and what stands there now (a regular file, or
  // nothing). Asked after the refusals (onto itself, same place). Where nothing stands, the
  // destination has been created empty already and only fresh can be planned for it.
  virtual planned planjob(std::int64_t job, const std::string& source, const platform::fileinfo* sourceinfo,
                          const std::string& destination, const std::optional<platform::fileinfo>& existing,
                          platform::offset size) = 0;
  // The tick, once job's source opened and was measured (source): where its copy starts.
  virtual start startjob(std::int64_t job, const platform::fileinfo& source) = 0;
};
