// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmainapp.h"

#include "app/cmaindialog.h"
#include "app/processstate.h"
#include "engine/destinationclaim.h"
#include "platform/files/escapecontrols.h"
#include "rescue/mapplace.h"
#include "shell/registration.h"

cmainapp::cmainapp(platform::filesystem& files, platform::drive_source& drives, shell_platform machine)
    : files_(files), drives_(drives), machine_(machine) {}

cmainapp::~cmainapp() = default;

namespace {

// Every copy keeps the map of its destination among the user's state files, so that Copy pressed
// again never reads or writes again what it read, and reads again what it could not.
std::string begin_rescue(process_state& s, const std::string& destination) {
  s.rescue.reset();
  if (!s.copy.destination.directory()) return {};
  std::string root = destination;
  if (root.empty() || root.back() != '/') root += '/';
  const std::optional<std::string> path = shared_map_path(s.machine.config, s.copy.destination.directory()->info());
  if (!path) {
    return "No folder for the rescue maps can be made in " + s.machine.config.state_directory() + "/norvessa.";
  }
  map_settings settings;
  settings.path = *path;
  settings.shared = true;
  settings.first_line = map_first_line({}, s.sources.sourcepath, root);
  // Its lines join the run's where the worker shows them, in order.
  s.rescue.emplace(s.files, s.copy, s.copy_dialog.worker_view(), std::move(settings));
  std::string problem = s.rescue->begin(s.sources.sourcepath, root);
  if (!problem.empty()) {
    s.rescue.reset();
    return "The rescue map " + escape_controls(*path) + " " + problem + ".";
  }
  s.copy_dialog.continue_with(&*s.rescue);
  return {};
}

void end_rescue(process_state& s) {
  if (s.rescue) s.rescue->finish();
  s.copy_dialog.continue_with(nullptr);
  s.rescue.reset();
}

}  // namespace

bool cmainapp::init_instance() {
  std::string directory = programpath().substr(0, programpath().find_last_of('/'));
  state_ = std::make_unique<process_state>(files_, drives_, machine_, directory);
  process_state& s = *state_;
  cmaindialog main({s.settings, s.sources, s.copydestination, s.picked, s.files, s.drives, arguments(),
                    start_directory(), s.first_shown, s.copy_dialog, s.directory_dialog, s.registry_dialog,
                    s.bufferdialog, s.timedialog, [&s] { return marker_file_exists(s.machine.config); },
                    [&s] { delete_registry_keys(s.machine); },
                    // A closed run's last read may still be under way: the next claim waits for it,
                    // and the run's destination is let go only once it has returned.
                    [&s](const std::string& destination) {
                      s.copy_dialog.wait_idle();
                      return claim_destination(s.copy, s.files, destination) != destination_claim::in_use;
                    },
                    // Both once the run's last read has returned: the map is written a last time, then
                    // the destination let go.
                    [&s] { s.copy_dialog.after_run([&s] { release_destination(s.copy); }); },
                    [&s](const std::string& destination) { return begin_rescue(s, destination); },
                    [&s] { s.copy_dialog.after_run([&s] { end_rescue(s); }); }});
  main.do_modal();
  // The application does not go on: the process ends when the main dialog's run ends.
  return false;
}
