// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/cwinapp.h"

#include <unistd.h>
#include <climits>

#include "platform/toolkit/toolkit.h"

std::string title_from_program_name(const std::string& argv0) {
  // A dot in a Linux program's name is part of the name, not the start of a type suffix.
  std::string base = argv0.substr(argv0.find_last_of('/') + 1);
  return base.empty() ? "norvessa" : base;
}

void CWinApp::set_command_line(int argc, char** argv) {
  arguments_.clear();
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
  platform::set_app_title(title_from_program_name(argc > 0 ? argv[0] : ""));
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) start_directory_ = buffer;
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  programpath_ = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : (argc > 0 ? argv[0] : "");
}
