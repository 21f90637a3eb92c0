/*
 * Tracks how far each copy has got and which of its ranges hold filler, and turns that state into
 * text and back. A copy calls add, restart and then addslice in ascending order, and markread when
 * a retry succeeds; appendheader and appendsection print the result. Reading goes the other way:
 * mapparser takes one line at a time, gathers a section in its own fields and hands it to add and
 * setblocks once its blocks cover the file. The ranges sit in a pool that records refer to by
 * index, so a record's filled count and its pool entry must change together.
 */
#include "rescuemap.h"

#include <algorithm>
#include <charconv>

#include "escapecontrols.h"

namespace {

// Written by appendheader and compared whole by mapparser::line, so changing it makes maps written
// earlier come out as foreign.
constexpr std::string_view formatline = "rescuemap 1";

// Digits are produced lowest first and then emitted backwards, padded to eight: 16384 gives
// "0x00004000". Larger values simply run longer, up to the 16 digits that 64 bits need.
void appendhex(std::string& out, platform::offset value) {
  char digits[16];
  int n = 0;
  auto v = static_cast<std::uint64_t>(value);
  // A do loop, so that zero still yields one digit.
  do {
    digits[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0);
  out += "0x";
  for (int pad = n; pad < 8; ++pad) out += '0';
  while (n > 0) out += digits[--n];
}

// "0x" and 1 to 16 hex digits, within the offset range.
std::optional<platform::offset> parsehex(std::string_view text) {
  if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no "0x" prefix, hence the two characters skipped. Parsing as unsigned lets 16
  // digits fit, and the range check below then refuses what a signed offset cannot hold.
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || value > INT64_MAX) return std::nullopt;
  return static_cast<platform::offset>(value);
}

// Whole decimal digits, within the offset range.
std::optional<platform::offset> parsedecimal(std::string_view text) {
  // The digit check comes first because from_chars would accept a minus sign for a signed type.
  // Nineteen digits can still exceed the range, which from_chars reports as an error.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SECONDS.NANOSECONDS, the seconds possibly negative, the nanoseconds nine digits.
std::optional<platform::filetime> parsetime(std::string_view text) {
  // The sign is taken off here since parsedecimal refuses it. It applies to the seconds alone:
  // "-1.500000000" becomes seconds -1 and nanoseconds 500000000, the same form appendtime prints.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
  auto seconds = parsedecimal(text.substr(0, dot));
  auto nanoseconds = parsedecimal(text.substr(dot + 1));
  if (!seconds || !nanoseconds) return std::nullopt;
  return platform::filetime{negative ? -*seconds : *seconds, *nanoseconds};
}

void appendtime(std::string& out, platform::filetime time) {
  std::string nanoseconds = std::to_string(time.nanoseconds);
  out += std::to_string(time.seconds);
  out += '.';
  // Leading zeros keep the fraction at the nine digits parsetime insists on: 5000 nanoseconds are
  // written as "000005000". The min keeps the unsigned subtraction from wrapping.
  out.append(9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  out += nanoseconds;
}

// The words of a line split at runs of blanks.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

// The rest of a line after "keyword ": the value exactly as written.
std::optional<std::string_view> value(std::string_view line, std::string_view keyword) {
  // The blank must follow the keyword directly, so "sizes 1" does not match "size". A line that
  // ends after that blank gives an empty value, which callers have to judge themselves.
  if (line.size() <= keyword.size() || line.compare(0, keyword.size(), keyword) != 0 || line[keyword.size()] != ' ')
    return std::nullopt;
  return line.substr(keyword.size() + 1);
}

}  // namespace

std::string escapepath(std::string_view path) { return escapecontrols(path); }

std::optional<std::string> unescapepath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // An escape needs three characters after the backslash; one cut short at the end of the text
    // makes the whole path malformed.
    if (i + 3 >= text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      const char d = text[i + k];
      if (d < '0' || d > '7') return std::nullopt;
      value = value * 8 + (d - '0');
    }
    // Three octal digits reach 511, but a byte ends at 255: "\101" gives 65, while "\777" is
    // refused.
    if (value > 255) return std::nullopt;
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

std::optional<std::size_t> rescuemap::find(std::string_view relative) const {
  auto found = index_.find(relative);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

// The pair is appended even when the path is already known; the record then points to the new pair
// and keeps its number, so record numbers held by callers stay valid.
std::size_t rescuemap::add(std::string_view relative, std::string_view source) {
  paths_.append(source, relative);
  const std::int64_t pair = paths_.jobcount();
  auto found = index_.find(relative);
  if (found != index_.end()) {
    record& rec = records_[found->second];
    // The pool entry has to be given back before the record is overwritten, or its index would be
    // lost and the entry never reused.
    dropdamage(rec);
    rec = record();
    rec.paths = pair;
    return found->second;
  }
  records_.emplace_back();
  records_.back().paths = pair;
  // The key is taken from the text held in paths_, not from the argument, whose storage may end
  // with the call.
  index_.emplace(paths_.jobdestination(pair), records_.size() - 1);
  return records_.size() - 1;
}

// Empties the record's pool entry and puts its index on the free list, where damageof picks it up
// for the next record that needs one. Harmless to repeat, as damage is -1 afterwards.
void rescuemap::dropdamage(record& rec) {
  if (rec.damage >= 0) {
    damage_[static_cast<std::size_t>(rec.damage)].clear();
    freedamage_.push_back(rec.damage);
  }
  rec.damage = -1;
  rec.filled = 0;
}

// Gives the record a pool entry on first use, a freed one before a new one. The reference must not
// be kept across a call for another record: growing the vector can move the maps.
std::map<platform::offset, platform::offset>& rescuemap::damageof(record& rec) {
  if (rec.damage < 0) {
    if (!freedamage_.empty()) {
      rec.damage = freedamage_.back();
      freedamage_.pop_back();
    } else {
      rec.damage = static_cast<std::int32_t>(damage_.size());
      damage_.emplace_back();
    }
  }
  return damage_[static_cast<std::size_t>(rec.damage)];
}

void rescuemap::restart(std::size_t r, platform::offset size, platform::filetime modified) {
  record& rec = records_[r];
  dropdamage(rec);
  rec.size = size;
  rec.modified = modified;
  rec.done = 0;
  rec.started = true;
}

bool rescuemap::addslice(std::size_t r, platform::offset start, platform::offset filledfrom, platform::offset end) {
  record& rec = records_[r];
  // Demanding that start equals done leaves no gap or overlap between slices, which is what lets
  // one number describe the tried part.
  if (start != rec.done || filledfrom < start || end < filledfrom || end > rec.size) return false;
  // After a slice (0, 16000, 16384), done is 16384 and filled 384. If (16384, 16384, 32768)
  // follows, all of it filler, the range grows to [16000, 32768) and filled to 16768.
  rec.done = end;
  if (filledfrom == end) return true;
  auto& ranges = damageof(rec);
  // Filler that follows filler on is one range.
  if (!ranges.empty() && std::prev(ranges.end())->second == filledfrom)
    std::prev(ranges.end())->second = end;
  else
    ranges.emplace(filledfrom, end);
  rec.filled += end - filledfrom;
  return true;
}

// Cuts [from, to) out of the filler ranges, splitting those that stick out on either side. With
// [100, 200) marked as filler, reading [120, 150) leaves [100, 120) and [150, 200), and filled
// drops by 30.
void rescuemap::markread(std::size_t r, platform::offset from, platform::offset to) {
  record& rec = records_[r];
  if (rec.damage < 0 || from >= to) return;
  auto& ranges = damage_[static_cast<std::size_t>(rec.damage)];
  // The first range that ends after from.
  auto it = ranges.upper_bound(from);
  // upper_bound finds ranges that start after from, so the one before it is included when it
  // reaches past from.
  if (it != ranges.begin() && std::prev(it)->second > from) --it;
  while (it != ranges.end() && it->first < to) {
    const platform::offset a = it->first, b = it->second;
    it = ranges.erase(it);
    // Just the overlap is subtracted, because the pieces put back below are still filler.
    rec.filled -= std::min(b, to) - std::max(a, from);
    if (a < from) ranges.emplace(a, from);
    if (b > to) {
      ranges.emplace(to, b);
      break;
    }
  }
  // An emptied map goes back to the pool, so that a record with nothing left to retry has damage
  // -1 again.
  if (ranges.empty()) dropdamage(rec);
}

std::vector<mapspan> rescuemap::unreadable(std::size_t r) const {
  std::vector<mapspan> result;
  const record& rec = records_[r];
  if (rec.damage < 0) return result;
  for (const auto& [from, to] : damage_[static_cast<std::size_t>(rec.damage)]) result.push_back({from, to});
  return result;
}

// Walks the filler ranges in order and fills the gaps up to done with '+'. With size 20000, done
// 16384 and filler [16000, 16384) it gives 16000 bytes '+', 384 bytes '-' and 3616 bytes '?'.
std::vector<mapblock> rescuemap::blocks(std::size_t r) const {
  const record& rec = records_[r];
  std::vector<mapblock> result;
  // An empty file has no bytes to show its state, so started decides between read and not tried.
  if (rec.size == 0) return {{0, 0, rec.done > 0 || rec.started ? '+' : '?'}};
  platform::offset at = 0;
  for (const mapspan& bad : unreadable(r)) {
    if (bad.from > at) result.push_back({at, bad.from - at, '+'});
    result.push_back({bad.from, bad.to - bad.from, '-'});
    at = bad.to;
  }
  if (rec.done > at) result.push_back({at, rec.done - at, '+'});
  if (rec.size > rec.done) result.push_back({rec.done, rec.size - rec.done, '?'});
  return result;
}

// Checks the whole list before touching the record, which is how a refused list leaves it
// unchanged. The second loop then rebuilds done, filled and the ranges.
bool rescuemap::setblocks(std::size_t r, platform::offset size, platform::filetime modified,
                          const std::vector<mapblock>& list) {
  platform::offset at = 0, done = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const mapblock& b = list[i];
    // Comparing with size - at rather than adding avoids overflow on large sizes read from text.
    if (b.position != at || b.size < 0 || b.size > size - at) return false;
    if (b.status != '+' && b.status != '-' && b.status != '?') return false;
    // A block of no bytes only as the whole of an empty file.
    if (b.size == 0 && !(size == 0 && list.size() == 1)) return false;
    if (b.status == '?') {
      if (i + 1 != list.size()) return false;
      done = at;
    }
    at += b.size;
  }
  if (at != size || list.empty()) return false;
  if (size == 0 && list.front().status == '?') return false;  // an empty file is read whole or not listed
  record& rec = records_[r];
  dropdamage(rec);
  rec.size = size;
  rec.modified = modified;
  // Without a '?' block the whole file has been tried. Otherwise done is where that last block
  // starts, such as 16384 in a file of 20000 bytes.
  rec.done = done < 0 ? size : done;
  rec.started = true;
  for (const mapblock& b : list) {
    if (b.status != '-') continue;
    auto& ranges = damageof(rec);
    if (!ranges.empty() && std::prev(ranges.end())->second == b.position)
      std::prev(ranges.end())->second = b.position + b.size;
    else
      ranges.emplace(b.position, b.position + b.size);
    rec.filled += b.size;
  }
  return true;
}

void rescuemap::appendheader(std::string& out, std::string_view firstline) const {
  out.append(firstline).append("\n");
  out.append(formatline).append("\n");
  out.append("destination ").append(escapepath(destination)).append("\n");
  for (const std::string& item : items) out.append("item ").append(escapepath(item)).append("\n");
}

void rescuemap::appendsection(std::string& out, std::size_t r) const {
  const record& rec = records_[r];
  // The two parts are escaped and joined without a separator, which relies on destination ending
  // in '/'.
  out.append("file ").append(escapepath(destination)).append(escapepath(relativepath(r))).append("\n");
  out.append("source ").append(escapepath(sourcepath(r))).append("\n");
  out.append("size ").append(std::to_string(rec.size)).append("\n");
  out.append("modified ");
  appendtime(out, rec.modified);
  out.append("\n");
  for (const mapblock& b : blocks(r)) {
    appendhex(out, b.position);
    out += ' ';
    appendhex(out, b.size);
    out += ' ';
    out += b.status;
    out += '\n';
  }
}

// Keeps the first problem and its line, whatever is reported later. It returns false so that
// callers can pass the result straight on.
bool mapparser::fail(verdict v, std::string problem) {
  if (verdict_ == verdict::good) {
    verdict_ = v;
    problem_ = std::move(problem);
    problemline_ = lineno_;
  }
  return false;
}

// A section is complete when its blocks cover its file; it then replaces any earlier one.
bool mapparser::closesection() {
  if (stage_ != stage::blocks) return fail(verdict::damaged, "the section of a file ends before its blocks");
  platform::offset covered = 0;
  for (const mapblock& b : blocks_) covered += b.size;
  if (covered != size_ || blocks_.empty()) return fail(verdict::damaged, "the blocks do not cover the file");
  const std::size_t r = map_.add(relative_, source_);
  if (!map_.setblocks(r, size_, modified_, blocks_)) return fail(verdict::damaged, "the blocks do not follow each other");
  blocks_.clear();
  return true;
}

bool mapparser::line(std::string_view text) {
  if (verdict_ != verdict::good) return false;
  ++lineno_;
  // Comments are accepted at every stage but still counted, so problemline matches the line in the
  // text.
  if (!text.empty() && text.front() == '#') return true;
  if (stage_ == stage::start) {
    if (text == formatline) {
      stage_ = stage::destination;
      return true;
    }
    if (text.compare(0, 10, "rescuemap ") == 0) return fail(verdict::foreign, "it is a rescue map of a later format");
    return fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
  }
  if (text.empty()) return fail(verdict::damaged, "an empty line");
  auto unescaped = [&](std::string_view keyword) -> std::optional<std::string> {
    auto v = value(text, keyword);
    if (!v) return std::nullopt;
    return unescapepath(*v);
  };
  switch (stage_) {
    case stage::start:
      break;
    case stage::destination: {
      auto path = unescaped("destination");
      if (!path || path->empty() || path->front() != '/' || path->back() != '/')
        return fail(verdict::damaged, "no destination");
      map_.destination = *path;
      stage_ = stage::items;
      return true;
    }
    case stage::items:
      if (auto path = unescaped("item")) {
        if (path->empty() || path->front() != '/') return fail(verdict::damaged, "an item that is not an absolute path");
        map_.items.push_back(*path);
        return true;
      }
      if (map_.items.empty()) return fail(verdict::damaged, "no items");
      // The first line that is not an item ends the list and is itself read as the start of a
      // section, hence the fallthrough.
      stage_ = stage::sectionfile;
      [[fallthrough]];
    case stage::sectionfile:
    case stage::blocks:
      // Anything other than a block line here ends the section, which is closed before the same
      // line is tried as the next "file" line.
      if (stage_ == stage::blocks && text.compare(0, 2, "0x") == 0) {
        std::vector<std::string_view> w = words(text);
        auto position = w.size() == 3 ? parsehex(w[0]) : std::nullopt;
        auto size = w.size() == 3 ? parsehex(w[1]) : std::nullopt;
        if (!position || !size || w[2].size() != 1 || std::string_view("+-?").find(w[2][0]) == std::string_view::npos)
          return fail(verdict::damaged, "a block line that cannot be read");
        blocks_.push_back({*position, *size, w[2][0]});
        return true;
      }
      if (stage_ == stage::blocks && !closesection()) return false;
      if (auto path = unescaped("file")) {
        const std::string& root = map_.destination;
        // A path equal to the destination is refused too, as it would leave no relative part. With
        // root "/backup/", "/backup/photos/a.jpg" becomes "photos/a.jpg".
        if (path->size() <= root.size() || path->compare(0, root.size(), root) != 0)
          return fail(verdict::damaged, "a file outside the destination");
        relative_ = path->substr(root.size());
        sectionline_ = lineno_;
        stage_ = stage::source;
        return true;
      }
      return fail(verdict::damaged, "a line that is neither a block nor the start of a file's section");
    case stage::source:
      if (auto path = unescaped("source"); path && !path->empty() && path->front() == '/') {
        source_ = *path;
        stage_ = stage::size;
        return true;
      }
      return fail(verdict::damaged, "no source in a file's section");
    case stage::size:
      if (auto v = value(text, "size")) {
        if (auto size = parsedecimal(*v)) {
          size_ = *size;
          stage_ = stage::modified;
          return true;
        }
      }
      return fail(verdict::damaged, "no size in a file's section");
    case stage::modified:
      if (auto v = value(text, "modified")) {
        if (auto time = parsetime(*v); time && time->nanoseconds <= 999999999) {
          modified_ = *time;
          stage_ = stage::blocks;
          return true;
        }
      }
      return fail(verdict::damaged, "no modification time in a file's section");
  }
  return fail(verdict::damaged, "a line out of place");
}

// Settles the last section, which no following line has closed. Ending before the destination or
// the items is an error, ending inside a section is not.
mapparser::verdict mapparser::end() {
  if (verdict_ != verdict::good) return verdict_;
  switch (stage_) {
    case stage::start:
      fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
      break;
    case stage::destination:
      fail(verdict::damaged, "no destination");
      break;
    case stage::items:
      if (map_.items.empty()) fail(verdict::damaged, "no items");
      break;
    case stage::sectionfile:
      break;
    case stage::blocks: {
      platform::offset covered = 0;
      for (const mapblock& b : blocks_) covered += b.size;
      // Short of its size: the last append was cut off; the earlier state of the copy stands.
      if (covered < size_ || blocks_.empty()) break;
      closesection();
      break;
    }
    default:
      break;  // cut off within a section's fields
  }
  return verdict_;
}
