// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmainapp.h"

#include "app/cmaindialog.h"
#include "app/processstate.h"
#include "platform/files/escapecontrols.h"
#include "rescue/mapplace.h"
#include "shell/registration.h"

cmainapp::cmainapp(platform::filesystem& files, platform::drivesource& drives, shell_platform machine)
    : files_(files), drives_(drives), machine_(machine) {}

cmainapp::~cmainapp() = default;

namespace {

// Every copy keeps the map of its destination among the user's state files, so that Copy pressed
// again never reads or writes again what it read, and reads again what it could not.
std::string beginrescue(processstate& s, const std::string& destination) {
  s.rescue.reset();
  if (!s.copy.destinationhold) return {};
  std::string root = destination;
  if (root.empty() || root.back() != '/') root += '/';
  const std::optional<std::string> path = sharedmappath(s.machine.config, s.copy.destinationhold->info());
  if (!path) {
    return "No folder for the rescue maps can be made in " + s.machine.config.statedirectory() + "/norvessa.";
  }
  mapsettings settings;
  settings.path = *path;
  settings.shared = true;
  settings.firstline = mapfirstline({}, s.sources.sourcepath, root);
  // Its lines join the run's where the worker shows them, in order.
  s.rescue.emplace(s.files, s.copy, s.copydialog.workerview(), std::move(settings));
  std::string problem = s.rescue->begin(s.sources.sourcepath, root);
  if (!problem.empty()) {
    s.rescue.reset();
    return "The rescue map " + escapecontrols(*path) + " " + problem + ".";
  }
  s.copydialog.continuewith(&*s.rescue);
  return {};
}

void endrescue(processstate& s) {
  if (s.rescue) s.rescue->finish();
  s.copydialog.continuewith(nullptr);
  s.rescue.reset();
}

}  // namespace

bool cmainapp::init_instance() {
  std::string directory = programpath().substr(0, programpath().find_last_of('/'));
  state_ = std::make_unique<processstate>(files_, drives_, machine_, directory);
  processstate& s = *state_;
  cmaindialog main({s.settings, s.sources, s.copydestination, s.picked, s.files, s.drives, arguments(),
                    startdirectory(), s.firstshown, s.copydialog, s.directorydialog, s.registrydialog, s.bufferdialog,
                    s.timedialog, [&s] { return marker_file_exists(s.machine.config); },
                    [&s] { delete_registry_keys(s.machine); },
                    // A closed run's last read may still be under way: the next claim waits for it,
                    // and the run's destination is let go only once it has returned.
                    [&s](const std::string& destination) {
                      s.copydialog.waitidle();
                      return claimdestination(s.copy, s.files, destination) != destinationclaim::inuse;
                    },
                    // Both once the run's last read has returned: the map is written a last time, then
                    // the destination let go.
                    [&s] { s.copydialog.afterrun([&s] { releasedestination(s.copy); }); },
                    [&s](const std::string& destination) { return beginrescue(s, destination); },
                    [&s] { s.copydialog.afterrun([&s] { endrescue(s); }); }});
  main.domodal();
  // The application does not go on: the process ends when the main dialog's run ends.
  return false;
}
