// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/rescuemap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/files/escapecontrols.h"

namespace {

// The marks of bytes whose data is missing. '+' (read) and '?' (not tried) are left out, so
// mark_state and set_blocks can tell a range with filler from the rest of a file.
bool unreadable_status(char status) { return status == '*' || status == '/' || status == '-'; }

// Digits are made lowest first and copied out in reverse, padded to at least eight: 4096 gives
// 0x00001000. A wider value takes up to sixteen digits, which with "0x" just fills text.
void append_hex(std::string& out, platform::offset value) {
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

// Writes seconds, a dot and nanoseconds as a fraction of nine digits.
void append_time(std::string& out, platform::file_time time) {
  char text[40];
  char* end = std::to_chars(text, text + 21, time.seconds).ptr;
  *end++ = '.';
  char nanoseconds[12];
  char* last = std::to_chars(nanoseconds, nanoseconds + sizeof nanoseconds, time.nanoseconds).ptr;
  // Without the zeros, 5 nanoseconds would read as half a second: 12.5 instead of 12.000000005.
  for (auto digits = last - nanoseconds; digits < 9; ++digits) *end++ = '0';
  end = std::copy(nanoseconds, last, end);
  out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

std::string escape_path(std::string_view path) { return escape_controls(path); }

namespace {

// Appends path escaped; a path of printable ASCII without backslashes, the common case, as it is.
void append_escaped(std::string& out, std::string_view path) {
  // Nothing is appended until the whole path has been looked at, so a byte found late hands the
  // full path to escape_controls without doubling its start. A backslash counts too, since
  // unescape_path takes it for the start of an escape.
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

// Turns each backslash with three octal digits back into one byte: \012 is 1 * 8 + 2 = 10, a
// newline. A backslash followed by anything else makes the whole text invalid, not just that byte.
std::optional<std::string> unescape_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // All three digits must lie within the text: in a\01, i is 1 and the size 4, so 1 + 3 >= 4
    // refuses it before text[i + k] could run past the end.
    if (i + 3 >= text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 1; k <= 3; ++k) {
      const char d = text[i + k];
      if (d < '0' || d > '7') return std::nullopt;
      value = value * 8 + (d - '0');
    }
    // Three octal digits reach 511. \400 is 256 and would wrap to a zero byte in the cast, so it
    // is refused.
    if (value > 255) return std::nullopt;
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

namespace {

// Tails are packed into chunks of 1 MiB instead of one allocation for each file; a longer tail
// gets a chunk of its own size.
constexpr std::size_t tail_chunk_size = std::size_t{1} << 20;
// There is one record per file, so a new field that takes it past 64 bytes stops the build.
static_assert(sizeof(rescue_map::record) <= 64);

// Used both to insert into the index and to look up in it, so the two must stay the same function.
// Different paths may share a hash; same_relative tells them apart.
std::uint64_t path_hash(std::string_view relative) { return std::hash<std::string_view>()(relative); }

// Where the tail that source and relative share begins in each: the longest common end that starts
// a path component in both, so that the heads before it are directories many files share.
std::pair<std::size_t, std::size_t> split_points(std::string_view relative, std::string_view source) {
  // Counts equal bytes from the end, then gives them back until both sides begin a component. For
  // docs/a/x.txt and /media/a/x.txt, 8 bytes agree (/a/x.txt), but the start in docs/a/x.txt
  // follows an 's'; at 7 both follow a separator, so the heads are docs/ and /media/ and the tail
  // is a/x.txt.
  std::size_t n = 0;
  while (n < relative.size() && n < source.size() && relative[relative.size() - 1 - n] == source[source.size() - 1 - n])
    ++n;
  for (;; --n) {
    const std::size_t r = relative.size() - n, s = source.size() - n;
    const bool rstarts = r == 0 || relative[r - 1] == platform::separator;
    const bool s_starts = s == 0 || source[s - 1] == platform::separator;
    // n == 0 ends the loop whatever the paths are: with no common component, both heads are the
    // full paths and the tail is empty.
    if ((rstarts && s_starts) || n == 0) return {r, s};
  }
}

}  // namespace

// One stored tail serves both paths: joined to the head's relative part here, and to its source
// part in sourcepath.
std::string rescue_map::relative_path(std::size_t r) const {
  const record& rec = records_[r];
  std::string path = heads_[static_cast<std::size_t>(rec.head)].relative;
  path.append(tail(rec));
  return path;
}

std::string rescue_map::sourcepath(std::size_t r) const {
  const record& rec = records_[r];
  std::string path = heads_[static_cast<std::size_t>(rec.head)].source;
  path.append(tail(rec));
  return path;
}

// A negative damage index means that the record has no damage entry. The total is kept up to date
// by insert, append and mark_read; mark_state only changes statuses and leaves it alone.
platform::offset rescue_map::filled(std::size_t r) const {
  const record& rec = records_[r];
  return rec.damage < 0 ? 0 : damage_[static_cast<std::size_t>(rec.damage)].filled;
}

// The spans come in ascending order, so the first at or past limit ends the sum. With [100, 200)
// and [300, 400) and a limit of 350 the result is 100 + 50 = 150.
platform::offset rescue_map::filled_below(std::size_t r, platform::offset limit) const {
  platform::offset total = 0;
  for (const map_span& bad : unreadable(r)) {
    if (bad.from >= limit) break;
    total += std::min(bad.to, limit) - bad.from;
  }
  return total;
}

// A tail is stored after its length, in 7-bit groups, the last without the high bit.
std::string_view rescue_map::tail(const record& rec) const {
  // The view returned points into the chunk's own memory, so it costs no copy and must not outlive
  // the chunk.
  const char* at = tails_[rec.tail_chunk].bytes.get() + rec.tail_offset;
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return {at, length};
}

// Compares against head and tail in place, without building the path. The sizes are compared
// first: that keeps substr from being called with a start beyond a shorter relative, which would
// throw.
bool rescue_map::same_relative(const record& rec, std::string_view relative) const {
  const std::string& head = heads_[static_cast<std::size_t>(rec.head)].relative;
  const std::string_view shared = tail(rec);
  return relative.size() == head.size() + shared.size() && relative.compare(0, head.size(), head) == 0 &&
         relative.substr(head.size()) == shared;
}

namespace {

// The index of key in a table of the few values records share, added when it is new; 0 (the
// table's first value, "not known") once the table holds all that an index can name.
template <class key_type>
std::uint16_t index_in(std::vector<key_type>& values, std::unordered_map<key_type, std::uint32_t>& index,
                       const key_type& key) {
  if (auto found = index.find(key); found != index.end()) return static_cast<std::uint16_t>(found->second);
  // Indices 0 to 0xffff name 65536 values. A value that comes after that is not stored either, so
  // each later lookup of it gives 0 again.
  if (values.size() > 0xffff) return 0;
  // The index is taken from the size before push_back, so this must come first.
  index.emplace(key, static_cast<std::uint32_t>(values.size()));
  values.push_back(key);
  return static_cast<std::uint16_t>(values.size() - 1);
}

}  // namespace

// The device goes through the shared table and becomes a 16-bit index, the inode is kept in full.
void rescue_map::set_copy_identity(std::size_t r, const platform::file_identity& copy) {
  records_[r].copy_device = index_in(devices_, device_index_, copy.device);
  records_[r].copy_inode = copy.inode;
}

// last_volume_ remembers the volume set last, so a further file from it costs one comparison and
// no new key string. With a full table the record falls back to index 0, though its inode is still
// stored.
void rescue_map::set_source_identity(std::size_t r, std::string_view volume, std::uint64_t inode) {
  // The files of a run come from one file system or a few, one after the other.
  if (volumes_[last_volume_] != volume) last_volume_ = index_in(volumes_, volume_index_, std::string(volume));
  records_[r].source_volume = last_volume_;
  records_[r].source_inode = inode;
}

// 0 stands for "no fingerprint", so a record without an entry in extras_ and one that has lent
// bits alone give the same answer.
std::uint64_t rescue_map::fingerprint(std::size_t r) const {
  auto found = extras_.find(r);
  return found == extras_.end() ? 0 : found->second.fingerprint;
}

std::optional<std::uint32_t> rescue_map::lent_bits(std::size_t r) const {
  auto found = extras_.find(r);
  return found == extras_.end() ? std::nullopt : found->second.lent_bits;
}

// An entry in extras_ is kept only while it says something: clearing the fingerprint removes it,
// unless lent bits still need it. set_lent_bits does the same the other way round.
void rescue_map::set_fingerprint(std::size_t r, std::uint64_t fingerprint) {
  if (fingerprint == 0 && !lent_bits(r)) {
    extras_.erase(r);
    return;
  }
  extras_[r].fingerprint = fingerprint;
}

void rescue_map::set_lent_bits(std::size_t r, std::optional<std::uint32_t> bits) {
  if (!bits && fingerprint(r) == 0) {
    extras_.erase(r);
    return;
  }
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
  // becomes 0644. append_section's small octal buffer relies on this bound.
  extras_[r].lent_bits = bits ? std::optional<std::uint32_t>(*bits & 07777u) : std::nullopt;
}

// The hash picks the candidates and same_relative decides. Records made by add_read are entered in
// the index; add does not enter its own.
std::optional<std::size_t> rescue_map::find(std::string_view relative) const {
  if (index_.empty()) return std::nullopt;
  return index_.find(path_hash(relative), [&](std::uint32_t r) { return same_relative(records_[r], relative); });
}

// Finds or makes the head the file shares with others, then stores its tail with the length before
// it.
void rescue_map::set_paths(record& rec, std::string_view relative, std::string_view source) {
  auto [r, s] = split_points(relative, source);
  const std::string_view source_head = source.substr(0, s), relative_head = relative.substr(0, r);
  // The files of one directory follow each other: their head is most often the last one's.
  if (last_head_ < 0 || heads_[static_cast<std::size_t>(last_head_)].source != source_head ||
      heads_[static_cast<std::size_t>(last_head_)].relative != relative_head) {
    std::string key(source_head);
    // The zero byte marks where the source head ends. Without it, /a/b/ with c/ and /a/ with b/c/
    // would make the same key, and a record would get another pair's head.
    key += '\0';
    key.append(relative_head);
    // The size before the push is the index the new head will have; for a key already there the
    // value is ignored and the old index stands.
    auto [found, added] = head_index_.try_emplace(std::move(key), static_cast<std::int32_t>(heads_.size()));
    if (added) {
      heads_.push_back(
          {std::string(source_head), std::string(relative_head), escape_path(source_head), escape_path(relative_head)});
    }
    last_head_ = found->second;
  }
  rec.head = last_head_;
  const std::string_view shared = relative.substr(r);
  char length[10];
  std::size_t length_bytes = 0;
  // The lowest seven bits go first, the high bit saying that more follow: 300 is stored as 0xAC
  // 0x02, read back as 44 + 2 * 128. An empty tail still takes one zero byte, and ten bytes are
  // enough for 64 bits.
  for (std::size_t rest = shared.size();; rest >>= 7) {
    length[length_bytes++] = static_cast<char>((rest & 0x7f) | (rest > 0x7f ? 0x80 : 0));
    if (rest <= 0x7f) break;
  }
  const std::size_t stored = length_bytes + shared.size();
  // A tail is never split, since tail() returns one continuous view; what is left of the old chunk
  // stays unused.
  if (tails_.empty() || tails_.back().capacity - tails_.back().used < stored) {
    chunk c;
    c.capacity = std::max(tail_chunk_size, stored);
    c.bytes = std::make_unique_for_overwrite<char[]>(c.capacity);
    tails_.push_back(std::move(c));
  }
  chunk& c = tails_.back();
  char* at = std::copy(length, length + length_bytes, c.bytes.get() + c.used);
  std::copy(shared.begin(), shared.end(), at);
  rec.tail_chunk = static_cast<std::uint32_t>(tails_.size() - 1);
  // 32 bits are enough: in a chunk of the usual size the offset is below 1 MiB, and a tail too
  // long for that fills its own chunk from offset 0.
  rec.tail_offset = static_cast<std::uint32_t>(c.used);
  c.used += stored;
}

// A path already in the index keeps its record number and has its contents cleared, which is how a
// later section replaces an earlier one. Only in_run survives.
std::size_t rescue_map::new_record(std::string_view relative, std::string_view source) {
  if (auto found = find(relative)) {
    record& rec = records_[*found];
    // Must come before the record is reset: the reset would lose the damage index, and its entry
    // would never reach the free list.
    drop_damage(rec);
    extras_.erase(*found);
    const bool in_run = rec.in_run;
    rec = record();
    rec.in_run = in_run;
    set_paths(rec, relative, source);
    return *found;
  }
  records_.emplace_back();
  set_paths(records_.back(), relative, source);
  return records_.size() - 1;
}

std::size_t rescue_map::add(std::string_view relative, std::string_view source) { return new_record(relative, source); }

std::size_t rescue_map::add_read(std::string_view relative, std::string_view source) {
  const std::size_t before = records_.size();
  const std::size_t r = new_record(relative, source);
  // Only a record that was really added is entered. A reused one is already in the index, and
  // inserting it again would give its path two entries.
  if (records_.size() > before) index_.insert(path_hash(relative), static_cast<std::uint32_t>(r));
  return r;
}

// Empties the entry and puts its index on the free list, where damage_of takes it up again.
// Entries are not removed from damage_, as that would shift the indices other records hold.
void rescue_map::drop_damage(record& rec) {
  if (rec.damage >= 0) {
    damage_[static_cast<std::size_t>(rec.damage)] = damage();
    free_damage_.push_back(rec.damage);
  }
  rec.damage = -1;
}

rescue_map::damage& rescue_map::damage_of(record& rec) {
  if (rec.damage < 0) {
    if (!free_damage_.empty()) {
      rec.damage = free_damage_.back();
      free_damage_.pop_back();
    } else {
      rec.damage = static_cast<std::int32_t>(damage_.size());
      damage_.emplace_back();
    }
  }
  return damage_[static_cast<std::size_t>(rec.damage)];
}

// Forgets all that was known of the contents, damage, fingerprint and lent bits included, for a
// file of this size and time. started is what lets blocks() tell an empty file that was copied
// ('+') from one that was not ('?').
void rescue_map::restart(std::size_t r, platform::offset size, platform::file_time modified) {
  record& rec = records_[r];
  drop_damage(rec);
  rec.size = size;
  rec.modified_seconds = modified.seconds;
  rec.modified_nanoseconds = static_cast<std::uint32_t>(modified.nanoseconds);
  rec.done = 0;
  rec.started = true;
  extras_.erase(r);
}

// Takes the next piece in order: [start, filled_from) was read, [filled_from, end) holds filler.
// It must begin exactly at done and stay within the size; otherwise nothing is changed.
bool rescue_map::add_slice(std::size_t r, platform::offset start, platform::offset filled_from, platform::offset end) {
  record& rec = records_[r];
  if (start != rec.done || filled_from < start || end < filled_from || end > rec.size) return false;
  rec.done = end;
  // A slice read in full makes no damage entry, so an undamaged file has none.
  if (filled_from == end) return true;
  // Filler that follows filler on is one range, not trimmed yet.
  append(damage_of(rec), filled_from, end, '*');
  return true;
}

// Like add_slice, but the piece may also lie beyond done, leaving a gap, or inside a gap left
// earlier.
bool rescue_map::add_range(std::size_t r, platform::offset start, platform::offset filled_from, platform::offset end) {
  record& rec = records_[r];
  if (filled_from < start || end < filled_from || end > rec.size || start < 0) return false;
  if (start == rec.done) return add_slice(r, start, filled_from, end);
  if (start > rec.done) {
    damage& d = damage_of(rec);
    // What was jumped over is noted as not tried: with done at 100, a piece [300, 400) leaves the
    // gap [100, 300) and moves done to 400.
    d.untried.emplace(rec.done, start);
    rec.done = end;
    if (filled_from < end) append(d, filled_from, end, '*');
    return true;
  }
  if (rec.damage < 0 || end > rec.done) return false;
  damage& d = damage_[static_cast<std::size_t>(rec.damage)];
  // Steps back to the last gap that begins at or before start. The piece must fit into that one
  // gap; a piece over bytes already accounted for is refused.
  auto it = d.untried.upper_bound(start);
  if (it == d.untried.begin()) return false;
  --it;
  const platform::offset a = it->first, b = it->second;
  if (end > b) return false;
  d.untried.erase(it);
  // What the piece does not cover stays a gap: [150, 200) out of [100, 300) leaves [100, 150) and
  // [200, 300).
  if (a < start) d.untried.emplace(a, start);
  if (end < b) d.untried.emplace(end, b);
  // insert and not append: a gap may lie before ranges already known.
  if (filled_from < end) insert(d, filled_from, end, '*');
  // With nothing bad and nothing skipped left, the entry goes. append_section relies on this: no
  // entry and done at the size mean a whole copy.
  if (d.ranges.empty() && d.untried.empty()) drop_damage(rec);
  return true;
}

// Gaps lie below done, so adding the rest of the file last keeps the spans in order.
std::vector<map_span> rescue_map::untried(std::size_t r) const {
  const record& rec = records_[r];
  std::vector<map_span> result;
  if (rec.damage >= 0) {
    for (const auto& [from, to] : damage_[static_cast<std::size_t>(rec.damage)].untried) result.push_back({from, to});
  }
  if (rec.size > rec.done) result.push_back({rec.done, rec.size});
  return result;
}

// The new range must not overlap a known one. It is joined with a touching neighbour of the same
// status on either side, so equal ranges never stay split here.
void rescue_map::insert(damage& d, platform::offset from, platform::offset to, char status) {
  auto next = d.ranges.lower_bound(from);
  if (next != d.ranges.end() && next->first == to && next->second.status == status) {
    to = next->second.to;
    // The neighbour's bytes are taken off because they are counted again as part of the longer
    // range. Between '*' ranges [0, 100) and [200, 300), inserting [100, 200) takes filled from
    // 200 to 100 and then adds 200, giving 300.
    d.filled -= next->second.to - next->first;
    next = d.ranges.erase(next);
  }
  if (next != d.ranges.begin()) {
    auto before = std::prev(next);
    if (before->second.to == from && before->second.status == status) {
      d.filled += to - from;
      before->second.to = to;
      return;
    }
  }
  d.ranges.emplace(from, span{to, status});
  d.filled += to - from;
}

// The short way for a range that begins at or after the end of the last one: only that last range
// is looked at. For any other place insert is needed.
void rescue_map::append(damage& d, platform::offset from, platform::offset to, char status) {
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

// Takes [from, to) out of the unreadable ranges whatever their status. Gaps not tried are left
// alone; those are closed by add_range.
void rescue_map::mark_read(std::size_t r, platform::offset from, platform::offset to) {
  record& rec = records_[r];
  if (rec.damage < 0 || from >= to) return;
  damage& d = damage_[static_cast<std::size_t>(rec.damage)];
  auto& ranges = d.ranges;
  // The first range that ends after from.
  auto it = ranges.upper_bound(from);
  // A range that begins at or before from may still reach past it, and upper_bound has stepped
  // over it.
  if (it != ranges.begin() && std::prev(it)->second.to > from) --it;
  while (it != ranges.end() && it->first < to) {
    const platform::offset a = it->first, b = it->second.to;
    const char status = it->second.status;
    it = ranges.erase(it);
    // Only the overlap leaves the total. Reading [200, 300) of [0, 1000) takes off 100 and leaves
    // [0, 200) and [300, 1000) with their old status.
    d.filled -= std::min(b, to) - std::max(a, from);
    if (a < from) ranges.emplace(a, span{from, status});
    if (b > to) {
      ranges.emplace(to, span{b, status});
      break;
    }
  }
  if (ranges.empty() && d.untried.empty()) drop_damage(rec);
}

void rescue_map::mark_failed_sector(std::size_t r, platform::offset at, platform::offset sector) {
  const record& rec = records_[r];
  // A sector size of zero must be turned away here, as the code below divides by it.
  if (rec.damage < 0 || sector <= 0 || at < 0) return;
  const auto& ranges = damage_[static_cast<std::size_t>(rec.damage)].ranges;
  auto it = ranges.upper_bound(at);
  if (it == ranges.begin()) return;
  --it;
  // Elsewhere the trim's sectors would not begin at at: it is left to them.
  if (it->second.status != '*' || it->second.to <= at || (it->first != at && at % sector != 0)) return;
  // Ends at the next sector boundary or the end of the range, whichever comes first. With sectors
  // of 512, a range that begins at 1000 has only [1000, 1024) marked, so what follows starts on a
  // boundary.
  mark_state(r, at, std::min(it->second.to, (at / sector + 1) * sector), '-');
}

// Changes the status only where bytes are already known as unreadable; parts of [from, to) outside
// such ranges are not added. The number of filled bytes stays the same.
void rescue_map::mark_state(std::size_t r, platform::offset from, platform::offset to, char status) {
  record& rec = records_[r];
  if (rec.damage < 0 || from >= to || !unreadable_status(status)) return;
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
  // The range before is taken into the pieces only if it touches them, so the loop below can join
  // it. The same goes for the range after.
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
  // Pieces join only if they touch and agree. With '*' [0, 1000), '-' [1000, 2000) and '*' [2000,
  // 3000), marking [2000, 3000) as '-' leaves '*' [0, 1000) and '-' [1000, 3000).
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i + 1;
    span joined = pieces[i].second;
    while (j < pieces.size() && pieces[j].first == joined.to && pieces[j].second.status == joined.status)
      joined.to = pieces[j++].second.to;
    ranges.emplace(pieces[i].first, joined);
    i = j;
  }
}

// Joins touching ranges whatever their status: '*' [0, 512) and '-' [512, 1024) give one span [0,
// 1024). unreadable_blocks keeps them apart.
std::vector<map_span> rescue_map::unreadable(std::size_t r) const {
  std::vector<map_span> result;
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

std::vector<map_block> rescue_map::unreadable_blocks(std::size_t r) const {
  std::vector<map_block> result;
  const record& rec = records_[r];
  if (rec.damage < 0) return result;
  for (const auto& [from, s] : damage_[static_cast<std::size_t>(rec.damage)].ranges)
    result.push_back({from, s.to - from, s.status});
  return result;
}

// Lists the file from 0 to its size without holes. With size 1000, done 800, '*' at [200, 300) and
// a gap [500, 600), the blocks are + 0-200, * 200-300, + 300-500, ? 500-600, + 600-800, ?
// 800-1000.
std::vector<map_block> rescue_map::blocks(std::size_t r) const {
  const record& rec = records_[r];
  std::vector<map_block> result;
  if (rec.size == 0) return {{0, 0, rec.started ? '+' : '?'}};
  std::vector<map_block> marked = unreadable_blocks(r);
  if (rec.damage >= 0) {
    const std::size_t bad = marked.size();
    for (const auto& [from, to] : damage_[static_cast<std::size_t>(rec.damage)].untried)
      marked.push_back({from, to - from, '?'});
    // Both halves are already sorted by position, so merging is enough. The walk below needs that
    // order, since it takes the space between marked blocks as read.
    std::inplace_merge(marked.begin(), marked.begin() + static_cast<std::ptrdiff_t>(bad), marked.end(),
                       [](const map_block& a, const map_block& b) { return a.position < b.position; });
  }
  platform::offset at = 0;
  for (const map_block& b : marked) {
    if (b.position > at) result.push_back({at, b.position - at, '+'});
    result.push_back(b);
    at = b.position + b.size;
  }
  if (rec.done > at) result.push_back({at, rec.done - at, '+'});
  if (rec.size > rec.done) result.push_back({rec.done, rec.size - rec.done, '?'});
  return result;
}

// The reverse of blocks(). The list is checked in full before the record is touched, so a refused
// list leaves it as it was.
bool rescue_map::set_blocks(std::size_t r, platform::offset size, platform::file_time modified,
                            const std::vector<map_block>& list) {
  platform::offset at = 0, done = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const map_block& b = list[i];
    // Each block must begin where the one before ended. Comparing with size - at instead of adding
    // first keeps a huge block size from overflowing.
    if (b.position != at || b.size < 0 || b.size > size - at) return false;
    if (b.status != '+' && b.status != '?' && !unreadable_status(b.status)) return false;
    // A block of no bytes only as the whole of an empty file.
    if (b.size == 0 && !(size == 0 && list.size() == 1)) return false;
    at += b.size;
  }
  if (at != size || list.empty()) return false;
  if (size == 0 && list.front().status == '?') return false;  // an empty file is read whole or not listed
  // A last block not tried is what remains of the file in order; any other is left for later.
  if (list.back().status == '?') done = list.back().position;
  restart(r, size, modified);
  record& rec = records_[r];
  // Set after restart, which puts done at 0. A last '?' block from 800 to 1000 gives done 800; a
  // list that ends otherwise gives the full size.
  rec.done = done < 0 ? size : done;
  for (const map_block& b : list) {
    if (unreadable_status(b.status)) append(damage_of(rec), b.position, b.position + b.size, b.status);
    // The last '?' block begins at done, so it is not entered as a gap: untried() and blocks() add
    // that rest themselves.
    if (b.status == '?' && b.position < rec.done) damage_of(rec).untried.emplace(b.position, b.position + b.size);
  }
  return true;
}

// The order matters to map_parser, which expects the format line, the destination, its volume and
// then the items.
void rescue_map::append_header(std::string& out, std::string_view first_line) const {
  out.append(first_line).append("\n");
  out.append(format_line).append("\n");
  out.append("destination ").append(escape_path(destination)).append("\n");
  // Without a lasting identity the id is written as "-"; when no volume is known at all, the
  // destination's own path stands for the place within it.
  const platform::volume_identity volume = destination_volume.value_or(platform::volume_identity{"", destination});
  out.append("volume ").append(volume.lasting() ? volume.id : "-").append(" ");
  out.append(escape_path(volume.within)).append("\n");
  for (const std::string& item : items) out.append("item ").append(escape_path(item)).append("\n");
}

// place carries the directories and volume last written, so "in" and "from" lines appear only when
// one of them changes. It belongs to one text: a new text needs a fresh one, or its first file
// lines would have no directories.
void rescue_map::append_section(std::string& out, std::size_t r, text_place& place) const {
  const record& rec = records_[r];
  // The destination is escaped again only after it has changed, not for each section.
  if (escaped_from_ != destination) {
    escaped_destination_ = escape_path(destination);
    escaped_from_ = destination;
  }
  const std::string relative = relative_path(r), source = sourcepath(r);
  const std::size_t relative_name = relative.rfind(platform::separator) + 1;  // npos + 1 is 0
  const std::size_t source_name = source.rfind(platform::separator) + 1;
  const std::string_view relative_dir = std::string_view(relative).substr(0, relative_name);
  const std::string_view source_dir = std::string_view(source).substr(0, source_name);
  // any makes the first section write both lines even if its directories are empty and its volume
  // is 0, which a fresh place could match.
  if (!place.any || place.relative_dir != relative_dir || place.source_dir != source_dir ||
      place.volume != rec.source_volume) {
    out.append("in ").append(escaped_destination_);
    append_escaped(out, relative_dir);
    out.append("\nfrom ").append(rec.source_volume == 0 ? "-" : volumes_[rec.source_volume]).append(" ");
    append_escaped(out, source_dir);
    out += '\n';
    place.relative_dir = relative_dir;
    place.source_dir = source_dir;
    place.volume = rec.source_volume;
    place.any = true;
  }
  const std::uint64_t digest = fingerprint(r);
  const std::optional<std::uint32_t> lent = lent_bits(r);
  // A "+" line has no lines after it, so a fingerprint or lent bits make even a fully read file a
  // "~" one.
  const bool whole = rec.damage < 0 && rec.done >= rec.size && digest == 0 && !lent;
  char digits[24];
  auto number = [&](std::uint64_t value) {
    // 0 means "not known" and is written as '-', which keeps the number of fields fixed.
    if (value == 0) {
      out += '-';
      return;
    }
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
  };
  out.append(whole ? "+ " : "~ ");
  auto [size_end, size_error] = std::to_chars(digits, digits + sizeof digits, rec.size);
  out.append(digits, size_end);
  out += ' ';
  append_time(out, modified(r));
  out += ' ';
  number(rec.copy_inode);
  out += ' ';
  number(rec.source_inode);
  out += ' ';
  append_escaped(out, std::string_view(relative).substr(relative_name));
  // The source's name is written only where it differs from the copy's. The tab can separate them
  // because a tab within a name goes through escape_controls.
  if (std::string_view(source).substr(source_name) != std::string_view(relative).substr(relative_name)) {
    out += '\t';
    append_escaped(out, std::string_view(source).substr(source_name));
  }
  out += '\n';
  if (whole) return;
  if (digest != 0) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    out.append("fingerprint ").append(hex).append("\n");
  }
  if (const std::optional<std::uint32_t> bits = lent) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "0%o", *bits);
    out.append("lent ").append(octal).append("\n");
  }
  auto block = [&](platform::offset position, platform::offset size, char status) {
    append_hex(out, position);
    out += ' ';
    append_hex(out, size);
    out += ' ';
    out += status;
    out += '\n';
  };
  // The blocks come last, after the optional fingerprint and lent lines, and together cover the
  // whole size, which is what set_blocks demands on reading.
  for (const map_block& b : blocks(r)) block(b.position, b.size, b.status);
}
