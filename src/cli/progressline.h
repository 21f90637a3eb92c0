// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line that norvessa-cli keeps on a terminal: what it shows, laid out for a width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

// What the line shows of a run at one moment.
struct progress_figures {
  int percent = 0;                 // as on the copy dialog's bar, 0 to 100
  std::int64_t bytesdone = 0;      // bytes of source processed
  std::int64_t totalbytes = 0;     // the sum of the sizes planned
  std::int64_t rate = -1;          // bytes per second; negative while not known
  std::int64_t seconds_left = -1;  // negative while not known
  std::int64_t files_done = 0;
  std::int64_t files_total = 0;
  std::int64_t filled_bytes = 0;  // positions filled so far, the current file's included
  std::string filename;           // the file being copied, raw as the file system names it; empty for none
};

// The line for a terminal columns wide, never wider than columns - 1 (so the terminal does not
// wrap): in this order, the bar, the percentage, bytes done/total, the rate, the time left, files
// done/total, the bytes filled and the file's name, its control characters escaped. What does not
// fit goes, least needed first: the bar, the rate, the files, the time left, the bytes filled,
// the bytes done, the name; the percentage stays. The name is shortened in the middle to fit,
// down to 12 columns; columns to spare widen the bar up to 40.
std::string progress_line(const progress_figures& figures, int columns);

// A byte count in at most five columns, in powers of 1024, rounded down: "512B", "1.5K", "12M",
// "1023G".
std::string short_bytes(std::int64_t bytes);

// Seconds as "M:SS" below an hour, "H:MM:SS" from there, ">100h" from 100 hours on.
std::string short_duration(std::int64_t seconds);

// How many terminal columns text takes: an escape "\ddd" four, a wide East Asian character two,
// a combining mark none, any other character or stray byte one.
std::size_t display_columns(std::string_view text);

// text as is when it takes at most columns columns, else its beginning and its end around "..."
// within columns; an escape or a character is never cut.
std::string shorten_middle(std::string_view text, std::size_t columns);

// The rate of a run from its byte counts at moments it was sampled: over the last few seconds,
// so that it follows a copy that slows down at a damaged spot.
class rate_meter {
 public:
  // The bytes done at a moment, in seconds from any fixed origin; moments never go back.
  void add(double seconds, std::int64_t bytes);
  // Bytes per second from the newest sample back to one about window seconds older; negative
  // until two samples at different moments are known.
  std::int64_t rate() const;
  void clear() { samples_.clear(); }

  static constexpr double window = 5.0;

 private:
  std::deque<std::pair<double, std::int64_t>> samples_;
};
