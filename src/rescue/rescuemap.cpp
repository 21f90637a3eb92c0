// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/rescuemap.h"

#include <algorithm>
#include <charconv>

#include "platform/files/escapecontrols.h"

namespace {

// The format this program writes; it reads the earlier ones too: 2 without the states of an
// unreadable range ('-' for all of them), 1 also without "copy" lines.
constexpr std::string_view formatline = "rescuemap 3";
constexpr std::string_view secondformatline = "rescuemap 2";
constexpr std::string_view firstformatline = "rescuemap 1";

bool unreadablestatus(char status) { return status == '*' || status == '/' || status == '-'; }

void appendhex(std::string& out, platform::offset value) {
  char text[18] = {'0', 'x'};
  char digits[16];
  int n = 0;
  auto v = static_cast<std::uint64_t>(value);
  do {
    digits[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0);
  int at = 2;
  for (int pad = n; pad < 8; ++pad) text[at++] = '0';
  while (n > 0) text[at++] = digits[--n];
  out.append(text, static_cast<std::size_t>(at));
}

// "0x" and 1 to 16 hex digits, within the offset range.
std::optional<platform::offset> parsehex(std::string_view text) {
  if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || value > INT64_MAX) return std::nullopt;
  return static_cast<platform::offset>(value);
}

// Whole decimal digits, within the offset range.
std::optional<platform::offset> parsedecimal(std::string_view text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// SECONDS.NANOSECONDS, the seconds possibly negative, the nanoseconds nine digits.
std::optional<platform::file_time> parsetime(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
  auto seconds = parsedecimal(text.substr(0, dot));
  auto nanoseconds = parsedecimal(text.substr(dot + 1));
  if (!seconds || !nanoseconds) return std::nullopt;
  return platform::file_time{negative ? -*seconds : *seconds, *nanoseconds};
}

void appendtime(std::string& out, platform::file_time time) {
  char text[40];
  char* end = std::to_chars(text, text + 21, time.seconds).ptr;
  *end++ = '.';
  char nanoseconds[12];
  char* last = std::to_chars(nanoseconds, nanoseconds + sizeof nanoseconds, time.nanoseconds).ptr;
  for (auto digits = last - nanoseconds; digits < 9; ++digits) *end++ = '0';
  end = std::copy(nanoseconds, last, end);
  out.append(text, static_cast<std::size_t>(end - text));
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
  if (line.size() <= keyword.size() || line.compare(0, keyword.size(), keyword) != 0 || line[keyword.size()] != ' ')
    return std::nullopt;
  return line.substr(keyword.size() + 1);
}

}  // namespace

std::string escapepath(std::string_view path) { return escape_controls(path); }

namespace {

// Appends path escaped; a path of printable ASCII without backslashes, the common case, as it is.
void appendescaped(std::string& out, std::string_view path) {
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '\\') {
      out += escape_controls(path);
      return;
    }
  }
  out.append(path);
}

}  // namespace

std::optional<std::string> unescapepath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 3 >= text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      const char d = text[i + k];
      if (d < '0' || d > '7') return std::nullopt;
      value = value * 8 + (d - '0');
    }
    if (value > 255) return std::nullopt;
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

namespace {

constexpr std::size_t tailchunksize = std::size_t{1} << 20;
static_assert(sizeof(rescuemap::record) <= 56);

std::uint64_t pathhash(std::string_view relative) { return std::hash<std::string_view>()(relative); }

// Where the tail that source and relative share begins in each: the longest common end that starts
// a path component in both, so that the heads before it are directories many files share.
std::pair<std::size_t, std::size_t> splitpoints(std::string_view relative, std::string_view source) {
  std::size_t n = 0;
  while (n < relative.size() && n < source.size() && relative[relative.size() - 1 - n] == source[source.size() - 1 - n])
    ++n;
  for (;; --n) {
    const std::size_t r = relative.size() - n, s = source.size() - n;
    const bool rstarts = r == 0 || relative[r - 1] == platform::separator;
    const bool sstarts = s == 0 || source[s - 1] == platform::separator;
    if ((rstarts && sstarts) || n == 0) return {r, s};
  }
}

}  // namespace

std::string rescuemap::relativepath(std::size_t r) const {
  const record& rec = records_[r];
  std::string path = heads_[static_cast<std::size_t>(rec.head)].relative;
  path.append(tail(rec));
  return path;
}

std::string rescuemap::sourcepath(std::size_t r) const {
  const record& rec = records_[r];
  std::string path = heads_[static_cast<std::size_t>(rec.head)].source;
  path.append(tail(rec));
  return path;
}

platform::offset rescuemap::filled(std::size_t r) const {
  const record& rec = records_[r];
  return rec.damage < 0 ? 0 : damage_[static_cast<std::size_t>(rec.damage)].filled;
}

platform::offset rescuemap::filledbelow(std::size_t r, platform::offset limit) const {
  platform::offset total = 0;
  for (const mapspan& bad : unreadable(r)) {
    if (bad.from >= limit) break;
    total += std::min(bad.to, limit) - bad.from;
  }
  return total;
}

// A tail is stored after its length, in 7-bit groups, the last without the high bit.
std::string_view rescuemap::tail(const record& rec) const {
  const char* at = tails_[rec.tailchunk].bytes.get() + rec.tailoffset;
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return {at, length};
}

bool rescuemap::samerelative(const record& rec, std::string_view relative) const {
  const std::string& head = heads_[static_cast<std::size_t>(rec.head)].relative;
  const std::string_view shared = tail(rec);
  return relative.size() == head.size() + shared.size() && relative.compare(0, head.size(), head) == 0 &&
         relative.substr(head.size()) == shared;
}

void rescuemap::setcopyidentity(std::size_t r, const platform::file_identity& copy) {
  auto [found, added] = deviceindex_.try_emplace(copy.device, static_cast<std::uint32_t>(devices_.size()));
  if (added) devices_.push_back(copy.device);
  records_[r].copydevice = found->second;
  records_[r].copyinode = copy.inode;
}

std::optional<std::size_t> rescuemap::find(std::string_view relative) const {
  if (index_.empty()) return std::nullopt;
  return index_.find(pathhash(relative), [&](std::uint32_t r) { return samerelative(records_[r], relative); });
}

void rescuemap::setpaths(record& rec, std::string_view relative, std::string_view source) {
  auto [r, s] = splitpoints(relative, source);
  const std::string_view sourcehead = source.substr(0, s), relativehead = relative.substr(0, r);
  // The files of one directory follow each other: their head is most often the last one's.
  if (lasthead_ < 0 || heads_[static_cast<std::size_t>(lasthead_)].source != sourcehead ||
      heads_[static_cast<std::size_t>(lasthead_)].relative != relativehead) {
    std::string key(sourcehead);
    key += '\0';
    key.append(relativehead);
    auto [found, added] = headindex_.try_emplace(std::move(key), static_cast<std::int32_t>(heads_.size()));
    if (added) {
      heads_.push_back(
          {std::string(sourcehead), std::string(relativehead), escapepath(sourcehead), escapepath(relativehead)});
    }
    lasthead_ = found->second;
  }
  rec.head = lasthead_;
  const std::string_view shared = relative.substr(r);
  char length[10];
  std::size_t lengthbytes = 0;
  for (std::size_t rest = shared.size();; rest >>= 7) {
    length[lengthbytes++] = static_cast<char>((rest & 0x7f) | (rest > 0x7f ? 0x80 : 0));
    if (rest <= 0x7f) break;
  }
  const std::size_t stored = lengthbytes + shared.size();
  if (tails_.empty() || tails_.back().capacity - tails_.back().used < stored) {
    chunk c;
    c.capacity = std::max(tailchunksize, stored);
    c.bytes = std::make_unique_for_overwrite<char[]>(c.capacity);
    tails_.push_back(std::move(c));
  }
  chunk& c = tails_.back();
  char* at = std::copy(length, length + lengthbytes, c.bytes.get() + c.used);
  std::copy(shared.begin(), shared.end(), at);
  rec.tailchunk = static_cast<std::uint32_t>(tails_.size() - 1);
  rec.tailoffset = static_cast<std::uint32_t>(c.used);
  c.used += stored;
}

std::size_t rescuemap::newrecord(std::string_view relative, std::string_view source) {
  if (auto found = find(relative)) {
    record& rec = records_[*found];
    dropdamage(rec);
    const bool inrun = rec.inrun;
    rec = record();
    rec.inrun = inrun;
    setpaths(rec, relative, source);
    return *found;
  }
  records_.emplace_back();
  setpaths(records_.back(), relative, source);
  return records_.size() - 1;
}

std::size_t rescuemap::add(std::string_view relative, std::string_view source) { return newrecord(relative, source); }

std::size_t rescuemap::addread(std::string_view relative, std::string_view source) {
  const std::size_t before = records_.size();
  const std::size_t r = newrecord(relative, source);
  if (records_.size() > before) index_.insert(pathhash(relative), static_cast<std::uint32_t>(r));
  return r;
}

void rescuemap::dropdamage(record& rec) {
  if (rec.damage >= 0) {
    damage_[static_cast<std::size_t>(rec.damage)] = damage();
    freedamage_.push_back(rec.damage);
  }
  rec.damage = -1;
}

rescuemap::damage& rescuemap::damageof(record& rec) {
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

void rescuemap::restart(std::size_t r, platform::offset size, platform::file_time modified) {
  record& rec = records_[r];
  dropdamage(rec);
  rec.size = size;
  rec.modifiedseconds = modified.seconds;
  rec.modifiednanoseconds = static_cast<std::uint32_t>(modified.nanoseconds);
  rec.done = 0;
  rec.started = true;
}

bool rescuemap::addslice(std::size_t r, platform::offset start, platform::offset filledfrom, platform::offset end) {
  record& rec = records_[r];
  if (start != rec.done || filledfrom < start || end < filledfrom || end > rec.size) return false;
  rec.done = end;
  if (filledfrom == end) return true;
  // Filler that follows filler on is one range, not trimmed yet.
  append(damageof(rec), filledfrom, end, '*');
  return true;
}

void rescuemap::append(damage& d, platform::offset from, platform::offset to, char status) {
  if (!d.ranges.empty()) {
    span& last = std::prev(d.ranges.end())->second;
    if (last.to == from && last.status == status) {
      last.to = to;
      d.filled += to - from;
      return;
    }
  }
  d.ranges.emplace(from, span{to, status});
  d.filled += to - from;
}

void rescuemap::markread(std::size_t r, platform::offset from, platform::offset to) {
  record& rec = records_[r];
  if (rec.damage < 0 || from >= to) return;
  damage& d = damage_[static_cast<std::size_t>(rec.damage)];
  auto& ranges = d.ranges;
  // The first range that ends after from.
  auto it = ranges.upper_bound(from);
  if (it != ranges.begin() && std::prev(it)->second.to > from) --it;
  while (it != ranges.end() && it->first < to) {
    const platform::offset a = it->first, b = it->second.to;
    const char status = it->second.status;
    it = ranges.erase(it);
    d.filled -= std::min(b, to) - std::max(a, from);
    if (a < from) ranges.emplace(a, span{from, status});
    if (b > to) {
      ranges.emplace(to, span{b, status});
      break;
    }
  }
  if (ranges.empty()) dropdamage(rec);
}

void rescuemap::markstate(std::size_t r, platform::offset from, platform::offset to, char status) {
  record& rec = records_[r];
  if (rec.damage < 0 || from >= to || !unreadablestatus(status)) return;
  auto& ranges = damage_[static_cast<std::size_t>(rec.damage)].ranges;
  auto it = ranges.upper_bound(from);
  if (it != ranges.begin() && std::prev(it)->second.to > from) --it;
  // The ranges [from, to) touches are cut at its ends, their parts inside take the status.
  std::vector<std::pair<platform::offset, span>> pieces;
  while (it != ranges.end() && it->first < to) {
    const platform::offset a = it->first, b = it->second.to;
    const char old = it->second.status;
    it = ranges.erase(it);
    if (a < from) pieces.push_back({a, span{from, old}});
    pieces.push_back({std::max(a, from), span{std::min(b, to), status}});
    if (b > to) pieces.push_back({to, span{b, old}});
  }
  if (pieces.empty()) return;
  // Joined again with their neighbours where they touch and share a state.
  auto before = ranges.lower_bound(pieces.front().first);
  if (before != ranges.begin()) {
    --before;
    if (before->second.to == pieces.front().first) {
      pieces.insert(pieces.begin(), *before);
      ranges.erase(before);
    }
  }
  if (auto after = ranges.find(pieces.back().second.to); after != ranges.end()) {
    pieces.push_back(*after);
    ranges.erase(after);
  }
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1;
    span joined = pieces[i].second;
    while (j < pieces.size() && pieces[j].first == joined.to && pieces[j].second.status == joined.status)
      joined.to = pieces[j++].second.to;
    ranges.emplace(pieces[i].first, joined);
    i = j;
  }
}

std::vector<mapspan> rescuemap::unreadable(std::size_t r) const {
  std::vector<mapspan> result;
  const record& rec = records_[r];
  if (rec.damage < 0) return result;
  for (const auto& [from, s] : damage_[static_cast<std::size_t>(rec.damage)].ranges) {
    if (!result.empty() && result.back().to == from)
      result.back().to = s.to;
    else
      result.push_back({from, s.to});
  }
  return result;
}

std::vector<mapblock> rescuemap::unreadableblocks(std::size_t r) const {
  std::vector<mapblock> result;
  const record& rec = records_[r];
  if (rec.damage < 0) return result;
  for (const auto& [from, s] : damage_[static_cast<std::size_t>(rec.damage)].ranges)
    result.push_back({from, s.to - from, s.status});
  return result;
}

std::vector<mapblock> rescuemap::blocks(std::size_t r) const {
  const record& rec = records_[r];
  std::vector<mapblock> result;
  if (rec.size == 0) return {{0, 0, rec.started ? '+' : '?'}};
  platform::offset at = 0;
  for (const mapblock& bad : unreadableblocks(r)) {
    if (bad.position > at) result.push_back({at, bad.position - at, '+'});
    result.push_back(bad);
    at = bad.position + bad.size;
  }
  if (rec.done > at) result.push_back({at, rec.done - at, '+'});
  if (rec.size > rec.done) result.push_back({rec.done, rec.size - rec.done, '?'});
  return result;
}

bool rescuemap::setblocks(std::size_t r, platform::offset size, platform::file_time modified,
                          const std::vector<mapblock>& list) {
  platform::offset at = 0, done = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const mapblock& b = list[i];
    if (b.position != at || b.size < 0 || b.size > size - at) return false;
    if (b.status != '+' && b.status != '?' && !unreadablestatus(b.status)) return false;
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
  restart(r, size, modified);
  record& rec = records_[r];
  rec.done = done < 0 ? size : done;
  for (const mapblock& b : list) {
    if (unreadablestatus(b.status)) append(damageof(rec), b.position, b.position + b.size, b.status);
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
  const head& h = heads_[static_cast<std::size_t>(rec.head)];
  if (escapedfrom_ != destination) {
    escapeddestination_ = escapepath(destination);
    escapedfrom_ = destination;
  }
  // Only the tail is looked at for bytes to escape: the rest was escaped once.
  escapedtail_.clear();
  appendescaped(escapedtail_, tail(rec));
  out.append("file ").append(escapeddestination_).append(h.escapedrelative).append(escapedtail_);
  out.append("\nsource ").append(h.escapedsource).append(escapedtail_);
  out.append("\nsize ");
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, rec.size);
  out.append(digits, end);
  out.append("\nmodified ");
  appendtime(out, modified(r));
  out += '\n';
  if (const std::uint64_t device = devices_[rec.copydevice]; device != 0 || rec.copyinode != 0) {
    out.append("copy ");
    auto [deviceend, deviceerror] = std::to_chars(digits, digits + sizeof digits, device);
    out.append(digits, deviceend);
    out += ' ';
    auto [inodeend, inodeerror] = std::to_chars(digits, digits + sizeof digits, rec.copyinode);
    out.append(digits, inodeend);
    out += '\n';
  }
  auto block = [&](platform::offset position, platform::offset size, char status) {
    appendhex(out, position);
    out += ' ';
    appendhex(out, size);
    out += ' ';
    out += status;
    out += '\n';
  };
  // A file read whole, the common case, without building its list of blocks.
  if (rec.damage < 0 && rec.done >= rec.size) {
    block(0, rec.size, '+');
    return;
  }
  for (const mapblock& b : blocks(r)) block(b.position, b.size, b.status);
}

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
  const std::size_t r = map_.addread(relative_, source_);
  if (!map_.setblocks(r, size_, modified_, blocks_))
    return fail(verdict::damaged, "the blocks do not follow each other");
  map_.setcopyidentity(r, copy_);
  blocks_.clear();
  return true;
}

// A block line of the section under way, or the start of the next section.
bool mapparser::line_of_blocks(std::string_view text) {
  auto unescaped = [&](std::string_view keyword) -> std::optional<std::string> {
    auto v = value(text, keyword);
    if (!v) return std::nullopt;
    return unescapepath(*v);
  };
  if (stage_ == stage::blocks && text.compare(0, 2, "0x") == 0) {
    std::vector<std::string_view> w = words(text);
    auto position = w.size() == 3 ? parsehex(w[0]) : std::nullopt;
    auto size = w.size() == 3 ? parsehex(w[1]) : std::nullopt;
    const std::string_view statuses = format_ >= 3 ? "+?*/-" : "+?-";
    if (!position || !size || w[2].size() != 1 || statuses.find(w[2][0]) == std::string_view::npos)
      return fail(verdict::damaged, "a block line that cannot be read");
    blocks_.push_back({*position, *size, format_ >= 3 || w[2][0] != '-' ? w[2][0] : '*'});
    return true;
  }
  if (stage_ == stage::blocks && !closesection()) return false;
  if (auto path = unescaped("file")) {
    const std::string& root = map_.destination;
    if (path->size() <= root.size() || path->compare(0, root.size(), root) != 0)
      return fail(verdict::damaged, "a file outside the destination");
    relative_ = path->substr(root.size());
    sectionline_ = lineno_;
    stage_ = stage::source;
    return true;
  }
  return fail(verdict::damaged, "a line that is neither a block nor the start of a file's section");
}

bool mapparser::line(std::string_view text) {
  if (verdict_ != verdict::good) return false;
  ++lineno_;
  if (text.find('\0') != std::string_view::npos) {
    if (stage_ == stage::start) return fail(verdict::foreign, "it is not a rescue map of norvessa-cli");
    if (stage_ == stage::destination || (stage_ == stage::items && map_.items.empty()))
      return fail(verdict::damaged, "zeros in its head");
    // Zeros where appended text had not reached the disk before a power cut: the section they fall
    // in is lost (an earlier one of its copy stands), and reading goes on at the next section.
    blocks_.clear();
    stage_ = stage::lost;
    return true;
  }
  if (stage_ == stage::lost) {
    if (text.compare(0, 5, "file ") != 0) return true;
    stage_ = stage::sectionfile;
  }
  if (!text.empty() && text.front() == '#') return true;
  if (stage_ == stage::start) {
    if (text == formatline || text == secondformatline || text == firstformatline) {
      format_ = text.back() - '0';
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
    case stage::lost:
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
        if (path->empty() || path->front() != '/')
          return fail(verdict::damaged, "an item that is not an absolute path");
        map_.items.push_back(*path);
        return true;
      }
      if (map_.items.empty()) return fail(verdict::damaged, "no items");
      stage_ = stage::sectionfile;
      [[fallthrough]];
    case stage::sectionfile:
    case stage::blocks:
      return line_of_blocks(text);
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
          copy_ = {};
          stage_ = stage::copy;
          return true;
        }
      }
      return fail(verdict::damaged, "no modification time in a file's section");
    case stage::copy:
      stage_ = stage::blocks;
      if (auto v = value(text, "copy")) {
        std::vector<std::string_view> w = words(*v);
        auto device = w.size() == 2 ? parsedecimal(w[0]) : std::nullopt;
        auto inode = w.size() == 2 ? parsedecimal(w[1]) : std::nullopt;
        if (!device || !inode) return fail(verdict::damaged, "a copy's identity that cannot be read");
        copy_ = {static_cast<std::uint64_t>(*device), static_cast<std::uint64_t>(*inode)};
        return true;
      }
      return line_of_blocks(text);
  }
  return fail(verdict::damaged, "a line out of place");
}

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
    case stage::lost:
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
