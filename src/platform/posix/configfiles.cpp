// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration and data folders of the XDG base-directory rules, on the machine.
#include "platform/files/configfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/posixplatform.h"

namespace platform {
namespace {

// Unset, empty and relative values are all refused; the base-directory rules have relative paths
// ignored.
bool absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// Tries HOME, then the user database, then settles for "/", so callers get an absolute path in
// each case.
std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (absolute(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 does not yet mean an entry: for an unknown user found stays null. Its pw_dir
  // points into buffer, so it is returned as a string of its own.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      absolute(found->pw_dir))
    return found->pw_dir;
  return "/";
}

// An absolute value of the variable is taken as it stands; otherwise the fallback is appended to
// the home directory.
std::string base_directory(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (absolute(value)) return value;
  std::string home = home_directory();
  // Avoids a double slash: "/home/u/" gives "/home/u/.config", and a home of "/" gives "/.config".
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + fallback;
}

// write may take fewer bytes than offered, so the rest is offered again until nothing is left. On
// false, part of the bytes may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could go on without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class machine_config_files : public config_files {
 public:
  // The environment is read at each call, so a changed variable takes effect at once.
  std::string config_directory() override { return base_directory("XDG_CONFIG_HOME", "/.config"); }
  std::string data_directory() override { return base_directory("XDG_DATA_HOME", "/.local/share"); }
  std::string state_directory() override { return base_directory("XDG_STATE_HOME", "/.local/state"); }

  bool make_directories(const std::string& path, unsigned mode) override {
    if (path.empty()) return false;
    if (isdirectory(path)) return true;
    auto slash = path.find_last_of('/');
    // Parents are made first, by recursion that ends at a folder that exists or at the leading
    // slash. Each one made gets the same mode, less the umask.
    if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash), mode)) return false;
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    // Someone else may have made the folder since the test above, which is as good; a file of that
    // name is not.
    return errno == EEXIST && isdirectory(path);
  }

  folder_access access_of(const std::string& path) override {
    struct stat s {};
    // stat follows links, so it is the folder a link leads to that is judged.
    if (::stat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return folder_access::not_directory;
    if (s.st_uid != ::geteuid()) return folder_access::other_owner;
    // 022 are the write bits of group and others: 0755 is own, 0775 is others_write.
    return (s.st_mode & 022) == 0 ? folder_access::own : folder_access::others_write;
  }

  bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode) override {
    auto slash = path.find_last_of('/');
    // The temporary file goes into the target's own folder, because rename replaces a file
    // atomically only within one file system. For "/x" that folder is "/", for a bare name ".".
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    // A hidden name, so that no file manager offers the half-written file meanwhile.
    std::string temporary = directory + (directory == "/" ? "." : "/.") + name + ".XXXXXX";
    // mkostemp writes the chosen name over the X's in temporary, which the rename and unlink below
    // then use.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Mode and contents are settled before the rename, so a reader of path finds the old file or
    // the complete new one. fchmod sets the mode exactly, without the umask.
    bool ok = write_all(fd, bytes) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure; its own error counts as well.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
  }

  bool regular_file_opens(const std::string& path) override {
    // Without O_NONBLOCK opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat s {};
    // Asks the open descriptor, not the path, so the answer is about the very file that opened.
    bool regular = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    ::close(fd);
    return regular;
  }

  // An empty file gives an empty string; nullopt means that it did not open, is no regular file or
  // failed while being read.
  std::optional<std::string> read_whole_file(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat s {};
    std::optional<std::string> content;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) {
      content.emplace();
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // What was read before the error is dropped, so a caller does not take a part for the
          // whole.
          content.reset();
          break;
        }
        if (n == 0) break;
        content->append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    return content;
  }

  bool isdirectory(const std::string& path) override {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
  }

  std::optional<std::vector<std::string>> directory_names(const std::string& path) override {
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it has to start at 0.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    // Noted before closedir, which may change errno.
    bool complete = errno == 0;
    ::closedir(d);
    if (!complete) return std::nullopt;
    return names;
  }

  bool remove_file(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  // rmdir refuses a folder that still has entries, so this returns false for one.
  bool remove_directory(const std::string& path) override { return ::rmdir(path.c_str()) == 0; }
};

}  // namespace

// Made at the first call and kept until the program ends, so the reference may be held. The object
// has no fields, and callers share no state through it.
config_files& posix_config_files() {
  static machine_config_files files;
  return files;
}

}  // namespace platform
