// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/retrypass.h"

#include <algorithm>

#include "texts.h"

retrypass::retrypass(rescuemap& map, mapkeeper& keeper, platform::filesystem& files, copyview& view, copystate& state,
                     std::int32_t passes, std::int32_t sectorsize, bool quiet)
    : map_(map),
      keeper_(keeper),
      files_(files),
      view_(view),
      outcome_(state.outcome),
      rundestination_(state.rundestination),
      passes_(passes),
      sectorsize_(std::max<std::int32_t>(1, sectorsize)),
      quiet_(quiet) {
  for (std::size_t r = 0; r < map_.recordcount(); ++r) {
    if (map_.at(r).inrun && map_.filled(r) > 0) retried_.push_back(r);
  }
  // Nothing to read again: no pass begins and no line is added.
  finished_ = retried_.empty() || passes_ <= 0;
}

// Stopped within a file: what was written stays, and the copy still takes its source's time.
retrypass::~retrypass() {
  if (infile_) endfile();
}

void retrypass::line(std::string_view head, std::string_view path, std::string_view tail) {
  std::string text;
  text.append(head).append(path).append(tail);
  view_.addline(text);
}

void retrypass::showprogress() {
  // Each pass is an equal share of the bar, filled as its bytes are tried.
  const double share = passbytes_ > 0 ? static_cast<double>(passdone_) / static_cast<double>(passbytes_) : 1.0;
  const int percent = std::clamp(static_cast<int>(((pass_ - 1) + share) * 100.0 / passes_), 0, 100);
  if (percent > shown_) {
    shown_ = percent;
    view_.setprogress(percent);
  }
}

bool retrypass::beginpass() {
  queue_.clear();
  passbytes_ = 0;
  for (std::size_t r : retried_) {
    if (map_.filled(r) > 0) {
      queue_.push_back(r);
      passbytes_ += map_.filled(r);
    }
  }
  // Everything reads now: the passes left have nothing to do.
  if (queue_.empty() || pass_ >= passes_) return false;
  ++pass_;
  filepos_ = 0;
  passdone_ = 0;
  if (pass_ == 1) {
    view_.setprogressrange(0, 100);
    shown_ = -1;
  }
  if (!quiet_) {
    line(res::retryingpass, std::to_string(pass_), " of " + std::to_string(passes_) + "...");
  }
  showprogress();
  return true;
}

// Opens the next file of the pass and lists its sectors; false when it cannot be retried now.
bool retrypass::beginfile() {
  record_ = queue_[filepos_++];
  const rescuemap::record& rec = map_.at(record_);
  const platform::offset filled = map_.filled(record_);
  const platform::filetime modified = map_.modified(record_);
  const std::string source = map_.sourcepath(record_);
  const std::string copy = rundestination_ + map_.relativepath(record_);
  source_ = files_.open(source, platform::openmode::read);
  if (!source_) {
    reportproblem(view_, outcome_, problem::notread, source);
    ++notread_;
    passdone_ += filled;
    return false;
  }
  const platform::fileinfo info = source_->info();
  if (info.size != rec.size || info.modified.seconds != modified.seconds ||
      info.modified.nanoseconds != modified.nanoseconds) {
    reportproblem(view_, outcome_, problem::changednotretried, source);
    source_->close();
    source_.reset();
    passdone_ += filled;
    return false;
  }
  copy_ = files_.open(copy, platform::openmode::update);
  if (!copy_ || copy_->info().size != rec.size) {
    reportproblem(view_, outcome_, problem::notwritten, copy);
    ++notwritten_;
    if (copy_) copy_->close();
    copy_.reset();
    source_->close();
    source_.reset();
    passdone_ += filled;
    return false;
  }
  // Sectors are counted from the file's start; a '-' range that begins or ends inside one gives
  // only its own part of it, so no read reaches a byte that was read.
  sectors_.clear();
  const platform::offset s = sectorsize_;
  for (const mapspan& bad : map_.unreadable(record_)) {
    for (platform::offset at = bad.from; at < bad.to;) {
      const platform::offset end = std::min(bad.to, (at / s + 1) * s);
      sectors_.push_back({at, end - at});
      at = end;
    }
  }
  if (pass_ > 1) std::reverse(sectors_.begin(), sectors_.end());
  sectorpos_ = 0;
  wrotefile_ = false;
  writefailed_ = false;
  infile_ = true;
  return true;
}

void retrypass::endfile() {
  infile_ = false;
  const std::string copy = rundestination_ + map_.relativepath(record_);
  if (copy_ && !copy_->close() && !writefailed_) {
    writefailed_ = true;
    reportproblem(view_, outcome_, problem::notwritten, copy);
    ++notwritten_;
  }
  copy_.reset();
  if (source_) source_->close();
  source_.reset();
  // Written into, the copy takes its source's time again, as a finished copy does.
  if (wrotefile_ && !writefailed_) files_.setmodificationtime(copy, map_.modified(record_));
  keeper_.changed(record_, true);
}

void retrypass::finish() {
  finished_ = true;
  if (shown_ >= 0) view_.setprogress(100);
  for (std::size_t r : retried_) {
    const std::int64_t filled = map_.filled(r);
    if (filled > 0) {
      line(res::thefile, map_.sourcepath(r), ": " + std::to_string(filled) + std::string(res::bytescouldnotberead));
    }
  }
  if (!quiet_ && pass_ > 0) view_.addline(res::retryingfinishedline);
}

void retrypass::step() {
  if (finished_) return;
  if (!infile_) {
    while (pass_ == 0 || filepos_ >= queue_.size()) {
      if (!beginpass()) {
        finish();
        return;
      }
    }
    // A file that cannot be retried costs this step; the next one takes the next file.
    if (!beginfile()) showprogress();
    return;
  }
  if (sectorpos_ >= sectors_.size() || writefailed_) {
    endfile();
    return;
  }
  const sector next = sectors_[sectorpos_++];
  if (buffer_.size() < static_cast<std::size_t>(next.size)) buffer_.resize(static_cast<std::size_t>(sectorsize_));
  // One request per sector: a short count gives the bytes before a spot that still fails.
  const std::int64_t got = source_->readat(buffer_.data(), next.size, next.position);
  if (got > 0 && got <= next.size) {
    if (copy_->writeat(buffer_.data(), got, next.position) == got) {
      map_.markread(record_, next.position, next.position + got);
      wrotefile_ = true;
      keeper_.changed(record_, false);
    } else {
      writefailed_ = true;
      reportproblem(view_, outcome_, problem::notwritten, rundestination_ + map_.relativepath(record_));
      ++notwritten_;
    }
  }
  passdone_ += next.size;
  showprogress();
}
