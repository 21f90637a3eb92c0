// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the rescue map of a run true while it goes. As the engine's continuation it decides, for
// every planned job, from the map: copy afresh, go on where the copy stopped, or leave out a copy
// that is complete; every slice it is told of goes into the map, which is written ten times a
// second while the run goes, and whole at its end. It reads damage last: what follows a failed
// read in a file is left for the rounds after the last job (deferredrounds.h). After them it reads
// the unreadable ranges again (the retry passes), and names once each file of the run that still
// holds filler then.
//
// The run's copies and counters are reached only through the continued_run the engine hands it.
//
//   map_keeper keeper(files, {path, first_line, ...});
//   if (std::string problem = keeper.begin(items, destination); !problem.empty()) ...  // refused
//   ctx.continuation = &keeper;
//   plan_copy(ctx, view);
//   while (...) copytick(ctx, view);
//   keeper.finish(run);   // also what a stopped run calls before it ends
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/continuedrun.h"
#include "engine/jobcontinuation.h"
#include "rescue/deferredrounds.h"
#include "rescue/mapfile.h"
#include "rescue/rescuemap.h"
#include "rescue/retrypass.h"
#include "rescue/runface.h"
#include "rescue/sourceidentity.h"

struct map_settings {
  std::string path;        // the map file, absolute
  std::string first_line;  // the comment that heads it: what wrote it and how the run goes on
  // A map of its destination alone (the one kept for every run into it): runs of any items add
  // their files to it. Otherwise the map belongs to one run's items and destination.
  bool shared = false;
  // Passes over the bad sectors after the copy, after the trim and the scrape of every unreadable
  // range of the run (retry_pass). Not given: one pass, one step on, over the ranges of the copies
  // the map described at the start, and none over what this run found unreadable.
  std::optional<std::int32_t> retry_passes;
  // The bytes of one read of the passes; not given: a block device's logical sector, else 512.
  std::optional<std::int32_t> sector_size;
  // How far reading damage last skips; the defaults are the measured ones.
  round_skips skips;
  // The folder of the destinations' own maps, for a shared map: left out of the copy where a source
  // tree holds it (its identity), and named once where it is on a medium being copied.
  std::string folder;
  std::optional<platform::file_identity> folder_left_out;
  bool folder_on_medium = false;
};

class map_keeper : public jobcontinuation {
 public:
  using clock = std::chrono::steady_clock;

  map_keeper(platform::filesystem& files, map_settings settings);
  ~map_keeper() override;
  map_keeper(const map_keeper&) = delete;
  map_keeper& operator=(const map_keeper&) = delete;

  // Reads the map for the run of items into destination (absolute, ending in the separator), or
  // begins a new one, and writes it once whole, before anything is planned: a map that cannot be
  // used stops the run before anything is created. Empty when the map is fit for the run, else
  // what to tell after "the map PATH " ("cannot be used: ..."; the map is then left as it is).
  std::string begin(const std::vector<std::string>& items, const std::string& destination);
  const std::string& path() const { return settings_.path; }

  void planning_begins(continued_run& run) override;
  std::optional<platform::file_identity> own_directory() const override { return settings_.folder_left_out; }
  planned plan_job(continued_run& run, std::int64_t job, const std::string& source,
                   const platform::fileinfo* source_info, const std::string& destination,
                   const std::optional<platform::fileinfo>& existing, platform::offset size) override;
  start start_job(continued_run& run, std::int64_t job, const platform::fileinfo& source,
                  const platform::file_identity& copy) override;
  void sliced(continued_run& run, std::int64_t job, platform::offset start, platform::offset filled_from,
              platform::offset end, bool finished) override;
  bool defers_damage(std::int64_t job) override;
  platform::offset work_after_jobs(const run_reads& reads) override;
  bool defer_job(std::int64_t job) override;
  bool keeps_failed_slice() override { return deferred_rounds::defers(rounds_.reads()); }
  bool defer_rest(std::int64_t job, platform::offset failed_at) override;
  void failed_sector(std::int64_t job, platform::offset at, std::int32_t size) override;
  bool after_jobs(continued_run& run) override;

  // Ends a retry pass under way and writes the whole map a last time; false when it could not be
  // written. What the end of every run calls, on a signal too.
  bool finish(continued_run& run);

 private:
  struct deferred {
    std::int64_t order;  // the job it is, or the one it came before when it is no job
    std::size_t record;
    platform::offset limit;                         // its ranges below this are read again by the passes
    std::optional<platform::file_identity> source;  // the file this run found there, when it looked
    platform::offset filled_before = 0;             // its filler when the passes began
  };

  // Record r changed: written with the others changed since, once a tenth of a second has passed
  // since the map was last written.
  void changed(continued_run& run, std::size_t r);
  void write(continued_run& run);
  std::optional<std::size_t> record_of(std::int64_t job) const;
  // The one rule of a damage line that waits: job's record r holds filler below limit, which the
  // passes read again before its line is said (with what is left) at the end of the run.
  void defer(std::int64_t job, std::size_t r, platform::offset limit,
             const std::optional<platform::file_identity>& source);
  // True when the copy of record r that planning found (existing) holds what the map says was
  // read from its medium: a block device's few sampled sectors read the same from both.
  bool same_medium(continued_run& run, std::size_t r, const std::string& source, const std::string& destination,
                   const platform::fileinfo& existing);
  // The lines that end the passes: for every deferred file what they recovered of it, and a damage
  // line for one that still holds filler; "retrying finished." unless a stop ended them.
  void end_lines(continued_run& run, bool stopped);

  platform::filesystem& files_;
  map_settings settings_;
  rescue_map map_;
  std::unique_ptr<map_file> file_;
  source_identities sources_;
  // The copy's identity the map gives: one read from a map of format 4 has no device, as it
  // lies on the destination's file system, which the map names.
  bool is_mapped_copy(std::size_t r, const platform::fileinfo& copy) const;
  // Gives the copies whose write bit a retry lent, by the map, their own bits back: a run killed
  // during its retry could not.
  void give_back_bits(continued_run& run);
  // Takes the fingerprints of the records about to be written that will be continued or retried.
  void take_fingerprints(continued_run& run);
  std::vector<std::int32_t> job_record_;  // job number -> record; -1 where none
  std::vector<deferred> deferred_;        // records whose damage line waits for the end, in run order
  std::unique_ptr<retry_pass> retry_;
  // Reading damage last: what the jobs leave for later, read in rounds after the last job.
  deferred_rounds rounds_;
  // The current job: where it started, its slices so far, and where its latest slice failed when
  // the rest is left for later.
  platform::offset job_start_ = 0;
  std::optional<platform::file_identity> job_source_;  // the file its slices read
  std::int64_t job_slices_ = 0;
  platform::offset left_at_ = -1;
  // The sectors of the medium the latest slice's read found bad, where it failed first, and their size.
  std::vector<platform::offset> failed_sectors_;  // the bad sectors the slice's read found
  platform::offset failed_at_ = -1;               // where the slice's read failed, if it did
  std::int32_t failed_sector_size_ = 0;
  // Jobs in a row that gave nothing, the jobs still to leave whole, and how many the next such run
  // of them leaves.
  std::int32_t failed_first_ = 0, jobs_to_leave_ = 0, job_skip_ = 1;
  bool after_jobs_begun_ = false, end_lines_done_ = false;
  bool continued_ = false;  // the run was told that it goes on from the map
  clock::time_point last_written_;
  std::vector<std::size_t> pending_;  // records changed since the map was last written
  bool good_ = true;
  bool told_unwritten_ = false;
};

// The map's first line: what wrote it and how the run goes on: the window's Copy again, then (or,
// from the command line, only) the command that continues it, valid shell for every path; map_path
// empty: the command of a run that keeps its map where runs keep it unasked.
std::string map_first_line(const std::string& map_path, const std::vector<std::string>& items,
                           const std::string& destination, run_face face = run_face::command_line);
