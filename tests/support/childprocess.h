// SPDX-License-Identifier: GPL-3.0-or-later
// A program run by a test as a child process, with its output captured.
//
//   child_process run({program, "--normal", source, destination}, {.workdir = dir.path()});
//   child_result result = run.wait();
//   EXPECT_EQ(result.status, 0);
//   EXPECT_EQ(result.out, "...");
//
// Standard input is /dev/null; the child starts with every signal unblocked and SIGINT, SIGTERM,
// SIGHUP and SIGPIPE at their defaults. Standard output and error go to files of the helper's own
// temporary directory (so a talkative child never blocks on a full pipe), or standard error to a
// pseudo-terminal when asked. A child still running when the object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/tempdir.h"

struct child_setup {
  std::string work_dir;                                          // empty: the test's own
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child's environment
  std::vector<std::string> unset;                                // taken out of the child's environment
  bool error_terminal = false;                                   // standard error is a pseudo-terminal
  unsigned short terminal_columns = 0;                           // the pseudo-terminal's width; 0 leaves it unsized
  bool process_group = false;  // the child leads a process group of its own, as a shell job does
};

struct child_result {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  int signal = 0;   // the signal that ended the child; 0 when it exited
  std::string out;  // standard output
  std::string err;  // standard error (what the terminal received, with error_terminal)
};

class child_process {
 public:
  child_process(const std::vector<std::string>& argv, const child_setup& setup);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  bool started() const { return pid_ > 0; }
  void send_signal(int signal);
  // To every process of the child's process group (with process_group), as a terminal sends Ctrl-C.
  void send_signal_to_group(int signal);
  // Waits for the end of the child and returns what it did.
  child_result wait();

 private:
  temp_dir scratch_;
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::thread terminal_reader_;
  std::string terminal_text_;
};

// Runs a program to its end.
child_result run_child(const std::vector<std::string>& argv, const child_setup& setup = {});
