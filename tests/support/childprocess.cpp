// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/childprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
// Starts a program with its output captured and collects the result. The constructor prepares the
// output files or pseudo-terminal, the arguments and the environment, then forks; wait() reaps the
// child and gathers its texts, and the destructor kills a child that was not waited for. pid_ is
// positive from the fork until the child is reaped, and the other methods test it first. The
// reader thread alone touches terminal_text_ until it is joined.
child_process::child_process(const std::vector<std::string>& argv, const child_setup& setup) {
  if (argv.empty() || scratch_.path().empty()) return;
  const std::string out_path = scratch_.path() + "/stdout";
  const std::string err_path = scratch_.path() + "/stderr";
  std::string terminal_name;
  if (setup.error_terminal) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ == -1 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0 || ptsname(terminal_) == nullptr) {
      ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
      return;
    }
    // ptsname returns a static buffer, so the name is copied.
    terminal_name = ptsname(terminal_);
    if (setup.terminal_columns > 0) {
      struct winsize size {};
      size.ws_row = 24;
      size.ws_col = setup.terminal_columns;
      if (ioctl(terminal_, TIOCSWINSZ, &size) != 0)
        ADD_FAILURE() << "cannot size the pseudo-terminal: " << std::strerror(errno);
    }
  }

  // Everything the child needs is made before fork: after it, only exec-safe calls.
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The comparison includes the equals sign, so replacing HOME drops "HOME=/x" but keeps
    // "HOMEDIR=/x".
    bool replaced = false;
    for (const auto& [name, value] : setup.environment)
      replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
    for (const std::string& name : setup.unset)
      replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : setup.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must not grow from here on, or they
  // would dangle.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == -1) {
    ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
    return;
  }
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = terminal_name.empty() ? open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                    : open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
    // _exit skips the exit handlers and stdio buffers inherited from the test. Status 126 means
    // the setup failed, 127 that the program could not be executed.
    if (in == -1 || out == -1 || err == -1) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The child starts with the signals the tests send at their defaults whatever the test runner set.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(number, SIG_DFL);
    // A blocked signal would stay blocked across execve.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.process_group && setpgid(0, 0) != 0) _exit(126);
    // Comes before execve, so a relative program path is resolved in work_dir. PATH is not
    // searched.
    if (!setup.work_dir.empty() && chdir(setup.work_dir.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Set on both sides of the fork, so that a signal sent to the group as soon as this returns finds it.
  if (setup.process_group) setpgid(pid, pid);
  pid_ = pid;
  if (terminal_ != -1) {
    // Read as it comes: a terminal's buffer is small, and a child that fills it would stall.
    terminal_reader_ = std::thread([this] {
      char buffer[4096];
      while (true) {
        ssize_t n = read(terminal_, buffer, sizeof buffer);
        if (n > 0) {
          terminal_text_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == -1 && errno == EINTR) {
          continue;
        } else {
          break;  // EIO once the child's side is closed
        }
      }
    });
  }
}

child_process::~child_process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Also joins the reader, which ends once the child's side of the terminal is closed.
    wait();
  }
  if (terminal_reader_.joinable()) terminal_reader_.join();
  // Closed after the join, since the reader uses this descriptor.
  if (terminal_ != -1) close(terminal_);
}

void child_process::send_signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void child_process::send_signal_to_group(int signal) {
  // A negative number addresses the process group, which exists under this number if process_group
  // was set.
  if (pid_ > 0) kill(-pid_, signal);
}

child_result child_process::wait() {
  child_result result;
  // A child that did not start, or was already waited for, gives status -1 and empty texts.
  if (pid_ <= 0) return result;
  int status = 0;
  while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
  // The system may reuse the number once the child is reaped, so no later signal may go to it.
  pid_ = -1;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // A child ended by SIGTERM, 15, reports 143, as in a shell.
    result.status = 128 + result.signal;
  }
  if (terminal_reader_.joinable()) terminal_reader_.join();
  result.out = file_bytes(scratch_.path() + "/stdout");
  // Complete because the reader was joined just above.
  result.err = terminal_ != -1 ? terminal_text_ : file_bytes(scratch_.path() + "/stderr");
  return result;
}

child_result run_child(const std::vector<std::string>& argv, const child_setup& setup) {
  child_process child(argv, setup);
  return child.wait();
}
