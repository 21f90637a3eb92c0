// SPDX-License-Identifier: GPL-3.0-or-later
// Planning: the sourcelist becomes the joblist, the destination tree is made with an empty file
// for every job, and every item or entry that cannot be copied gets its line.
//
// It goes in two passes. The walk looks at every source, makes the destination directories and
// keeps every file it found as a candidate, its lines held in order between the candidates. Only
// when every source of the run is known by device and inode are the destination files made, so
// no destination can empty a file that a job of this run is to read, whichever job comes first.
// The lines come out as if each file had been made where the walk found it.

#include "engine/planning.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/destinationclaim.h"
#include "engine/hashindex.h"
#include "engine/itemproblems.h"
#include "engine/runfiles.h"
#include "sourcelist/launcharguments.h"
#include "texts.h"

namespace {

using platform::file_kind;
using platform::fileinfo;
using platform::separator;
using platform::with_separator;

constexpr std::size_t no_directory = std::numeric_limits<std::size_t>::max();

using platform::file_identity;
using platform::file_identity_hash;
using platform::identity_of;

std::string without_separator(std::string path) {
  while (path.size() > 1 && path.back() == separator) path.pop_back();
  return path;
}

// A name an item may take inside the destination: one component that stays inside it.
bool valid_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find(separator) == std::string_view::npos;
}

// A link whose target is missing, or that loops, or that runs through a file as if a directory.
bool leads_nowhere(const platform::failure& error) {
  return error.why() == platform::reason::not_found || error.why() == platform::reason::loop ||
         error.why() == platform::reason::not_directory;
}

// One directory of the walk: the source directory and its destination, open while the walk is in
// them. Deep below a frame its directories are closed (descriptors are few), and opened again by
// path when the walk comes back to it, checked to be the very same directories.
struct walk_frame {
  std::unique_ptr<platform::directory> source, destination;
  std::string s, d;  // their paths, ending in the separator
  file_identity source_id{}, destination_id{};
  std::size_t destination_index = no_directory;  // in the planner's directories; none: nothing is made below
};

// A destination directory of the run: where candidates are made, and what the end of the run gives
// to the copied ones.
struct destination_directory {
  copied_directory copied;
  bool set_time = false;  // a copied directory whose source was listed completely
};

// A file the walk found, to become a job once every source is known. Its paths are in the joblist
// already, as the job of its number: a candidate that is refused is taken out of it at the end.
struct candidate {
  file_identity source;
  platform::offset size;
  std::uint32_t permissions : 12;  // the source's
  std::uint32_t typed : 1;         // the walk or the list knows it as a regular file, not through a link
  std::uint32_t directory;         // where its destination goes, in the planner's directories
};

constexpr std::uint32_t no_candidate_directory = std::numeric_limits<std::uint32_t>::max();

class planner {
 public:
  planner(engine_context& ctx, copy_view& view) : ctx_(ctx), state_(ctx.state), view_(view) {}

  void run();
  // The counters the ticks start from: the bytes per percent, before the first job.
  void ready_to_tick();

 private:
  void plan_file_item(std::size_t k);
  void plandirectory_item(std::size_t k);
  // Plans the tree of frame f, depth first in listing order; device is the item's.
  void walk(walk_frame& f, std::uint64_t device);
  void plan_entry(walk_frame& f, const platform::dir_entry& entry, std::uint64_t device);
  void plan_walk_directory(walk_frame& f, const std::string& name, const fileinfo& info, std::uint64_t device);
  // known: its status where plan_entry looked at it already (a link's: its target's), else null;
  // typed: the listing or a look gave name as a regular file (not a link to one).
  void plan_walk_file(walk_frame& f, const std::string& name, const fileinfo* known, bool typed);
  // Opens f's directories again where the walk closed them; false when its source is not there.
  bool regain(walk_frame& f);
  // Makes the destination directory name in parent for a source directory of this status and
  // records it (never walked into); null when it cannot be made.
  std::unique_ptr<platform::directory> make_destination(platform::directory& parent, const std::string& name,
                                                        const std::string& path, const fileinfo& source,
                                                        std::size_t& index);
  // Keeps a file as a candidate; size goes to the total if it becomes a job.
  // typed: its kind is known, so its turn opens it without a look first.
  void add_candidate(const std::string& source, const std::string& destination, const fileinfo& info,
                     platform::offset size, std::size_t directory, bool typed);
  // The second pass: every candidate refused or made a job, with the held lines between them.
  void settle_all();
  // True when candidate n becomes a job, as job number job_number.
  bool settle(std::size_t n, std::int64_t job_number);
  bool is_a_source(const file_identity& id) const {
    return source_index_.find(file_identity_hash()(id), [&](std::uint32_t n) { return candidates_[n].source == id; })
        .has_value();
  }
  // True when one of the candidates before candidate n made (or found and left as complete) id.
  bool created_this_run(const file_identity& id, std::size_t n);
  // Destination directory index, opened again; null when it is gone or another is in its place.
  platform::directory* settle_directory(std::size_t index);
  std::string absolute(const std::string& path) const;
  // A line of the walk, held until the candidates before it are settled; it counts at once.
  void hold(problem p, std::string_view path);
  void report(problem p, std::string_view path) { report_problem(view_, state_.outcome, p, path); }
  // Asks the run's stop once more; once it said stop, planning only unwinds.
  bool stopped() {
    if (!stopped_ && ctx_.stopped) stopped_ = ctx_.stopped();
    return stopped_;
  }

  engine_context& ctx_;
  copystate& state_;
  copy_view& view_;
  std::string entrydest_, walksource_, walkdest_;  // the paths of the item or entry being planned
  std::int64_t found_bytes_ = 0;                   // the sizes of the files found so far, for planning_found
  std::string start_directory_;
  bool destination_given_ = false;
  std::unique_ptr<platform::directory> top_;  // the run's destination directory
  std::size_t top_index_ = no_directory;
  std::vector<walk_frame*> frames_;  // the walk's frames, outermost first

  std::deque<candidate> candidates_;  // candidate n is job n + 1 until the second pass ends
  // With a continuation, candidate n's source status as the walk measured it, for the continuation
  // to compare with its record (nothing is kept for a run without one).
  // Only what the continuation compares, to keep a run of a million files small: the size is the
  // candidate's, but for the few whose measure differs from it (listed by candidate, in order).
  struct continued_source {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    file_kind kind;
  };
  std::deque<continued_source> continued_;
  std::vector<std::pair<std::size_t, platform::offset>> other_sizes_;
  struct held_line {
    std::size_t before;  // the number of candidates found before it
    std::string text;
  };
  std::vector<held_line> held_;
  std::vector<destination_directory> directories_;

  hash_index source_index_;                                                 // every candidate, by its source
  std::unordered_set<file_identity, file_identity_hash> walked_dirs_;       // every source directory walked
  std::unordered_set<file_identity, file_identity_hash> destination_dirs_;  // never walked into

  // The destinations made empty in this run (or found complete) are the joblist's destination
  // identities of the settled candidates; they go into the index only when a destination is found
  // in the way, which most runs never meet.
  hash_index created_index_;
  std::size_t created_indexed_ = 0;  // the candidates before this one are in created_index_

  bool found_copy_ = false;                       // something stood where the last candidate's copy goes
  std::unique_ptr<platform::directory> settled_;  // the directory the last candidate went into
  std::size_t settled_index_ = no_directory;
  bool stopped_ = false;
  std::optional<platform::file_identity> own_directory_;  // the continuation's, left out of the copy
};

// How many levels of the walk keep their directories open: two descriptors each.
constexpr std::size_t open_levels = 64;

// A line that no candidate comes before shows at once: nothing the second pass says can precede it.
void planner::hold(problem p, std::string_view path) {
  if (candidates_.empty() && held_.empty()) {
    report(p, path);
    return;
  }
  held_.push_back({candidates_.size(), problem_line(p, path)});
  count_problem(state_.outcome, p);
}

// Items and the destination come absolute from intake and the Copy preparation and are kept
// exactly as given; a relative one is taken the way launch arguments are.
std::string planner::absolute(const std::string& path) const {
  if (path.empty() || path.front() == separator || start_directory_.empty()) return path;
  return absolute_path(path, start_directory_);
}

void planner::run() {
  const copysettings& settings = ctx_.settings;
  state_.runsafemode = settings.safemode;
  state_.outcome = {};
  state_.run_finished = false;
  state_.medium_stopped_at.clear();
  state_.planning_stopped = false;
  state_.ends.clear();
  ctx_.jobs.clear();
  view_.set_progress_range(0, 100);
  view_.set_progress(0);
  view_.clear_lines();
  view_.add_line(res::processing_list_line);
  if (ctx_.continuation) {
    continued_run run(state_, view_);
    ctx_.continuation->planning_begins(run);
    own_directory_ = ctx_.continuation->own_directory();
  }
  state_.totalbytes = 0;
  state_.scanpos = 0;

  // Taken before any item moves the working directory.
  start_directory_ = ctx_.files.current_directory();
  destination_given_ = !ctx_.copydestination.empty();
  state_.run_destination = destination_given_ ? with_separator(absolute(ctx_.copydestination)) : std::string();
  // A destination that another run is copying into takes nothing from this one.
  const bool in_use = destination_given_ && !keep_run_destination(state_, ctx_.files);
  if (in_use) report(problem::destination_in_use, state_.run_destination);
  if (destination_given_ && !in_use) top_ = ctx_.files.open_directory(state_.run_destination).value();
  // Files are made only where the slices reach them: in the held directory, not in another that
  // took its name meanwhile.
  platform::run_directory* held = state_.destination.directory();
  if (top_ && !(held && platform::same_file(top_->info(), held->info()))) {
    top_.reset();
  }
  if (top_) {
    fileinfo info = top_->info();
    destination_dirs_.insert(identity_of(info));
    destination_directory top;
    top.copied.path = without_separator(state_.run_destination);
    top.copied.identity = identity_of(info);
    top_index_ = directories_.size();
    directories_.push_back(std::move(top));
  }

  const std::size_t count = in_use ? 0 : ctx_.sources.sourcecount();
  while (static_cast<std::size_t>(state_.scanpos) < count && !stopped()) {
    ++state_.scanpos;
    const std::size_t k = static_cast<std::size_t>(state_.scanpos) - 1;
    if (ctx_.sources.sourcetype[k] == res::filetype)
      plan_file_item(k);
    else
      plandirectory_item(k);
  }
  top_.reset();
  settle_all();
  if (stopped_) {
    // As a close between ticks leaves a run: the settled jobs stand, no directory takes its time.
    state_.planning_stopped = true;
    ready_to_tick();
    return;
  }

  // Deepest first: a directory comes after everything made below it, so its time is the last
  // thing that touches it. One that is also a source of this run is left as it is.
  for (std::size_t i = directories_.size(); i-- > 0;) {
    const destination_directory& dir = directories_[i];
    if (!dir.set_time || walked_dirs_.count(dir.copied.identity)) continue;
    state_.ends.copied(dir.copied);
  }

  view_.add_line(res::copying_line);
  ready_to_tick();
  state_.slicebuffer.assign(static_cast<std::size_t>(std::max(1, settings.buffersize)));
  state_.filler_block.assign(static_cast<std::size_t>(std::max(1, settings.skipstep)));
  view_.start_timer(settings.tickperiod);
}

void planner::ready_to_tick() {
  // The work after the last job is the bar's too, so that it is full only when that is done.
  if (ctx_.continuation) {
    const copysettings& settings = ctx_.settings;
    state_.totalbytes += ctx_.continuation->work_after_jobs(
        {settings.safemode != 0, std::max(1, settings.buffersize), std::max(1, settings.skipstep)});
  }
  state_.planned_bytes = state_.totalbytes;
  state_.totalbytes /= 100;
  state_.tickready = 1;
  state_.job.currentjob = 0;
  state_.job.nextfile = 1;
  state_.progressshown = 0.0f;
  state_.bytesdone = 0;
  state_.bytes_read = 0;
}

void planner::plan_file_item(std::size_t k) {
  const std::string& path = ctx_.sources.sourcepath[k];
  const std::string source = absolute(path);
  const std::string& name = ctx_.sources.sourcename[k];
  entrydest_ = state_.run_destination + name;

  // A source that exists gives a candidate, or the line of a destination that cannot take it.
  auto plan = [&](const fileinfo& info, platform::offset size, bool typed) {
    if (!destination_given_ || !valid_name(name)) {
      hold(problem::not_created, entrydest_);
      return;
    }
    // One that opened as a regular file, and is not named through a link, is typed as one: its
    // turn and slices open it without a look first, as they do a file the walk listed.
    add_candidate(source, entrydest_, info, size, top_index_, typed);
  };
  state_.sourcestream.close();
  if (state_.sourcestream.open(ctx_.files, source)) {
    fileinfo info = state_.sourcestream.info();
    state_.sourcestream.close();
    if (info.kind != file_kind::directory) {
      const std::optional<fileinfo> named =
          info.kind == file_kind::regular ? ctx_.files.status(source, false).as_optional() : std::nullopt;
      plan(info, info.size, named && named->kind == file_kind::regular);
      return;
    }
  } else if (auto info = ctx_.files.status(source, true);
             info && (info->kind == file_kind::fifo || info->kind == file_kind::socket ||
                      info->kind == file_kind::char_device)) {
    // Never opened (a FIFO would hang the copy); its turn reports that it cannot be read.
    plan(info.value(), 0, false);
    return;
  }
  hold(unreachable_item(ctx_.files, source, false), path);
}

void planner::plandirectory_item(std::size_t k) {
  const std::string& path = ctx_.sources.sourcepath[k];
  if (path.empty()) return;
  const std::string source = with_separator(absolute(path));
  if (!ctx_.files.change_directory(source)) {
    hold(unreachable_item(ctx_.files, source, true), path);
    return;
  }
  const std::string& name = ctx_.sources.sourcename[k];
  entrydest_ = state_.run_destination + name + separator;

  walk_frame root;
  root.s = source;
  root.d = entrydest_;
  root.source = ctx_.files.open_directory(source).value();
  // One that can be entered but not listed still gives its destination directory and its line.
  std::optional<fileinfo> info =
      root.source ? std::optional<fileinfo>(root.source->info()) : ctx_.files.status(source, true).as_optional();
  if (info && own_directory_ == identity_of(*info)) {
    hold(problem::maps_left_out, path);
    return;
  }
  fileinfo known;
  known.permissions = 0777;  // nothing known of the source: the directory is made as mkdir makes one
  if (info) {
    known = *info;
    root.source_id = identity_of(known);
    walked_dirs_.insert(root.source_id);
  }
  if (top_ && valid_name(name)) {
    ctx_.files.change_directory(state_.run_destination);
    root.destination = make_destination(*top_, name, state_.run_destination + name, known, root.destination_index);
    if (!info && root.destination_index != no_directory) directories_[root.destination_index].set_time = false;
  }
  walk(root, known.device);
}

std::unique_ptr<platform::directory> planner::make_destination(platform::directory& parent, const std::string& name,
                                                               const std::string& path, const fileinfo& source,
                                                               std::size_t& index) {
  index = no_directory;
  bool made = false;
  auto dir = parent.make_directory(name, source.permissions | platform::owner_directory_bits, made);
  if (!dir) return nullptr;
  const fileinfo mine = dir->info();
  destination_dirs_.insert(identity_of(mine));
  destination_directory record;
  record.copied.path = path;
  record.copied.identity = identity_of(mine);
  record.copied.modified = source.modified;
  // The owner's bits the source lacks were added only so that the run can fill the directory.
  const std::uint32_t added = platform::owner_directory_bits & ~source.permissions;
  if (made && added != 0) {
    record.copied.permissions = mine.permissions & ~added;
    record.copied.set_permissions = true;
  }
  record.set_time = true;
  index = directories_.size();
  directories_.push_back(std::move(record));
  return std::move(dir).value();
}

// Nothing is made below a destination directory that could not be made: each file there gets its
// "cannot be created." line instead. A listing that cannot start or breaks off gets its line where
// the walk lists s, and what was listed is still planned.
void planner::walk(walk_frame& f, std::uint64_t device) {
  frames_.push_back(&f);
  if (frames_.size() > open_levels) {
    walk_frame& far = *frames_[frames_.size() - open_levels - 1];
    far.source.reset();
    far.destination.reset();
  }
  if (f.destination) f.destination_id = identity_of(f.destination->info());

  std::vector<platform::dir_entry> entries;
  bool complete = true;
  const bool started = f.source && f.source->list(entries, complete);
  bool reported = !started || !complete;
  if (reported) {
    hold(problem::not_listed, f.s);
    if (f.destination_index != no_directory) directories_[f.destination_index].set_time = false;
  }
  if (started) {
    for (const auto& entry : entries) {
      if (stopped()) break;
      if (entry.name == "." || entry.name == "..") continue;
      if (!regain(f)) {
        // The directory went away while the walk was below it: the rest of its listing is lost.
        if (!reported) {
          hold(problem::not_listed, f.s);
          if (f.destination_index != no_directory) directories_[f.destination_index].set_time = false;
        }
        break;
      }
      plan_entry(f, entry, device);
    }
  }
  frames_.pop_back();
}

bool planner::regain(walk_frame& f) {
  if (!f.source) {
    f.source = ctx_.files.open_directory(f.s).value();
    if (!f.source || !(identity_of(f.source->info()) == f.source_id)) {
      f.source.reset();
      return false;
    }
  }
  if (f.destination_index != no_directory && !f.destination) {
    f.destination = ctx_.files.open_directory(f.d).value();
    if (!f.destination || !(identity_of(f.destination->info()) == f.destination_id)) {
      f.destination.reset();
      f.destination_index = no_directory;
    }
  }
  return true;
}

// Every entry is accounted for: one that cannot be looked at, or a link that leads nowhere, gets
// its line. A look-up is made only where the listing gave no kind, for a directory (its device
// and identity decide whether it is entered), and for a link (its target decides what it is).
void planner::plan_entry(walk_frame& f, const platform::dir_entry& entry, std::uint64_t device) {
  const std::string& name = entry.name;
  file_kind kind = entry.kind;
  std::optional<fileinfo> looked;
  std::optional<fileinfo> target;  // what a link leads to
  if (kind == file_kind::unknown || kind == file_kind::directory) {
    looked = f.source->status(name, false).as_optional();
    if (!looked) {
      hold(kind == file_kind::directory ? problem::directory_not_read : problem::not_read, f.s + name);
      return;
    }
    kind = looked->kind;
  }
  if (kind == file_kind::symlink) {
    auto followed = f.source->status(name, true);
    if (!followed) {
      if (leads_nowhere(followed.error())) {
        hold(problem::broken_link, f.s + name);
      } else {
        hold(problem::not_read, f.s + name);
      }
      return;
    }
    if (followed->kind == file_kind::directory) {
      hold(problem::link_not_followed, f.s + name);
      return;
    }
    kind = followed->kind;
    target = followed.value();
  }
  if (kind == file_kind::directory) {
    plan_walk_directory(f, name, *looked, device);
  } else if (kind == file_kind::regular) {
    plan_walk_file(f, name, target ? &*target : looked ? &*looked : nullptr, !target);
  }
  // FIFOs, sockets and devices hold nothing to rescue: passed over.
}

// The destination directory is made before the source directory is entered, so one that cannot be
// listed still has its (empty) copy.
void planner::plan_walk_directory(walk_frame& f, const std::string& name, const fileinfo& info, std::uint64_t device) {
  if (destination_dirs_.count(identity_of(info))) return;
  const std::string full = f.s + name;
  if (own_directory_ == identity_of(info)) {
    hold(problem::maps_left_out, full);
    return;
  }
  if (info.device != device) {
    hold(problem::drive_not_entered, full);
    return;
  }
  walk_frame child;
  child.s = full + separator;
  child.d = f.d + name + separator;
  child.source_id = identity_of(info);
  walked_dirs_.insert(child.source_id);
  if (f.destination) {
    ctx_.files.change_directory(f.d);
    child.destination = make_destination(*f.destination, name, f.d + name, info, child.destination_index);
  }
  child.source = f.source->enter(name).value();
  // Another directory that came in its place since it was looked at is not walked for it.
  if (child.source && !(identity_of(child.source->info()) == child.source_id)) child.source.reset();
  walk(child, device);
}

// A file is measured by one look, not opened: one that cannot be opened is met by its turn, which
// reports it, so the lines are the same. A typed file is looked at without following a link (it
// was none when listed); a look plan_entry made already (a link's target) is not made again.
void planner::plan_walk_file(walk_frame& f, const std::string& name, const fileinfo* known, bool typed) {
  walksource_.assign(f.s).append(name);
  walkdest_.assign(f.d).append(name);
  if (!f.destination) {
    hold(problem::not_created, walkdest_);
    return;
  }
  std::optional<fileinfo> info;
  if (known) {
    info = *known;
  } else if (auto looked = f.source->status(name, false)) {
    info = looked.value();
  } else {
    hold(problem::not_read, walksource_);
    return;
  }
  // Another kind that came in its place since the listing (a FIFO, a link) is measured as 0 and
  // looked at again by its turn, which refuses what cannot be read.
  const bool regular = info->kind == file_kind::regular;
  add_candidate(walksource_, walkdest_, *info, regular ? info->size : 0, f.destination_index, typed && regular);
}

void planner::add_candidate(const std::string& source, const std::string& destination, const fileinfo& info,
                            platform::offset size, std::size_t directory, bool typed) {
  ctx_.jobs.append(source, destination);
  found_bytes_ += std::max<platform::offset>(0, size);
  view_.planning_found(static_cast<std::int64_t>(candidates_.size()) + 1, found_bytes_);
  const std::uint32_t index =
      directory < no_candidate_directory ? static_cast<std::uint32_t>(directory) : no_candidate_directory;
  candidates_.push_back({identity_of(info), size, info.permissions & 07777u, typed ? 1u : 0u, index});
  if (ctx_.continuation) {
    continued_.push_back({info.modified.seconds, static_cast<std::int32_t>(info.modified.nanoseconds), info.kind});
    if (info.size != size) other_sizes_.emplace_back(candidates_.size() - 1, info.size);
  }
}

void planner::settle_all() {
  source_index_.reserve(candidates_.size());
  for (std::size_t n = 0; n < candidates_.size(); ++n)
    source_index_.insert(file_identity_hash()(candidates_[n].source), static_cast<std::uint32_t>(n));
  std::vector<bool> kept(candidates_.size(), false);
  std::int64_t jobs = 0;
  std::size_t next = 0;
  // A walk that was stopped settles nothing: its candidates are not all known.
  std::size_t n = 0;
  for (; n < candidates_.size() && !stopped(); ++n) {
    while (next < held_.size() && held_[next].before <= n) view_.add_line(held_[next++].text);
    kept[n] = settle(n, jobs + 1);
    if (kept[n]) ++jobs;
  }
  while (next < held_.size() && held_[next].before <= n) view_.add_line(held_[next++].text);
  settled_.reset();
  if (jobs != ctx_.jobs.jobcount()) ctx_.jobs.retain(kept);
  candidates_.clear();
  continued_.clear();
  other_sizes_.clear();
  source_index_ = hash_index();
}

bool planner::created_this_run(const file_identity& id, std::size_t n) {
  // A run that finds one destination in the way mostly finds many (one it continues: all of them).
  if (created_indexed_ == 0) created_index_.reserve(candidates_.size());
  auto made = [&](std::size_t k) { return ctx_.jobs.jobdestination_id(static_cast<std::int64_t>(k) + 1); };
  for (; created_indexed_ < n; ++created_indexed_) {
    // A refused candidate has no destination.
    if (made(created_indexed_) != file_identity{}) {
      created_index_.insert(file_identity_hash()(made(created_indexed_)), static_cast<std::uint32_t>(created_indexed_));
    }
  }
  return created_index_.find(file_identity_hash()(id), [&](std::uint32_t k) { return made(k) == id; }).has_value();
}

platform::directory* planner::settle_directory(std::size_t index) {
  if (index == no_candidate_directory || index >= directories_.size()) return nullptr;
  if (index != settled_index_) {
    settled_index_ = index;
    const copied_directory& dir = directories_[index].copied;
    settled_ = ctx_.files.open_directory(dir.path).value();
    if (settled_) {
      fileinfo info = settled_->info();
      if (identity_of(info) != dir.identity) settled_.reset();
    }
  }
  return settled_.get();
}

// Refuses candidate n with its line, or creates its destination empty: then it is job job_number.
// What is there decides: a file of another kind is not touched, a source of this run (its own or
// another job's) is never emptied, and a file this run made already is another job's destination.
bool planner::settle(std::size_t n, std::int64_t job_number) {
  const candidate& c = candidates_[n];
  const std::string_view source = ctx_.jobs.jobsource(static_cast<std::int64_t>(n) + 1);
  const std::string_view destination = ctx_.jobs.jobdestination(static_cast<std::int64_t>(n) + 1);
  const std::string name(destination.substr(destination.rfind(separator) + 1));
  platform::directory* dir = settle_directory(c.directory);
  if (dir == nullptr) {
    report(problem::not_created, destination);
    return false;
  }
  const std::uint32_t permissions = c.permissions | lent_bits(c.permissions);
  // Where nothing is there, the exclusive creation finds that out itself, and only what it finds
  // in the way is looked at, exactly as a look before it would have been. Copies come in runs (a
  // first run finds none, a re-run all of them): after a candidate that found its copy, the look
  // comes first, so that a re-run makes no creation that fails.
  std::optional<fileinfo> existing;
  if (found_copy_) {
    existing = dir->status(name, false).as_optional();
  }
  std::unique_ptr<platform::raw_file> file;
  if (!existing) {
    auto created = dir->create_file(name, permissions, std::nullopt);
    if (!created && created.error().why() != platform::reason::exists) {
      report(problem::not_created, destination);
      return false;
    }
    file = std::move(created).value();
    if (!file) existing = dir->status(name, false).as_optional();
  }
  found_copy_ = existing.has_value();
  if (existing && existing->kind != file_kind::regular) {
    report(problem::not_created, destination);
    return false;
  }
  if (existing && is_a_source(identity_of(*existing))) {
    // Its own source is named as such; another job's source is named where this job would write.
    report(problem::onto_itself, identity_of(*existing) == c.source ? source : destination);
    return false;
  }
  if (existing && created_this_run(identity_of(*existing), n)) {
    report(problem::same_place, source);
    return false;
  }
  // A continuation may keep a copy it describes (cut where its copy goes on) or leave out one that
  // is complete; a kept copy must still be the file looked at, and one that has become shorter
  // meanwhile cannot be kept.
  jobcontinuation::planned decision;
  if (ctx_.continuation) {
    const continued_source& measured = continued_[n];
    fileinfo source_info;
    source_info.kind = measured.kind;
    source_info.device = c.source.device;
    source_info.inode = c.source.inode;
    auto other = std::lower_bound(other_sizes_.begin(), other_sizes_.end(), std::make_pair(n, platform::offset{}));
    source_info.size = other != other_sizes_.end() && other->first == n ? other->second : c.size;
    source_info.modified = {measured.seconds, measured.nanoseconds};
    source_info.permissions = c.permissions;
    continued_run run(state_, view_);
    decision = ctx_.continuation->plan_job(run, job_number, std::string(source), &source_info, std::string(destination),
                                           existing, c.size);
    // Where nothing stood, nothing can be kept or be complete: the copy made is the fresh one.
    if (file) decision = {};
  }
  if (decision.how == jobcontinuation::plan::leave_out) {
    // Left out of the jobs at the end, it still tells the later candidates what this one holds.
    if (existing) ctx_.jobs.set_destination_id(static_cast<std::int64_t>(n) + 1, identity_of(*existing));
    return false;
  }
  const bool keep = decision.how == jobcontinuation::plan::keep;
  if (!file && !keep) {
    file = dir->create_file(name, permissions, existing).value();
  } else if (!file && existing) {
    // Cut back where its copy goes on, reached as the slices reach it: the very file looked at.
    file = cut_run_copy(state_, destination, identity_of(*existing), existing->size, decision.keep_bytes);
  }
  if (!file) {
    report(problem::not_created, destination);
    return false;
  }
  const fileinfo made = file->info();
  file->close();
  // Every slice of the job writes into this very file, and only into it.
  ctx_.jobs.set_destination_id(static_cast<std::int64_t>(n) + 1, identity_of(made));
  // The owner's bits the source lacks were added only so that the slices can be written (a kept
  // copy was made with them by the run it continues).
  const std::uint32_t added = lent_bits(c.permissions);
  if ((!existing || keep) && added != 0) state_.ends.widened(job_number, made.permissions & ~added);
  if (!c.typed) state_.ends.untyped(job_number);
  state_.totalbytes += keep ? std::max<platform::offset>(0, c.size - decision.keep_bytes) : c.size;
  return true;
}

}  // namespace

void plan_copy(engine_context& ctx, copy_view& view) {
  planner p(ctx, view);
  p.run();
}

bool stopped_planning(const copystate& state) { return state.planning_stopped; }
