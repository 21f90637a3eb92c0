// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace platform {
namespace {

// Signal handlers here do nothing but store to these two flags, and ordinary code learns of a
// signal by polling. A stop signal stays recorded for the life of the process, while a status
// request is cleared by the query that reports it. Nothing is recorded until the matching catch
// function has installed its handler.
volatile sig_atomic_t caught = 0;
volatile sig_atomic_t status_asked = 0;

void on_stop(int signal) {
  // SIGINT followed by SIGTERM leaves SIGINT here, as each kind has its own one-shot handler.
  if (caught == 0) caught = signal;
}

void on_status(int) { status_asked = 1; }

}  // namespace

bool is_terminal(standard_stream stream) {
  return isatty(stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int terminal_columns(standard_stream stream) {
  struct winsize size {};
  if (ioctl(stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void catch_stop_signals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // The handler goes after the first signal: the next one takes the default action. Reads in
    // progress restart: an interrupted read must not pass for an unreadable sector.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

int stop_signal() { return caught; }

void catch_status_signal() {
  struct sigaction action {};
  action.sa_handler = on_status;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

bool status_requested() {
  if (status_asked == 0) return false;
  // A signal landing between the test and this store merges into the request being reported.
  status_asked = 0;
  return true;
}

void end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Without this, a handler or an ignored disposition still in place would swallow the raise.
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A blocked signal would only stay pending, and raise would return.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void ignore_broken_pipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

std::FILE* open_output_stream(const std::string& path, std::string& problem) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  // On success problem keeps its earlier content, so test the returned pointer.
  if (file == nullptr) problem = std::strerror(errno);
  return file;
}

}  // namespace platform
