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

volatile sig_atomic_t caught = 0;
volatile sig_atomic_t statusasked = 0;

void onstop(int signal) {
  if (caught == 0) caught = signal;
}

void onstatus(int) { statusasked = 1; }

}  // namespace

bool isterminal(standardstream stream) {
  return isatty(stream == standardstream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int terminalcolumns(standardstream stream) {
  struct winsize size {};
  if (ioctl(stream == standardstream::output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void catchstopsignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onstop;
    sigemptyset(&action.sa_mask);
    // The handler goes after the first signal: the next one takes the default action. Reads in
    // progress restart: an interrupted read must not pass for an unreadable sector.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

int stopsignal() { return caught; }

void catchstatussignal() {
  struct sigaction action {};
  action.sa_handler = onstatus;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

bool statusrequested() {
  if (statusasked == 0) return false;
  statusasked = 0;
  return true;
}

void endbysignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void ignorebrokenpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

std::FILE* open_output_stream(const std::string& path, std::string& problem) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) problem = std::strerror(errno);
  return file;
}

}  // namespace platform
