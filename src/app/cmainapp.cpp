// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmainapp.h"

#include "app/cmaindialog.h"
#include "app/processstate.h"
#include "shell/registration.h"

cmainapp::cmainapp(platform::filesystem& files, platform::drivesource& drives, shellplatform machine)
    : files_(files), drives_(drives), machine_(machine) {}

cmainapp::~cmainapp() = default;

bool cmainapp::initinstance() {
  std::string directory = programpath().substr(0, programpath().find_last_of('/'));
  state_ = std::make_unique<processstate>(files_, drives_, machine_, directory);
  processstate& s = *state_;
  cmaindialog main({s.settings, s.sources, s.copydestination, s.picked, s.files, s.drives, arguments(),
                    startdirectory(), s.firstshown, s.copydialog, s.directorydialog, s.registrydialog, s.bufferdialog,
                    s.timedialog, [&s] { return markerfileexists(s.machine.config); },
                    [&s] { deleteregistrykeys(s.machine); },
                    // A closed run's last read may still be under way: the next claim waits for it,
                    // and the run's destination is let go only once it has returned.
                    [&s](const std::string& destination) {
                      s.copydialog.waitidle();
                      return claimdestination(s.copy, s.files, destination) != destinationclaim::inuse;
                    },
                    [&s] { s.copydialog.afterrun([&s] { releasedestination(s.copy); }); }});
  main.domodal();
  // The application does not go on: the process ends when the main dialog's run ends.
  return false;
}
