// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progressline.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/files/escapecontrols.h"

namespace {

// Lays out one line of copy progress that fits a terminal's width, and measures a transfer rate.
// Text is first split into units that know their bytes and their columns, so that a name can be
// measured and shortened without cutting through a character or an escape. progress_line writes
// the pieces, admits them by precedence until one does not fit, gives the columns left over to the
// name and then to the bar, and joins them in the order of the enum. The rate meter works apart
// from this, on timed byte counts.
struct code_point_range {
  char32_t first, last;
};

// Characters a terminal gives two columns: the East Asian wide and fullwidth blocks and the
// pictographs that terminals draw wide.
constexpr code_point_range wide_ranges[] = {
    {0x1100, 0x115f}, {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},
    {0xa000, 0xa4cf}, {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},   {0xff00, 0xff60},
    {0xffe0, 0xffe6}, {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

// Characters drawn onto the one before them: combining marks, zero-width spaces and joiners,
// variation selectors.
constexpr code_point_range zero_ranges[] = {
    {0x0300, 0x036f},
    {0x200b, 0x200f},
    {0x20d0, 0x20ff},
    {0xfe00, 0xfe0f},
};

bool within(char32_t c, std::span<const code_point_range> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const code_point_range& r) { return c >= r.first && c <= r.last; });
}

// Expects a sequence that utf8_length has accepted; nothing is checked here. For the bytes C3 A9
// the mask is 0x1f: C3 gives 3, and 3 << 6 | 0x29 is 0xE9.
char32_t decode(std::string_view s, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0xff >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3f);
  return c;
}

// One piece of text that is shown or cut as a whole.
struct text_unit {
  // begin and length count bytes of the text, columns counts cells on the terminal.
  std::size_t begin, length, columns;
};

bool octal(char c) { return c >= '0' && c <= '7'; }

// The units follow each other without gaps, so the start of one is the end of the one before;
// shorten_middle cuts by that.
std::vector<text_unit> units_of(std::string_view text) {
  std::vector<text_unit> units;
  std::size_t i = 0;
  while (i < text.size()) {
    // A backslash and three octal digits, as escape_controls writes them, stay together: half an
    // escape would read as something else.
    if (text[i] == '\\' && i + 4 <= text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
      units.push_back({i, 4, 4});
      i += 4;
      continue;
    }
    const std::size_t length = utf8_length(text, i);
    // No valid sequence starts here: the byte counts as one column, and stepping over it keeps the
    // loop moving.
    if (length == 0) {
      units.push_back({i, 1, 1});
      ++i;
      continue;
    }
    const char32_t c = decode(text, i, length);
    const std::size_t columns = within(c, wide_ranges) ? 2 : within(c, zero_ranges) ? 0 : 1;
    units.push_back({i, length, columns});
    i += length;
  }
  return units;
}

// Counts bytes as columns, so it is for ASCII only. It keeps the percentage from shifting the
// line: "  7%", " 42%", "100%".
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The pieces of the line, in their order on it.
enum piece { bar, percent, bytes, rate, time_left, files, filled, name, piece_count };

// Kept first to last: what a narrower terminal gives up goes from the end.
constexpr std::array<piece, piece_count> precedence = {percent, name, bytes, filled, time_left, files, rate, bar};

constexpr std::size_t name_columns = 12;  // a name is not shown in fewer
// Both bar widths include the two brackets.
constexpr std::size_t bar_minimum = 10;
constexpr std::size_t bar_maximum = 40;

}  // namespace

std::string short_bytes(std::int64_t bytes) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(0, bytes));
  if (n < 1024) return std::to_string(n) + "B";
  static constexpr char units[] = "KMGTPE";
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  // The largest 64-bit count is just under 8 E, so unit stops at the last letter and scale at
  // 2^60.
  while (n / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const std::uint64_t whole = n / scale;
  // Digits are cut off, not rounded: 1536 gives "1.5K", 10239 gives "9.9K" and 10240 "10K".
  if (whole >= 10) return std::to_string(whole) + units[unit];
  // Ten times a count in the exabytes does not fit 64 bits.
  const auto tenths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(n) * 10 / scale);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + units[unit];
}

std::string short_duration(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(0, seconds);
  // The cap bounds the width: the longest time written out is "99:59:59".
  if (seconds >= 100 * 3600) return ">100h";
  const auto two_digits = [](std::int64_t n) {
    std::string digits(n < 10 ? 1 : 0, '0');
    return digits += std::to_string(n);
  };
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours == 0) return std::to_string(minutes) + ":" + two_digits(rest);
  return std::to_string(hours) + ":" + two_digits(minutes) + ":" + two_digits(rest);
}

std::size_t display_columns(std::string_view text) {
  std::size_t columns = 0;
  for (const text_unit& unit : units_of(text)) columns += unit.columns;
  return columns;
}

std::string shorten_middle(std::string_view text, std::size_t columns) {
  const std::vector<text_unit> units = units_of(text);
  std::size_t total = 0;
  for (const text_unit& unit : units) total += unit.columns;
  // A text that fits comes back whole, so what follows can rely on something being left out.
  if (total <= columns) return std::string(text);
  // Too narrow for an ellipsis with text around it: the beginning alone.
  const std::string_view ellipsis = columns >= 5 ? "..." : "";
  const std::size_t room = columns - ellipsis.size();
  // The end holds the extension and the name's distinctive part: it gets the odd column.
  const std::size_t headroom = ellipsis.empty() ? room : room / 2, tail_room = room - headroom;
  std::size_t head_end = 0, head_columns = 0;
  // A two-column character that would cross the limit is left out, so the result may be a column
  // short but not too wide.
  while (head_end < units.size() && head_columns + units[head_end].columns <= headroom)
    head_columns += units[head_end++].columns;
  if (ellipsis.empty())
    return std::string(text.substr(0, head_end < units.size() ? units[head_end].begin : text.size()));
  // Gathered from the end backwards, and not past head_end, so no unit appears twice.
  // "photographs.jpeg" in 12 columns leaves 9 for text, 4 and 5: "phot....jpeg".
  std::size_t tail_begin = units.size(), tail_columns = 0;
  while (tail_begin > head_end && tail_columns + units[tail_begin - 1].columns <= tail_room)
    tail_columns += units[--tail_begin].columns;
  std::string out(text.substr(0, head_end < units.size() ? units[head_end].begin : text.size()));
  out += ellipsis;
  if (tail_begin < units.size()) out += text.substr(units[tail_begin].begin);
  return out;
}

std::string progress_line(const progress_figures& f, int columns) {
  // The last column stays free, as writing into it can make a terminal wrap. With one column or
  // fewer the result is empty.
  const std::size_t usable = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  // The bar relies on this range: above 100, inside - done would wrap around.
  const int pct = std::clamp(f.percent, 0, 100);

  std::array<std::string, piece_count> text;
  text[percent] = padded(std::to_string(pct), 3) + "%";
  text[bytes] = short_bytes(f.bytesdone) + "/" + short_bytes(f.totalbytes);
  text[rate] = (f.rate >= 0 ? short_bytes(f.rate) : std::string("--")) + "/s";
  text[time_left] = (f.seconds_left >= 0 ? short_duration(f.seconds_left) : std::string("--:--")) + " left";
  text[files] = std::to_string(f.files_done) + "/" + std::to_string(f.files_total) + " files";
  text[filled] = short_bytes(f.filled_bytes) + " filled";
  const std::string shown_name = escape_controls(f.filename);
  const std::size_t full_name = display_columns(shown_name);

  std::array<std::size_t, piece_count> width{};
  // These pieces are plain ASCII, so bytes equal columns; the name is measured by display_columns
  // instead.
  for (piece p : {percent, bytes, rate, time_left, files, filled}) width[p] = text[p].size();
  // Only the minimum is claimed here, so that a long name does not push out the pieces after it.
  // An empty name has width 0 and is skipped below.
  width[name] = std::min(full_name, name_columns);
  width[bar] = bar_minimum;

  std::array<bool, piece_count> shown{};
  std::size_t used = 0;
  for (piece p : precedence) {
    if (width[p] == 0) continue;
    const std::size_t need = width[p] + (used > 0 ? 1 : 0);
    // Stops rather than trying smaller pieces, so a less important one does not outlive a more
    // important one. In 20 columns the percentage (4) and a long name (1 + 12) make 17; a piece of
    // 9 ends it.
    if (used + need > usable) break;
    used += need;
    shown[p] = true;
  }
  // The percentage comes first in precedence, so nothing else was admitted either. Without
  // padding, "7%" still fits two columns.
  if (!shown[percent]) return (std::to_string(pct) + "%").substr(0, usable);

  std::size_t spare = usable - used;
  if (shown[name]) {
    // The name grows first, up to its full length; the bar gets what is then left.
    const std::size_t grow = std::min(spare, full_name - width[name]);
    width[name] += grow;
    spare -= grow;
    text[name] = shorten_middle(shown_name, width[name]);
  }
  if (shown[bar]) {
    width[bar] = std::min(bar_maximum, bar_minimum + spare);
    const std::size_t inside = width[bar] - 2;
    // Rounded down, so the bar is full only at 100: with 38 cells inside, 99 percent fills 37.
    const std::size_t done = static_cast<std::size_t>(pct) * inside / 100;
    text[bar].assign(1, '[').append(done, '#').append(inside - done, '-').push_back(']');
  }

  std::string line;
  // Goes by the enum's order, not by precedence, so pieces keep their places relative to each
  // other as others drop out.
  for (int p = 0; p < piece_count; ++p) {
    if (!shown[p]) continue;
    if (!line.empty()) line += ' ';
    line += text[p];
  }
  return line;
}

// Expects samples in order of time, with bytes as a running total, since rate() subtracts the
// oldest from the newest.
void rate_meter::add(double seconds, std::int64_t bytes) {
  samples_.emplace_back(seconds, bytes);
  // One sample at or before the window's start stays, so that the window is always covered.
  while (samples_.size() > 2 && samples_[1].first <= seconds - window) samples_.pop_front();
}

std::int64_t rate_meter::rate() const {
  if (samples_.size() < 2) return -1;
  const auto& [from, from_bytes] = samples_.front();
  const auto& [to, to_bytes] = samples_.back();
  // Two samples at the same moment would divide by zero; -1 means unknown, and progress_line draws
  // a negative rate as "--".
  if (to <= from) return -1;
  // An average from the oldest kept sample to the newest: 1000 bytes at 10 s and 5000 at 12 s give
  // 2000 per second. A total that went down gives 0, not a negative rate that would read as
  // unknown.
  return static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(0, to_bytes - from_bytes)) / (to - from));
}
