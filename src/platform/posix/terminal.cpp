#include "platform/posix/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

volatile sig_atomic_t interrupted = 0;

void oninterrupt(int) { interrupted = 1; }

}  // namespace

bool isterminal(standardstream stream) {
  return isatty(stream == standardstream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int terminalcolumns(standardstream stream) {
  struct winsize size {};
  if (ioctl(stream == standardstream::output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void catchinterrupt() {
  // A program started with SIGINT ignored (in the background of a script) keeps ignoring it.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = oninterrupt;
  sigemptyset(&action.sa_mask);
  // The handler goes after the first signal: the next Ctrl-C takes the default action. Reads
  // in progress restart: an interrupted read must not pass for an unreadable sector.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool interruptrequested() { return interrupted != 0; }

}  // namespace platform
