// SPDX-License-Identifier: GPL-3.0-or-later
// The retry passes over the unreadable ranges of the run's files in a rescue map: each pass reads
// every '-' range again in reads of one sector, the first pass forwards and the later ones
// backwards; a sector that now reads is written at its offset into the copy and becomes '+' in the
// map, one that still fails keeps its filler. A read never reaches into a '+' range, and a pass
// reads each sector at most once. One step reads one sector, so the caller paces the passes like
// the copy's ticks and can stop between two reads.
//
//   retrypass retry(map, keeper, files, view, state, passes, sectorsize, quiet);
//   while (!retry.finished()) retry.step();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rescue/mapkeeper.h"
#include "rescue/rescuemap.h"
#include "engine/copystate.h"
#include "engine/copyview.h"
#include "engine/problems.h"

class retrypass {
 public:
  // state: the run that planning made, whose rundestination holds the copies and whose outcome
  // counts the passes' problem lines; quiet leaves out the lines of the passes' course.
  retrypass(rescuemap& map, mapkeeper& keeper, platform::filesystem& files, copyview& view, copystate& state,
            std::int32_t passes, std::int32_t sectorsize, bool quiet);
  ~retrypass();

  bool finished() const { return finished_; }
  // Reads one sector, or takes the next file or pass; after the last, adds the damage lines of
  // the files that still hold filler and ends.
  void step();

  // Lines of files the passes could not read or write (they count as failures of the run).
  std::int64_t notread() const { return notread_; }
  std::int64_t notwritten() const { return notwritten_; }

 private:
  struct sector {
    platform::offset position;
    platform::offset size;
  };

  bool beginpass();
  bool beginfile();
  void endfile();
  void finish();
  void showprogress();
  void line(std::string_view head, std::string_view path, std::string_view tail);

  rescuemap& map_;
  mapkeeper& keeper_;
  platform::filesystem& files_;
  copyview& view_;
  copyoutcome& outcome_;
  std::string rundestination_;
  std::int32_t passes_;
  std::int32_t sectorsize_;
  bool quiet_;

  std::vector<std::size_t> retried_;  // every record the first pass found with filler, in run order
  std::int32_t pass_ = 0;             // the pass under way, from 1; 0 before the first
  std::vector<std::size_t> queue_;    // the records of this pass, still with filler at its start
  std::size_t filepos_ = 0;           // next record of queue_ to take
  bool infile_ = false;
  std::size_t record_ = 0;
  std::unique_ptr<platform::rawfile> source_, copy_;
  std::vector<sector> sectors_;  // of the current file, in this pass's order
  std::size_t sectorpos_ = 0;
  bool wrotefile_ = false;  // a sector of the current file was written in this pass
  bool writefailed_ = false;
  std::vector<unsigned char> buffer_;
  std::int64_t passbytes_ = 0;  // filler at the start of the pass
  std::int64_t passdone_ = 0;   // bytes of it tried so far
  int shown_ = -1;              // the percentage last put on the bar
  bool finished_ = false;
  std::int64_t notread_ = 0, notwritten_ = 0;
};
