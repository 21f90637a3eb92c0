// SPDX-License-Identifier: GPL-3.0-or-later
// The rounds after the last job of a run that reads damage last. A failing drive lasts a number of
// failed reads, so the jobs read each file up to its first failed read and leave the rest for
// later (or a whole file, after a run of files whose first reads all failed); these rounds then
// come back to what was left, file after file, in the run's order:
//   first what reads for sure: the bytes a failed slice read beyond its filler block, up to
//       where it failed;
//   reading on: each round reads every file on from where it was left until its next failed read
//       (the files left whole, never read, first);
//       inside a long bad area it probes ahead with a skip that grows while reads keep failing,
//       so that the readable ground beyond the area comes before the area itself;
//   edges: each range a skip passed over is read forwards from its start, then backwards from its
//       end where a read beyond it succeeded, each until a failed read;
//   tails (only where this run's retry passes come after the rounds): the filler after a failed
//       read, where read ground (or the file's end, for damage that began in its last block)
//       follows it, read back from its end in sectors until a failed read or the sector that
//       failed: the passes' trim of a small bad area moved before the insides, for the one failed
//       read that trim would make; what lies between is their scrape's;
//   insides: what is left, forwards, one failed read per file and round (tails again after each).
// Every other read is one the jobs' slices would make, so that a completed run holds every byte
// reading in order holds, with no more failed reads than it (with the passes, no more than they
// and reading in order make together): a read starts on the grid of the
// filler blocks and reads at most a slice, and a failed one fills the rest of its filler block (a
// safe-mode slice with 0xFF, normal mode's block with zeros). Probes and edges need a slice that
// is a whole number of filler blocks; with shorter slices the rounds only read on, each file from
// where its slices would go on. Reading on over a device read around the cache coalesces slices
// into one read: a failed one is narrowed to the first bad sector of each filler block it holds
// (none of them asked again), so it costs one failed read where each of its slices would fail,
// and what follows it holds what the slices would. No position that failed in the run is asked
// again.
//
//   deferred_rounds rounds(map, files, sources, changed);
//   rounds.set_reads({safe, buffersize, skipstep});
//   rounds.add(record, order, limit, failed_at, after_failure);  // what a job left for later
//   while (!rounds.finished()) rounds.step(run);                 // one read a step
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/continuedrun.h"
#include "engine/jobcontinuation.h"
#include "rescue/rescuemap.h"
#include "rescue/sourceidentity.h"

// How the run reads: its mode, its slice and its filler block.
using round_reads = jobcontinuation::run_reads;

// The skips of the rounds and of the jobs; the defaults are those bench/damagelast chose (man
// norvessa-cli, "Damage last"): a bad area's second failed read in a row skips first_skip filler
// blocks, each further one growth times the skip before, up to most_skip blocks; files_in_a_row
// files whose first reads all fail leave the next file for later, then growth times as many each
// time, up to most_files.
struct round_skips {
  std::int64_t first_skip = 4;
  std::int64_t most_skip = 4096;
  std::int32_t growth = 2;
  std::int32_t files_in_a_row = 3;
  std::int32_t most_files = 64;
};

class deferred_rounds {
 public:
  // changed(run, record) is told of every change of a record, with the run of the step that made it.
  deferred_rounds(rescue_map& map, platform::filesystem& files, source_identities& sources,
                  std::function<void(continued_run&, std::size_t)> changed);
  ~deferred_rounds();
  deferred_rounds(const deferred_rounds&) = delete;
  deferred_rounds& operator=(const deferred_rounds&) = delete;

  // True when a run that reads so can leave ranges for later: a slice that divides the filler
  // block or is a whole number of them. With other slices, where they would read after a failure
  // is known only once they have read.
  static bool defers(const round_reads& reads);
  void set_reads(const round_reads& reads) { reads_ = reads; }
  void set_skips(const round_skips& skips) { skips_ = skips; }
  // The sector size the retries are given, which a failed sector of the medium is marked in.
  void set_sector_size(std::optional<std::int32_t> size) { given_sector_size_ = size; }
  // The tails are read only where this run's retry passes trim what the rounds leave: their trim,
  // moved before the insides, then asks no sector more; without them a run reads no tail.
  void set_tails(bool tails) { tails_ = tails; }
  const round_skips& skips() const { return skips_; }
  const round_reads& reads() const { return reads_; }

  // The ranges of record not tried yet below limit are read in the rounds, ordered by order;
  // failed_at, when not negative, is where its latest read failed (not asked again), whose tail
  // the rounds read, also when nothing of the record is left to try.
  // after_failure: its first range follows a failed read, so that a failure at its start counts
  // as the second in a row. Before the first step only.
  // source: the file this run's slices read, where they did (the rounds read no other).
  void add(std::size_t record, std::int64_t order, platform::offset limit, platform::offset failed_at,
           bool after_failure, std::optional<platform::file_identity> source);
  // Positions of record that failed (bad sectors found by a read around the cache): not asked.
  void add_failed(std::size_t record, const std::vector<platform::offset>& failed);
  // record is not read in the rounds (its copy began again).
  void drop(std::size_t record);
  bool holds(std::size_t record) const;
  // The bytes not tried yet in the files added.
  platform::offset work() const;

  bool finished() const { return finished_; }
  // One read, or the next file or round; the run's copies are reached through run.
  void step(continued_run& run);
  // Ends the file under way: what was written stays, the copy takes its time and its bits.
  void stop(continued_run& run);

 private:
  enum class phase { known, untouched, reading_on, edges, tails, insides };
  struct piece {
    platform::offset from, to;
    phase stage = phase::reading_on;
    std::int32_t misses = 0;  // failed reads in a row at its start
    bool after_skip = false;  // a skip passed over the range before it
    bool good_after = false;  // an edge range with read ground after it
    bool forwards_done = false, backwards_done = false;
  };
  // Filler [from, at) of a tail, trimmed from at downwards.
  struct tail {
    platform::offset from, at;
  };
  struct entry {
    std::size_t record;
    std::int64_t order;
    std::vector<platform::offset> failed;           // where its reads failed, in order
    std::vector<piece> pieces;                      // in order
    std::optional<platform::file_identity> source;  // the file this run's slices read, where they did
    bool tails_due = false;                         // a read of it failed since its tails were looked at
    std::vector<tail> tails;                        // of the current tails round
  };
  // What a read came to: bytes read, a failed read, a position that failed before (not asked),
  // or the medium that stopped answering (nothing of the read kept).
  enum class outcome { read, failed, known, stopped };

  // at failed in e: never asked again.
  static void known_failure(entry& e, platform::offset at);
  bool begin_turn(continued_run& run);
  void end_turn(continued_run& run);
  std::string copy_of(const continued_run& run, std::size_t r) const;
  // The piece of the current file that this round's phase reads next, or null.
  piece* current_piece();
  // Reads [from, from + length) of the current file, or up to a position that failed already,
  // and records what came of it: the bytes read, then filler to the end of the failed read's
  // block (not past limit). got: where it ended (the end of the filler when it failed).
  outcome read_range(continued_run& run, platform::offset from, platform::offset length, platform::offset block_from,
                     platform::offset limit, platform::offset& got);
  // One read of the current turn; false when the turn is over.
  bool read_step(continued_run& run);
  // The tails of entry e to trim now, in sectors of sector bytes; tails_due stays set where one
  // waits for the ground after it to be read.
  std::vector<tail> tails_of(entry& e, std::int64_t sector);
  // One sector of the current file's first tail; false when the turn is over.
  bool tail_step(continued_run& run);
  std::int64_t sector_size() const;
  // True when the failed read was the medium stopping answering (mediumstop.h).
  bool stopped(continued_run& run, const platform::byte_count& read);
  std::int64_t skip_after(std::int32_t misses) const;
  // What a failed read fills to the end of: a safe-mode slice, normal mode's filler block.
  std::int64_t filler_block() const;

  rescue_map& map_;
  platform::filesystem& files_;
  source_identities& sources_;  // the run's, as the keeper and the retry passes ask them
  std::function<void(continued_run&, std::size_t)> changed_;
  round_reads reads_;
  round_skips skips_;
  std::optional<std::int32_t> given_sector_size_;
  bool tails_ = false;

  std::vector<entry> entries_;
  bool sorted_ = false;
  phase phase_ = phase::reading_on;
  std::size_t next_ = 0;  // the next entry of this round
  bool in_turn_ = false;
  std::size_t entry_ = 0;
  bool first_read_ = true;  // no read of this turn yet
  std::int32_t failed_first_ = 0, files_to_skip_ = 0, file_skip_ = 1;
  std::unique_ptr<platform::raw_file> source_, copy_;
  std::optional<std::uint32_t> restore_bits_;
  bool wrote_ = false, write_failed_ = false;
  bool short_counts_ = false;
  bool around_cache_ = false;  // the current file's source is read around the cache (narrowed)
  std::uint64_t source_device_ =
      0;  // the device of the latest source opened  // the medium gave the bytes before a bad spot with a short count
  std::vector<unsigned char> buffer_, filler_;
  bool finished_ = false;
};
