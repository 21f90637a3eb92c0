// Helper programs of the desktop, started without a shell.
#include "platform/files/helperprogram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/posix/posixplatform.h"

// Runs a helper program straight from an argument list, blocks until it ends and returns its exit
// code, or -1 when it cannot be started or waited for.
extern char** environ;

namespace platform {

namespace {

class spawnedhelpers : public helperprograms {
 public:
  int run(const std::vector<std::string>& argv) override;
};

int spawnedhelpers::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  // These pointers lead into argv's own strings, so argv must outlive the spawn; the null pointer
  // added last marks the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // The helper reads end of file at once, and its output is dropped.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  pid_t waited;
  // A signal handler can interrupt the wait, which says nothing about the child yet.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A helper killed by a signal has no exit code and gives -1; one that calls exit(3) gives 3.
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

helperprograms& posixhelperprograms() {
  static spawnedhelpers helpers;
  return helpers;
}

}  // namespace platform
