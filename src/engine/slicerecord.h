// SPDX-License-Identifier: GPL-3.0-or-later
// What the latest slice of a run did: whether its read failed, and where its bytes went in the
// copy (its first position, its first position that holds filler, one past its last) and where
// its read failed, set by the copy routine that copied it, for a record of the damage
// (jobcontinuation::sliced) and so that no later read asks the medium for that position again.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class slice_record {
 public:
  std::uint8_t readerror = 0;  // the read of the current slice failed

  // A slice begins at at: until its routine says more, nothing of it is in the copy.
  void begin(std::int64_t at) { start_ = filled_from_ = end_ = at; }
  // The slice [start, end) was copied, none of it filler.
  void copied(std::int64_t start, std::int64_t end) {
    start_ = start;
    filled_from_ = end_ = end;
    failed_at_ = -1;
    failed_sector_ = 0;
    bad_sectors_.clear();
  }
  // Its positions from filled_from on hold filler, to its end at end.
  void filler(std::int64_t filled_from, std::int64_t end) {
    filled_from_ = filled_from;
    end_ = end;
  }
  void filled_from(std::int64_t position) { filled_from_ = position; }
  // Its write failed: nothing of it is in the copy.
  void write_failed() { filled_from_ = end_ = start_; }
  // Its read failed at position at: the medium gave nothing from there (the end of the source,
  // when it was shorter than measured).
  void failed_at(std::int64_t at) { failed_at_ = at; }
  // That position is exact to the sector of this size that begins there or holds it (0: it may
  // lie past good bytes of a failed page).
  void failed_sector(std::int32_t size) { failed_sector_ = size; }
  // The sectors of that size its read found bad, in order (raw_file::bad_sectors_found): failed_at
  // and those past it in what the read asked for.
  void bad_sectors(std::vector<std::int64_t> sectors) { bad_sectors_ = std::move(sectors); }

  std::int64_t start() const { return start_; }
  std::int64_t filled_from() const { return filled_from_; }  // end() when nothing is filler
  std::int64_t end() const { return end_; }                  // start() when its write failed
  std::int64_t failed_at() const { return failed_at_; }      // -1 when its read did not fail
  std::int32_t failed_sector() const { return failed_sector_; }
  const std::vector<std::int64_t>& bad_sectors() const { return bad_sectors_; }

 private:
  std::int64_t start_ = 0;
  std::int64_t filled_from_ = 0;
  std::int64_t end_ = 0;
  std::int64_t failed_at_ = -1;
  std::int32_t failed_sector_ = 0;
  std::vector<std::int64_t> bad_sectors_;
};
