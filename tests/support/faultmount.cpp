#include "support/faultmount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

#ifdef NORVESSA_FAULTFS_PATH
const char* const faultfsprogram = NORVESSA_FAULTFS_PATH;
#else
const char* const faultfsprogram = nullptr;
#endif

std::string configtext(const faultoptions& options) {
  std::ostringstream text;
  if (options.writable) text << "writable\n";
  if (options.capacity) text << "capacity " << *options.capacity << "\n";
  for (const faultrange& range : options.bad) text << "bad " << range.offset << ' ' << range.length << ' ' << range.path << "\n";
  for (const std::string& path : options.faillisting) text << "faillisting " << path << "\n";
  return text.str();
}

// The device of path, or 0 when it cannot be asked (a dead FUSE mount answers ENOTCONN).
dev_t deviceof(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}


// Runs a program to its end with its output discarded; true when it exited with 0.
bool runquietly(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == -1) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null != -1) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool runningunderci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value = ci;
  return !value.empty() && value != "0" && value != "false";
}

bool fuseavailable(std::string& reason) {
  if (faultfsprogram == nullptr) {
    reason = "faultfs was not built: libfuse3 (pkg-config fuse3) was not found";
    return false;
  }
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd == -1) {
    reason = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    return false;
  }
  close(fd);
  reason.clear();
  return true;
}

faultmount::faultmount(const std::string& source, const faultoptions& options) {
  std::string reason;
  if (!fuseavailable(reason)) {
    ADD_FAILURE() << reason;
    return;
  }
  if (scratch_.path().empty()) return;
  mountpoint_ = scratch_.sub("mount");
  std::string config = scratch_.file("faultfs.conf", configtext(options));
  std::string log = scratch_.path() + "/faultfs.log";
  dev_t before = deviceof(mountpoint_);

  std::vector<std::string> words = {faultfsprogram, config, source, mountpoint_};
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == -1) {
    ADD_FAILURE() << "cannot start faultfs: " << std::strerror(errno);
    return;
  }
  if (pid == 0) {
    // Dies with the test process, whatever ends it, and takes its mount with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out != -1) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;

  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (true) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "faultfs ended before its mount was live (status " << status << "): " << filebytes(log);
      return;
    }
    dev_t now = deviceof(mountpoint_);
    if (now != 0 && now != before) return;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the faultfs mount did not become live: " << filebytes(log);
      unmount();
      return;
    }
    std::this_thread::sleep_for(2ms);
  }
}

faultmount::~faultmount() { unmount(); }

void faultmount::unmount() {
  if (pid_ <= 0) return;
  dev_t parentdevice = deviceof(scratch_.path());
  // faultfs unmounts itself on SIGTERM; a mount still busy is detached lazily.
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  pid_ = -1;
  if (deviceof(mountpoint_) != parentdevice) {
    if (!runquietly({"fusermount3", "-u", "-z", mountpoint_})) umount2(mountpoint_.c_str(), MNT_DETACH);
  }
  if (deviceof(mountpoint_) != parentdevice) ADD_FAILURE() << "cannot unmount " << mountpoint_;
}
