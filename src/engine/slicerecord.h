// SPDX-License-Identifier: GPL-3.0-or-later
// What the latest slice of a run did: whether its read failed, and where its bytes went in the
// copy (its first position, its first position that holds filler, one past its last), set by the
// copy routine that copied it, for a record of the damage (jobcontinuation::sliced).
#pragma once

#include <cstdint>

class slice_record {
 public:
  std::uint8_t readerror = 0;  // the read of the current slice failed

  // The slice [start, end) was copied, none of it filler.
  void copied(std::int64_t start, std::int64_t end) {
    start_ = start;
    filled_ = end_ = end;
  }
  // Its positions from filled on hold filler, to its end at end.
  void filler(std::int64_t filled, std::int64_t end) {
    filled_ = filled;
    end_ = end;
  }
  void filler_from(std::int64_t filled) { filled_ = filled; }
  // Its write failed: nothing of it is in the copy.
  void write_failed() { filled_ = end_ = start_; }

  std::int64_t start() const { return start_; }
  std::int64_t filled() const { return filled_; }  // end() when nothing is filler
  std::int64_t end() const { return end_; }        // start() when its write failed

 private:
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
  std::int64_t end_ = 0;
};
