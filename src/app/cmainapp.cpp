// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmainapp.h"

#include "app/cmaindialog.h"
#include "app/processstate.h"
#include "run/runrefusal.h"
#include "shell/registration.h"

cmainapp::cmainapp(platform::filesystem& files, platform::drive_source& drives, shell_platform machine)
    : files_(files), drives_(drives), machine_(machine) {}

cmainapp::~cmainapp() = default;

namespace {

// Every copy keeps the map of its destination among the user's state files, so that Copy pressed
// again never reads or writes again what it read, and reads again what it could not. A closed
// run's last read may still be under way: the copy dialog then sets the next run up once it has
// returned (begin_after_earlier_run); the window's thread never waits for it.
std::string begin_run(process_state& s) {
  run_options options;
  options.face = run_face::window;
  const run_refusal refused = s.run.begin(options);
  if (refused.what != run_refusal::kind::none) return refusal_message(refused, run_face::window);
  // Its lines join the run's where the worker shows them, in order.
  s.copy_dialog.continue_with(s.run.keeper());
  return {};
}

// Once the run's last read has returned: the map is written a last time, then the destination let go.
void end_run(process_state& s) {
  s.copy_dialog.after_run([&s] {
    s.run.end(s.copy_dialog.worker_view());
    s.copy_dialog.continue_with(nullptr);
  });
}

}  // namespace

bool cmainapp::init_instance() {
  std::string directory = programpath().substr(0, programpath().find_last_of('/'));
  state_ = std::make_unique<process_state>(files_, drives_, machine_, directory);
  process_state& s = *state_;
  cmaindialog main({s.settings, s.sources, s.copydestination, s.picked, s.files, s.drives, arguments(),
                    start_directory(), s.first_shown, s.copy_dialog, s.directory_dialog, s.registry_dialog,
                    s.buffer_dialog, s.time_dialog, [&s] { return marker_file_exists(s.machine.config); },
                    [&s] { delete_registry_keys(s.machine); }, [&s] { return begin_run(s); }, [&s] { end_run(s); },
                    [&s](auto begin) { return s.copy_dialog.begin_after_earlier_run(std::move(begin)); }});
  main.do_modal();
  // The application does not go on: the process ends when the main dialog's run ends.
  return false;
}
