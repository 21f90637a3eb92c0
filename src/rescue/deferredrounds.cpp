// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/deferredrounds.h"

#include <algorithm>

#include "rescue/sourcereopen.h"

namespace {

// What a failed safe-mode read is narrowed to, as the byte stream narrows its refills: a sector.
constexpr std::int64_t narrow_size = 512;
// How much reading on asks of a source read around the cache at once: normal mode's default
// slice. Measured by bench/retrycost.sh (2,000 scattered bad sectors through a loop device), the
// failed reads of 64 KiB slices and --retry 0 fell from 3,629 to 2,512 with it (256 KiB: 2,904),
// for 4.3 times the first pass's read requests (most of them the sectors that narrow a failure).
constexpr std::int64_t coalesced_read = 1 << 20;

}  // namespace

deferred_rounds::deferred_rounds(rescue_map& map, platform::filesystem& files, source_identities& sources,
                                 std::function<void(continued_run&, std::size_t)> changed)
    : map_(map), files_(files), sources_(sources), changed_(std::move(changed)) {
  finished_ = true;
}

deferred_rounds::~deferred_rounds() = default;

bool deferred_rounds::defers(const round_reads& reads) {
  return reads.slice > 0 && reads.block > 0 && (reads.slice % reads.block == 0 || reads.block % reads.slice == 0);
}

void deferred_rounds::add(std::size_t record, std::int64_t order, platform::offset limit, platform::offset failed_at,
                          bool after_failure, std::optional<platform::file_identity> source) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.record == record; });
  const std::vector<map_span> untried = map_.untried(record);
  // Nothing below limit to read and no failed read to trim after: the file is none of the rounds'.
  if (found == entries_.end() && (failed_at < 0 || !tails_) && (untried.empty() || untried.front().from >= limit))
    return;
  if (found == entries_.end()) {
    entries_.push_back({record, order, {}, {}, std::nullopt, false, {}});
    found = std::prev(entries_.end());
  }
  found->pieces.clear();
  found->source = source;
  // A file never read comes before those whose reads went on until a failure.
  const phase stage = failed_at < 0 && !after_failure ? phase::untouched : phase::reading_on;
  for (const map_span& s : untried)
    if (s.from < limit) found->pieces.push_back({s.from, std::min(s.to, limit), stage});
  // What a failed slice read beyond its block reads again for sure: before any read that may fail.
  if (failed_at >= 0 && !found->pieces.empty() && found->pieces.front().from < failed_at &&
      failed_at < found->pieces.front().from + reads_.slice)
    found->pieces.front().stage = phase::known;
  if (after_failure && !found->pieces.empty()) found->pieces.front().misses = 1;
  // A failed read of the jobs that began before its bad spot gave the bytes before it.
  if (failed_at >= 0 && failed_at % reads_.slice != 0) short_counts_ = true;
  if (failed_at >= 0) {
    known_failure(*found, failed_at);
    found->tails_due = tails_;
  }
  if (!found->pieces.empty() || found->tails_due) finished_ = false;
  sorted_ = false;
}

void deferred_rounds::add_failed(std::size_t record, const std::vector<platform::offset>& failed) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.record == record; });
  if (found == entries_.end()) return;
  for (const platform::offset at : failed) known_failure(*found, at);
}

void deferred_rounds::known_failure(entry& e, platform::offset at) {
  const auto place = std::lower_bound(e.failed.begin(), e.failed.end(), at);
  if (place == e.failed.end() || *place != at) e.failed.insert(place, at);
}

void deferred_rounds::drop(std::size_t record) {
  std::erase_if(entries_, [&](const entry& e) { return e.record == record; });
}

bool deferred_rounds::holds(std::size_t record) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const entry& e) { return e.record == record; });
}

platform::offset deferred_rounds::work() const {
  platform::offset total = 0;
  for (const entry& e : entries_)
    for (const piece& p : e.pieces) total += p.to - p.from;
  return total;
}

std::int64_t deferred_rounds::filler_block() const { return reads_.safe ? reads_.slice : reads_.block; }

std::int64_t deferred_rounds::sector_size() const {
  // A device read around its cache goes by its own sectors; a file by the retries' 512 bytes.
  const std::int32_t device = source_ ? source_->logical_sector_size() : 0;
  return std::max<std::int64_t>(1, given_sector_size_.value_or(device > 0 ? device : 512));
}

std::vector<deferred_rounds::tail> deferred_rounds::tails_of(entry& e, std::int64_t sector) {
  std::vector<tail> found;
  bool waiting = false;
  const platform::offset size = map_.at(e.record).size;
  const std::int64_t block = filler_block();
  const std::vector<map_block> blocks = map_.blocks(e.record);
  auto unreadable = [](const map_block& b) { return b.status != '+' && b.status != '?'; };
  for (std::size_t i = 0; i < blocks.size();) {
    if (!unreadable(blocks[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < blocks.size() && unreadable(blocks[j])) ++j;
    const platform::offset from = blocks[i].position, end = blocks[j - 1].position + blocks[j - 1].size;
    const std::size_t first = i;
    i = j;
    // The filler after this run's last failed read in it, past the sector it failed in: the one
    // the map has as bad, where it has one, so that no sector of the trim holds that position.
    auto last = std::lower_bound(e.failed.begin(), e.failed.end(), end);
    if (last == e.failed.begin() || *std::prev(last) < from) continue;
    const platform::offset failed = *std::prev(last);
    platform::offset low = std::max(from, (failed / sector + 1) * sector);
    for (std::size_t b = first; b < j; ++b)
      if (blocks[b].status == '-' && blocks[b].position <= failed && failed < blocks[b].position + blocks[b].size)
        low = std::max(low, blocks[b].position + blocks[b].size);
    if (low >= end) continue;
    // Only filler no trim went over yet.
    if (std::any_of(blocks.begin() + static_cast<std::ptrdiff_t>(first),
                    blocks.begin() + static_cast<std::ptrdiff_t>(j),
                    [&](const map_block& b) { return b.position + b.size > low && b.status != '*'; }))
      continue;
    if (j < blocks.size() && blocks[j].status == '?') {
      // What follows is not read yet: the tail waits for it where the rounds will read it.
      const platform::offset next = blocks[j].position;
      waiting = waiting || std::any_of(e.pieces.begin(), e.pieces.end(),
                                       [&](const piece& p) { return p.from <= next && next < p.to; });
      continue;
    }
    // Damage that reaches the file's end may end before it only when it began in its last block:
    // a file bad to its end would spend a failed read for nothing.
    if (end >= size && from < (size - 1) / block * block) continue;
    found.push_back({low, end});
  }
  e.tails_due = waiting;
  return found;
}

bool deferred_rounds::tail_step(continued_run& run) {
  entry& e = entries_[entry_];
  while (!e.tails.empty() && e.tails.front().at <= e.tails.front().from) e.tails.erase(e.tails.begin());
  if (e.tails.empty() || write_failed_) return false;
  tail& t = e.tails.front();
  const std::int64_t sector = sector_size();
  const platform::offset at = std::max(t.from, (t.at - 1) / sector * sector), length = t.at - at;
  if (buffer_.size() < static_cast<std::size_t>(length)) buffer_.resize(static_cast<std::size_t>(length));
  // One request per sector: a short count gives the bytes before a spot that fails, and ends it.
  const platform::byte_count n = source_->read_at(buffer_.data(), length, at);
  if (stopped(run, n)) return false;
  const platform::offset good = n.count() > 0 && n.count() <= length ? n.count() : 0;
  if (good > 0) {
    if (copy_->write_at(buffer_.data(), good, at).count() != good) {
      write_failed_ = true;
      return false;
    }
    wrote_ = true;
    map_.mark_read(e.record, at, at + good);
    run.count_read(good);
  }
  if (good == length) {
    t.at = at;
    changed_(run, e.record);
    return true;
  }
  // The sector is bad, as a trim leaves it; with the failed one below the tail, what lies between
  // was trimmed from both ends and is left to the scrape.
  if (good == 0 && n.count() != 0) known_failure(e, at);
  map_.mark_state(e.record, at + good, t.at, '-');
  const std::vector<map_block> blocks = map_.unreadable_blocks(e.record);
  const bool bad_below = std::any_of(blocks.begin(), blocks.end(), [&](const map_block& b) {
    return b.status == '-' && b.position < t.from && b.position + b.size >= t.from;
  });
  if (bad_below) map_.mark_state(e.record, t.from, at, '/');
  changed_(run, e.record);
  t.at = t.from;
  return true;
}

std::string deferred_rounds::copy_of(const continued_run& run, std::size_t r) const {
  return run.destination() + map_.relative_path(r);
}

std::int64_t deferred_rounds::skip_after(std::int32_t misses) const {
  // Only where a slice is a whole number of blocks: a probe then starts where a slice would.
  if (misses < 2 || reads_.slice % reads_.block != 0) return 0;
  std::int64_t blocks = std::max<std::int64_t>(1, skips_.first_skip);
  for (std::int32_t n = 2; n < misses && blocks < skips_.most_skip; ++n) blocks *= std::max(1, skips_.growth);
  return std::max<std::int64_t>(1, std::min(blocks, skips_.most_skip)) * reads_.block;
}

deferred_rounds::piece* deferred_rounds::current_piece() {
  // A file left whole reads on in the turn that first reads it.
  for (piece& p : entries_[entry_].pieces)
    if (p.from < p.to &&
        (p.stage == phase_ || (in_turn_ && phase_ == phase::untouched && p.stage == phase::reading_on)))
      return &p;
  return nullptr;
}

// Opens the current file's source and copy for a turn; false when it cannot be read now (its
// ranges are then left as they are).
bool deferred_rounds::begin_turn(continued_run& run) {
  const entry& e = entries_[entry_];
  const rescue_map::record& rec = map_.at(e.record);
  const std::string source = map_.sourcepath(e.record);
  const std::string copy = copy_of(run, e.record);
  switch (reopen_source(run, files_, map_, e.record, sources_, source_device_, source_, e.source)) {
    case reopened::ready:
      break;
    case reopened::medium_stopped:  // the rounds, and the run, end here
      finished_ = true;
      return false;
    case reopened::unreadable:
      run.report(problem::not_read, source);
      return false;
    case reopened::changed:
      run.report(problem::source_changed, source);
      return false;
  }
  const platform::fileinfo info = source_->info();
  // A device is read as the slices read it, past its read-ahead and pages, which would fail more
  // sectors than a read asks for.
  around_cache_ = info.kind == platform::file_kind::block_device && source_->read_around_cache(filler_block());
  // The tails ask for their sectors as the retries do, past any page the kernel keeps as failed:
  // read through it, a sector that reads would fail with its page.
  if (!around_cache_ && phase_ == phase::tails) source_->read_around_cache(0);
  // The copy as the map knows it: the very file, holding what was tried of it in order (the ranges
  // read ahead of that end it). One its owner may only read (its original's bits, given at the
  // job's end) is lent the owner's bits for the turn.
  const std::optional<platform::file_identity> identity = map_.copy_identity(e.record);
  if (identity) restore_bits_ = run.lend_write_bits(copy, *identity);
  if (identity) copy_ = run.open_copy(copy, *identity, rec.done);
  if (!copy_) {
    run.report(problem::not_written, copy);
    run.end_copy(copy, std::nullopt, restore_bits_);
    restore_bits_.reset();
    source_.reset();
    return false;
  }
  wrote_ = write_failed_ = false;
  first_read_ = true;
  return true;
}

void deferred_rounds::end_turn(continued_run& run) {
  in_turn_ = false;
  const std::size_t r = entries_[entry_].record;
  const std::string copy = copy_of(run, r);
  if (copy_ && !copy_->close()) write_failed_ = true;
  copy_.reset();
  if (source_) source_->close();
  source_.reset();
  // Written into, the copy takes its source's time again, as a finished copy does; then its bits.
  const bool timed = wrote_ && !write_failed_;
  run.end_copy(copy, timed ? std::optional(map_.modified(r)) : std::nullopt, restore_bits_);
  restore_bits_.reset();
  changed_(run, r);
}

void deferred_rounds::stop(continued_run& run) {
  if (in_turn_) end_turn(run);
}

bool deferred_rounds::stopped(continued_run& run, const platform::byte_count& read) {
  return !read.ok() && run.medium_stopped(files_, map_.sourcepath(entries_[entry_].record), source_device_,
                                          read.error().why() == platform::reason::gone);
}

deferred_rounds::outcome deferred_rounds::read_range(continued_run& run, platform::offset from, platform::offset length,
                                                     platform::offset block_from, platform::offset limit,
                                                     platform::offset& got) {
  entry& e = entries_[entry_];
  const std::int64_t block = filler_block();
  auto known = std::lower_bound(e.failed.begin(), e.failed.end(), from);
  const platform::offset askable = known != e.failed.end() && *known < from + length ? *known - from : length;
  if (buffer_.size() < static_cast<std::size_t>(length)) buffer_.resize(static_cast<std::size_t>(length));
  platform::offset have = 0;
  // Short counts are read on, as a slice reads them; a failure or the end of the source ends it.
  while (have < askable) {
    const platform::byte_count n = source_->read_at(buffer_.data() + have, askable - have, from + have);
    if (stopped(run, n)) return outcome::stopped;
    if (n.count() <= 0) break;
    have += n.count();
  }
  if (have > 0 && have < askable) short_counts_ = true;
  // A safe-mode slice reads as its byte stream does: on a medium not yet seen to give the bytes
  // before a bad spot with a short count, a read that failed whole is made again in sectors.
  if (reads_.safe && have == 0 && askable > 0 && !short_counts_) {
    while (have < askable) {
      const platform::byte_count n =
          source_->read_at(buffer_.data() + have, std::min<std::int64_t>(narrow_size, askable - have), from + have);
      if (stopped(run, n)) return outcome::stopped;
      if (n.count() <= 0) break;
      have += n.count();
    }
  }
  if (have > 0 && copy_->write_at(buffer_.data(), have, from).count() != have) {
    write_failed_ = true;
    got = from;
    return outcome::read;
  }
  if (have > 0) {
    wrote_ = true;
    run.count_read(have);  // the summary counts what came from the medium, in any round
  }
  if (have == length) {
    map_.add_range(e.record, from, from + have, from + have);
    changed_(run, e.record);  // the map follows every read (written at most ten times a second)
    run.count_done(have);
    got = from + have;
    return outcome::read;
  }
  const platform::offset failed_at = from + have;
  const bool asked = have < askable;
  // Where it failed, and the bad sectors past that which a read around the cache found.
  const std::vector<platform::offset> bad = asked ? source_->bad_sectors_found() : std::vector<platform::offset>{};
  if (asked) known_failure(e, failed_at);
  for (const platform::offset at : bad) known_failure(e, at);
  if (asked) e.tails_due = tails_;
  // The rest of the failed read's block is filler, as a failed slice leaves it.
  const platform::offset block_end = std::min(limit, block_from + ((failed_at - block_from) / block + 1) * block);
  const platform::offset fill = block_end - failed_at;
  if (fill > 0) {
    const unsigned char byte = reads_.safe ? 0xFF : 0;
    if (filler_.size() < static_cast<std::size_t>(fill) || (!filler_.empty() && filler_[0] != byte))
      filler_.assign(static_cast<std::size_t>(std::max<platform::offset>(fill, block)), byte);
    if (copy_->write_at(filler_.data(), fill, failed_at).count() != fill) {
      write_failed_ = true;
      got = from;
      return outcome::read;
    }
    wrote_ = true;
  }
  map_.add_range(e.record, from, failed_at, block_end);
  // A position known before may be one such sector, not marked yet.
  if (const std::int32_t sector = source_->failed_sector(failed_at); sector > 0) {
    map_.mark_failed_sector(e.record, failed_at, given_sector_size_.value_or(sector));
    for (const platform::offset at : bad) map_.mark_failed_sector(e.record, at, given_sector_size_.value_or(sector));
  }
  changed_(run, e.record);
  run.count_done(block_end - from);
  got = block_end;
  return asked ? outcome::failed : outcome::known;
}

bool deferred_rounds::read_step(continued_run& run) {
  if (phase_ == phase::tails) return tail_step(run);
  entry& e = entries_[entry_];
  piece* p = current_piece();
  if (!p || write_failed_) return false;
  const bool first = first_read_;
  first_read_ = false;
  platform::offset got = p->from;
  outcome result = outcome::read;
  const std::int64_t block = filler_block();
  if (p->stage == phase::edges && p->forwards_done && p->good_after && !p->backwards_done) {
    // Backwards from the read ground after it: the block that holds its last byte.
    const platform::offset start = p->from + (p->to - 1 - p->from) / block * block;
    result = read_range(run, start, p->to - start, start, p->to, got);
    if (write_failed_ || result == outcome::stopped) return false;
    p->to = start;
    if (result != outcome::read) p->backwards_done = true;
    return result == outcome::read;
  }
  if (p->stage == phase::edges && p->forwards_done) {
    p->stage = phase::insides;
    return true;
  }
  if (p->stage == phase::known) {
    result = read_range(run, p->from, std::min<platform::offset>(reads_.slice, p->to - p->from), p->from, p->to, got);
    if (result == outcome::stopped) return false;
    p->from = got;
    p->stage = phase::reading_on;
    p->misses = 1;
    return false;
  }
  if (p->stage == phase::untouched) {
    // Read once, a file left whole reads on as the others.
    for (piece& q : e.pieces) q.stage = phase::reading_on;
  }
  // Reading on over a source read around the cache coalesces slices, ending where such reads
  // from the file's start end: one that fails is narrowed to the first bad sector of each filler
  // block it holds, which the reads after it do not ask again, so that one failed read finds the
  // damage of all its slices (each of theirs would fail), and they hold what the slices hold.
  const bool coalesced = p->stage == phase::reading_on && around_cache_;
  const std::int64_t unit = coalesced ? std::max(reads_.slice, coalesced_read) : reads_.slice;
  platform::offset length = std::min<platform::offset>(unit, p->to - p->from);
  if (coalesced) length = std::min(length, (p->from / unit + 1) * unit - p->from);
  result = read_range(run, p->from, length, p->from, p->to, got);
  if (write_failed_ || result == outcome::stopped) return false;
  const platform::offset at = p->from;
  p->from = got;
  if (result == outcome::known) {
    // Reached a position that failed before: no read failed now, the turn reads on after it.
    p->misses = 1;
    return true;
  }
  if (result == outcome::read) {
    // A read beyond a skip: the range the skip passed over has read ground after it.
    if (p->after_skip && p->misses > 0) {
      for (piece& q : e.pieces)
        if (q.stage == phase::edges && q.to == at) q.good_after = true;
    }
    p->misses = 0;
    if (first) failed_first_ = 0, file_skip_ = 1;
    return true;
  }
  const bool gave_nothing = std::binary_search(e.failed.begin(), e.failed.end(), at);
  if (result == outcome::failed && first && gave_nothing && phase_ <= phase::reading_on &&
      ++failed_first_ >= skips_.files_in_a_row) {
    files_to_skip_ = file_skip_;
    file_skip_ = std::min(file_skip_ * std::max(1, skips_.growth), skips_.most_files);
  }
  if (p->stage == phase::edges) {
    p->forwards_done = true;
    return false;
  }
  if (p->stage == phase::insides) return false;
  ++p->misses;
  const std::int64_t skip = std::min<std::int64_t>(skip_after(p->misses), p->to - p->from);
  if (skip > 0) {
    // The range skipped over is an edge range; reading on goes on after it in the next round.
    piece edge{p->from, p->from + skip, phase::edges};
    p->from += skip;
    p->after_skip = true;
    const std::size_t index = static_cast<std::size_t>(p - e.pieces.data());
    e.pieces.insert(e.pieces.begin() + static_cast<std::ptrdiff_t>(index), edge);
  }
  return false;
}

void deferred_rounds::step(continued_run& run) {
  if (finished_) return;
  if (!sorted_) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const entry& a, const entry& b) { return a.order < b.order; });
    sorted_ = true;
  }
  if (in_turn_) {
    if (!read_step(run)) {
      end_turn(run);
      // A medium that stopped answering ends the rounds: what is not read stays not tried.
      if (run.medium_gone()) {
        finished_ = true;
        return;
      }
      if (write_failed_) run.report(problem::not_written, copy_of(run, entries_[entry_].record));
      if (write_failed_) entries_[entry_].pieces.clear();
    }
    return;
  }
  // The next file that has work in this round's phase; at the end of a round, the next round.
  for (;;) {
    while (next_ < entries_.size()) {
      entry_ = next_++;
      entry& e = entries_[entry_];
      std::erase_if(e.pieces, [](const piece& p) { return p.from >= p.to; });
      if (phase_ == phase::tails) {
        if (!e.tails_due) continue;
        e.tails = tails_of(e, given_sector_size_.value_or(512));
        if (e.tails.empty()) continue;
      } else if (!current_piece()) {
        continue;
      }
      if (phase_ <= phase::reading_on && files_to_skip_ > 0) {
        --files_to_skip_;
        continue;
      }
      // A file that cannot be read now costs this step, and keeps its ranges not tried.
      if (begin_turn(run)) {
        in_turn_ = true;
        // In the sectors of the source as it is read.
        if (phase_ == phase::tails) e.tails = tails_of(e, sector_size());
      } else if (!finished_) {
        e.pieces.clear();
        e.tails.clear();
      }
      return;
    }
    next_ = 0;
    files_to_skip_ = failed_first_ = 0;
    file_skip_ = 1;
    bool any = false;
    phase lowest = phase::insides;
    for (const entry& e : entries_)
      for (const piece& p : e.pieces)
        if (p.from < p.to) {
          any = true;
          lowest = std::min(lowest, p.stage);
        }
    // The tails come once the edges are read, before the insides and after each round of them.
    const bool tails = std::any_of(entries_.begin(), entries_.end(), [](const entry& e) { return e.tails_due; });
    if (tails && phase_ != phase::tails && (!any || lowest > phase::edges))
      phase_ = phase::tails;
    else if (any)
      phase_ = lowest;
    else
      break;
  }
  finished_ = true;
}
