// SPDX-License-Identifier: GPL-3.0-or-later
#include "deeptree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A descriptor that closes itself.
class descriptor {
 public:
  explicit descriptor(int fd = -1) : fd_(fd) {}
  // Moving leaves other at -1, so just one object closes the descriptor.
  descriptor(descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) {
      // The descriptor held so far is closed only now, after the new one has been opened, so a
      // walk can open a child from its parent by assigning to the same variable.
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// The directory that holds path's last component, opened one component at a time (links not
// followed), and that component's name.
bool open_parent(const std::string& path, descriptor& parent, std::string& name) {
  std::size_t last = path.rfind('/');
  // Only an absolute path with a last component is taken: "/" and "/a/" both end at last and fail
  // with EINVAL.
  if (path.empty() || path.front() != '/' || last == std::string::npos || last + 1 >= path.size()) {
    errno = EINVAL;
    return false;
  }
  name = path.substr(last + 1);
  descriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // For "/a/b/c" last is 4: the loop opens "a" (1 to 2), then "b" (3 to 4), and stops at start 5
  // with "c" left in name.
  std::size_t start = 1;
  while (current && start < last) {
    std::size_t end = path.find('/', start);
    // A doubled '/' gives an empty component (end == start), which is skipped.
    if (end > start) {
      // The kernel is given one component at a time, so PATH_MAX does not bound the whole path.
      // O_PATH asks for no read permission on the directories passed through.
      current = descriptor(openat(current.get(), path.substr(start, end - start).c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    start = end + 1;
  }
  // errno still tells why the walk stopped; remove_tree tests it for ENOENT.
  if (!current) return false;
  parent = std::move(current);
  return true;
}

// Removes everything inside the directory fd; false when something is left.
bool empty_directory(int fd) {
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and fd
  // stays usable for the calls below.
  int own = dup(fd);
  if (own < 0) return false;
  DIR* listing = fdopendir(own);
  if (listing == nullptr) {
    close(own);
    return false;
  }
  // The names are collected and the stream closed before anything is removed, so removals cannot
  // disturb readdir and the recursion holds no stream per level.
  std::vector<std::pair<std::string, bool>> entries;  // name, a directory
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // A link to a directory counts as a plain entry: the link is unlinked and its target left
    // alone.
    bool isdirectory = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries.emplace_back(name, isdirectory);
  }
  closedir(listing);
  bool removed = true;
  for (const auto& [name, isdirectory] : entries) {
    if (isdirectory) {
      // Without read, write and search permission the owner could neither list nor empty the
      // directory; a failure here shows in the steps that follow.
      fchmodat(fd, name.c_str(), 0700, 0);
      descriptor sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A failure is only noted, so the remaining entries are still removed.
      if (!sub || !empty_directory(sub.get())) removed = false;
    }
    if (unlinkat(fd, name.c_str(), isdirectory ? AT_REMOVEDIR : 0) != 0) removed = false;
  }
  return removed;
}

}  // namespace

std::string make_deep_chain(const std::string& base, const std::string& name, int levels) {
  descriptor parent, current;
  std::string basename;
  if (open_parent(base, parent, basename)) {
    // base may itself be a link to a directory; the levels made below it are opened with
    // O_NOFOLLOW.
    current = descriptor(openat(parent.get(), basename.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  std::string path = base;
  for (int i = 0; current && i < levels; ++i) {
    if (mkdirat(current.get(), name.c_str(), 0755) != 0) {
      // An empty descriptor marks the failure for the check after the loop.
      current = descriptor();
      break;
    }
    current = descriptor(openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    path += "/" + name;
  }
  if (!current) {
    ADD_FAILURE() << "cannot make a chain of " << levels << " directories below " << base << ": "
                  << std::strerror(errno);
    return std::string();
  }
  return path;
}

bool write_deep(const std::string& path, const std::string& bytes, mode_t permissions) {
  descriptor parent;
  std::string name;
  if (!open_parent(path, parent, name)) return false;
  // O_EXCL makes an existing file or link at path a failure, never an overwrite.
  descriptor file(
      openat(parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  if (!file) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(file.get(), bytes.data() + done, bytes.size() - done);
    // A write may take fewer bytes than asked and the loop goes on from there; one that takes none
    // counts as a failure, so the loop cannot spin.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  // The mode given to openat is cut by the umask (0666 under 022 becomes 0644); this sets the
  // exact bits.
  return fchmod(file.get(), permissions) == 0;
}

bool link_deep(const std::string& target, const std::string& path) {
  descriptor parent;
  std::string name;
  return open_parent(path, parent, name) && symlinkat(target.c_str(), parent.get(), name.c_str()) == 0;
}

bool set_time_deep(const std::string& path, std::int64_t seconds) {
  descriptor parent;
  std::string name;
  if (!open_parent(path, parent, name)) return false;
  // The first entry is the access time, left as it is; the second is the modification time, in
  // whole seconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return utimensat(parent.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::string> read_deep(const std::string& path) {
  descriptor parent;
  std::string name;
  if (!open_parent(path, parent, name)) return std::nullopt;
  descriptor file(openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    // Only the end of the file returns the bytes: an error halfway gives nothing, not a part.
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<struct stat> stat_deep(const std::string& path) {
  descriptor parent;
  std::string name;
  if (!open_parent(path, parent, name)) return std::nullopt;
  struct stat st;
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

bool remove_tree(const std::string& path) {
  descriptor parent;
  std::string name;
  // A path that is already gone, or whose parent is, counts as removed.
  if (!open_parent(path, parent, name)) return errno == ENOENT;
  struct stat st;
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parent.get(), name.c_str(), 0) == 0;
  fchmodat(parent.get(), name.c_str(), 0700, 0);
  descriptor self(openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  bool emptied = self && empty_directory(self.get());
  // The directory is tried even when emptying it failed, and both results must be good.
  return unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 && emptied;
}
