// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: takes the launch arguments and the application title, then runs
// its start-up operation, which does all the work in nested modal runs.
#pragma once

#include <string>
#include <vector>

class CWinApp {
 public:
  virtual ~CWinApp() = default;
  // The start-up operation; the process ends when it returns.
  virtual bool init_instance() = 0;

  // Records argv (the program's own name first) and sets the application title from it.
  void set_command_line(int argc, char** argv);
  // Every argument after the program's name.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The directory the process was started in.
  const std::string& start_directory() const { return start_directory_; }
  // The full path of the running executable.
  const std::string& programpath() const { return programpath_; }

 private:
  std::vector<std::string> arguments_;
  std::string start_directory_;
  std::string programpath_;
};

// The executable's file name as it stands, nothing cut after a dot: "norvessa" for
// /usr/bin/norvessa, "norvessa.bin" for ./norvessa.bin; "norvessa" when argv0 names no file.
std::string title_from_program_name(const std::string& argv0);
