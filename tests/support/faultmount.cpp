// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/faultmount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

#ifdef NORVESSA_FAULTFS_PATH
// Runs the faultfs program as a child process that mounts a source folder with chosen failures.
// The options are written as a text file that faultfs reads at its start; mount() then waits until
// the mount point reports another device number, and unmount() ends the process and checks that
// the number is back. remount() starts a new process, while reconfigure() changes the settings of
// the running one. pid_ is positive while there is a process to end. The read log is parsed back
// into entries for the tests.
const char* const faultfs_program = NORVESSA_FAULTFS_PATH;
#else
// A null path makes fuse_available fail with a reason instead of starting anything.
const char* const faultfs_program = nullptr;
#endif

// Writes one line per setting and leaves out those that are off.
std::string config_text(const fault_options& options) {
  std::ostringstream text;
  if (options.writable) text << "writable\n";
  if (options.shared) text << "shared\n";
  // An optional that is set is written even when it holds 0; a delay of 0 is left out.
  if (options.capacity) text << "capacity " << *options.capacity << "\n";
  for (const fault_range& range : options.bad) {
    // A range of 512 bytes at 4096 in /a gives "weak 2 4096 512 /a" with two tries and "bad 4096
    // 512 /a" with none.
    if (range.tries > 0) {
      text << "weak " << range.tries << ' ' << range.offset << ' ' << range.length << ' ' << range.path << "\n";
    } else {
      text << "bad " << range.offset << ' ' << range.length << ' ' << range.path << "\n";
    }
  }
  if (options.delay.count() > 0) text << "delay " << options.delay.count() << "\n";
  if (!options.log.empty()) text << "log " << options.log << "\n";
  for (const std::string& path : options.fail_listing) text << "faillisting " << path << "\n";
  for (const std::string& path : options.fail_status) text << "failstatus " << path << "\n";
  for (const std::string& path : options.no_enter) text << "noenter " << path << "\n";
  if (options.no_type) text << "notype\n";
  if (options.whole_fail) text << "wholefail\n";
  if (options.attrtimeout.count() > 0) text << "attrtimeout " << options.attrtimeout.count() << "\n";
  if (options.die_after) text << "dieafter " << *options.die_after << "\n";
  if (options.die_after_time) text << "dieaftertime " << options.die_after_time->count() << "\n";
  if (options.dead_exit) text << "deadexit\n";
  return text.str();
}

// One line of the read log, "read PATH OFFSET SIZE RESULT"; the path may hold blanks, so the
// numbers are taken from the end.
std::optional<fault_read> parse_read(const std::string& line) {
  const std::string prefix = "read ";
  if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = line.substr(prefix.size());
  std::string fields[3];
  // For "read /a b 0 4096 eio" this takes eio, 4096 and 0 off the end, in that order, and leaves
  // "/a b" as the path.
  for (int i = 2; i >= 0; --i) {
    std::size_t blank = rest.rfind(' ');
    if (blank == std::string::npos) return std::nullopt;
    fields[i] = rest.substr(blank + 1);
    rest.erase(blank);
  }
  auto number = [](const std::string& text, std::int64_t& value) {
    // One leading minus is allowed if something follows it. An empty text or a lone "-" is
    // refused, so stoll gets at least one digit.
    std::size_t digits = text.size() > 1 && text.front() == '-' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    value = std::stoll(text);
    return true;
  };
  fault_read read;
  read.path = rest;
  if (read.path.empty() || read.path.front() != '/') return std::nullopt;
  if (!number(fields[0], read.offset) || !number(fields[1], read.size)) return std::nullopt;
  // The word eio stands in the place of a number and becomes -EIO.
  if (fields[2] == "eio") {
    read.result = -EIO;
  } else if (!number(fields[2], read.result)) {
    return std::nullopt;
  }
  return read;
}

// The device of path, or 0 when it cannot be asked (a dead FUSE mount answers ENOTCONN).
dev_t device_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Runs a program to its end with its output discarded; true when it exited with 0.
bool run_quietly(const std::vector<std::string>& words) {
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
    // Searches PATH. If the program is missing, the 127 below makes the result false.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool running_under_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value = ci;
  // The comparison is exact: an empty value, "0" and "false" mean no, while "False" would mean
  // yes.
  return !value.empty() && value != "0" && value != "false";
}

bool fuse_available(std::string& reason) {
  if (faultfs_program == nullptr) {
    reason = "faultfs was not built: libfuse3 (pkg-config fuse3) was not found";
    return false;
  }
  // Opening the device for reading and writing also tests the permissions, which its mere
  // existence would not show.
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd == -1) {
    reason = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    return false;
  }
  close(fd);
  reason.clear();
  return true;
}

// The members are filled first because mount() takes its settings from them.
fault_mount::fault_mount(const std::string& source, const fault_options& options) : options_(options), source_(source) {
  mount();
}

bool fault_mount::remount(const fault_options& options) {
  // Does nothing without a running process, so remount also works after a failed mount.
  unmount();
  options_ = options;
  mount();
  return mounted();
}

void fault_mount::mount() {
  const fault_options& options = options_;
  const std::string& source = source_;
  std::string reason;
  if (!fuse_available(reason)) {
    ADD_FAILURE() << reason;
    return;
  }
  if (scratch_.path().empty()) return;
  // Made once and kept, so a remount appears at the same path.
  if (mount_point_.empty()) mount_point_ = scratch_.sub("mount");
  // Another user reaches the mount point through the scratch folder.
  if (options.shared) ::chmod(scratch_.path().c_str(), 0755);
  std::string config = scratch_.file("faultfs.conf", config_text(options));
  std::string log = scratch_.path() + "/faultfs.out";
  // The device of the bare folder, against which the wait below recognises the live mount.
  dev_t before = device_of(mount_point_);

  std::vector<std::string> words = {faultfs_program, config, source, mount_point_};
  std::vector<char*> argv;
  // The pointers lead into words, which therefore has to live until the exec.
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
    // If the parent died before prctl took effect, no death signal would come; the changed parent
    // number reveals this.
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
    // An early end means that no mount will come. Clearing pid_ keeps unmount from signalling a
    // reaped process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "faultfs ended before its mount was live (status " << status << "): " << file_bytes(log);
      return;
    }
    dev_t now = device_of(mount_point_);
    // Zero means the mount point could not be asked, which is not yet a live mount.
    if (now != 0 && now != before) return;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the faultfs mount did not become live: " << file_bytes(log);
      // The process is still running here and may have mounted late.
      unmount();
      return;
    }
    std::this_thread::sleep_for(2ms);
  }
}

fault_mount::~fault_mount() { unmount(); }

void fault_mount::unmount() {
  if (pid_ <= 0) return;
  // The mount point is a plain folder inside scratch_, so it has this device again once nothing is
  // mounted on it.
  dev_t parent_device = device_of(scratch_.path());
  // faultfs unmounts itself on SIGTERM; a mount still busy is detached lazily.
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // After ten seconds a faultfs that ignores SIGTERM is killed, and the second waitpid then
    // blocks until it is reaped.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  pid_ = -1;
  // A mount left behind by a dead faultfs cannot be asked, so its device reads as 0 and it is
  // detached as well.
  if (device_of(mount_point_) != parent_device) {
    // fusermount3 works for an ordinary user; umount2 needs privileges and is the fallback.
    if (!run_quietly({"fusermount3", "-u", "-z", mount_point_})) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  if (device_of(mount_point_) != parent_device) ADD_FAILURE() << "cannot unmount " << mount_point_;
}

std::string fault_mount::faultfs_output() const { return file_bytes(scratch_.path() + "/faultfs.out"); }

bool fault_mount::reconfigure(const fault_options& options) {
  if (!mounted()) {
    ADD_FAILURE() << "reconfigure needs a live mount";
    return false;
  }
  scratch_.file("faultfs.conf", config_text(options));
  // faultfs rereads its configuration on this request, and answers once it is in force.
  char reply[64];
  // The attribute serves as a request: the sign of the result counts, the reply's bytes are not
  // looked at.
  ssize_t got = getxattr(mount_point_.c_str(), "user.faultfs.reload", reply, sizeof reply);
  if (got < 0) {
    ADD_FAILURE() << "faultfs refused the new configuration (" << std::strerror(errno) << "): " << faultfs_output();
    // Puts the old text back, so that the file agrees with options_ again.
    scratch_.file("faultfs.conf", config_text(options_));
    return false;
  }
  // Changed after faultfs has accepted, since reads() and clear_reads() find the log through
  // options_.
  options_ = options;
  return true;
}

std::vector<fault_read> fault_mount::reads() const {
  std::vector<fault_read> entries;
  if (options_.log.empty()) {
    ADD_FAILURE() << "reads() needs faultoptions::log";
    return entries;
  }
  std::optional<std::string> log = read_file(options_.log);
  if (!log) {
    ADD_FAILURE() << "cannot read the faultfs log " << options_.log;
    return entries;
  }
  std::istringstream in(*log);
  std::string line;
  while (std::getline(in, line)) {
    // This line records no read, so it is passed over without a failure.
    if (line == "died") continue;
    std::optional<fault_read> entry = parse_read(line);
    // A line that cannot be parsed fails the test, but the entries after it are still collected.
    if (!entry) {
      ADD_FAILURE() << "cannot parse the faultfs log line \"" << line << "\"";
      continue;
    }
    entries.push_back(*entry);
  }
  return entries;
}

void fault_mount::clear_reads() const {
  if (options_.log.empty()) {
    ADD_FAILURE() << "clearreads() needs faultoptions::log";
    return;
  }
  // faultfs appends, so its next line lands at the start of the emptied file.
  if (truncate(options_.log.c_str(), 0) == -1)
    ADD_FAILURE() << "cannot empty " << options_.log << ": " << std::strerror(errno);
}
