// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: owns every process-wide value and dialog object, and runs the main
// dialog modally at start-up; the process ends when that run ends.
#pragma once

#include <memory>

#include "platform/files/drivelist.h"
#include "platform/files/filesystem.h"
#include "platform/toolkit/cwinapp.h"
#include "shell/shellplatform.h"

struct process_state;

class cmainapp : public CWinApp {
 public:
  cmainapp(platform::filesystem& files, platform::drive_source& drives, shell_platform machine);
  ~cmainapp() override;
  bool init_instance() override;

 private:
  platform::filesystem& files_;
  platform::drive_source& drives_;
  shell_platform machine_;
  std::unique_ptr<process_state> state_;
};
