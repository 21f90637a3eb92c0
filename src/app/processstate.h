// SPDX-License-Identifier: GPL-3.0-or-later
// Every process-wide value and dialog object, constructed at start-up with its initial value and
// living until the process ends. Dialog objects are reused at every opening.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ccopydialog.h"
#include "app/cvalueselect.h"
#include "picker/cdirectorydialog.h"
#include "picker/cdirtree.h"
#include "picker/pickresults.h"
#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "run/copyrun.h"
#include "settings/copysettings.h"
#include "shell/cregistrydialog.h"
#include "sourcelist/sourcelist.h"

struct process_state {
  process_state(platform::filesystem& files, platform::drive_source& drives, shell_platform machine,
                std::string program_directory)
      : files(files), drives(drives), machine(machine), program_directory(std::move(program_directory)) {}

  platform::filesystem& files;
  platform::drive_source& drives;
  shell_platform machine;
  std::string program_directory;

  copysettings settings;
  sourcelist sources;
  std::string copydestination;
  pick_results picked;
  bool first_shown = false;

  cdirtree tree{files, drives};
  // The run of Copy, its state, claim and rescue map; before the copy dialog, so that it outlives
  // the dialog's worker, which may still be in a tick when the process ends.
  copy_run run{files, machine.config, settings, sources, copydestination};
  ccopydialog copy_dialog{run.context()};
  cdirectorydialog registry_picker{tree, picked};   // the first: the registration dialog's "..."
  cdirectorydialog directory_dialog{tree, picked};  // the second: Add directory and the destination
  cregistrydialog registry_dialog{registry_picker, picked, program_directory, machine};
  cbufferselect buffer_dialog{settings};
  cselecttime time_dialog{settings};
};
