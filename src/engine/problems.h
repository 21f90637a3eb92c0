// SPDX-License-Identifier: GPL-3.0-or-later
// The problems a run reports, one row each: the text of its line around the path, and whether it
// makes the run a failure. Planning and the tick report through reportproblem(); a front end's
// exit status reads copyoutcome. A new kind of line is a new enumerator and a new row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/copyview.h"
#include "texts.h"

enum class problem : std::uint8_t {
  filemissing,        // a file item that does not exist
  directorymissing,   // a directory item that does not exist
  ontoitself,         // a job whose destination is its own source
  sameplace,          // a second job to the same destination
  notcreated,         // a destination that cannot be made
  notwritten,         // a job ended by a failed write
  notread,            // a file the walk cannot look at, or a job whose source cannot be read
  directorynotread,   // a directory the walk cannot look at
  brokenlink,         // a link that leads nowhere or loops
  notlisted,          // a directory whose listing cannot start or broke off
  linknotfollowed,    // a link to a directory, passed over
  drivenotentered,    // another drive's mount point, passed over
  sourcechanged,      // a job whose source became another file, or was written to, during its copy
  destinationinuse,   // a destination that another run is copying into (or into one inside or around it)
  changedsincemap,    // a rescue map's file whose source changed: its copy is made afresh
  notthemappedcopy,   // a rescue map's file whose copy is not the one mapped: made afresh
  changednotretried,  // a rescue map's file whose source changed before a retry pass: left as it is
  mapnotwritten,      // a rescue map that could not be written while the run went on
  generated,          // a job whose source the kernel makes up as it is read (proc, sysfs): not copied
};

struct problemkind {
  problem kind;
  std::string_view head;  // before the path
  std::string_view tail;  // after the path
  bool failure;           // the run did not copy everything it was given
};

inline constexpr std::array problemkinds = {
    problemkind{problem::filemissing, res::thefile, res::doesnotexist, true},
    problemkind{problem::directorymissing, res::thedirectory, res::doesnotexist, true},
    problemkind{problem::ontoitself, res::thefile, res::ontoitself, true},
    problemkind{problem::sameplace, res::thefile, res::alreadybeingcopied, true},
    problemkind{problem::notcreated, res::thefile, res::cannotbecreated, true},
    problemkind{problem::notwritten, res::thefile, res::notwrittencompletely, true},
    problemkind{problem::notread, res::thefile, res::cannotberead, true},
    problemkind{problem::directorynotread, res::thedirectory, res::cannotberead, true},
    problemkind{problem::brokenlink, res::thefile, res::isbrokenlink, true},
    problemkind{problem::notlisted, res::thedirectory, res::cannotbelisted, true},
    problemkind{problem::linknotfollowed, res::thedirectory, res::islink, false},
    problemkind{problem::drivenotentered, res::thedirectory, res::isanotherdrive, false},
    problemkind{problem::sourcechanged, res::thefile, res::changedduringcopy, true},
    problemkind{problem::destinationinuse, res::thedirectory, res::inusebyanothercopy, true},
    problemkind{problem::changedsincemap, res::thefile, res::changedsincemap, false},
    problemkind{problem::notthemappedcopy, res::thefile, res::notthemappedcopy, false},
    problemkind{problem::changednotretried, res::thefile, res::changednotretried, false},
    problemkind{problem::mapnotwritten, res::themap, res::couldnotbewritten, true},
    problemkind{problem::generated, res::thefile, res::generatedbykernel, true},
};

// Rows stand in the order of the enumerators, so a kind is its own index.
constexpr bool problemkindsinorder() {
  for (std::size_t k = 0; k < problemkinds.size(); ++k)
    if (static_cast<std::size_t>(problemkinds[k].kind) != k) return false;
  return true;
}
static_assert(problemkindsinorder());

// What a run met, for a front end's exit status: the lines of each kind, and the damage lines
// ("the file ...: N bytes could not be read.") with the sum of their N.
struct copyoutcome {
  std::array<std::int64_t, problemkinds.size()> lines{};
  std::int64_t damagedfiles = 0;
  std::int64_t filledbytes = 0;

  std::int64_t count(problem p) const { return lines[static_cast<std::size_t>(p)]; }
  // True when a line of a kind that makes a failure was added.
  bool anyfailure() const {
    for (const auto& row : problemkinds)
      if (row.failure && count(row.kind) > 0) return true;
    return false;
  }
};

// The line of p with path: its head, the path, its tail.
std::string problemline(problem p, std::string_view path);

// Counts one line of p.
inline void countproblem(copyoutcome& outcome, problem p) { ++outcome.lines[static_cast<std::size_t>(p)]; }

// Adds the line of p with path to the view and counts it.
void reportproblem(copyview& view, copyoutcome& outcome, problem p, std::string_view path);
