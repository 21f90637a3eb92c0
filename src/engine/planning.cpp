// Planning: the sourcelist becomes the joblist, the destination tree is made with an empty file
// for every job, and every item or file that cannot be copied gets its line.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/copyengine.h"
#include "texts.h"

namespace {

using platform::filekind;
using platform::fileinfo;
using platform::separator;

struct fileid {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const fileid&) const = default;
};

struct fileidhash {
  std::size_t operator()(const fileid& f) const {
    return std::hash<std::uint64_t>()(f.inode * 0x9e3779b97f4a7c15ull ^ f.device);
  }
};

fileid idof(const fileinfo& info) { return {info.device, info.inode}; }

std::string withseparator(std::string path) {
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

// A name an item may take inside the destination: one component that stays inside it.
bool validname(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find(separator) == std::string_view::npos;
}

class planner {
 public:
  planner(enginecontext& ctx, copyview& view) : ctx_(ctx), state_(ctx.state), view_(view) {}

  void run();

 private:
  void planfileitem(std::size_t k);
  void plandirectoryitem(std::size_t k);
  void plandirectory(const std::string& s, const std::string& d, std::uint64_t device, bool creatable);
  void planwalkfile(const std::string& source, const std::string& destination);
  // Refuses or creates the destination empty and appends the job; size goes to the total.
  void planjob(const std::string& source, const fileinfo* sourceinfo, const std::string& destination,
               platform::offset size);
  // Makes the destination directory path (no trailing separator); records it so that no walk
  // enters it. False when it cannot be made.
  bool makedestinationdirectory(const std::string& path);
  std::string absolute(const std::string& path) const;
  void line(std::string_view head, std::string_view path, std::string_view tail);

  enginecontext& ctx_;
  copystate& state_;
  copyview& view_;
  std::string startdirectory_;
  bool destinationgiven_ = false;
  std::unordered_set<fileid, fileidhash> createdfiles_;        // destinations made empty in this run
  std::unordered_set<fileid, fileidhash> destinationdirs_;     // never walked into
};

void planner::line(std::string_view head, std::string_view path, std::string_view tail) {
  std::string text;
  text.reserve(head.size() + path.size() + tail.size());
  text.append(head).append(path).append(tail);
  view_.addline(text);
}

std::string planner::absolute(const std::string& path) const {
  if (path.empty() || path.front() == separator || startdirectory_.empty()) return path;
  return withseparator(startdirectory_) + path;
}

void planner::run() {
  const copysettings& settings = ctx_.settings;
  state_.runsafemode = settings.safemode;
  state_.outcome = {};
  state_.runfinished = false;
  ctx_.jobs.clear();
  view_.setprogressrange(0, 100);
  view_.setprogress(0);
  view_.clearlines();
  view_.addline(res::processinglistline);
  state_.totalbytes = 0;
  state_.scanpos = 0;

  // Taken before any item moves the working directory.
  startdirectory_ = ctx_.files.currentdirectory();
  destinationgiven_ = !ctx_.copydestination.empty();
  state_.rundestination = destinationgiven_ ? withseparator(absolute(ctx_.copydestination)) : std::string();
  if (destinationgiven_) {
    if (auto top = ctx_.files.status(state_.rundestination, true)) destinationdirs_.insert(idof(*top));
  }

  const std::size_t count = ctx_.sources.sourcecount();
  while (static_cast<std::size_t>(state_.scanpos) < count) {
    ++state_.scanpos;
    const std::size_t k = static_cast<std::size_t>(state_.scanpos) - 1;
    if (ctx_.sources.sourcetype[k] == res::filetype)
      planfileitem(k);
    else
      plandirectoryitem(k);
  }

  view_.addline(res::copyingline);
  state_.totalbytes /= 100;
  state_.tickready = 1;
  state_.currentjob = 0;
  state_.nextfile = 1;
  state_.progressshown = 0.0f;
  state_.bytesdone = 0;
  state_.slicebuffer = std::vector<unsigned char>(static_cast<std::size_t>(std::max(1, settings.buffersize)));
  state_.fillerblock = std::vector<unsigned char>(static_cast<std::size_t>(std::max(1, settings.skipstep)));
  view_.starttimer(settings.tickperiod);
}

void planner::planfileitem(std::size_t k) {
  const std::string& path = ctx_.sources.sourcepath[k];
  const std::string source = absolute(path);
  const std::string& name = ctx_.sources.sourcename[k];
  state_.entrydest = state_.rundestination + name;

  // A source that exists gives a job, or the line of a destination that cannot take it.
  auto plan = [&](const fileinfo& info, platform::offset size) {
    if (!destinationgiven_ || !validname(name)) {
      line(res::thefile, state_.entrydest, res::cannotbecreated);
      ++state_.outcome.notcreated;
      return;
    }
    planjob(source, &info, state_.entrydest, size);
  };
  state_.sourcestream.close();
  if (state_.sourcestream.open(ctx_.files, source)) {
    fileinfo info = state_.sourcestream.info();
    state_.sourcestream.close();
    if (info.kind != filekind::directory) {
      plan(info, info.size);
      return;
    }
  } else if (auto info = ctx_.files.status(source, true);
             info && (info->kind == filekind::fifo || info->kind == filekind::socket ||
                      info->kind == filekind::chardevice)) {
    // Never opened (a FIFO would hang the copy); its turn reports that it cannot be read.
    plan(*info, 0);
    return;
  }
  line(res::thefile, path, res::doesnotexist);
  ++state_.outcome.missingitems;
}

void planner::plandirectoryitem(std::size_t k) {
  const std::string& path = ctx_.sources.sourcepath[k];
  if (path.empty()) return;
  const std::string source = withseparator(absolute(path));
  if (!ctx_.files.changedirectory(source)) {
    line(res::thedirectory, path, res::doesnotexist);
    ++state_.outcome.missingitems;
    return;
  }
  const std::string& name = ctx_.sources.sourcename[k];
  state_.entrydest = state_.rundestination + name + separator;
  std::uint64_t device = 0;
  if (auto root = ctx_.files.status(source, true)) device = root->device;

  bool creatable = destinationgiven_ && validname(name);
  if (creatable) {
    ctx_.files.changedirectory(state_.rundestination);
    creatable = makedestinationdirectory(state_.rundestination + name);
  }
  plandirectory(source, state_.entrydest, device, creatable);
}

bool planner::makedestinationdirectory(const std::string& path) {
  if (!ctx_.files.makedirectory(path)) return false;
  auto info = ctx_.files.status(path, false);
  if (!info || info->kind != filekind::directory) return false;
  destinationdirs_.insert(idof(*info));
  return true;
}

// Plans the tree of s into d, depth first in listing order. Both end in the separator. Nothing
// is created below a destination directory that could not be made: each file there gets its
// "cannot be created." line instead. A listing that cannot start or breaks off gets its line where
// the walk lists s, and what was listed is still planned.
void planner::plandirectory(const std::string& s, const std::string& d, std::uint64_t device, bool creatable) {
  std::vector<platform::direntry> entries;
  bool complete = true;
  const bool started = ctx_.files.listdirectory(s, entries, complete);
  if (!started || !complete) {
    line(res::thedirectory, s, res::cannotbelisted);
    ++state_.outcome.notlisted;
  }
  if (!started) return;
  for (const auto& entry : entries) {
    const std::string& name = entry.name;
    if (name == "." || name == "..") continue;
    std::string full = s + name;
    filekind kind = entry.kind;
    if (kind == filekind::symlink) {
      auto target = ctx_.files.status(full, true);
      if (!target) continue;
      if (target->kind == filekind::directory) {
        line(res::thedirectory, full, res::islink);
        ++state_.outcome.linksnotfollowed;
        continue;
      }
      kind = target->kind;
    }
    if (kind == filekind::directory) {
      auto info = ctx_.files.status(full, false);
      if (!info || info->kind != filekind::directory) continue;
      if (destinationdirs_.count(idof(*info))) continue;
      if (info->device != device) {
        line(res::thedirectory, full, res::isanotherdrive);
        ++state_.outcome.drivesnotentered;
        continue;
      }
      bool subcreatable = creatable;
      if (subcreatable) {
        ctx_.files.changedirectory(d);
        subcreatable = makedestinationdirectory(d + name);
      }
      plandirectory(full + separator, d + name + separator, device, subcreatable);
    } else if (kind == filekind::regular) {
      state_.walksource = std::move(full);
      state_.walkdest = d + name;
      if (!creatable) {
        line(res::thefile, state_.walkdest, res::cannotbecreated);
        ++state_.outcome.notcreated;
        continue;
      }
      planwalkfile(state_.walksource, state_.walkdest);
    }
    // FIFOs, sockets and devices hold nothing to rescue: passed over.
  }
}

void planner::planwalkfile(const std::string& source, const std::string& destination) {
  state_.sourcestream.close();
  if (state_.sourcestream.open(ctx_.files, source)) {
    fileinfo info = state_.sourcestream.info();
    state_.sourcestream.close();
    planjob(source, &info, destination, info.size);
    return;
  }
  // Kept as a job, measured as 0: its turn reports that it cannot be read.
  auto info = ctx_.files.status(source, true);
  planjob(source, info ? &*info : nullptr, destination, 0);
}

void planner::planjob(const std::string& source, const fileinfo* sourceinfo, const std::string& destination,
                      platform::offset size) {
  // Taken before the open, which cuts the file to length 0: what is there decides a job onto its
  // own source, so this cannot be left to the open's own check. Other kinds are refused first, so a
  // FIFO or device item planned into its own directory gets "cannot be created." like any other.
  auto existing = ctx_.files.status(destination, false);
  if (existing && existing->kind != filekind::regular) {
    line(res::thefile, destination, res::cannotbecreated);
    ++state_.outcome.notcreated;
    return;
  }
  if (sourceinfo && ((existing && platform::samefile(*sourceinfo, *existing)) ||
                     createdfiles_.count(idof(*sourceinfo)))) {
    line(res::thefile, source, res::ontoitself);
    ++state_.outcome.ontoitself;
    return;
  }
  if (existing && createdfiles_.count(idof(*existing))) {
    line(res::thefile, source, res::alreadybeingcopied);
    ++state_.outcome.sameplace;
    return;
  }
  jobcontinuation::planned decision;
  if (ctx_.continuation) {
    decision = ctx_.continuation->planjob(ctx_.jobs.jobcount() + 1, source, sourceinfo, destination, existing, size);
  }
  if (decision.how == jobcontinuation::plan::leaveout) {
    if (existing) createdfiles_.insert(idof(*existing));
    return;
  }
  const bool keep = decision.how == jobcontinuation::plan::keep;
  auto file = ctx_.files.open(destination, keep ? platform::openmode::update : platform::openmode::write);
  // A kept copy is cut where its copy goes on; one that has become shorter meanwhile cannot be.
  if (file && keep && (file->info().size < decision.keepbytes || !file->resize(decision.keepbytes))) file.reset();
  if (!file) {
    line(res::thefile, destination, res::cannotbecreated);
    ++state_.outcome.notcreated;
    return;
  }
  createdfiles_.insert(idof(file->info()));
  file->close();
  state_.totalbytes += keep ? std::max<platform::offset>(0, size - decision.keepbytes) : size;
  ctx_.jobs.append(source, destination);
}

}  // namespace

void plancopy(enginecontext& ctx, copyview& view) {
  planner p(ctx, view);
  p.run();
}
