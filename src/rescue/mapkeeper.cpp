// SPDX-License-Identifier: GPL-3.0-or-later
#include "rescue/mapkeeper.h"

#include "texts.h"
#include "version.h"

namespace {

// A second between two writes of the map is the most a file in progress may go unrecorded; half
// of it leaves room for a slow slice.
constexpr auto writeinterval = std::chrono::milliseconds(500);

bool sametime(const platform::filetime& a, const platform::filetime& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// A word as a shell reads it back: as it is when it holds nothing the shell treats specially, else
// in single quotes.
std::string shellword(std::string_view word) {
  if (!word.empty() &&
      word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+,=:@%") ==
          std::string_view::npos)
    return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string mapfirstline(const std::string& mappath, const std::vector<std::string>& items,
                         const std::string& destination) {
  std::string line = "# Rescue map of norvessa-cli " NORVESSA_VERSION "; the run goes on with: norvessa-cli --map ";
  line.append(shellword(mappath));
  for (const std::string& item : items) line.append(" ").append(shellword(item));
  line.append(" ").append(shellword(destination));
  return escapepath(line);
}

mapkeeper::mapkeeper(rescuemap& map, mapfile& file, std::string firstline, copystate& state, copyview& view,
                     platform::filesystem& files)
    : map_(map),
      file_(file),
      firstline_(std::move(firstline)),
      state_(state),
      view_(view),
      files_(files),
      lastwritten_(clock::now()) {}

void mapkeeper::line(std::string_view head, std::string_view path, std::string_view tail) {
  std::string text;
  text.append(head).append(path).append(tail);
  view_.addline(text);
}

jobcontinuation::planned mapkeeper::planjob(std::int64_t job, const std::string& source,
                                            const platform::fileinfo* sourceinfo, const std::string& destination,
                                            const std::optional<platform::fileinfo>& existing, platform::offset) {
  if (job < 0) return {};
  if (static_cast<std::size_t>(job) >= jobrecord_.size()) jobrecord_.resize(static_cast<std::size_t>(job) + 1, -1);
  jobrecord_[static_cast<std::size_t>(job)] = -1;
  const std::string& root = state_.rundestination;
  if (root.empty() || destination.size() <= root.size() || destination.compare(0, root.size(), root) != 0) return {};
  const std::string_view relative = std::string_view(destination).substr(root.size());

  planned decision;
  std::size_t r = 0;
  auto found = map_.find(relative);
  if (found && map_.at(*found).started) {
    r = *found;
    const rescuemap::record& rec = map_.at(r);
    // A source that cannot be looked at now is taken as unchanged: its copy is not to be lost.
    const bool unchanged =
        map_.sourcepath(r) == source &&
        (!sourceinfo || (sourceinfo->size == rec.size && sametime(sourceinfo->modified, map_.modified(r))));
    const bool samecopy = existing && existing->kind == platform::filekind::regular &&
                          (rec.done >= rec.size ? existing->size == rec.size : existing->size >= rec.done);
    if (!unchanged) {
      reportproblem(view_, state_.outcome, problem::changedsincemap, source);
      r = map_.add(relative, source);
    } else if (!samecopy) {
      reportproblem(view_, state_.outcome, problem::notthemappedcopy, destination);
      r = map_.add(relative, source);
    } else if (rec.done >= rec.size) {
      decision.how = plan::leaveout;
      // Its damage was named when its copy was made; the run's status still counts it.
      if (map_.filled(r) > 0) {
        line(res::thefile, source, ": " + std::to_string(map_.filled(r)) + std::string(res::bytescouldnotberead));
      }
    } else {
      decision = {plan::keep, rec.done};
    }
  } else {
    r = map_.add(relative, source);
  }
  jobrecord_[static_cast<std::size_t>(job)] = static_cast<std::int32_t>(r);
  map_.mark(r);
  return decision;
}

jobcontinuation::start mapkeeper::startjob(std::int64_t job, const platform::fileinfo& source) {
  if (job < 0 || static_cast<std::size_t>(job) >= jobrecord_.size() || jobrecord_[static_cast<std::size_t>(job)] < 0)
    return {};
  const std::size_t r = static_cast<std::size_t>(jobrecord_[static_cast<std::size_t>(job)]);
  const rescuemap::record& rec = map_.at(r);
  if (!rec.started) {
    map_.restart(r, source.size, source.modified);
    return {};
  }
  if (source.size == rec.size && sametime(source.modified, map_.modified(r))) return {rec.done, map_.filled(r)};
  // The source changed since planning kept its copy: the copy starts again from nothing.
  const std::string destination = state_.rundestination + map_.relativepath(r);
  reportproblem(view_, state_.outcome, problem::changedsincemap, map_.sourcepath(r));
  map_.restart(r, source.size, source.modified);
  auto file = files_.open(destination, platform::openmode::update);
  const bool cut = file && file->resize(0);
  if (file) file->close();
  // A copy that could not be cut takes no more bytes: appended, they would stand at wrong offsets.
  if (!cut) return {source.size, 0};
  return {};
}

void mapkeeper::beforetick() { tickjob_ = state_.nextfile == 0 ? state_.currentjob : 0; }

void mapkeeper::aftertick() {
  if (tickjob_ <= 0 || static_cast<std::size_t>(tickjob_) >= jobrecord_.size()) return;
  const std::int32_t r = jobrecord_[static_cast<std::size_t>(tickjob_)];
  if (r < 0) return;
  map_.addslice(static_cast<std::size_t>(r), state_.slicestart, state_.slicefilled, state_.sliceend);
  changed(static_cast<std::size_t>(r), state_.nextfile == 1);
}

void mapkeeper::changed(std::size_t r, bool now) {
  if (pending_ && pendingrecord_ != r) write(pendingrecord_);
  if (now || clock::now() - lastwritten_ >= writeinterval) {
    write(r);
  } else {
    pending_ = true;
    pendingrecord_ = r;
  }
}

void mapkeeper::write(std::size_t r) {
  good_ = file_.append(map_, r, firstline_);
  pending_ = false;
  lastwritten_ = clock::now();
}

std::int64_t mapkeeper::filledbytes() const {
  std::int64_t total = 0;
  for (std::size_t r = 0; r < map_.recordcount(); ++r) {
    if (map_.at(r).inrun) total += map_.filled(r);
  }
  return total;
}

bool mapkeeper::finish() {
  if (pending_) write(pendingrecord_);
  good_ = file_.close(map_, firstline_);
  return good_;
}
