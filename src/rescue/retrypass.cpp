// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/retrypass.h"

#include <algorithm>

#include "rescue/sourcereopen.h"
#include "texts.h"

retry_pass::retry_pass(rescue_map& map, platform::filesystem& files, source_identities& sources,
                       std::vector<retry_target> targets, std::optional<std::int32_t> retries,
                       std::optional<std::int32_t> sector_size,
                       std::function<void(continued_run&, std::size_t)> changed,
                       std::function<void(continued_run&, std::size_t)> written)
    : map_(map),
      files_(files),
      sources_(sources),
      targets_(std::move(targets)),
      retries_(retries),
      given_sector_size_(sector_size),
      changed_(std::move(changed)),
      written_(std::move(written)) {
  // Nothing to read again: no pass begins and no line is added.
  finished_ = targets_.empty();
}

int retry_pass::steps_left(const retry_target& t) const {
  int steps = 0;
  for (const map_block& b : map_.unreadable_blocks(t.record)) {
    if (b.position >= t.limit) break;
    if (b.status == '*') return 2;
    if (b.status == '/') steps = 1;
  }
  return steps;
}

bool retry_pass::retried_enough(const retry_target& t) const {
  if (!retries_ || steps_left(t) > 0) return false;
  // With --retry 0 a file whose trim and scrape are done has had every pass it is given.
  const auto found = retried_.find(t.record);
  return (found != retried_.end() ? found->second : 0) >= *retries_;
}

// The files close with it; the copy's time and bits wait for a stop handed the run.
retry_pass::~retry_pass() = default;

// Stopped within a file: what was written stays, and the copy still takes its source's time.
void retry_pass::stop(continued_run& run) {
  if (in_file_) end_file(run);
}

std::string retry_pass::copy_of(const continued_run& run, std::size_t r) const {
  return run.destination() + map_.relative_path(r);
}

bool retry_pass::begin_pass(continued_run& run) {
  if (pass_ == 0) {
    // The trim and the scrape take as many passes as the ranges furthest from done need.
    int steps = 0;
    for (const retry_target& t : targets_) steps = std::max(steps, steps_left(t));
    passes_ = retries_ ? steps + std::max<std::int32_t>(0, *retries_) : 1;
  }
  queue_.clear();
  for (const retry_target& t : targets_) {
    if (map_.filled_below(t.record, t.limit) > 0 && !retried_enough(t) && !given_up_.contains(t.record))
      queue_.push_back(t);
  }
  // Everything reads now: the passes left have nothing to do.
  if (queue_.empty() || pass_ >= passes_) return false;
  ++pass_;
  file_pos_ = 0;
  std::string text(res::retrying_pass);
  text.append(std::to_string(pass_)).append(" of ").append(std::to_string(passes_)).append("...");
  run.add_line(text);
  return true;
}

// Opens the next file of the pass and lists its sectors; false when it cannot be retried now.
bool retry_pass::begin_file(continued_run& run) {
  const retry_target target = queue_[file_pos_++];
  record_ = target.record;
  const rescue_map::record& rec = map_.at(record_);
  const std::string source = map_.sourcepath(record_);
  const std::string copy = copy_of(run, record_);
  switch (reopen_source(run, files_, map_, record_, sources_, source_device_, source_, target.source)) {
    case reopened::ready:
      break;
    case reopened::medium_stopped:  // the passes, and the run, end here
      finished_ = true;
      return false;
    case reopened::unreadable:
      give_up(run, problem::not_read, source);
      return false;
    case reopened::changed:
      give_up(run, problem::changed_not_retried, source);
      return false;
  }
  // A disc, and a file where its file system lets it, is asked for exactly the sectors a read
  // covers, past any page the kernel keeps as failed; without a size given, in its own sectors.
  source_->read_around_cache(0);
  const std::int32_t device_sector = source_->logical_sector_size();
  sector_size_ = std::max<std::int32_t>(1, given_sector_size_.value_or(device_sector > 0 ? device_sector : 512));
  // The copy as the slices reach it: the very file of the map, its whole length there. A copy
  // that its owner may only read (its original's bits) is lent the owner's bits for the pass.
  const std::optional<platform::file_identity> identity = map_.copy_identity(record_);
  // The map says so on disk before the bits are lent: a run killed meanwhile leaves the next one
  // what to give back.
  if (identity) {
    const std::optional<platform::fileinfo> status = run.copy_status(copy);
    const bool lends = status && platform::identity_of(*status) == *identity &&
                       (platform::owner_file_bits & ~status->permissions) != 0;
    if (lends) {
      map_.set_lent_bits(record_, status->permissions);
      written_(run, record_);
    }
    restore_bits_ = run.lend_write_bits(copy, *identity);
    if (lends && !restore_bits_) map_.set_lent_bits(record_, std::nullopt);
  }
  if (identity) copy_ = run.open_copy(copy, *identity, rec.size);
  if (!copy_) {
    give_up(run, problem::not_written, copy);
    give_back(run, copy);
    source_->close();
    source_.reset();
    return false;
  }
  // Sectors are counted from the file's start; a range that begins or ends inside one gives only
  // its own part of it, so no read reaches a byte that was read.
  work_.clear();
  const std::vector<map_block> ranges = map_.unreadable_blocks(record_);
  const bool retries = std::none_of(ranges.begin(), ranges.end(),
                                    [&](const map_block& b) { return b.position < target.limit && b.status != '-'; });
  // A file's first retry goes forwards, its later ones backwards.
  const bool backwards = retries && retried_[record_]++ > 0;
  std::optional<map_block> bad_before;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const map_block& bad = ranges[i];
    platform::offset to = std::min(bad.position + bad.size, target.limit);
    if (bad.position >= to) break;
    // The sector the first pass found bad comes before the range it left untrimmed (and the one
    // its rounds' trim of a tail found bad, after it): --retry's passes read them again later, so
    // their trim begins and ends past them; a plain re-run, which takes every range one step on,
    // trims from them as from the range's ends.
    platform::offset from = bad.position;
    if (bad.status == '*' && !retries_ && bad_before && bad_before->position + bad_before->size == bad.position)
      from = std::max(bad_before->position, (bad.position - 1) / sector_size_ * sector_size_);
    // (Not one that a next untrimmed range begins from: a pass reads each sector once.)
    const map_block* after = i + 1 < ranges.size() ? &ranges[i + 1] : nullptr;
    const map_block* beyond = i + 2 < ranges.size() ? &ranges[i + 2] : nullptr;
    if (bad.status == '*' && !retries_ && after && after->status == '-' && after->position == bad.position + bad.size &&
        !(beyond && beyond->status == '*' && beyond->position == after->position + after->size))
      to = std::min({target.limit, after->position + after->size, (after->position / sector_size_ + 1) * sector_size_});
    if (bad.status == '-') bad_before = bad;
    if (bad.status == '*') work_.push_back({work::kind::trim, from, to});
    if (bad.status == '/') work_.push_back({work::kind::scrape, bad.position, to});
    if (bad.status == '-' && retries) work_.push_back({work::kind::retry, bad.position, to, backwards});
  }
  if (backwards) std::reverse(work_.begin(), work_.end());
  work_pos_ = 0;
  wrote_file_ = false;
  write_failed_ = false;
  in_file_ = true;
  return true;
}

// A file the passes cannot retry gets its line once: the later passes leave it as it is.
void retry_pass::give_up(continued_run& run, problem what, const std::string& path) {
  run.report(what, path);
  given_up_.insert(record_);
}

void retry_pass::end_file(continued_run& run) {
  in_file_ = false;
  const std::string copy = copy_of(run, record_);
  if (copy_ && !copy_->close()) write_failed_ = true;
  copy_.reset();
  if (source_) source_->close();
  source_.reset();
  // Written into, the copy takes its source's time again, as a finished copy does; then its bits.
  const bool timed = wrote_file_ && !write_failed_;
  run.end_copy(copy, timed ? std::optional(map_.modified(record_)) : std::nullopt, std::nullopt);
  give_back(run, copy);
}

void retry_pass::give_back(continued_run& run, const std::string& copy) {
  if (restore_bits_) {
    run.end_copy(copy, std::nullopt, restore_bits_);
    // The map forgets the lent bits once the copy holds its own again.
    const std::optional<platform::fileinfo> status = run.copy_status(copy);
    if (status && status->permissions == *restore_bits_) map_.set_lent_bits(record_, std::nullopt);
  }
  restore_bits_.reset();
  changed_(run, record_);
}

void retry_pass::step(continued_run& run) {
  if (finished_) return;
  if (!in_file_) {
    while (pass_ == 0 || file_pos_ >= queue_.size()) {
      if (!begin_pass(run)) {
        finished_ = true;
        return;
      }
    }
    // A file that cannot be retried costs this step; the next one takes the next file.
    begin_file(run);
    return;
  }
  while (work_pos_ < work_.size() && work_[work_pos_].at >= work_[work_pos_].end) ++work_pos_;
  if (work_pos_ >= work_.size() || write_failed_) {
    end_file(run);
    if (write_failed_) give_up(run, problem::not_written, copy_of(run, record_));
    return;
  }
  if (!read_next(run, work_[work_pos_])) ++work_pos_;
  if (finished_) end_file(run);
}

map_span retry_pass::next_sector(const work& w) const {
  const platform::offset s = sector_size_;
  if (w.backwards) return {std::max(w.at, (w.end - 1) / s * s), w.end};
  return {w.at, std::min(w.end, (w.at / s + 1) * s)};
}

bool retry_pass::read_next(continued_run& run, work& w) {
  const map_span next = next_sector(w);
  const platform::offset size = next.to - next.from;
  if (buffer_.size() < static_cast<std::size_t>(size)) buffer_.resize(static_cast<std::size_t>(sector_size_));
  // One request per sector: a short count gives the bytes before a spot that still fails.
  const platform::byte_count read = source_->read_at(buffer_.data(), size, next.from);
  if (!read.ok() && run.medium_stopped(files_, map_.sourcepath(record_), source_device_,
                                       read.error().why() == platform::reason::gone)) {
    // Nothing more is read: the sector keeps its state in the map.
    finished_ = true;
    return false;
  }
  const std::int64_t got = std::max<std::int64_t>(0, read.count());
  const platform::offset good = got <= size ? got : 0;
  run.count_done(size);  // the bar counts the passes' reads too
  if (good > 0) {
    if (copy_->write_at(buffer_.data(), good, next.from).count() != good) {
      write_failed_ = true;
      return false;
    }
    map_.mark_read(record_, next.from, next.from + good);
    run.count_read(good);
    wrote_file_ = true;
  }
  if (good < size && w.how != work::kind::retry) map_.mark_state(record_, next.from + good, next.to, '-');
  if (good > 0 || w.how != work::kind::retry) changed_(run, record_);
  if (w.backwards)
    w.end = next.from;
  else
    w.at = next.to;
  if (good < size && w.how == work::kind::trim) {
    // The first failed read of a trim ends its half: forwards turn into backwards, and the part
    // still between the two is left for a scrape.
    if (!w.backwards) {
      w.backwards = true;
    } else {
      map_.mark_state(record_, w.at, w.end, '/');
      run.count_done(w.end - w.at);  // what the trim leaves is this pass's work done
      w.at = w.end;
    }
  }
  return w.at < w.end;
}
