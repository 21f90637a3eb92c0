// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapkeeper.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/files/mediumlabel.h"
#include "platform/files/shellwords.h"
#include "rescue/copyfingerprint.h"
#include "texts.h"
#include "version.h"

namespace {

// What the map may lag behind the copies: a tenth of a second, what a crash can cost. The changes of
// that time go out in one write, so that a tree of small files costs a write per tenth of a second,
// not one per file.
constexpr auto write_interval = std::chrono::milliseconds(100);

}  // namespace

std::string map_first_line(const std::string& map_path, const std::vector<std::string>& items,
                           const std::string& destination, run_face face) {
  std::string line = face == run_face::window
                         ? "# Rescue map of norvessa " NORVESSA_VERSION
                           "; the run goes on with Copy, of the same items into the same destination; or with: "
                           "norvessa-cli"
                         : "# Rescue map of norvessa-cli " NORVESSA_VERSION "; the run goes on with: norvessa-cli";
  if (!map_path.empty()) line.append(" --map ").append(platform::shell_word(map_path));
  for (const std::string& item : items) line.append(" ").append(platform::shell_word(item));
  line.append(" ").append(platform::shell_word(destination));
  return line;
}

map_keeper::map_keeper(platform::filesystem& files, map_settings settings)
    : files_(files),
      settings_(std::move(settings)),
      sources_(files),
      rounds_(map_, files_, sources_, [this](continued_run& run, std::size_t r) { changed(run, r); }),
      last_written_(clock::now()) {
  rounds_.set_skips(settings_.skips);
  rounds_.set_sector_size(settings_.sector_size);
  rounds_.set_tails(settings_.retry_passes.has_value());
}

map_keeper::~map_keeper() = default;

std::string map_keeper::begin(const std::vector<std::string>& items, const std::string& destination) {
  file_ = std::make_unique<map_file>(files_, settings_.path);
  const std::string left_as_it_is = "; it is left as it is";
  std::string problem;
  switch (file_->load(map_, problem)) {
    case map_file::loaded::missing:
      break;
    case map_file::loaded::good:
      // One of its destination alone follows the directory where it went; one of a run belongs to it.
      if (!settings_.shared && (map_.destination != destination || map_.items != items)) {
        return "cannot be used: it belongs to another run, of other sources or another destination" + left_as_it_is;
      }
      break;
    case map_file::loaded::unreadable:
      return "cannot be read: " + problem;
    case map_file::loaded::foreign:
      return "cannot be used: " + problem + left_as_it_is;
    case map_file::loaded::damaged:
      return "cannot be used: it is damaged: " + problem + left_as_it_is;
  }
  // A map is never applied to another file system than the one it was made for, whatever numbers
  // the two share.
  platform::result<platform::volume_identity> volume = files_.volume_of(destination);
  const platform::volume_identity here = volume ? volume.value() : platform::volume_identity{"", destination, false};
  if (map_.destination_volume &&
      (map_.destination_volume->id != here.id || map_.destination_volume->within != here.within))
    return "cannot be used: it was made for a destination on another file system" + left_as_it_is;
  map_.destination_volume = here;
  map_.destination = destination;
  map_.items = items;
  if (!file_->rewrite(map_, settings_.first_line)) return "cannot be written";
  return {};
}

void map_keeper::planning_begins(continued_run& run) {
  give_back_bits(run);
  if (settings_.folder_on_medium) run.add_line(std::string(res::maps_on_medium).append(settings_.folder).append("."));
}

void map_keeper::give_back_bits(continued_run& run) {
  bool any = false;
  for (std::size_t r = 0; r < map_.record_count(); ++r) {
    const std::optional<std::uint32_t> bits = map_.lent_bits(r);
    if (!bits) continue;
    const std::string copy = map_.destination + map_.relative_path(r);
    const std::optional<platform::fileinfo> status = run.copy_status(copy);
    // Only to the very copy the map lent the bits to, and only while it still has them.
    if (status && status->kind == platform::file_kind::regular && is_mapped_copy(r, *status) &&
        status->permissions == (*bits | (platform::owner_file_bits & ~*bits)))
      run.end_copy(copy, std::nullopt, *bits);
    map_.set_lent_bits(r, std::nullopt);
    any = true;
  }
  if (any && !file_->rewrite(map_, settings_.first_line)) good_ = false;
}

std::optional<std::size_t> map_keeper::record_of(std::int64_t job) const {
  if (job < 0 || static_cast<std::size_t>(job) >= job_record_.size() || job_record_[static_cast<std::size_t>(job)] < 0)
    return std::nullopt;
  return static_cast<std::size_t>(job_record_[static_cast<std::size_t>(job)]);
}

bool map_keeper::same_medium(continued_run& run, std::size_t r, const std::string& source,
                             const std::string& destination, const platform::fileinfo& existing) {
  auto medium = files_.open(source, platform::openmode::read);
  if (!medium) return true;
  auto copy = run.read_copy(destination, platform::identity_of(existing), existing.size);
  if (!copy) {
    medium->close();
    return true;
  }
  // The medium's own label, where the copy holds the sectors it is in: two discs of one layout
  // differ in their volume's name or time of making.
  // A label that does not read now tells nothing either way, as a sample that does not.
  const platform::medium_label kept = platform::read_medium_label(*copy);
  const platform::medium_label now = kept.known() ? platform::read_medium_label(*medium) : platform::medium_label{};
  bool same = !now.known() || now == kept;
  std::vector<unsigned char> read(static_cast<std::size_t>(sample_bytes)), held(read.size());
  for (const map_span& place : sample_places(map_, r)) {
    if (!same) break;
    const std::int64_t length = place.to - place.from;
    const std::int64_t got = medium->read_at(read.data(), length, place.from).count();
    // A sector that does not read now tells nothing either way.
    if (got <= 0) continue;
    same = copy->read_at(held.data(), got, place.from).count() == got &&
           std::equal(read.begin(), read.begin() + got, held.begin());
  }
  medium->close();
  copy->close();
  return same;
}

jobcontinuation::planned map_keeper::plan_job(continued_run& run, std::int64_t job, const std::string& source,
                                              const platform::fileinfo* source_info, const std::string& destination,
                                              const std::optional<platform::fileinfo>& existing, platform::offset) {
  if (job < 0) return {};
  if (static_cast<std::size_t>(job) >= job_record_.size()) job_record_.resize(static_cast<std::size_t>(job) + 1, -1);
  job_record_[static_cast<std::size_t>(job)] = -1;
  const std::string& root = run.destination();
  if (root.empty() || destination.size() <= root.size() || destination.compare(0, root.size(), root) != 0) return {};
  const std::string_view relative = std::string_view(destination).substr(root.size());

  planned decision;
  std::size_t r = 0;
  auto found = map_.find(relative);
  if (found && map_.at(*found).started) {
    r = *found;
    const rescue_map::record& rec = map_.at(r);
    // A source that cannot be looked at now is taken as unchanged: its copy is not to be lost.
    bool unchanged =
        map_.sourcepath(r) == source &&
        (!source_info || source_unchanged(map_, r, *source_info, sources_.volume(source, source_info->device)));
    bool same_copy = existing && existing->kind == platform::file_kind::regular && is_mapped_copy(r, *existing) &&
                     (rec.done >= rec.size ? existing->size == rec.size : existing->size >= rec.done);
    // One that will be continued, cut back or retried must hold what the map wrote into it.
    if (same_copy && map_.fingerprint(r) != 0) {
      auto copy = run.read_copy(destination, platform::identity_of(*existing), existing->size);
      same_copy = copy && copy_fingerprint(*copy, map_, r) == map_.fingerprint(r);
      if (copy) copy->close();
    }
    // A disc's path and size say nothing of which disc is in the drive: its sectors do.
    if (unchanged && same_copy && source_info && source_info->kind == platform::file_kind::block_device &&
        !same_medium(run, r, source, destination, *existing)) {
      unchanged = false;
    }
    if (!unchanged) {
      run.report(problem::changed_since_map, source);
      r = map_.add(relative, source);
    } else if (!same_copy) {
      run.report(problem::not_the_mapped_copy, destination);
      r = map_.add(relative, source);
    } else {
      if (!continued_) {
        run.add_line(std::string(res::continuing_from_map).append(settings_.path).append("."));
        continued_ = true;
      }
      map_.set_copy_identity(r, platform::identity_of(*existing));
      // What an earlier run left for later inside the copy is read in the rounds.
      const std::optional<platform::file_identity> seen =
          source_info ? std::optional(platform::identity_of(*source_info)) : std::nullopt;
      rounds_.add(r, job, std::min(rec.done, rec.size), -1, false, seen);
      defer(job, r, 0, seen);
      if (rec.done >= rec.size) {
        decision.how = plan::leave_out;
        run.count_complete();
        // Its damage is named at the end of the run, after the passes, with what is left of it.
        defer(job, r, rec.size, seen);
      } else {
        decision = {plan::keep, rec.done};
        // Given retries read again what the run finds as well, once its last slice is done.
        if (!settings_.retry_passes) defer(job, r, rec.done, seen);
      }
    }
  } else {
    r = map_.add(relative, source);
  }
  job_record_[static_cast<std::size_t>(job)] = static_cast<std::int32_t>(r);
  map_.mark(r);
  return decision;
}

jobcontinuation::start map_keeper::start_job(continued_run& run, std::int64_t job, const platform::fileinfo& source,
                                             const platform::file_identity& copy) {
  job_start_ = 0;
  job_slices_ = 0;
  left_at_ = -1;
  job_source_ = platform::identity_of(source);
  const std::optional<std::size_t> found = record_of(job);
  if (!found) return {};
  const std::size_t r = *found;
  const rescue_map::record& rec = map_.at(r);
  const platform::volume_identity& volume = sources_.volume(map_.sourcepath(r), source.device);
  if (!rec.started) {
    map_.restart(r, source.size, source.modified);
    map_.set_copy_identity(r, copy);
    record_source(map_, r, source, volume);
    return {};
  }
  if (source_unchanged(map_, r, source, volume)) {
    record_source(map_, r, source, volume);
    job_start_ = rec.done;
    return {rec.done, map_.filled(r)};
  }
  // The source changed since planning kept its copy: the copy starts again from nothing, cut back
  // as the slices reach it.
  const std::string destination = run.destination() + map_.relative_path(r);
  const platform::offset kept = rec.done;
  run.report(problem::changed_since_map, map_.sourcepath(r));
  map_.restart(r, source.size, source.modified);
  map_.set_copy_identity(r, copy);
  record_source(map_, r, source, volume);
  std::erase_if(deferred_, [&](const deferred& d) { return d.record == r; });
  rounds_.drop(r);
  // A copy that could not be cut takes no more bytes: appended, they would stand at wrong offsets.
  if (!run.cut_copy(destination, copy, kept, 0)) {
    run.report_not_copied(problem::not_written, destination);
    return {source.size, 0};
  }
  return {};
}

void map_keeper::sliced(continued_run& run, std::int64_t job, platform::offset start, platform::offset filled_from,
                        platform::offset end, bool finished) {
  const std::vector<platform::offset> sectors = std::exchange(failed_sectors_, {});
  const platform::offset failed_at = std::exchange(failed_at_, -1);
  const std::optional<std::size_t> r = record_of(job);
  if (!r) return;
  map_.add_slice(*r, start, filled_from, end);
  for (const platform::offset at : sectors)
    map_.mark_failed_sector(*r, at, settings_.sector_size.value_or(failed_sector_size_));
  // A first read that went well ends a run of files that gave nothing.
  if (job_slices_++ == 0 && left_at_ < 0) {
    failed_first_ = 0;
    job_skip_ = 1;
  }
  const platform::offset passes_limit = settings_.retry_passes ? map_.at(*r).size : 0;
  if (left_at_ >= 0) {
    // The rest is read in the rounds; the damage line comes at the end.
    rounds_.add(*r, job, map_.at(*r).size, left_at_, true, job_source_);
    // The bad sectors its read found past the filler are not asked again by the rounds either.
    rounds_.add_failed(*r, sectors);
    defer(job, *r, passes_limit, job_source_);
  } else if (finished && failed_at >= 0 && settings_.retry_passes && deferred_rounds::defers(rounds_.reads())) {
    // The last slice failed: the rounds trim its tail for the passes, whose damage line comes at the end.
    rounds_.add(*r, job, map_.at(*r).size, failed_at, true, job_source_);
    rounds_.add_failed(*r, sectors);
    defer(job, *r, passes_limit, job_source_);
  } else if (finished && settings_.retry_passes) {
    defer(job, *r, passes_limit, job_source_);
  }
  changed(run, *r);
}

void map_keeper::defer(std::int64_t job, std::size_t r, platform::offset limit,
                       const std::optional<platform::file_identity>& source) {
  // A file of the rounds has its line at the end whatever it holds now: they may fill some of it.
  if (map_.filled_below(r, limit) <= 0 && !rounds_.holds(r)) return;
  auto found = std::find_if(deferred_.begin(), deferred_.end(), [&](const deferred& d) { return d.record == r; });
  if (found == deferred_.end())
    deferred_.push_back({job, r, limit, source});
  else {
    found->limit = std::max(found->limit, limit);
    found->source = source;
  }
}

platform::offset map_keeper::work_after_jobs(const run_reads& reads) {
  rounds_.set_reads(reads);
  platform::offset work = rounds_.work();
  for (const deferred& d : deferred_) work += map_.filled_below(d.record, d.limit);
  return work;
}

bool map_keeper::defer_job(std::int64_t job) {
  const std::optional<std::size_t> r = record_of(job);
  if (!r || jobs_to_leave_ <= 0 || !deferred_rounds::defers(rounds_.reads())) return false;
  --jobs_to_leave_;
  rounds_.add(*r, job, map_.at(*r).size, -1, false, job_source_);
  defer(job, *r, settings_.retry_passes ? map_.at(*r).size : 0, job_source_);
  return true;
}

bool map_keeper::defer_rest(std::int64_t job, platform::offset failed_at) {
  if (!record_of(job) || !deferred_rounds::defers(rounds_.reads())) return false;
  // Several files in a row that give nothing, their first reads failing at once: a band of the
  // medium that does not read. The next files are left whole, more of them each time it goes on.
  const round_skips& skips = rounds_.skips();
  if (job_slices_ == 0 && failed_at == job_start_ && ++failed_first_ >= skips.files_in_a_row) {
    jobs_to_leave_ = job_skip_;
    job_skip_ = std::min(job_skip_ * std::max(1, skips.growth), skips.most_files);
  }
  left_at_ = failed_at;
  return true;
}

void map_keeper::failed_sector(std::int64_t job, platform::offset at, std::int32_t size) {
  if (!record_of(job)) return;
  // The first told is where the read failed, exact to the sector or not (size 0).
  if (failed_at_ < 0) failed_at_ = at;
  if (size <= 0) return;
  failed_sectors_.push_back(at);
  failed_sector_size_ = size;
}

bool map_keeper::defers_damage(std::int64_t job) {
  const std::optional<std::size_t> r = record_of(job);
  return r && std::any_of(deferred_.begin(), deferred_.end(), [&](const deferred& d) { return d.record == *r; });
}

bool map_keeper::after_jobs(continued_run& run) {
  if (!rounds_.finished()) {
    rounds_.step(run);
    if (!rounds_.finished()) return true;
  }
  if (run.medium_gone()) return false;
  if (!after_jobs_begun_) {
    after_jobs_begun_ = true;
    std::stable_sort(deferred_.begin(), deferred_.end(),
                     [](const deferred& a, const deferred& b) { return a.order < b.order; });
    std::vector<retry_target> targets;
    for (deferred& d : deferred_) {
      targets.push_back({d.record, d.limit, d.source});
      d.filled_before = map_.filled(d.record);
    }
    retry_ = std::make_unique<retry_pass>(
        map_, files_, sources_, std::move(targets), settings_.retry_passes, settings_.sector_size,
        [this](continued_run& in, std::size_t r) { changed(in, r); },
        [this](continued_run& in, std::size_t r) {
          changed(in, r);
          write(in);
        });
  }
  if (!retry_->finished()) {
    retry_->step(run);
    if (!retry_->finished()) return true;
  }
  // A medium that stopped answering ends the run with its own line: no damage line is told of
  // what was never read again.
  if (run.medium_gone()) return false;
  if (!end_lines_done_) {
    end_lines_done_ = true;
    end_lines(run, false);
  }
  return false;
}

void map_keeper::end_lines(continued_run& run, bool stopped) {
  for (const deferred& d : deferred_) {
    const std::int64_t filled = map_.filled(d.record);
    // What the passes got back: a file healed whole is named, the others with what they recovered.
    if (d.filled_before > filled) {
      std::string text(res::the_file);
      text.append(map_.sourcepath(d.record));
      if (filled == 0)
        text.append(res::every_byte_read_now);
      else
        text.append(": ").append(std::to_string(d.filled_before - filled)).append(res::bytes_recovered);
      run.add_line(text);
    }
    if (filled > 0) run.report_damage(map_.sourcepath(d.record), filled);
  }
  if (retry_ && retry_->any_pass() && !stopped) run.add_line(res::retrying_finished_line);
}

void map_keeper::changed(continued_run& run, std::size_t r) {
  if (pending_.empty() || pending_.back() != r) pending_.push_back(r);
  if (clock::now() - last_written_ >= write_interval) write(run);
}

bool map_keeper::is_mapped_copy(std::size_t r, const platform::fileinfo& copy) const {
  const std::optional<platform::file_identity> mapped = map_.copy_identity(r);
  if (!mapped) return true;
  return mapped->inode == copy.inode && (mapped->device == copy.device || mapped->device == 0);
}

void map_keeper::take_fingerprints(continued_run& run) {
  for (std::size_t r : pending_) {
    const rescue_map::record& rec = map_.at(r);
    const std::optional<platform::file_identity> identity = map_.copy_identity(r);
    // A copy read whole is left alone by a later run: its identity and length are enough.
    if ((rec.damage < 0 && rec.done >= rec.size) || !identity || identity->device == 0) {
      map_.set_fingerprint(r, 0);
      continue;
    }
    const std::string copy_path = run.destination() + map_.relative_path(r);
    const std::optional<platform::fileinfo> status = run.copy_status(copy_path);
    std::uint64_t fingerprint = 0;
    if (status && platform::identity_of(*status) == *identity) {
      if (auto copy = run.read_copy(copy_path, *identity, status->size)) {
        fingerprint = copy_fingerprint(*copy, map_, r);
        copy->close();
      }
    }
    map_.set_fingerprint(r, fingerprint);
  }
}

void map_keeper::write(continued_run& run) {
  take_fingerprints(run);
  if (!pending_.empty()) good_ = file_->append(map_, pending_, settings_.first_line);
  pending_.clear();
  last_written_ = clock::now();
  if (!good_ && !told_unwritten_) {
    told_unwritten_ = true;
    run.report(problem::map_not_written, settings_.path);
  }
}

bool map_keeper::finish(continued_run& run) {
  if (!file_) return true;
  rounds_.stop(run);
  if (retry_) retry_->stop(run);
  // Stopped during the passes: the files' filler is named and counted as it stands.
  if (after_jobs_begun_ && !end_lines_done_ && !run.medium_gone()) {
    end_lines_done_ = true;
    end_lines(run, true);
  }
  write(run);
  good_ = file_->close(map_, settings_.first_line);
  return good_;
}
