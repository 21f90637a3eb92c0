// SPDX-License-Identifier: GPL-3.0-or-later
// The retry passes over the unreadable ranges of a run's files in a rescue map (below each file's
// limit), in reads of one sector. On a failing medium a bad area is mostly bad inside and only its
// edges hold readable bytes, and every failed read costs the drive time, so a pass moves each range
// one state on:
//   '*' not trimmed: read forwards from its start and backwards from its end, each until its first
//       failed read; the sector that failed is a bad sector ('-'), the part between not scraped ('/');
//   '/' not scraped: every sector read once, forwards; what fails is a bad sector;
//   '-' bad sectors: read again once, in the file's first retry forwards and in its later ones
//       backwards, but only in a pass that finds nothing of the file to trim or scrape.
// A number of retries given (--retry N) counts the passes as the field counts them: the trim and
// the scrape of every range first, as many passes as they take (two at most), then N passes over
// each file's bad sectors; none given, one pass takes every range one step on.
// A sector that now reads is written at its offset into the copy and becomes '+' in the map, one
// that still fails keeps its filler. A block device, and a regular file whose file system takes
// direct reads, is read around the page cache, so that each read asks the drive for exactly its
// sector and no page the kernel keeps as failed hides a sector that reads; its sectors are the
// device's logical sectors unless a size is given. A read never reaches into a '+' range, and a pass reads each
// sector at most once. One step reads one sector, so the run paces the passes with its ticks and
// can stop between two reads; a stop leaves the map with the states reached so far. Copies are
// reached through the run the engine hands each step, as the slices reach them, below the run's
// held destination directory; one that is read-only for its owner is lent the owner's bits for the
// pass over it and given its own back after.
//
//   retry_pass retry(map, files, targets, retries, sector_size, changed);
//   while (!retry.finished()) retry.step(run);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/continuedrun.h"
#include "rescue/rescuemap.h"
#include "rescue/sourceidentity.h"

struct retry_target {
  std::size_t record;
  platform::offset limit;  // only ranges below it are read
  // The file this run found at its source, when it looked: the passes read no other.
  std::optional<platform::file_identity> source = std::nullopt;
};

class retry_pass {
 public:
  // retries: the passes over the bad sectors after the trim and the scrape, or none given for one
  // pass of one step; changed(run, record) is told of every change of a record, with the run of
  // the step that made it.
  retry_pass(rescue_map& map, platform::filesystem& files, source_identities& sources,
             std::vector<retry_target> targets, std::optional<std::int32_t> retries,
             std::optional<std::int32_t> sector_size, std::function<void(continued_run&, std::size_t)> changed,
             std::function<void(continued_run&, std::size_t)> written);
  ~retry_pass();
  retry_pass(const retry_pass&) = delete;
  retry_pass& operator=(const retry_pass&) = delete;

  bool finished() const { return finished_; }
  // True once a pass began (its line was added).
  bool any_pass() const { return pass_ > 0; }
  // Reads one sector, or takes the next file or pass, or ends; the copies and lines go through run.
  void step(continued_run& run);
  // Ends the file under way, if any: what was written stays, the copy takes its time and its bits.
  void stop(continued_run& run);

 private:
  // One range of the current file, as this pass goes over it: a trim reads from at upwards until a
  // read fails, then from end downwards; a scrape or a retry reads its sectors from at upwards, or
  // from end downwards when backwards.
  struct work {
    enum class kind { trim, scrape, retry } how;
    platform::offset at, end;
    bool backwards = false;  // a trim's second half, or a retry of a later pass
  };

  bool begin_pass(continued_run& run);
  bool begin_file(continued_run& run);
  void end_file(continued_run& run);
  // Gives the copy its bits back, where they were lent, and says so in the map.
  void give_back(continued_run& run, const std::string& copy);
  void give_up(continued_run& run, problem what, const std::string& path);
  std::string copy_of(const continued_run& run, std::size_t r) const;
  // Reads the next sector of w and records what came of it; false when w is done.
  bool read_next(continued_run& run, work& w);
  // The sector to read next within w.
  map_span next_sector(const work& w) const;

  rescue_map& map_;
  platform::filesystem& files_;
  source_identities& sources_;
  // The steps of trim and scrape target t still needs (0 to 2).
  int steps_left(const retry_target& t) const;
  // True when target t has only bad sectors left and has had its retries.
  bool retried_enough(const retry_target& t) const;

  std::vector<retry_target> targets_;
  std::optional<std::int32_t> retries_;
  std::int32_t passes_ = 0;                      // of the whole run of passes, known at the first
  std::map<std::size_t, std::int32_t> retried_;  // passes over each record's bad sectors so far
  std::set<std::size_t> given_up_;               // records that could not be retried, their line given
  std::optional<std::int32_t> given_sector_size_;
  std::int32_t sector_size_ = 512;   // of the current file
  std::uint64_t source_device_ = 0;  // the device the latest file opened lay on
  std::function<void(continued_run&, std::size_t)> changed_, written_;

  std::int32_t pass_ = 0;            // the pass under way, from 1; 0 before the first
  std::vector<retry_target> queue_;  // the files of this pass, still with filler at its start
  std::size_t file_pos_ = 0;         // next file of queue_ to take
  bool in_file_ = false;
  std::size_t record_ = 0;
  std::unique_ptr<platform::raw_file> source_, copy_;
  std::optional<std::uint32_t> restore_bits_;  // the copy's own bits, when the pass lent it the owner's
  std::vector<work> work_;                     // of the current file, in order
  std::size_t work_pos_ = 0;
  bool wrote_file_ = false;  // a sector of the current file was written in this pass
  bool write_failed_ = false;
  std::vector<unsigned char> buffer_;
  bool finished_ = false;
};
