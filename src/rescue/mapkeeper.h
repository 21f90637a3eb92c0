// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the rescue map of a run true while it goes. As the engine's continuation it decides, for
// every planned job, from the map: copy afresh, go on where the copy stopped, or leave out a copy
// that is complete; around every tick it records where the slice's bytes went and writes the map
// after every job and at least once a second while a file is being copied.
//
//   mapkeeper keeper(map, file, firstline, state, view, files);
//   ctx.continuation = &keeper;
//   plancopy(ctx, view);
//   while (...) { keeper.beforetick(); copytick(ctx, view); keeper.aftertick(); }
//   keeper.finish();   // also what an interrupted run calls before it ends
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "rescue/mapfile.h"
#include "rescue/rescuemap.h"
#include "engine/copystate.h"
#include "engine/copyview.h"
#include "engine/jobcontinuation.h"
#include "engine/problems.h"

class mapkeeper : public jobcontinuation {
 public:
  using clock = std::chrono::steady_clock;

  mapkeeper(rescuemap& map, mapfile& file, std::string firstline, copystate& state, copyview& view,
            platform::filesystem& files);

  planned planjob(std::int64_t job, const std::string& source, const platform::fileinfo* sourceinfo,
                  const std::string& destination, const std::optional<platform::fileinfo>& existing,
                  platform::offset size) override;
  start startjob(std::int64_t job, const platform::fileinfo& source) override;

  // Around each copytick: what the tick did to the current job goes into the map.
  void beforetick();
  void aftertick();

  // Record r changed outside the main pass (a retry): written when a second has passed since the
  // map was last written, or at once when now is set.
  void changed(std::size_t r, bool now);
  // Bytes of the run's files (the records marked in the run) that hold filler.
  std::int64_t filledbytes() const;

  // Writes the whole map a last time; false when it could not be written (said once on stderr
  // then). What the end of every run calls, on a signal too.
  bool finish();
  // False once writing the map failed (reported on standard error the first time).
  bool good() const { return good_; }

 private:
  void write(std::size_t r);
  void line(std::string_view head, std::string_view path, std::string_view tail);

  rescuemap& map_;
  mapfile& file_;
  std::string firstline_;
  copystate& state_;  // its outcome counts the map's lines
  copyview& view_;
  platform::filesystem& files_;
  std::vector<std::int32_t> jobrecord_;  // job number -> record; -1 where none
  std::int64_t tickjob_ = 0;             // the job of the tick under way, when it copies a slice
  clock::time_point lastwritten_;
  bool pending_ = false;  // a change waits for the next write
  std::size_t pendingrecord_ = 0;
  bool good_ = true;
};

// The map's first line: what wrote it and the command that continues the run.
std::string mapfirstline(const std::string& mappath, const std::vector<std::string>& items,
                         const std::string& destination);
